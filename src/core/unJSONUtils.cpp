/*
 * Reads single values out of nlohmann ordered JSON as text, integer, float or date-time, edits
 * named pairs of the objects of an array, writes SQL literal texts and cuts one options section
 * out of a configuration text. Every reader first goes through TextoLeitura, where a missing
 * pointer, JSON null and the string "null" all mean no value and give the reader's empty result.
 * Pair names are matched through MesmoNomeCI, which uppercases both names and strips double quotes
 * from the pair's name only. The array editors walk elements in order and change each object in
 * place.
 */
#include "core/unJSONUtils.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "core/FormatosBR.h"
#include "platform/http/JsonReader.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

using nlohmann::detail::value_t;

// Characters from `pos` (0-based), as many as there are up to `n`; empty when `pos` is past the end.
std::string_view TrechoDe(std::string_view t, size_t pos, size_t n = std::string_view::npos) {
    // The guard keeps substr from throwing std::out_of_range; TrechoDe("05/03", 6, 4) gives an
    // empty text.
    if (pos >= t.size()) return {};
    return t.substr(pos, n);
}

std::string AparadoEspacos(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return std::string(t);
}

std::string Dump(const TJSONValor& v) {
    // Compact output without ASCII escaping; invalid UTF-8 is replaced by U+FFFD instead of
    // raising nlohmann's type_error.
    return v.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
}

// The reader's text: the written form without double quotes; nullopt when it means null.
std::optional<std::string> TextoLeitura(const TJSONValor* valor) {
    if (valor == nullptr) return std::nullopt;
    // For a JSON string "null" the written form is "\"null\"", which stripped of quotes is "null",
    // so it counts as null like JSON null does.
    std::string t = RemoverAspas(JSONTextoEscrito(*valor));
    if (t == "null") return std::nullopt;
    return t;
}

// The date of a reader's text once cut into "dd/mm/yyyy" (DataComoTexto).
constexpr std::string_view kFormasDataJSON[] = {"dd/MM/yyyy"};
// That date with the time after it, trimmed: "h:mm[:ss[.zzz]]", the fraction after "." or ",".
constexpr std::string_view kFormasDataHoraJSON[] = {
    "dd/MM/yyyy", "dd/MM/yyyy H:mm", "dd/MM/yyyy H:mm:ss", "dd/MM/yyyy H:mm:ss.z", "dd/MM/yyyy H:mm:ss,z",
};
// A bare time, on day 0 (30/12/1899).
constexpr std::string_view kFormasHoraJSON[] = {"H:mm", "H:mm:ss", "H:mm:ss.z", "H:mm:ss,z"};

// The date of a reader's text as "dd/mm/yyyy": day first when "/" is the 3rd character, year
// first when "-" is the 5th (the later rule wins).
std::optional<std::string> DataComoTexto(std::string_view t) {
    std::optional<std::string> d;
    // Example: "05/03/2024 10:00" gives "05/03/2024", and "2024-03-05T10:00" passes the "-" test
    // and gives "05/03/2024". Short texts give cut parts that the later parse refuses.
    if (t.size() >= 3 && t[2] == '/') {
        d = std::string(TrechoDe(t, 0, 2)) + "/" + std::string(TrechoDe(t, 3, 2)) + "/" +
            std::string(TrechoDe(t, 6, 4));
    }
    if (t.size() >= 5 && t[4] == '-') {
        d = std::string(TrechoDe(t, 8, 2)) + "/" + std::string(TrechoDe(t, 5, 2)) + "/" +
            std::string(TrechoDe(t, 0, 4));
    }
    return d;
}

bool MesmoNomeCI(std::string_view a, std::string_view b) {
    return sys::ToUpperUtf8(RemoverAspas(a)) == sys::ToUpperUtf8(b);
}

std::string ReplaceAll(std::string texto, std::string_view de, std::string_view para) {
    if (de.empty()) return texto;
    size_t pos = 0;
    // pos skips past the inserted text, so a replacement that contains the searched text (a
    // backslash by two) is not rescanned and the loop ends.
    while ((pos = texto.find(de, pos)) != std::string::npos) {
        texto.replace(pos, de.size(), para);
        pos += para.size();
    }
    return texto;
}

TJSONValor PadraoDoTipo(std::string_view tipo) {
    // Any other Tipo, including "value", gives JSON null.
    if (tipo == "object") return TJSONValor::object();
    if (tipo == "array" || tipo == "superarray") return TJSONValor::array();
    return TJSONValor();
}

}  // namespace

