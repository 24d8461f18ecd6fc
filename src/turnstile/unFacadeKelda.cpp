/*
 * Publishes the Kelda server class with two methods that take one text parameter each. Each method
 * rebuilds a routing text from the path parameter and the query parameters, searches it
 * case-insensitively for a route, and asks the turnstile module for a reply object. Each request
 * fetches the module anew through Modulo. When the module is missing, or the text matches no
 * route, the reply is the empty envelope.
 */
#include "turnstile/unFacadeKelda.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/Texto.h"
#include "core/unArquivos.h"
#include "server/unPadraoServerMethods.h"
#include "turnstile/unDMCatraca.h"

namespace vorn {

namespace {

// True for an empty text as well, so a request with no query parameters leaves the routing text as
// the bare path parameter.
bool EmBranco(const std::string& texto) {
    return std::all_of(texto.begin(), texto.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The reply of a handler: its object as the whole content, or the empty envelope.
http::MethodResult Responder(const std::optional<TJSONValor>& objeto) {
    if (!objeto) return http::MethodResult::None();
    return http::MethodResult::Raw(200, http::DumpJson(*objeto));
}

std::shared_ptr<TDMCatraca> Modulo() {
    auto modulo = LerCatraca();
    if (!modulo) GravaLog("Módulo de catraca indisponível.", 0);
    return modulo;
}

http::MethodResult Configuracoes(TFacadePadrao&, http::Call& chamada) {
    const std::string roteamento = TextoRoteamentoKelda(chamada.Text(0), chamada.Request().queryParams);
    // The match needs "id" right after "/?", so it holds only when id is the first query parameter
    // written into the routing text, and its value must begin with cfgcaracterbipaficha in any
    // letter case.
    if (http::ToLower(roteamento).find("?id=cfgcaracterbipaficha") == std::string::npos) {
        return http::MethodResult::None();
    }
    const auto modulo = Modulo();
    return modulo ? Responder(modulo->KELDA_CaracterBipaFicha()) : http::MethodResult::None();
}

http::MethodResult Consumos(TFacadePadrao&, http::Call& chamada) {
    const std::string roteamento = TextoRoteamentoKelda(chamada.Text(0), chamada.Request().queryParams);
    const std::string minusculo = http::ToLower(roteamento);
    // The code as written: the query parameter must be spelled "codigo".
    const std::string codigo = RetornaTextoEntre("codigo=", "\r", roteamento);
    const auto contem = [&](const char* trecho) { return minusculo.find(trecho) != std::string::npos; };
    // Each route word must be followed by "/?", so a path such as "proximo" with no query
    // parameters gets no reply.
    if (!contem("proximo/?") && !contem("podesair/?") && !contem("checkout/?")) {
        return http::MethodResult::None();
    }
    const auto modulo = Modulo();
    if (!modulo) return http::MethodResult::None();
    // When several words appear, proximo wins over podesair, which wins over checkout.
    if (contem("proximo/?")) return Responder(modulo->KELDA_ProximoCodigo());
    if (contem("podesair/?")) return Responder(modulo->KELDA_PodeSair(codigo));
    return Responder(modulo->KELDA_Checkout(codigo));
}

}  // namespace

std::string TextoRoteamentoKelda(const std::string& Param, const http::QueryParams& Consulta) {
    std::string linhas;
    for (const auto& [nome, valor] : Consulta) linhas += nome + "=" + valor + "\r\n";
    return EmBranco(linhas) ? Param : Param + "/?" + linhas;
}

TDefinicaoClasseServidor DefinicaoKelda() {
    constexpr auto Texto = http::ParamType::Text;
    return TDefinicaoClasseServidor{
        NomeClasseKelda,
        {"admin", "kelda"},
        nullptr,
        {TFacadePadrao::Publicar("Configuracoes", {{"param", Texto}}, Configuracoes),
         TFacadePadrao::Publicar("Consumos", {{"param", Texto}}, Consumos)}};
}

void RegistrarKelda(TServerComandas& Servidor) {
    Servidor.DefinirClasse(DefinicaoKelda());
}

}  // namespace vorn
