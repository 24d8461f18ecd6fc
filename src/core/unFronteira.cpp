#include "core/unFronteira.h"

#include "core/unArquivos.h"

namespace vorn {

namespace {

std::string MensagemDe(const std::exception_ptr& Original) {
    try {
        std::rethrow_exception(Original);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

EDoChamador::EDoChamador(std::exception_ptr Original)
    : original_(std::move(Original)), mensagem_(MensagemDe(original_)) {}

std::string RegistrarErro(std::string_view Prefixo, std::string_view Mensagem) {
    std::string texto;
    texto.reserve(Prefixo.size() + Mensagem.size());
    texto.append(Prefixo).append(Mensagem);
    GravaLog(texto, 0);
    return texto;
}

TJSONValor RespostaFalha(TFalhaLeitura Falha, const std::string& Texto) {
    return Falha == TFalhaLeitura::ErroJSON ? RespostaErroJSON(Texto) : TJSONValor::array();
}

}  // namespace vorn