std::string RemoverAspas(std::string_view Texto) {
    std::string out;
    out.reserve(Texto.size());
    for (const char c : Texto) {
        if (c != '"') out.push_back(c);
    }
    return out;
}

std::string JSONTextoEscrito(const TJSONValor& Valor) {
    if (Valor.is_string()) {
        const auto& s = Valor.get_ref<const std::string&>();
        // Only inner double quotes get a backslash; backslashes and control characters are kept as
        // they are, unlike Dump.
        return "\"" + ReplaceAll(s, "\"", "\\\"") + "\"";
    }
    return Dump(Valor);
}

std::string JSONTextoProprio(const TJSONValor& Valor) {
    if (Valor.is_string()) return Valor.get<std::string>();
    if (Valor.is_object() || Valor.is_array()) return {};
    return Dump(Valor);
}

std::string JSONValorTexto(const TJSONValor* Valor) {
    // TextoLeitura only decides null; the result is the own text, so a string "null" gives an
    // empty text, while 5 gives "5".
    if (!TextoLeitura(Valor)) return {};
    return JSONTextoProprio(*Valor);
}

int JSONValorInteiro(const TJSONValor* Valor) {
    const auto t = TextoLeitura(Valor);
    if (!t) return 0;
    const std::string s = AparadoEspacos(*t);
    // Trimmed text, one optional sign and then digits only; "+", "", "3.5" and "true" all give 0.
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i >= s.size()) return 0;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
        // 2147483648 is let through so that "-2147483648" can be read; stopping there also keeps v
        // from overflowing int64.
        if (v > 2147483648LL) return 0;
    }
    if (s[0] == '-') v = -v;
    // "2147483648" passes the loop but fails here and gives 0.
    if (v > 2147483647LL || v < -2147483648LL) return 0;
    return static_cast<int>(v);
}

double JSONValorFloat(const TJSONValor* Valor) {
    const auto t = TextoLeitura(Valor);
    if (!t) return 0;
    // A point or a comma is the decimal separator; a text with both (thousands) fails.
    std::string s = *t;
    for (char& c : s) {
        if (c == '.') c = SeparadorDecimalBR;
    }
    // A text LerNumeroBR cannot read gives 0.
    return LerNumeroBR(s).value_or(0.0);
}

TDateTime JSONValorData(const TJSONValor* Valor) {
    const auto t = TextoLeitura(Valor);
    if (!t) return SemDataHora;
    const auto d = DataComoTexto(*t);
    if (!d) return SemDataHora;
    // Only the date part is parsed; any time after it is ignored.
    return LerDataHora(*d, kFormasDataJSON).value_or(SemDataHora);
}

TDateTime JSONValorDataHora(const TJSONValor* Valor) {
    const auto t = TextoLeitura(Valor);
    if (!t) return SemDataHora;
    // The bare time's rule comes last, so it wins over the date's.
    if (t->size() >= 3 && (*t)[2] == ':') {
        // Example: " 08:30 " is trimmed and read as 08:30 on day 0.
        return LerDataHora(AparadoEspacos(*t), kFormasHoraJSON).value_or(SemDataHora);
    }
    const auto d = DataComoTexto(*t);
    if (!d) return SemDataHora;
    // The time starts at index 11 in both date layouts: "05/03/2024 10:15:30" and
    // "2024-03-05T10:15:30" both give "10:15:30".
    const std::string hora = AparadoEspacos(TrechoDe(*t, 11));
    return LerDataHora(hora.empty() ? *d : *d + " " + hora, kFormasDataHoraJSON).value_or(SemDataHora);
}

TValorVariant JSONValorVariant(TTipoCampo Tipo, const TJSONValor* Valor) {
    // Kinds not listed here (ftString, ftSmallint, ftBoolean, ftLargeint, ftTime, ftTimeStamp and
    // others) are read as text.
    switch (Tipo) {
        case TTipoCampo::ftInteger:
        case TTipoCampo::ftWord:
            return JSONValorInteiro(Valor);
        case TTipoCampo::ftFloat:
        case TTipoCampo::ftCurrency:
        case TTipoCampo::ftBCD:
        case TTipoCampo::ftFMTBcd:
            return JSONValorFloat(Valor);
        case TTipoCampo::ftDate:
            return TValorDataHora{JSONValorData(Valor)};
        case TTipoCampo::ftDateTime:
            return TValorDataHora{JSONValorDataHora(Valor)};
        default:
            return JSONValorTexto(Valor);
    }
}

