// LinhasJSON: query rows as the JSON arrays the client apps read, and the apps' JSON arrays back
// as in-memory rows or "name=value" lines.
//
//   rows        one object per row, pairs named after the columns in column order (a repeated
//               column name gets "_1", "_2"...), every value a JSON string:
//                 date         "dd/mm/yyyy"
//                 date-time    "dd/mm/yyyy hh:mm:ss", the date alone at exactly midnight
//                 integer      decimal digits
//                 Boolean      "True" / "False"
//                 float, money digits with a "." separator (FloatParaTextoSQL)
//                 text, bytes  as they are, typographic quotes made plain; bytes that are not
//                              UTF-8 read as Windows-1252
//               a null column is left out, or JSON null with ComNulos
//   error reply RespostaErroJSON(message) = [{"Erro": message}], the failure of a read
//
// What a worker's rows or failure become in its reply (the error prefix, the log line, "777" for
// a write) is decided at the one boundary, core/unFronteira.h; this unit only writes the arrays.
//
// Thread-safety: no shared state. Errors: the converters raise std::runtime_error with the
// prefixes below; CriarCamposClientDataSet answers false instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unJSONUtils.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Reply texts

// The escapes of a reply text written by hand: "\" -> "\\", tab -> "\t", CR -> "\r", LF -> "\n",
// typographic single quotes -> "'", typographic double quotes -> plain double quote.
// Do not use on values put into a JSON value: the JSON writer escapes those itself.
std::string EscaparTextoJSON(std::string_view Texto);

// The content change of EscaparTextoJSON for values put into a JSON value: typographic single
// quotes (U+2018, U+2019) become "'", typographic double quotes (U+201C, U+201D) a plain one.
std::string NormalizarAspasTipograficas(std::string_view Texto);

// [{Chave: Texto}], the text with its typographic quotes made plain (Windows-1252 bytes read as such).
TJSONValor TextoParaJSONArray(const std::string& Chave, const std::string& Texto);

// The error reply of read operations: [{"Erro": Mensagem}].
TJSONValor RespostaErroJSON(const std::string& Mensagem);

// ---------------------------------------------------------------------------------------------
// Rows as JSON

// The rows of DataSet as above. Raises std::runtime_error "Erro ao montar JSONArray: " + message.
bool DataSetParaJSON(const db::Result& DataSet, TJSONValor& Dados, bool ComNulos);
TJSONValor DataSetParaJSON(const db::Result& DataSet, bool ComNulos);

// The text of one non-null cell of a column of that kind, by the rules above.
std::string TextoCampoJSON(db::ColumnKind Tipo, const db::Value& Valor);

// ---------------------------------------------------------------------------------------------
// JSON as rows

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

}  // namespace vorn
