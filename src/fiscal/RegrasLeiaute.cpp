/*
 * Fits free text to the fiscal layouts' character set and checks codes by their check digits.
 * AjustarTextoLeiaute decodes the text with LerCodigo and maps each code point through
 * Acrescentar. Acrescentar turns controls and Unicode spaces into blanks, keeps ASCII and Latin-1,
 * uses the two tables and the transliteration list, and drops the rest. The result is then
 * trimmed, cut with Cortar to the given count of code points, and trimmed again. GTINValido,
 * CPFValido and CNPJNumericoValido first gate the length and the digits before they compute check
 * digits. UFValida and SiglaUF work on the fixed list of 27 state codes.
 */
#include "fiscal/RegrasLeiaute.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "connections/CodigoBanco.h"

namespace vorn {

namespace {

// One code point decoded from UTF-8 and the bytes it took; nullopt for an invalid sequence
// (overlong forms, surrogates and values beyond U+10FFFF included), which takes one byte.
struct CodigoLido {
    std::optional<char32_t> codigo;
    std::size_t bytes = 1;
};

// The lead byte gives the sequence length (2, 3 or 4) and the payload bits. Each continuation byte
// must match 10xxxxxx and adds six bits. A stray continuation byte or a 5+ byte lead falls to the
// final else and is invalid, so it is dropped one byte at a time.
CodigoLido LerCodigo(std::string_view texto, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(texto[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n = 0;
    char32_t codigo = 0;
    char32_t minimo = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        codigo = b0 & 0x1F;
        minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        codigo = b0 & 0x0F;
        minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        codigo = b0 & 0x07;
        minimo = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text is invalid and consumes only its lead byte. The
    // bytes after it are then read again as leads, and each is dropped in turn.
    if (i + n > texto.size()) return {};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(texto[i + k]);
        if ((b & 0xC0) != 0x80) return {};
        codigo = (codigo << 6) | (b & 0x3F);
    }
    // `minimo` rejects overlong forms. For example, C0 80 decodes to 0, which is below 0x80, so it
    // is refused even though its bit pattern is well formed.
    if (codigo < minimo || codigo > 0x10FFFF || (codigo >= 0xD800 && codigo <= 0xDFFF)) return {};
    return {codigo, n};
}

// Two-byte UTF-8 form, so U+00E9 becomes C3 A9. Callers only pass values from 0x80 to 0xFF here,
// so the high byte never carries more than two payload bits.
void EscreverCodigo(std::string& saida, char32_t c) {
    if (c < 0x80) {
        saida += static_cast<char>(c);
    } else {
        // Only code points up to U+00FF are ever written back.
        saida += static_cast<char>(0xC0 | (c >> 6));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Base letters of Latin-1 U+00C0..U+00FF; a blank keeps the character as it is (Æ, Ð, ×, Ø, Þ,
// ß, æ, ð, ÷, ø, þ).
constexpr std::string_view kBaseLatin1 =
    "AAAAAA CEEEEIIII NOOOOO  UUUUY  "
    "aaaaaa ceeeeiiii nooooo  uuuuy y";

// Plain forms of Latin Extended-A U+0100..U+017F; "*" marks the two-letter ligatures below.
constexpr std::string_view kBaseLatinA =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii**JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo**RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// Transliterations of the punctuation and symbols that texts from apps and catalogues commonly
// carry.
struct Transliteracao {
    char32_t codigo;
    std::string_view texto;
};
constexpr std::array<Transliteracao, 31> kTransliteracoes{{
    {0x0132, "IJ"},  {0x0133, "ij"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x0192, "f"},   {0x02C6, "^"},
    {0x02DC, "~"},   {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},
    {0x2015, "-"},   {0x2212, "-"},  {0x2018, "'"},  {0x2019, "'"},  {0x201A, "'"},   {0x201B, "'"},
    {0x2032, "'"},   {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},  {0x2033, "\""},
    {0x2026, "..."}, {0x2022, "-"},  {0x2039, "<"},  {0x203A, ">"},  {0x20AC, "EUR"}, {0x2116, "No"},
    {0x2122, "TM"},
}};

bool EspacoUnicode(char32_t c) {
    return c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Appends the layout form of one code point.
void Acrescentar(std::string& saida, char32_t c, bool semAcentos) {
    // C0 and C1 controls, the no-break space and the other Unicode spaces all become one ASCII
    // blank. The trimming in AjustarTextoLeiaute can then remove them at the ends.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || EspacoUnicode(c)) {
        saida += ' ';
        return;
    }
    if (c < 0x7F) {
        saida += static_cast<char>(c);
        return;
    }
    if (c == 0xAD) return;  // soft hyphen
    // Latin-1 letters lose their accent only with `semAcentos` and only where the table has a base
    // letter. Signs and symbols from 0xA1 to 0xBF are always written back as UTF-8.
    if (c <= 0xFF) {
        if (semAcentos && c >= 0xC0 && kBaseLatin1[c - 0xC0] != ' ') {
            saida += kBaseLatin1[c - 0xC0];
        } else {
            EscreverCodigo(saida, c);
        }
        return;
    }
    if (c >= 0x100 && c <= 0x17F && kBaseLatinA[c - 0x100] != '*') {
        saida += kBaseLatinA[c - 0x100];
        return;
    }
    // This is a linear search over the 31 entries. It is reached only for code points above U+017F
    // and for the two ligature positions of Latin Extended-A.
    const auto it = std::find_if(kTransliteracoes.begin(), kTransliteracoes.end(),
                                 [c](const Transliteracao& t) { return t.codigo == c; });
    if (it != kTransliteracoes.end()) saida += it->texto;
    // Anything else (emoji, other scripts, zero-width characters) is dropped.
}

// Only ASCII blanks are trimmed, because Acrescentar has already turned every other space and
// control into one. A text of blanks only gives an empty view.
std::string_view SemBrancosNasPontas(std::string_view texto) {
    const auto inicio = texto.find_first_not_of(' ');
    if (inicio == std::string_view::npos) return {};
    const auto fim = texto.find_last_not_of(' ');
    return texto.substr(inicio, fim - inicio + 1);
}

// The first `maximo` code points of a valid UTF-8 text.
std::string_view Cortar(std::string_view texto, std::size_t maximo) {
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Continuation bytes are skipped, so only lead bytes are counted. The cut falls just
        // before the lead byte of character `maximo`+1. For example, "ação" with maximo 2 gives
        // "aç", and the two bytes of "ç" stay whole.
        if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;
        if (caracteres == maximo) return texto.substr(0, i);
        ++caracteres;
    }
    return texto;
}

bool SoDigitos(std::string_view texto) {
    return !texto.empty() &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool DigitosIguais(std::string_view texto) {
    // Compares every digit with the first one. It needs a non-empty text, which its callers ensure
    // by checking the length and SoDigitos first.
    return std::all_of(texto.begin(), texto.end(), [&](char c) { return c == texto.front(); });
}

// Modulo-11 check digit with the given weights over the first weights.size() digits.
template <std::size_t N>
int DigitoModulo11(std::string_view digitos, const std::array<int, N>& pesos) {
    int soma = 0;
    for (std::size_t i = 0; i < N; ++i) soma += (digitos[i] - '0') * pesos[i];
    const int resto = soma % 11;
    // A remainder of 0 or 1 gives check digit 0. Any other remainder r gives 11 − r, so a
    // remainder of 5 gives 6.
    return resto < 2 ? 0 : 11 - resto;
}

}  // namespace

std::size_t CaracteresUTF8(std::string_view Texto) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < Texto.size();) {
        i += LerCodigo(Texto, i).bytes;
        ++n;
    }
    return n;
}

std::string AjustarTextoLeiaute(std::string_view Texto, std::size_t Maximo, bool SemAcentos) {
    std::string mapeado;
    mapeado.reserve(Texto.size());
    for (std::size_t i = 0; i < Texto.size();) {
        const CodigoLido lido = LerCodigo(Texto, i);
        if (lido.codigo) Acrescentar(mapeado, *lido.codigo, SemAcentos);
        i += lido.bytes;
    }
    // The second trim is needed because the cut can end on a blank. For example, "AB CD" with
    // Maximo 3 cuts to "AB ", and the trim makes it "AB".
    std::string_view texto = SemBrancosNasPontas(mapeado);
    if (Maximo > 0) texto = SemBrancosNasPontas(Cortar(texto, Maximo));
    return std::string(texto);
}

bool GTINValido(std::string_view Codigo) {
    const std::size_t n = Codigo.size();
    if ((n != 8 && n != 12 && n != 13 && n != 14) || !SoDigitos(Codigo)) return false;
    // An all-zero code of a valid length passes the check digit computation with 0, so it is
    // refused here.
    if (Codigo.find_first_not_of('0') == std::string_view::npos) return false;
    int soma = 0;
    // The body from the right: weights 3, 1, 3, ...
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const int digito = Codigo[n - 2 - i] - '0';
        soma += digito * (i % 2 == 0 ? 3 : 1);
    }
    // Worked example: for "12345670" the body 1234567 from the right gives 7·3 + 6 + 5·3 + 4 + 3·3
    // + 2 + 1·3 = 60. Then (10 − 0) % 10 is 0, which matches the last digit.
    return (10 - soma % 10) % 10 == Codigo.back() - '0';
}

bool CPFValido(std::string_view Digitos) {
    // All-same sequences such as "11111111111" have check digits that come out right, so they are
    // refused before the modulo-11 test. The first digit weighs the first nine digits, and the
    // second digit the first ten.
    if (Digitos.size() != 11 || !SoDigitos(Digitos) || DigitosIguais(Digitos)) return false;
    constexpr std::array<int, 9> pesos1{10, 9, 8, 7, 6, 5, 4, 3, 2};
    constexpr std::array<int, 10> pesos2{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    return DigitoModulo11(Digitos, pesos1) == Digitos[9] - '0' &&
           DigitoModulo11(Digitos, pesos2) == Digitos[10] - '0';
}

bool CNPJNumericoValido(std::string_view Digitos) {
    // Adds the length, digits-only and same-digit gates before the check-digit test in CNPJValido,
    // so only a plain 14-digit CNPJ can pass.
    return Digitos.size() == 14 && SoDigitos(Digitos) && !DigitosIguais(Digitos) && CNPJValido(Digitos);
}

bool UFValida(std::string_view UF) {
    static constexpr std::array<std::string_view, 27> ufs{
        "AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
        "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    // An exact, case-sensitive match, so "sp" or " SP" fails. Callers normalize the value with
    // SiglaUF first.
    return std::find(ufs.begin(), ufs.end(), UF) != ufs.end();
}

std::string SiglaUF(std::string_view UF) {
    // Trims only spaces and tabs, and upper-cases only ASCII letters. A text of blanks only gives
    // an empty string, which UFValida refuses.
    const auto inicio = UF.find_first_not_of(" \t");
    if (inicio == std::string_view::npos) return {};
    std::string sigla(UF.substr(inicio, UF.find_last_not_of(" \t") - inicio + 1));
    for (char& c : sigla) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return sigla;
}

}  // namespace vorn
