// The one boundary between a worker and its reply text: what a write answers when it finished
// (kGravado, "777"), and what any operation answers and logs when its worker throws
// (`Prefixo` + message, "Erro ao <operação>: " + message, logged once with GravaLog at level 0; a
// write whose outcome is unknown answers its own message instead, see TextoDaFalha).
//
// A worker throws, or returns its value (nothing for a plain write, its own text or rows for the
// others); it never writes "777" or an error text itself. The operation tables
// (facades/unFacadeBase.h) apply this boundary to every row that names its error prefix. Code that
// calls a worker directly applies it there with the row's prefix: the cloud menu orders write a tab
// and ask for its kitchen tickets through Gravou, and the menu-assembly cycle runs the download
// through its one text entry (BaixarMontagemCardapioWeb, one line over the worker). The tests call
// the workers.
//
// Exceptions that must reach the caller unchanged (a request that is not the documented shape, a
// reply that did not fit) are raised through DoChamador: every boundary rethrows them as they were,
// never turns them into a text.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/LinhasJSON.h"
#include "core/unJSONUtils.h"

namespace vorn {

// The reply of a write whose statements ran.
inline constexpr const char* kGravado = "777";

// `Prefixo` + `Mensagem`, logged (GravaLog, level 0): the reply of a failed operation.
std::string RegistrarErro(std::string_view Prefixo, std::string_view Mensagem);

// What an operation whose worker threw answers and logs: RegistrarErro(Prefixo, message); but a
// write whose outcome is unknown (db::DbOutcomeUnknown: the disk failed while it was committed, and
// it may be in the file) answers its own message, which says so, never that the write failed, and
// logs it with the operation's name.
std::string TextoDaFalha(std::string_view Prefixo, const std::exception& Falha);

// An exception that is the caller's and not the operation's failure (a request that is not the
// documented shape, a blocked tab, a reply without room): a worker raises it through
// DoChamador, and every boundary rethrows the original, unchanged, instead of answering it.
class EDoChamador : public std::exception {
  public:
    explicit EDoChamador(std::exception_ptr Original);
    const char* what() const noexcept override { return mensagem_.c_str(); }
    [[noreturn]] void Relancar() const { std::rethrow_exception(original_); }

