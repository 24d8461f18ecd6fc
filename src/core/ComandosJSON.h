// ComandosJSON: the INSERT, UPDATE and insert-or-update statements that the write operations build
// from the client apps' JSON arrays, one statement per object, in array order.
//
//   insert  with keys:    insert into [T] (C) select V where not exists (select 1 from [T] where W)
//           without keys: insert into [T] (C) values (V)
//   update  update [T] set S [where W]; S leaves out the keys and CamposSemUpdate
//   upsert  with keys:    the update (when S is not empty), then the insert with keys
//           without keys: the plain insert
//
// C, V and S follow the object's pairs in order, then the server's columns it lacks; W compares
// each key with its value ("[k] is null" when neither the object nor the server gives one).
//
// Every value that comes from a client is bound as a statement parameter (its own text, JSON null
// as NULL, a JSON string "null" as an empty text), whatever it looks like; an object or a list is
// bound as an empty text and marked in the statement's columns, so that a date column refuses it
// (TConexaoBanco::TiparDatas). Table and column names must be plain identifiers and are refused as
// sent, never rewritten. Only values the server builds itself (TCampoServidor) may carry an SQL
// expression or a typed value.
//
// Run the list with TConexaoPadrao::ExecutaComandoSQL (one transaction).
//
// Thread-safety: no shared state. Errors: std::runtime_error
// "Erro ao gerar SQL de INSERT|UPDATE|UPSERT na tabela [T]: " + message on a name that is not a
// plain identifier, a column given twice in one object (in any case), data that is not an array or
// an element that is not an object; the statements already added stay in the list.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/unJSONUtils.h"
#include "platform/db/Value.h"
#include "sql/ComandoSQL.h"

namespace vorn {

// An SQL expression written by the server (for example a next-code sub-select). Never built from
// client input.
struct TExpressaoSQL {
    std::string Texto;
};

// A column value supplied by the server: an expression put into the statement as it is, or a
// typed value that is bound. It replaces the object's pair of the same name (ignoring case) or, when
// the object has none, is added after its pairs.
struct TCampoServidor {
    std::string Nome;
    std::variant<TExpressaoSQL, db::Value> Valor;
};
using TCamposServidor = std::vector<TCampoServidor>;

// True for [A-Za-z_][A-Za-z0-9_]*.
bool IdentificadorValido(std::string_view Nome);

bool GerarSQLInsert(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, std::vector<TComandoSQL>& Lista,
                    const TCamposServidor& CamposServidor = {});
bool GerarSQLUpdate(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, const std::vector<std::string>& CamposSemUpdate,
                    std::vector<TComandoSQL>& Lista, const TCamposServidor& CamposServidor = {});
bool GerarSQLUpsert(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, const std::vector<std::string>& CamposSemUpdate,
                    std::vector<TComandoSQL>& Lista, const TCamposServidor& CamposServidor = {});

}  // namespace vorn
