/*
 * Turns a worker's failure into the reply text and the single log line that go with it, and picks
 * the reply of a failed read. TextoDaFalha answers through RegistrarErro, except for
 * db::DbOutcomeUnknown, whose own message is the reply and whose log line names the operation cut
 * from the prefix.
 */
#include "core/unFronteira.h"

#include "core/unArquivos.h"
#include "platform/db/DbError.h"

namespace vorn {

namespace {

// Rethrows the stored exception only to read its message; a thrown value not derived from
// std::exception gets a fixed text instead.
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

// mensagem_ is declared after original_, so original_ is already set when MensagemDe reads it.
EDoChamador::EDoChamador(std::exception_ptr Original)
    : original_(std::move(Original)), mensagem_(MensagemDe(original_)) {}

std::string RegistrarErro(std::string_view Prefixo, std::string_view Mensagem) {
    std::string texto;
    texto.reserve(Prefixo.size() + Mensagem.size());
    texto.append(Prefixo).append(Mensagem);
    GravaLog(texto, 0);
    return texto;
}

std::string TextoDaFalha(std::string_view Prefixo, const std::exception& Falha) {
    if (dynamic_cast<const db::DbOutcomeUnknown*>(&Falha) == nullptr)
        return RegistrarErro(Prefixo, Falha.what());
    // "Erro ao gravar comandas: " names the operation as "gravar comandas".
    std::string_view operacao = Prefixo;
    while (!operacao.empty() && (operacao.back() == ' ' || operacao.back() == ':')) operacao.remove_suffix(1);
    // Only the first matching lead-in is cut; "Erro ao " is tried before "Erro " so that "Erro ao
    // gravar" leaves "gravar", not "ao gravar".
    for (const std::string_view inicio : {"Erro ao ", "Erro "}) {
        if (operacao.substr(0, inicio.size()) == inicio) {
            operacao.remove_prefix(inicio.size());
            break;
        }
    }
    std::string texto = Falha.what();
    // The log line carries the operation in brackets, but the reply is the bare message.
    GravaLog(texto + " [" + std::string(operacao) + "]", 0);
    return texto;
}

TJSONValor RespostaFalha(TFalhaLeitura Falha, const std::string& Texto) {
    return Falha == TFalhaLeitura::ErroJSON ? RespostaErroJSON(Texto) : TJSONValor::array();
}

}  // namespace vorn