  private:
    std::exception_ptr original_;
    std::string mensagem_;
};

// Runs `Trabalho` (a part of a worker whose exceptions reach the caller unchanged) and gives its
// value; what it throws goes through the boundaries as EDoChamador.
template <typename TTrabalho>
decltype(auto) DoChamador(TTrabalho&& Trabalho) {
    try {
        return std::forward<TTrabalho>(Trabalho)();
    } catch (const EDoChamador&) {
        throw;
    } catch (...) {
        throw EDoChamador(std::current_exception());
    }
}

// Runs `Trabalho` and gives its value; an EDoChamador it throws comes out as the original.
template <typename TTrabalho>
decltype(auto) SemEmbrulho(TTrabalho&& Trabalho) {
    try {
        return std::forward<TTrabalho>(Trabalho)();
    } catch (const EDoChamador& e) {
        e.Relancar();
    }
}

// The reply of its own a write may give instead of kGravado ("" when nothing ran...); none: the
// write finished.
using TRespostaPropria = std::optional<std::string>;

// The reply of `Trabalho` when it did not throw: its text, or kGravado when it returns nothing (or
// no TRespostaPropria).
template <typename TTrabalho>
std::string RespostaDe(TTrabalho&& Trabalho) {
    using TResultado = std::invoke_result_t<TTrabalho&&>;
    if constexpr (std::is_void_v<TResultado>) {
        std::forward<TTrabalho>(Trabalho)();
        return kGravado;
    } else if constexpr (std::is_same_v<std::remove_cvref_t<TResultado>, TRespostaPropria>) {
        TRespostaPropria resposta = std::forward<TTrabalho>(Trabalho)();
        return resposta ? std::move(*resposta) : std::string(kGravado);
    } else {
        return std::forward<TTrabalho>(Trabalho)();
    }
}

// A write whose caller goes on after a failure (the cloud cycles): true when `Trabalho` finished;
// false when it threw, logged as the write's row logs it (TextoDaFalha). A write whose outcome is
// unknown is false too, logged as such: the cycles then offer it again, as after a failure.
template <typename TTrabalho>
bool Gravou(std::string_view Prefixo, TTrabalho&& Trabalho) {
    static_assert(std::is_void_v<std::invoke_result_t<TTrabalho&&>>, "a write returns nothing");
    try {
        std::forward<TTrabalho>(Trabalho)();
        return true;
    } catch (const EDoChamador& e) {
        e.Relancar();
    } catch (const std::exception& e) {
        TextoDaFalha(Prefixo, e);
        return false;
    }
}

// The reply of `Trabalho` (its text, or kGravado when it returns nothing), or
// TextoDaFalha(Prefixo, exception) when it throws.
template <typename TTrabalho>
std::string ResponderOuErro(std::string_view Prefixo, TTrabalho&& Trabalho) {
    try {
        return RespostaDe(std::forward<TTrabalho>(Trabalho));
    } catch (const EDoChamador& e) {
        e.Relancar();
    } catch (const std::exception& e) {
        return TextoDaFalha(Prefixo, e);
    }
}

// A write that returns nothing: kGravado when `Trabalho` finished, else the logged error text.
template <typename TTrabalho>
std::string ResponderGravacao(std::string_view Prefixo, TTrabalho&& Trabalho) {
    static_assert(std::is_void_v<std::invoke_result_t<TTrabalho&&>>, "a write returns nothing");
    return ResponderOuErro(Prefixo, std::forward<TTrabalho>(Trabalho));
}

// How a read answers its failure: the empty array, or RespostaErroJSON(error text).
enum class TFalhaLeitura { Vazio, ErroJSON };

// The rows a failed read answers, from its logged error text.
TJSONValor RespostaFalha(TFalhaLeitura Falha, const std::string& Texto);

// A read: the value of `Trabalho` (rows, or what its caller makes of them), or, when it throws, the
// logged error text made into a reply by `Falha` (the empty array, RespostaErroJSON...).
template <typename TTrabalho, typename TFalha>
std::invoke_result_t<TTrabalho&&> LerOuFalha(std::string_view Prefixo, TTrabalho&& Trabalho, TFalha&& Falha) {
    try {
        return std::forward<TTrabalho>(Trabalho)();
    } catch (const EDoChamador& e) {
        e.Relancar();
    } catch (const std::exception& e) {
        return std::forward<TFalha>(Falha)(TextoDaFalha(Prefixo, e));
    }
}

// A read whose failure answers `Falha`'s form.
template <typename TTrabalho>
std::invoke_result_t<TTrabalho&&> LerOu(TFalhaLeitura Falha, std::string_view Prefixo, TTrabalho&& Trabalho) {
    return LerOuFalha(Prefixo, std::forward<TTrabalho>(Trabalho),
                      [Falha](const std::string& Texto) { return RespostaFalha(Falha, Texto); });
}

// A read whose failure answers the empty array.
template <typename TTrabalho>
TJSONValor LerOuVazio(std::string_view Prefixo, TTrabalho&& Trabalho) {
    return LerOu(TFalhaLeitura::Vazio, Prefixo,
                 [&]() -> TJSONValor { return std::forward<TTrabalho>(Trabalho)(); });
}

// A read whose failure answers RespostaErroJSON(error text).
template <typename TTrabalho>
TJSONValor LerOuErroJSON(std::string_view Prefixo, TTrabalho&& Trabalho) {
    return LerOu(TFalhaLeitura::ErroJSON, Prefixo,
                 [&]() -> TJSONValor { return std::forward<TTrabalho>(Trabalho)(); });
}

}  // namespace vorn