const TJSONValor* JSONGetValorCI(const TJSONValor& Obj, std::string_view Nome) {
    if (!Obj.is_object()) return nullptr;
    // ordered_json keeps insertion order, so the first pair in the object's own order wins when
    // several match in different case.
    for (const auto& [chave, valor] : Obj.items()) {
        if (MesmoNomeCI(chave, Nome)) return &valor;
    }
    return nullptr;
}

TJSONValor* JSONGetValorCI(TJSONValor& Obj, std::string_view Nome) {
    // Reuses the const search; the pointer refers into Obj, which the caller holds as non-const.
    return const_cast<TJSONValor*>(JSONGetValorCI(static_cast<const TJSONValor&>(Obj), Nome));
}

std::string JSONTextoPar(const TJSONValor& Obj, const char* Nome) {
    if (!Obj.is_object()) return {};
    // Exact-name lookup, unlike JSONGetValorCI.
    const auto it = Obj.find(Nome);
    return it == Obj.end() ? std::string() : JSONValorTexto(*it);
}

std::optional<std::pair<std::string, TJSONValor>> JSONRemoverParCI(TJSONValor& Obj, std::string_view Nome) {
    if (!Obj.is_object()) return std::nullopt;
    for (auto it = Obj.begin(); it != Obj.end(); ++it) {
        if (MesmoNomeCI(it.key(), Nome)) {
            // The value is moved out before erase, because erasing invalidates the iterator and
            // shifts the later pairs; only the first match is removed.
            std::pair<std::string, TJSONValor> par{it.key(), std::move(it.value())};
            Obj.erase(it);
            return par;
        }
    }
    return std::nullopt;
}

bool JSONArrayRemoverCampo(TJSONValor& Dados, std::string_view Campo) {
    if (!Dados.is_array()) return false;
    for (auto& item : Dados) {
        if (!item.is_object()) return false;
        JSONRemoverParCI(item, Campo);
    }
    return true;
}

bool JSONArrayAdicionarCampo(TJSONValor& Dados, std::string_view Campo, std::string_view Valor) {
    if (!Dados.is_array()) return false;
    for (auto& item : Dados) {
        if (!item.is_object()) return false;
        // An existing pair in any case keeps its value; a new pair goes at the end with Campo's
        // exact spelling and a string value.
        if (JSONGetValorCI(item, Campo) == nullptr) item[std::string(Campo)] = std::string(Valor);
    }
    return true;
}

bool JSONArrayRenomearCampo(TJSONValor& Dados, std::string_view Campo, std::string_view NovoNome) {
    if (!Dados.is_array()) return false;
    for (auto& item : Dados) {
        if (!item.is_object()) return false;
        auto par = JSONRemoverParCI(item, Campo);
        // One object without the pair stops the walk with false, leaving earlier objects renamed.
        if (!par) return false;
        // The value becomes its own text: {"Id_ftInteger": 5} renamed to "Id" ends as "Id": "5";
        // objects and arrays become "", null stays null.
        TJSONValor novo = par->second.is_null() ? TJSONValor() : TJSONValor(JSONTextoProprio(par->second));
        // The renamed pair goes to the end of the object, and is the only pair of that name.
        item.erase(std::string(NovoNome));
        item[std::string(NovoNome)] = std::move(novo);
    }
    return true;
}

TJSONValor* JSONArrayLocalizarObjeto(TJSONValor& Dados, std::string_view Campo, std::string_view Valor) {
    if (!Dados.is_array()) return nullptr;
    for (auto& item : Dados) {
        if (!item.is_object()) return nullptr;
        const TJSONValor* v = JSONGetValorCI(item, Campo);
        if (v == nullptr) continue;
        // Compares own text exactly: a number 5 matches Valor "5", and objects lacking the pair
        // are skipped.
        if (Valor.empty() || JSONTextoProprio(*v) == Valor) return &item;
    }
    return nullptr;
}

std::string EntreColchetes(std::string_view Nome) {
    return "[" + std::string(Nome) + "]";
}

std::string DataParaTextoSQL(bool NullSeZero, TDateTime Valor) {
    if (NullSeZero && Valor == SemDataHora) return "null";
    const auto p = DecodificarDataHora(Valor);
    return fmt::format("{:04}-{:02}-{:02}", p.Ano, p.Mes, p.Dia);
}

