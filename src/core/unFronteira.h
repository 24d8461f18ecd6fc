// The one boundary between a worker and its reply text: what a write answers when it finished
// (kGravado, "777"), and what any operation answers and logs when its worker throws
// (`Prefixo` + message, "Erro ao <operação>: " + message, logged once with GravaLog at level 0).
//
// A worker either returns its reply or throws; it never writes "777" or an error text itself.
// The operation tables (facades/unFacadeBase.h) reach most workers through it; a worker that other
// code calls directly (the tab writer from the cloud menu orders, the tests) keeps its text reply
// and takes it from here:
//
//     return ResponderGravacao(kErroGravarComandas, [&] { GravarTudo(...); });
//
// Exceptions that must reach the caller unchanged (a blocked tab, a reply that did not fit) are
// caught and rethrown by the worker before its boundary, never turned into a text.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/unJSONDataset.h"
#include "core/unJSONUtils.h"

namespace vorn {

// The reply of a write whose statements ran.
inline constexpr const char* kGravado = "777";

// `Prefixo` + `Mensagem`, logged (GravaLog, level 0): the reply of a failed operation.
std::string RegistrarErro(std::string_view Prefixo, std::string_view Mensagem);

// The reply of `Trabalho` (a text), or RegistrarErro(Prefixo, message) when it throws.
template <typename TTrabalho>
std::string ResponderOuErro(std::string_view Prefixo, TTrabalho&& Trabalho) {
    try {
        return std::forward<TTrabalho>(Trabalho)();
    } catch (const std::exception& e) {
        return RegistrarErro(Prefixo, e.what());
    }
}

// A write that returns nothing: kGravado when `Trabalho` finished, else the logged error text.
template <typename TTrabalho>
std::string ResponderGravacao(std::string_view Prefixo, TTrabalho&& Trabalho) {
    return ResponderOuErro(Prefixo, [&]() -> std::string {
        std::forward<TTrabalho>(Trabalho)();
        return kGravado;
    });
}

// A read: the rows of `Trabalho`, or, when it throws, the logged error text made into a reply by
// `Falha` (the empty array, RespostaErroJSON...).
template <typename TTrabalho, typename TFalha>
TJSONValor LerOuFalha(std::string_view Prefixo, TTrabalho&& Trabalho, TFalha&& Falha) {
    try {
        return std::forward<TTrabalho>(Trabalho)();
    } catch (const std::exception& e) {
        return std::forward<TFalha>(Falha)(RegistrarErro(Prefixo, e.what()));
    }
}

// A read whose failure answers the empty array.
template <typename TTrabalho>
TJSONValor LerOuVazio(std::string_view Prefixo, TTrabalho&& Trabalho) {
    return LerOuFalha(Prefixo, std::forward<TTrabalho>(Trabalho),
                      [](const std::string&) { return TJSONValor::array(); });
}

// A read whose failure answers RespostaErroJSON(error text).
template <typename TTrabalho>
TJSONValor LerOuErroJSON(std::string_view Prefixo, TTrabalho&& Trabalho) {
    return LerOuFalha(Prefixo, std::forward<TTrabalho>(Trabalho),
                      [](const std::string& Texto) { return RespostaErroJSON(Texto); });
}

}  // namespace vorn
