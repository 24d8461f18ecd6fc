// Fuzz target: the options texts of the server configuration (sections "[NAME]" followed by one
// JSON value), read as every type of section, applied as the container applies them, and their
// values read by the JSON readers (text, integer, number, dates) and the name look-ups.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/unJSONUtils.h"
#include "server/unPadraoServerContainer.h"

namespace {

using namespace vorn;

void LerValores(const TJSONValor& valor) {
    if (!valor.is_object() && !valor.is_array()) return;
    for (const auto& item : valor) {
        JSONValorTexto(&item);
        JSONValorInteiro(&item);
        JSONValorFloat(&item);
        JSONValorData(&item);
        JSONValorDataHora(&item);
        JSONTextoEscrito(item);
    }
    JSONGetValorCI(valor, "Timeout");
    ValorOpcao(valor, "LogExtenso");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char*>(data), size);
    // The client's options follow the server's after the first NUL, as two settings.
    const auto corte = texto.find('\0');
    const std::string servidor = texto.substr(0, corte);
    const std::string cliente = corte == std::string::npos ? std::string() : texto.substr(corte + 1);
    for (const char* secao : {"[CONFIG]", "[CONFIGWEB]", "[REST]", "[DROPCLASS]", "[IMPRESSAO]"}) {
        for (const char* tipo : {"object", "array", "superarray", "value"}) {
            LerValores(LerSecaoOpcoes(servidor, secao, tipo));
        }
        AplicarSecaoOpcoes(servidor, cliente, secao, [](const TJSONValor& objeto) { LerValores(objeto); });
    }
    if (auto valor = AnalisarJSON(servidor)) {
        LerValores(*valor);
        auto copia = *valor;
        JSONArrayRenomearCampo(copia, "a", "b");
        JSONArrayAdicionarCampo(copia, "c", "x");
        JSONArrayRemoverCampo(copia, "b");
        JSONArrayLocalizarObjeto(copia, "c", "x");
    }
    return 0;
}