std::string DataHoraParaTextoSQL(bool NullSeZero, TDateTime Valor) {
    if (NullSeZero && Valor == SemDataHora) return "null";
    const auto p = DecodificarDataHora(Valor);
    // Milliseconds only count toward the midnight test; 10:00:00.500 is written as "10:00:00".
    if (p.Hora == 0 && p.Minuto == 0 && p.Segundo == 0 && p.Milissegundo == 0) {
        return fmt::format("{:04}-{:02}-{:02}", p.Ano, p.Mes, p.Dia);
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.Ano, p.Mes, p.Dia, p.Hora, p.Minuto,
                       p.Segundo);
}

std::string FloatParaTextoSQL(bool NullSeZero, double Valor) {
    if (NullSeZero && Valor == 0) return "null";
    if (!std::isfinite(Valor)) return "null";  // no SQL literal for these
    // Example: 0.1 gives "0.1" and 1e20 gives "1e+20".
    return fmt::format("{:.15g}", Valor);
}

std::string EscaparTextoSQL(std::string_view Texto, bool DobrarBarra, bool NullSeVazio) {
    if (NullSeVazio && Texto.empty()) return "null";
    std::string s(Texto);
    // Typographic quotes are made plain first so that the escaping steps below also escape them.
    s = ReplaceAll(std::move(s), "\u2019", "'");
    s = ReplaceAll(std::move(s), "\u2018", "'");
    s = ReplaceAll(std::move(s), "\u201C", "\"");
    s = ReplaceAll(std::move(s), "\u201D", "\"");
    // Backslashes are doubled before the quote escapes, so the backslashes those steps add are not
    // doubled here.
    s = ReplaceAll(std::move(s), "\\", "\\\\");
    s = ReplaceAll(std::move(s), "'", "\\'");
    s = ReplaceAll(std::move(s), "\"", "\\\"");
    s = ReplaceAll(std::move(s), "%", "\\%");
    s = ReplaceAll(std::move(s), "\t", "\\t");
    s = ReplaceAll(std::move(s), "\r", "\\r");
    s = ReplaceAll(std::move(s), "\n", "\\n");
    s = ReplaceAll(std::move(s), std::string_view("\0", 1), "");
    // This doubles every backslash again, the added ones too: "O'Neil" becomes "O\'Neil" and then
    // "O\\'Neil".
    if (DobrarBarra) s = ReplaceAll(std::move(s), "\\", "\\\\");
    return s;
}

std::optional<TJSONValor> AnalisarJSON(std::string_view texto) {
    return http::ReadJson(texto);
}

TJSONValor LerSecaoOpcoes(std::string_view Texto, std::string_view Secao, std::string_view Tipo) {
    try {
        // An empty marker is treated as a missing section.
        const size_t marcador = Secao.empty() ? std::string_view::npos : Texto.find(Secao);
        if (marcador == std::string_view::npos) return PadraoDoTipo(Tipo);
        // Only text after the first occurrence of the marker is searched.
        const std::string_view resto = Texto.substr(marcador + Secao.size());
        const size_t a = resto.find('{');
        const size_t b = resto.find('[');
        std::string_view secao;
        // The array form is taken only when both brackets occur and "[" comes first; with a Tipo
        // other than "array" or "superarray" fim stays npos and secao stays empty.
        if (a != std::string_view::npos && b != std::string_view::npos && b < a) {
            size_t fim = std::string_view::npos;
            if (Tipo == "array") {
                fim = resto.find(']', b);
            } else if (Tipo == "superarray") {
                // Ends at the first "];" (its ";" closes the section, the JSON ends with the "]"),
                // or at the first "]" when there is none.
                fim = resto.find("];", b);
                if (fim == std::string_view::npos) fim = resto.find(']', b);
            }
            if (fim != std::string_view::npos) secao = resto.substr(b, fim - b + 1);
        } else {
            // Without any "{" the search for "}" starts at the beginning of the rest. Example:
            // "[Opcoes] {\"a\": \"1\"}" gives {"a": "1"}.
            const size_t inicio = (a == std::string_view::npos) ? 0 : a;
            const size_t fim = resto.find('}', inicio);
            if (fim != std::string_view::npos) secao = resto.substr(inicio, fim - inicio + 1);
        }
        // The store's own settings: a name given twice keeps its first pair, as it always did.
        auto valor = http::ReadJson(secao, nullptr, http::kJsonMaxDepth, http::RepeatedNames::KeepFirst);
        return valor ? std::move(*valor) : PadraoDoTipo(Tipo);
    } catch (...) {
        return PadraoDoTipo(Tipo);
    }
}

}  // namespace vorn
