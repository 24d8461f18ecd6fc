// Rows as JSON, JSON as rows, XML as JSON, and the INSERT / UPDATE / insert-or-update statements
// that the write operations build from the client apps' JSON arrays.
//
// Reply conventions of every read and write operation:
//  - a write answers "777" when its statements ran, "" when no pooled connection could be had, or
//    its own error text ("Erro ao ..." + message);
//  - a read answers an array of row objects (every value a JSON string), an empty array, or the
//    error reply RespostaErroJSON(message) = [{"Erro": message}].
//
// Every value that comes from a client is bound as a statement parameter. Column and table names
// must be plain identifiers. Only values the server builds itself (TCampoServidor) may carry an
// SQL expression or a typed value.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/unJSONUtils.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"
#include "sql/ComandoSQL.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Reply helpers

// The escapes of a reply text written by hand: "\" -> "\\", tab -> "\t", CR -> "\r", LF -> "\n",
// typographic single quotes -> "'", typographic double quotes -> plain double quote.
// Do not use on values put into a JSON value: the JSON writer escapes those itself.
std::string EscaparTextoJSON(std::string_view Texto);

// The content change of EscaparTextoJSON for values put into a JSON value: typographic single
// quotes (U+2018, U+2019) become "'", typographic double quotes (U+201C, U+201D) a plain one.
std::string NormalizarAspasTipograficas(std::string_view Texto);

// [{Chave: Texto}].
TJSONValor TextoParaJSONArray(const std::string& Chave, const std::string& Texto);

// The error reply of read operations: [{"Erro": Mensagem}].
TJSONValor RespostaErroJSON(const std::string& Mensagem);

// ---------------------------------------------------------------------------------------------
// Rows as JSON

// One object per row, pairs named after the columns in column order, every value a JSON string:
// dates "dd/mm/yyyy", date-times "dd/mm/yyyy hh:mm:ss" (the date alone at exactly midnight),
// integers in decimal, Booleans "True"/"False", float and currency numbers with a "." separator,
// texts as they are (typographic quotes made plain). Null columns are left out, or written as
// JSON null with ComNulos. Raises std::runtime_error "Erro ao montar JSONArray: " + message.
bool DataSetParaJSON(const db::Result& DataSet, TJSONValor& Dados, bool ComNulos);
TJSONValor DataSetParaJSON(const db::Result& DataSet, bool ComNulos);

// The text of one non-null cell of a column of that kind, by the rules above.
std::string TextoCampoJSON(db::ColumnKind Tipo, const db::Value& Valor);

// ---------------------------------------------------------------------------------------------
// In-memory dataset

struct TCampoClientDataSet {
    std::string Nome;
    TTipoCampo Tipo = TTipoCampo::ftString;
    int Tamanho = 0;  // characters of a string column
};

// A small in-memory table: typed columns and records of values (nullopt = null).
class TClientDataSet {
  public:
    using TValor = std::optional<TValorVariant>;
    using TRegistro = std::vector<TValor>;

    const std::vector<TCampoClientDataSet>& Campos() const { return campos_; }
    const std::vector<TRegistro>& Registros() const { return registros_; }

    // Adds a column; raises std::runtime_error when the name is already used (ignoring case).
    void AdicionarCampo(std::string Nome, TTipoCampo Tipo, int Tamanho = 0);
    // Column index by name ignoring case; -1 when none.
    int IndiceCampo(std::string_view Nome) const;
    void Esvaziar() { registros_.clear(); }
    // Appends a record of nulls and gives its index.
    std::size_t NovoRegistro();
    // Stores a value, converting it to the column's kind (strings cut at the column size).
    void DefinirValor(std::size_t Registro, int Campo, TValor Valor);
    // The value of a column of a record; raises std::out_of_range on a bad index or name.
    const TValor& Valor(std::size_t Registro, std::string_view Campo) const;

  private:
    std::vector<TCampoClientDataSet> campos_;
    std::vector<TRegistro> registros_;
};

// Defines the columns from the pair names of the first object. With TodosTexto every column is a
// string of 255 characters under its own name; otherwise a type suffix ("_ftDatetime", "_ftDate",
// "_ftInteger", "_ftFloat", "_ftCurrency", "_ftString", looked for in that order) sets the type and
// is removed from the name, and the pairs of every object are renamed to match
// (JSONArrayRenomearCampo). False on any failure.
bool CriarCamposClientDataSet(TJSONValor& Dados, TClientDataSet& DataSet, bool TodosTexto);

// Loads the objects of Dados as records (columns defined from Dados when the dataset has none).
// Pairs without a column are ignored; JSON null clears a column. Raises std::runtime_error
// "Erro ao montar ClientDataSet: " + message.
bool JSONParaClientDataSet(TJSONValor& Dados, TClientDataSet& DataSet);

// Each pair of each object as a line "name=value" (JSON null: empty value), one empty line after
// each object. Raises std::runtime_error "Erro ao montar StringList: " + message.
bool JSONParaStringList(const TJSONValor& Dados, std::vector<std::string>& Lista);

// ---------------------------------------------------------------------------------------------
// XML as JSON

// " name=value" for each attribute in order; empty without attributes.
std::string XMLAtributosTexto(const pugi::xml_node& No);

// An XML element as JSON text. Child elements with one text child become pairs "name": "text"
// (a CDATA child: the text between single quotes, inner single quotes doubled); empty childless
// elements without attributes become "name": "nil"; other elements become nested objects named
// with the element name followed by XMLAtributosTexto. Other nodes are skipped. Repeated sibling
// names are kept as repeated pairs, in document order. With ComRaiz the result is
// {"root attributes": {...}}. Strings are fully escaped, so quotes, backslashes and accents
// survive.
void XMLParaJSON(const pugi::xml_node& No, bool ComRaiz, std::string& Texto);
std::string XMLParaJSON(const pugi::xml_node& No, bool ComRaiz);

// ---------------------------------------------------------------------------------------------
// Statements from JSON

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

// The generators append statements for each object of Dados to Lista, in array order, and raise
// std::runtime_error "Erro ao gerar SQL de INSERT|UPDATE|UPSERT na tabela [T]: " + message on a
// failure (statements already added stay): a pair name that is not a plain identifier (refused as
// sent, never rewritten) or a column given twice in one object (in any case). Values of the objects
// are bound as texts (their own text; JSON null is NULL; a JSON string "null" is an empty text),
// whatever they look like; an object or a list, bound as an empty text, is marked in the statement's
// columns so that a date column refuses it (TConexaoBanco::TiparDatas).
// Run the list with TConexaoPadrao::ExecutaComandoSQL (one transaction).
//
// Insert, with keys: insert into [T] (C) select V where not exists (select 1 from [T] where W);
//         without keys: insert into [T] (C) values (V).
// Update: update [T] set S [where W]; S leaves out the keys and CamposSemUpdate.
// Upsert, with keys: the update (when S is not empty) followed by the insert with keys;
//         without keys: the plain insert.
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
