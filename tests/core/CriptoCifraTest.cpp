/*
 * Tests the character cipher, its digit variant and the Base64 helpers through fixed outputs and
 * round trips. Cifrar adds text and key codes position by position, repeating the key, and folds
 * the sum back into 32..126; Decifrar subtracts and unfolds. The band cases pin each fold
 * threshold from both sides. The Base64 cases cover the flag's text encodings, line breaking and
 * what the decoder rejects.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/unCriptoCifra.h"

namespace vorn {
namespace {

// Callers here pass codes below 128, so the char keeps the value whether char is signed or not.
std::string Char(int codigo) {
    return std::string(1, static_cast<char>(codigo));
}

TEST(Cifrar, RoundTripOverEveryPrintablePair) {
    // 95 × 95 = 9025 pairs; ASSERT stops at the first bad pair, and the streamed t,c names it.
    for (int t = 32; t <= 126; ++t) {
        for (int c = 32; c <= 126; ++c) {
            const std::string cifrado = Cifrar(Char(t), Char(c));
            ASSERT_EQ(cifrado.size(), 1u) << t << "," << c;
            // Read through unsigned char, a byte above 127 gives a large value and fails the upper
            // bound.
            const int r = static_cast<unsigned char>(cifrado[0]);
            ASSERT_GE(r, 32) << t << "," << c;
            ASSERT_LE(r, 126) << t << "," << c;
            ASSERT_EQ(Decifrar(cifrado, Char(c)), Char(t)) << t << "," << c;
        }
    }
}

TEST(Cifrar, BandBoundaries) {
    // (text code, key code, scrambled code): sums 126 | 127 and 221 | 222 sit on the band edges.
    struct Caso {
        int t, c, esperado;
    };
    // Sums below 127 pass unchanged, sums of 127..221 lose 95, and sums of 222 and up lose 190.
    const Caso casos[] = {
        {63, 63, 126},    // s = 126 < 127: unchanged
        {63, 64, 32},     // s = 127: -95
        {110, 111, 126},  // s = 221: -95
        {111, 111, 32},   // s = 222: -190
        {126, 126, 62},   // s = 252: -190
        {32, 32, 64},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Cifrar(Char(c.t), Char(c.c)), Char(c.esperado)) << c.t << "+" << c.c;
        EXPECT_EQ(Decifrar(Char(c.esperado), Char(c.c)), Char(c.t)) << c.esperado << "-" << c.c;
    }
    // Decifrar's own edges: d = 32 | 31 and d = -63 | -64.
    struct CasoD {
        int t, c, esperado;
    };
    // These inputs are treated as ciphertext, so they test Decifrar's own bands: a d of 32 or more
    // stays, 31 down to -63 gains 95, and -64 and below gains 190.
    const CasoD casosD[] = {
        {64, 32, 32},    // d = 32
        {63, 32, 126},   // d = 31: +95
        {63, 126, 32},   // d = -63: +95
        {62, 126, 126},  // d = -64: +190
    };
    for (const auto& c : casosD) {
        EXPECT_EQ(Decifrar(Char(c.t), Char(c.c)), Char(c.esperado)) << c.t << "-" << c.c;
    }
}

TEST(Cifrar, KeyRepeatsFromItsFirstCharacter) {
    // 'A'+'A' = 130 -> '#', 'A'+'B' = 131 -> '$'
    EXPECT_EQ(Cifrar("AAAAA", "AB"), "#$#$#");
    // Sixteen characters under a twelve-character key make the key wrap partway through.
    const std::string texto = "senha longa 123!";
    const std::string chave = "VornServer05";
    EXPECT_EQ(Decifrar(Cifrar(texto, chave), chave), texto);
    EXPECT_EQ(Cifrar("", "k"), "");
}

TEST(Cifrar, WorksOnUtf16CodeUnits) {
    // 'ç' is one code unit (231): 231 + 65 = 296 -> 106 'j'
    EXPECT_EQ(Cifrar("ç", "A"), "j");
    // A key character outside ASCII counts with its code unit too: 'a' + 'é' (233) = 330 -> 140
    EXPECT_EQ(Cifrar("a", "é"), "\xC2\x8C");
}

TEST(Cifrar, EmptyKeyIsRefused) {
    // An empty key raises std::invalid_argument in each of the three functions.
    EXPECT_THROW(Cifrar("abc", ""), std::invalid_argument);
    EXPECT_THROW(Decifrar("abc", ""), std::invalid_argument);
    EXPECT_THROW(CifrarNumerico("123", ""), std::invalid_argument);
}

TEST(CifrarNumerico, DigitBands) {
    // Text ' ' (32) with key code s-32 gives the sum s; each band's lower edge maps to '0'.
    struct Caso {
        int soma;
        char esperado;
    };
    // The digit is (s - 58) mod 10; for example, 114 - 108 = 6, and 57 wraps to '9'.
    const Caso casos[] = {
        {57, '9'}, {58, '0'}, {67, '9'}, {68, '0'},  {77, '9'},  {78, '0'},  {87, '9'},
        {88, '0'}, {97, '9'}, {98, '0'}, {107, '9'}, {108, '0'}, {114, '6'},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CifrarNumerico(" ", Char(c.soma - 32)), std::string(1, c.esperado)) << c.soma;
    }
}

TEST(CifrarNumerico, DigitsWithDigitKeyGiveDigits) {
    // Digit pairs sum to 96..114, which lies inside the tested bands.
    for (char t = '0'; t <= '9'; ++t) {
        for (char c = '0'; c <= '9'; ++c) {
            const std::string r = CifrarNumerico(std::string(1, t), std::string(1, c));
            ASSERT_EQ(r.size(), 1u);
            EXPECT_TRUE(r[0] >= '0' && r[0] <= '9') << t << c;
        }
    }
    // key repeats: 0+0 = 96 -> '8'; 1+1 = 98 -> '0'; 9+0 = 105 -> '7'; 9+1 = 106 -> '8'
    EXPECT_EQ(CifrarNumerico("0199", "01"), "8078");
}

TEST(Base64, TextWithAndWithoutUtf8) {
    struct Caso {
        std::string texto;
        bool utf8;
        std::string base64;
    };
    // With utf8 false each character is one byte, so "ação" is 4 bytes and 8 Base64 characters
    // with padding; as UTF-8 it is 6 bytes with no padding.
    const Caso casos[] = {
        {"ação", true, "YcOnw6Nv"},
        {"ação", false, "Yefjbw=="},
        {"€", true, "4oKs"},
        {"€", false, "gA=="},
        {"", true, ""},
        {"a", false, "YQ=="},
        {"ab", false, "YWI="},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CodificarBase64(c.texto, c.utf8), c.base64) << c.texto << c.utf8;
        EXPECT_EQ(DecodificarBase64(c.base64, c.utf8), c.texto) << c.base64 << c.utf8;
    }
    // Characters Windows-1252 cannot hold become '?'
    EXPECT_EQ(DecodificarBase64(CodificarBase64("Olá, 日本", false), false), "Olá, ??");
    // Bytes that are not UTF-8 read with UTF-8 become U+FFFD
    EXPECT_EQ(DecodificarBase64("Yefjbw==", true), "a\xEF\xBF\xBD\xEF\xBF\xBDo");
}

TEST(Base64, MimeLinesAndDecoderTolerance) {
    // 60 bytes give 80 characters; a CRLF after the 76th makes 82, and the decoder skips both CR
    // and LF.
    const std::string texto(60, 'x');
    const std::string codificado = CodificarBase64(texto, true);
    ASSERT_EQ(codificado.size(), 80u + 2u);
    EXPECT_EQ(codificado.find("\r\n"), 76u);
    EXPECT_EQ(DecodificarBase64(codificado, true), texto);
    EXPECT_EQ(DecodificarBase64("YW\r\nJj\n", true), "abc");
    // The Bytes variants add no line breaks and keep NUL and 0xFF intact.
    EXPECT_EQ(CodificarBase64Bytes(texto).find('\r'), std::string::npos);
    EXPECT_EQ(DecodificarBase64Bytes(CodificarBase64Bytes(std::string("\x00\xFF\x10", 3))),
              std::string("\x00\xFF\x10", 3));
}

TEST(Base64, InvalidTextRaises) {
    // Each is rejected with std::runtime_error: a character outside the alphabet, data after '=',
    // a lone character, or padding that does not fit the length.
    for (const std::string invalido : {"Y$==", "YQ=a", "Y", "YQ===", "YQ=", "Y===="}) {
        EXPECT_THROW(DecodificarBase64(invalido, true), std::runtime_error) << invalido;
    }
    EXPECT_EQ(DecodificarBase64("YQ", true), "a");  // missing padding is accepted
}

}  // namespace
}  // namespace vorn
