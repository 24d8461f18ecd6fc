// One statement of the service, written once for both engines: ":name" parameters bound by name,
// row limits as the markers {TOP n} (after SELECT) and {LIMIT n} (at the end), every select item
// that becomes a JSON key aliased. Each unit keeps its statements as named constants in a header
// of this folder (sql/<unit>.h), with the id of the back office's statement catalogue beside each
// (empty for statements of our own), and lists them in CatalogoInstrucoes, so one test prepares
// every statement on the SQLite fixture before anybody calls it.
#pragma once

#include <string_view>
#include <vector>

namespace vorn::sql {

// The database a statement runs on (which fixture the preparing test uses).
enum class TBancoInstrucao {
    Retaguarda,  // the store's back-office database (central, store or terminal database)
    Lojas,       // the stores list
    XML,         // the half-year fiscal XML database
};

struct TInstrucao {
    std::string_view Id;     // catalogue id ("S45"), empty for our own
    std::string_view Texto;  // the statement
    TBancoInstrucao Banco = TBancoInstrucao::Retaguarda;

    constexpr operator std::string_view() const { return Texto; }
};

// Every statement constant of every unit.
std::vector<TInstrucao> CatalogoInstrucoes();

}  // namespace vorn::sql
