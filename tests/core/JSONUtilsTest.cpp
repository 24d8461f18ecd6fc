/*
 * Checks the JSON helpers against tables of inputs. It covers the readers that turn a possibly
 * absent TJSONValor into text, integers, floats, dates and variants, and the case-insensitive
 * lookups and edits on objects and arrays of objects. It also covers the SQL literal builders,
 * strict parsing with AnalisarJSON, and reading a JSON section out of a configuration text with
 * LerSecaoOpcoes. Each table test tags every expectation with its input, so a failure names the
 * case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/unJSONUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn {
namespace {

// Parses with the JSON library's own parser, which throws on malformed text; every literal passed
// here is valid JSON.
TJSONValor J(const char* texto) {
    return TJSONValor::parse(texto);
}

TEST(JSONLeitores, TextAndNumbers) {
    struct Caso {
        const char* json;  // nullptr: no value
        std::string texto;
        int inteiro;
        double flutuante;
    };
    // The rows pin the reader rules. JSON null, the string "null", objects and arrays all give
    // empty text and zeros. A quoted number is read as a number too, with a comma as decimal mark
    // ("12,5" gives 12.5), but a thousands dot ("1.234,56") gives 0. The integer reader refuses a
    // decimal part (12.5 gives 0) and a value past int range ("99999999999" gives 0), which the
    // float reader still takes. Surrounding spaces are allowed (" 42 " gives 42).
    const Caso casos[] = {
        {nullptr, "", 0, 0},           {"null", "", 0, 0},
        {"\"null\"", "", 0, 0},        {"\"abc\"", "abc", 0, 0},
        {"12", "12", 12, 12},          {"-7", "-7", -7, -7},
        {"12.5", "12.5", 0, 12.5},     {"\"12,5\"", "12,5", 0, 12.5},
        {"\"12.5\"", "12.5", 0, 12.5}, {"\"1.234,56\"", "1.234,56", 0, 0},
        {"\" 42 \"", " 42 ", 42, 42},  {"\"99999999999\"", "99999999999", 0, 99999999999.0},
        {"true", "true", 0, 0},        {"\"a\\\"b\"", "a\"b", 0, 0},
        {"{\"a\":1}", "", 0, 0},       {"[1]", "", 0, 0},
    };
    for (const auto& c : casos) {
        // A null json field means no value at all: the readers get nullptr rather than a pointer
        // to a null TJSONValor, so both paths are exercised.
        const TJSONValor v = c.json ? J(c.json) : TJSONValor();
        const TJSONValor* p = c.json ? &v : nullptr;
        EXPECT_EQ(JSONValorTexto(p), c.texto) << (c.json ? c.json : "none");
        EXPECT_EQ(JSONValorInteiro(p), c.inteiro) << (c.json ? c.json : "none");
        EXPECT_DOUBLE_EQ(JSONValorFloat(p), c.flutuante) << (c.json ? c.json : "none");
    }
}

TEST(JSONLeitores, DatesAndTimes) {
    const TDateTime dia = CodificarData(2024, 3, 15);
    const auto hora = CodificarHora(10, 20, 30);
    struct Caso {
        const char* texto;
        TDateTime data;
        TDateTime dataHora;
    };
    // Dates are dd/mm/yyyy or yyyy-mm-dd with two-digit day and month. An impossible day such as
    // 31/02/2024, other separators or any non-date gives SemDataHora. The date-time reader adds
    // hh:mm or hh:mm:ss with at most three fraction digits after "." or ",". A bad time (Tlixo,
    // 25:00, four fraction digits) makes the date-time SemDataHora while JSONValorData still gives
    // the day.
    const Caso casos[] = {
        {"15/03/2024", dia, dia},
        {"2024-03-15", dia, dia},
        {"15/03/2024 10:20:30", dia, dia + hora},
        {"2024-03-15T10:20:30", dia, dia + hora},
        {"2024-03-15 10:20:30", dia, dia + hora},
        {"2024-03-15T10:20:30.250", dia, dia + hora + CodificarHora(0, 0, 0, 250)},
        {"2024-03-15T10:20", dia, dia + CodificarHora(10, 20, 0)},
        {"10:20:30", SemDataHora, SemDataHora + hora},
        {"5/03/2024", SemDataHora, SemDataHora},  // one-digit day
        {"15/3/2024", SemDataHora, SemDataHora},
        {"31/02/2024", SemDataHora, SemDataHora},
        {"2024-03-15Tlixo", dia, SemDataHora},
        {"15-03-2024", SemDataHora, SemDataHora},
        {"abc", SemDataHora, SemDataHora},
        {"", SemDataHora, SemDataHora},
        {"null", SemDataHora, SemDataHora},
        // the date by the positions of its characters, the time from the 12th character, trimmed
        {"15/03x2024", dia, dia},
        {"2024-03x15 10:20:30", dia, dia + hora},
        {"15/03/2024x10:20:30", dia, dia + hora},
        {"15/03/2024  \t10:20:30 ", dia, dia + hora},
        {"15/03/2024 ", dia, dia},
        {"15/03/2024 9:05", dia, dia + CodificarHora(9, 5, 0)},
        {"15/03/2024 25:00", dia, SemDataHora},
        {"15/03/2024 10:20:30,5", dia, dia + hora + CodificarHora(0, 0, 0, 500)},
        {"15/03/2024 10:20:30.1234", dia, SemDataHora},
        // a bare time: ":" as the 3rd character
        {" 1:20", SemDataHora, SemDataHora + CodificarHora(1, 20, 0)},
        {"1:20:30", SemDataHora, SemDataHora},
        {"10:20", SemDataHora, SemDataHora + CodificarHora(10, 20, 0)},
    };
    for (const auto& c : casos) {
        // Assigning a C string makes a JSON string value, which the readers take by reference here
        // and as a nullptr pointer below.
        const TJSONValor v = c.texto;
        EXPECT_EQ(JSONValorData(v), c.data) << c.texto;
        EXPECT_EQ(JSONValorDataHora(v), c.dataHora) << c.texto;
    }
    EXPECT_EQ(JSONValorData(nullptr), SemDataHora);
    // Unquoted digits are a JSON number, not date text, so they give SemDataHora.
    EXPECT_EQ(JSONValorDataHora(J("20240315")), SemDataHora);
}

// The field type picks the reader: integer kinds give an int (a quoted "8" included), and float
// and money kinds give a double read with the comma rule. ftDate drops the time while ftDateTime
// keeps it. The other listed kinds, ftSmallint, ftLargeint, ftTime and ftBoolean among them, fall
// back to the raw text.
TEST(JSONLeitores, VariantByFieldType) {
    const TJSONValor numero = "12,5";
    EXPECT_EQ(JSONValorVariant(TTipoCampo::ftInteger, J("7")), TValorVariant(7));
    EXPECT_EQ(JSONValorVariant(TTipoCampo::ftWord, J("\"8\"")), TValorVariant(8));
    for (const auto tipo :
         {TTipoCampo::ftFloat, TTipoCampo::ftCurrency, TTipoCampo::ftBCD, TTipoCampo::ftFMTBcd}) {
        EXPECT_EQ(JSONValorVariant(tipo, numero), TValorVariant(12.5));
    }
    EXPECT_EQ(JSONValorVariant(TTipoCampo::ftDate, J("\"2024-03-15T10:00:00\"")),
              TValorVariant(TValorDataHora{CodificarData(2024, 3, 15)}));
    EXPECT_EQ(JSONValorVariant(TTipoCampo::ftDateTime, J("\"2024-03-15T12:00:00\"")),
              TValorVariant(TValorDataHora{CodificarData(2024, 3, 15) + CodificarHora(12, 0, 0)}));
    for (const auto tipo : {TTipoCampo::ftString, TTipoCampo::ftLargeint, TTipoCampo::ftSmallint,
                            TTipoCampo::ftTime, TTipoCampo::ftBoolean}) {
        EXPECT_EQ(JSONValorVariant(tipo, numero), TValorVariant(std::string("12,5")));
    }
}

// Names match ignoring case but in full, so "NOME2" does not answer "NOME"; of two names equal but
// for case the first in the object wins, and a non-object gives nullptr.
TEST(JSONObjetos, CaseInsensitivePairs) {
    TJSONValor obj = J(R"({"Nome":"a","NOME2":2,"nome":"b"})");
    ASSERT_NE(JSONGetValorCI(obj, "NOME"), nullptr);
    EXPECT_EQ(*JSONGetValorCI(obj, "NOME"), "a");  // the first match wins
    EXPECT_EQ(*JSONGetValorCI(obj, "nome2"), 2);
    EXPECT_EQ(JSONGetValorCI(obj, "outro"), nullptr);
    EXPECT_EQ(JSONGetValorCI(J("[1]"), "a"), nullptr);
    // The removed pair comes back with the name as stored, not as asked; the remaining pairs keep
    // their order, and an absent name gives an empty optional.
    const auto removido = JSONRemoverParCI(obj, "nOmE");
    ASSERT_TRUE(removido.has_value());
    EXPECT_EQ(removido->first, "Nome");
    EXPECT_EQ(removido->second, "a");
    EXPECT_EQ(obj.dump(), R"({"NOME2":2,"nome":"b"})");
    EXPECT_FALSE(JSONRemoverParCI(obj, "zzz").has_value());
}

// A pair is added only to elements lacking a name equal to it ignoring case; existing values and
// their spellings stay.
TEST(JSONArrays, AddFieldOnlyWhereMissing) {
    TJSONValor dados = J(R"([{"campo":1},{"CAMPO":2},{}])");
    EXPECT_TRUE(JSONArrayAdicionarCampo(dados, "Campo", "novo"));
    EXPECT_EQ(dados.dump(), R"([{"campo":1},{"CAMPO":2},{"Campo":"novo"}])");
}

TEST(JSONArrays, RemoveRenameAndFind) {
    TJSONValor dados = J(R"([{"a":1,"Cod":10,"z":true},{"COD":null,"a":2},{"cod":"x"}])");
    TJSONValor copia = dados;
    // Renaming turns the value into text (10 becomes "10"), keeps null as null and moves the pair
    // to the end of each object; working on a copy leaves dados intact for the searches below.
    EXPECT_TRUE(JSONArrayRenomearCampo(copia, "cod", "codigo"));
    EXPECT_EQ(copia.dump(), R"([{"a":1,"z":true,"codigo":"10"},{"a":2,"codigo":null},{"codigo":"x"}])");

    // The name matches ignoring case and the value is compared as text, so "2" finds the number 2;
    // an empty value matches the first element that has the name, and no element with the name
    // gives nullptr.
    TJSONValor* achado = JSONArrayLocalizarObjeto(dados, "A", "2");
    ASSERT_NE(achado, nullptr);
    EXPECT_EQ((*achado)["a"], 2);
    EXPECT_EQ(JSONArrayLocalizarObjeto(dados, "cod", ""), &dados[0]);
    EXPECT_EQ(JSONArrayLocalizarObjeto(dados, "cod", "X"), nullptr);  // the value's case counts
    EXPECT_EQ(JSONArrayLocalizarObjeto(dados, "cod", "x"), &dados[2]);

    // Removal ignores case of the name in every element and succeeds when every element is an
    // object.
    EXPECT_TRUE(JSONArrayRemoverCampo(dados, "COD"));
    EXPECT_EQ(dados.dump(), R"([{"a":1,"z":true},{"a":2},{}])");

    // the walk stops at the first failure, leaving earlier elements changed
    TJSONValor misto = J(R"([{"x":1},{"y":2},{"x":3}])");
    // The second element lacks the name, so the first is already renamed and the third never
    // reached.
    EXPECT_FALSE(JSONArrayRenomearCampo(misto, "x", "w"));
    EXPECT_EQ(misto.dump(), R"([{"w":"1"},{"y":2},{"x":3}])");
    TJSONValor comNumero = J(R"([{"x":1},5,{"x":3}])");
    // The number element fails the add after the first object already got the pair; removal and a
    // non-array are refused the same way.
    EXPECT_FALSE(JSONArrayAdicionarCampo(comNumero, "k", "v"));
    EXPECT_EQ(comNumero.dump(), R"([{"x":1,"k":"v"},5,{"x":3}])");
    EXPECT_FALSE(JSONArrayRemoverCampo(comNumero, "x"));
    TJSONValor naoArray = J("{}");
    EXPECT_FALSE(JSONArrayRemoverCampo(naoArray, "x"));
    EXPECT_EQ(JSONArrayLocalizarObjeto(comNumero, "zzz", ""), nullptr);
}

TEST(LiteraisSQL, DatesFloatsAndEscapes) {
    const TDateTime dia = CodificarData(2024, 3, 5);
    // Date literals are yyyy-mm-dd; the date-time builder appends the time whenever it is not
    // exactly midnight, so one second past midnight already prints it. With the first flag set
    // SemDataHora prints null, otherwise it prints as the day it encodes, 1899-12-30.
    EXPECT_EQ(DataParaTextoSQL(false, dia + CodificarHora(18, 0, 0)), "2024-03-05");
    EXPECT_EQ(DataHoraParaTextoSQL(false, dia), "2024-03-05");
    EXPECT_EQ(DataHoraParaTextoSQL(false, dia + CodificarHora(0, 0, 1)), "2024-03-05 00:00:01");
    EXPECT_EQ(DataHoraParaTextoSQL(false, dia + CodificarHora(18, 5, 9)), "2024-03-05 18:05:09");
    EXPECT_EQ(DataParaTextoSQL(true, SemDataHora), "null");
    EXPECT_EQ(DataHoraParaTextoSQL(true, SemDataHora), "null");
    EXPECT_EQ(DataParaTextoSQL(false, SemDataHora), "1899-12-30");
    struct CasoFloat {
        bool nullSeZero;
        double valor;
        const char* esperado;
    };
    // Floats print in shortest form with up to fifteen significant digits (1.0/3 gives fifteen 3s,
    // 1e20 uses an exponent); zero gives null only when asked, NaN gives null either way.
    const CasoFloat floats[] = {
        {true, 0, "null"},
        {false, 0, "0"},
        {false, 1234.5, "1234.5"},
        {false, 0.1, "0.1"},
        {false, -2.25, "-2.25"},
        {false, 1e20, "1e+20"},
        {false, 1.0 / 3, "0.333333333333333"},
        {true, 7, "7"},
        {false, std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : floats) EXPECT_EQ(FloatParaTextoSQL(c.nullSeZero, c.valor), c.esperado) << c.valor;
    // Ten significant digits must read back to the same double.
    EXPECT_EQ(std::stod(FloatParaTextoSQL(false, 1234567.891)), 1234567.891);

    EXPECT_EQ(EntreColchetes("PRODUTO"), "[PRODUTO]");
    // Empty text gives null only with the third flag. Typographic quotes turn plain, then quotes,
    // %, tab, CR, LF and backslash get a backslash, and NUL bytes are dropped.
    EXPECT_EQ(EscaparTextoSQL("", false, true), "null");
    EXPECT_EQ(EscaparTextoSQL("", false, false), "");
    EXPECT_EQ(EscaparTextoSQL("D’Ávila “x” 10%\t\r\n\\", false, false),
              "D\\'Ávila \\\"x\\\" 10\\%\\t\\r\\n\\\\");
    EXPECT_EQ(EscaparTextoSQL(std::string("a\0b", 3), false, false), "ab");
    // The second flag doubles the backslash put before a quote.
    EXPECT_EQ(EscaparTextoSQL("a'b", true, false), "a\\\\'b");
}

// JSON from outside with a name given twice in one object is refused; the options sections of the
// store's configuration keep the first pair (LerSecaoOpcoes below).
TEST(AnalisarJSON, ANameGivenTwiceInOneObjectIsRefused) {
    // A nested object may reuse an outer object's name; only a repeat inside one object is
    // refused.
    const auto v = AnalisarJSON(R"({"a":1,"b":{"a":5},"c":[{"x":1,"y":2}]})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->dump(), R"({"a":1,"b":{"a":5},"c":[{"x":1,"y":2}]})");
    EXPECT_FALSE(AnalisarJSON(R"({"a":1,"b":{"a":5,"a":6}})").has_value());
    EXPECT_FALSE(AnalisarJSON(R"({"a":1,"c":[{"x":1,"\u0078":2}]})").has_value());
    // Truncated or empty input yields an empty optional instead of throwing.
    EXPECT_FALSE(AnalisarJSON("{\"a\":").has_value());
    EXPECT_FALSE(AnalisarJSON("").has_value());
}

TEST(LerSecaoOpcoes, Sections) {
    // The marker is found with its case counting, and the JSON right after it is parsed, past line
    // breaks and spaces, with any junk between sections ignored. The third argument sets the
    // shape: "object" and "array" end at the first "}" or "]", so nested values fail, while
    // "superarray" reads the nested array. A missing section or failed parse gives an empty object
    // or array; "value" and other kinds give null when missing.
    const std::string texto =
        "[CONFIG]\r\n{\"LogExtenso\":\"SIM\",\"LogThreshold\":\"5\"}\r\n"
        "lixo entre secoes\r\n"
        "[REST]{\"Timeout\":\"20000\",\"Retry\":\"2\"}\r\n"
        "[ANINHADA]{\"a\":{\"b\":\"1\"},\"c\":\"2\"}\r\n"
        "[LISTA][1,2,3] {\"depois\":\"x\"}\r\n"
        "[SUPER][[1],[2]]; fim]\r\n"
        "[ACENTO]{\"Nome\":\"Pão € 日\"}\r\n";
    EXPECT_EQ(LerSecaoOpcoes(texto, "[REST]", "object").dump(), R"({"Timeout":"20000","Retry":"2"})");
    EXPECT_EQ(LerSecaoOpcoes(texto, "[CONFIG]", "object")["LogThreshold"], "5");
    EXPECT_EQ(LerSecaoOpcoes(texto, "[CARDAPIO]", "object"), TJSONValor::object());
    EXPECT_EQ(LerSecaoOpcoes(texto, "[rest]", "object"), TJSONValor::object());  // the marker's case counts
    EXPECT_EQ(LerSecaoOpcoes(texto, "[ANINHADA]", "object"), TJSONValor::object());
    EXPECT_EQ(LerSecaoOpcoes(texto, "[LISTA]", "object"), TJSONValor::object());
    EXPECT_EQ(LerSecaoOpcoes(texto, "[LISTA]", "array").dump(), "[1,2,3]");
    EXPECT_EQ(LerSecaoOpcoes(texto, "[SUPER]", "array"), TJSONValor::array());  // cut at the first "]"
    EXPECT_EQ(LerSecaoOpcoes(texto, "[SUPER]", "superarray").dump(), "[[1],[2]]");
    EXPECT_EQ(LerSecaoOpcoes(texto, "[CARDAPIO]", "array"), TJSONValor::array());
    EXPECT_TRUE(LerSecaoOpcoes(texto, "[CARDAPIO]", "value").is_null());
    // An unknown kind still parses what follows a present marker.
    EXPECT_TRUE(LerSecaoOpcoes(texto, "[REST]", "outro").is_object());
    EXPECT_TRUE(LerSecaoOpcoes(texto, "[CARDAPIO]", "outro").is_null());
    EXPECT_EQ(LerSecaoOpcoes(texto, "[ACENTO]", "object")["Nome"], "Pão € 日");
    EXPECT_EQ(LerSecaoOpcoes("[X]{\"a\":\"1\"", "[X]", "object"), TJSONValor::object());
    EXPECT_EQ(LerSecaoOpcoes("[X]{\"a\":\"1\",\"a\":\"2\"}", "[X]", "object")["a"], "1");
    EXPECT_EQ(LerSecaoOpcoes("[X]{\"a\":\"1\",\"\\u0061\":\"2\",\"c\":\"3\"}", "[X]", "object").dump(),
              R"({"a":"1","c":"3"})");
    // Empty text and an empty marker give an empty object.
    EXPECT_EQ(LerSecaoOpcoes("", "", "object"), TJSONValor::object());
}

}  // namespace
}  // namespace vorn
