// Reading values out of JSON, adjusting fields of JSON objects and arrays, SQL literal texts
// and the options sections of the server configuration.
//
// "No value" is a null pointer. The readers never raise: missing, null or unreadable values give
// an empty text, 0 or the date-time 0.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/sys/DataHora.h"

namespace vorn {

using TJSONValor = nlohmann::ordered_json;

// Dataset field types (the target column of a value).
enum class TTipoCampo {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftLargeint,
    ftFMTBcd,
    ftMemo,
    ftWideString,
    ftWideMemo,
    ftTimeStamp
};

// A date-time inside a TValorVariant.
struct TValorDataHora {
    TDateTime Valor = SemDataHora;
    bool operator==(const TValorDataHora&) const = default;
};
using TValorVariant = std::variant<int, double, TValorDataHora, std::string>;

std::string RemoverAspas(std::string_view Texto);

// Written form: strings in double quotes with inner double quotes preceded by "\", numbers as
// written, true/false/null; objects and arrays as JSON text.
std::string JSONTextoEscrito(const TJSONValor& Valor);
// Own text: a string's content, a number's digits, "true"/"false", "null"; empty for objects and arrays.
std::string JSONTextoProprio(const TJSONValor& Valor);

std::string JSONValorTexto(const TJSONValor* Valor);
int JSONValorInteiro(const TJSONValor* Valor);
double JSONValorFloat(const TJSONValor* Valor);
TDateTime JSONValorData(const TJSONValor* Valor);
TDateTime JSONValorDataHora(const TJSONValor* Valor);
TValorVariant JSONValorVariant(TTipoCampo Tipo, const TJSONValor* Valor);

inline std::string JSONValorTexto(const TJSONValor& Valor) {
    return JSONValorTexto(&Valor);
}
inline int JSONValorInteiro(const TJSONValor& Valor) {
    return JSONValorInteiro(&Valor);
}
inline double JSONValorFloat(const TJSONValor& Valor) {
    return JSONValorFloat(&Valor);
}
inline TDateTime JSONValorData(const TJSONValor& Valor) {
    return JSONValorData(&Valor);
}
inline TDateTime JSONValorDataHora(const TJSONValor& Valor) {
    return JSONValorDataHora(&Valor);
}
inline TValorVariant JSONValorVariant(TTipoCampo Tipo, const TJSONValor& Valor) {
    return JSONValorVariant(Tipo, &Valor);
}

// Value of the first pair whose name (double quotes removed) equals Nome ignoring case; nullptr
// when none or when Obj is not an object.
const TJSONValor* JSONGetValorCI(const TJSONValor& Obj, std::string_view Nome);
TJSONValor* JSONGetValorCI(TJSONValor& Obj, std::string_view Nome);
// The text of the pair `Nome` (exact name) of `Obj`; empty when `Obj` is no object or has no such pair.
std::string JSONTextoPar(const TJSONValor& Obj, const char* Nome);

// Removes the pair JSONGetValorCI finds and gives it to the caller.
std::optional<std::pair<std::string, TJSONValor>> JSONRemoverParCI(TJSONValor& Obj, std::string_view Nome);

// Array field operations: true when every element was an object and was treated; the walk stops
// at the first failure, leaving the elements already treated changed.
bool JSONArrayRemoverCampo(TJSONValor& Dados, std::string_view Campo);
bool JSONArrayAdicionarCampo(TJSONValor& Dados, std::string_view Campo, std::string_view Valor);
bool JSONArrayRenomearCampo(TJSONValor& Dados, std::string_view Campo, std::string_view NovoNome);
// The first object with a pair Campo (ignoring case) whose own text equals Valor (any value when
// Valor is empty); nullptr when none. The object stays owned by the array.
TJSONValor* JSONArrayLocalizarObjeto(TJSONValor& Dados, std::string_view Campo, std::string_view Valor);

std::string EntreColchetes(std::string_view Nome);

// SQL literal texts; with NullSeZero and a value of 0 each gives "null".
std::string DataParaTextoSQL(bool NullSeZero, TDateTime Valor);  // yyyy-mm-dd
std::string DataHoraParaTextoSQL(bool NullSeZero,
                                 TDateTime Valor);             // yyyy-mm-dd hh:mm:ss (midnight: the date)
std::string FloatParaTextoSQL(bool NullSeZero, double Valor);  // up to 15 significant digits, "."
std::string EscaparTextoSQL(std::string_view Texto, bool DobrarBarra, bool NullSeVazio);

// Parses JSON text in linear time. nullopt on bad JSON, on a name given twice inside one object and
// on nesting deeper than http::kJsonMaxDepth (see platform/http/JsonReader.h).
std::optional<TJSONValor> AnalisarJSON(std::string_view texto);

// One section of an options text: the marker Secao (with its brackets) followed by one JSON
// object (Tipo "object", ending at its first "}"), array ("array", ending at its first "]") or
// "superarray" (ending at the first "];"). Missing section or bad JSON: the empty default of Tipo
// (null for "value" and for unknown types). A name given twice in one object keeps its first pair.
TJSONValor LerSecaoOpcoes(std::string_view Texto, std::string_view Secao, std::string_view Tipo);

}  // namespace vorn
