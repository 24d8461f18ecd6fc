#pragma once
// Stored query texts of the connection module, written once for both engines.
//
// - Parameters are `:name`, bound by name.
// - Row limits are written as the markers `{TOP n}` (after SELECT) and `{LIMIT n}` (at the end of the
//   select); the connection renders them for its engine (db::Dialect::applyMarkers).
// - Every select item is aliased: the aliases are the keys of the JSON rows.
// - Date-time columns come raw (DATA, HORA, HORA_CMD, HORA_ITEM); the tickets format them
//   (dd/mm/yyyy and HH:MM) in C++.
// - GETDATE() is the server's local time; SQLite connections register it.

#include <string_view>

namespace vorn::sql {

// Open tab documents with their item count and total at the products' current prices. The WHERE clause
// is the last thing before the line that starts with "GROUP BY": a caller narrowing the list inserts
// " AND <condition> " right in front of that line. The condition must pass db::FiltroSeguro; values
// from outside are bound as parameters, never written into it.
extern const std::string_view SQL_MostrarComandasAbertas;

// Open items of the open tabs, at most 100. A caller narrowing the list inserts " AND <condition> "
// right in front of the line that starts with "ORDER BY" (the only ORDER BY of the text); the condition
// must pass db::FiltroSeguro, as above.
extern const std::string_view SQL_MostrarComandasItens;

// Lines of the tab ticket of one document (`:pDOC`), newest item first, cancelled items left out.
extern const std::string_view SQL_ImprimirComanda;

// Lines of the kitchen ticket of one document (`:p1`) for one print list (`:p2`): the items not yet
// sent to the kitchen, each with the printer of the most specific active entry of the list
// (PORTA_IMPRESSAO, NULL when the list has none for it), ordered by printer.
extern const std::string_view SQL_ImprimirCozinha;

}  // namespace vorn::sql
