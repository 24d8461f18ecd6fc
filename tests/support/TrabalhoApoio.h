// Reading a worker (trabalho::...) as its table row reads it, without the row: what it answers when
// it finishes, and the message of its failure, which the row answers after its error prefix (and
// logs). Every row's prefix, reply form and log line are checked once, in
// tests/facades/FronteiraLinhasTest.cpp.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

#include "core/unFronteira.h"

namespace vorn::testes {

// The reply of a write's worker that finished, as its row answers it (RespostaDe): kGravado ("777")
// when it returns nothing or no reply of its own, else its text. Its exceptions go on; one raised
// through DoChamador comes out as the original, as from a row.
template <class F>
std::string RespostaDoTrabalho(F&& Trabalho) {
    return SemEmbrulho([&] { return RespostaDe(std::forward<F>(Trabalho)); });
}

// The message of the failure a worker raises. A test failure, and "", when it finishes or raises
// an exception that its row hands on unchanged (DoChamador).
template <class F>
std::string FalhaDoTrabalho(F&& Trabalho) {
    try {
        std::forward<F>(Trabalho)();
    } catch (const EDoChamador& e) {
        ADD_FAILURE() << "the caller's exception, which no row answers: " << e.what();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "the worker finished";
    return {};
}

}  // namespace vorn::testes
