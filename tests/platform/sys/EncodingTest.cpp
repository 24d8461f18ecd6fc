#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sys/Encoding.h"

namespace vorn::sys {
namespace {

TEST(Encoding, Utf16RoundTripKeepsEveryPlane) {
    const std::string texto = "ação € 日本 😀 ~";
    const std::u16string utf16 = Utf8ToUtf16(texto);
    EXPECT_EQ(utf16, u"ação € 日本 😀 ~");
    EXPECT_EQ(Utf16ToUtf8(utf16), texto);
}

TEST(Encoding, InvalidInputBecomesReplacementCharacter) {
    struct Caso {
        std::string entrada;
        std::u16string esperado;
    };
    const Caso casos[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                            // byte that never starts a sequence
        {"\xC3", u"\uFFFD"},                      // truncated sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Utf8ToUtf16(c.entrada), c.esperado) << c.entrada;
    }
    // A lone surrogate code unit never produces invalid UTF-8.
    const std::string saida = Utf16ToUtf8(std::u16string(1, char16_t(0xD801)) + u"x");
    EXPECT_EQ(saida, "\xEF\xBF\xBDx");
    EXPECT_TRUE(IsValidUtf8(saida));
}

TEST(Encoding, Cp1252Table) {
    struct Caso {
        std::string utf8;
        std::string cp1252;
    };
    const Caso casos[] = {
        {"abc", "abc"},     {"ação", "a\xE7\xE3o"}, {"€", "\x80"},
        {"Œ™", "\x8C\x99"}, {"ÿŸ", "\xFF\x9F"},     {"日", "?"},
        {"😀", "?"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
        if (c.cp1252 != "?") {
            EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
        }
    }
    // The undefined bytes survive a round trip through their C1 control.
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D")), "\x81\x8D\x8F\x90\x9D");
}

TEST(Encoding, CaseMapping) {
    EXPECT_EQ(ToUpperUtf8("erro ação çé ñ ÿ ő"), "ERRO AÇÃO ÇÉ Ñ Ÿ Ő");
    EXPECT_EQ(ToLowerUtf8("ERRO AÇÃO Ÿ Ő"), "erro ação ÿ ő");
    EXPECT_EQ(ToUpperUtf8("× ÷ ß 日"), "× ÷ ß 日");
    EXPECT_EQ(ToUpperAscii("aÇb"), "AÇB");
    EXPECT_TRUE(EqualsIgnoreCaseAscii("Config", "CONFIG"));
    EXPECT_FALSE(EqualsIgnoreCaseAscii("Config", "CONFIGS"));
}

TEST(Encoding, Base64) {
    struct Caso {
        std::string bytes;
        std::size_t porLinha;
        std::string esperado;
    };
    const Caso casos[] = {
        // RFC 4648 test vectors: every padding length
        {"", 0, ""},
        {"f", 0, "Zg=="},
        {"fo", 0, "Zm8="},
        {"foo", 0, "Zm9v"},
        {"foob", 0, "Zm9vYg=="},
        {"fooba", 0, "Zm9vYmE="},
        {"foobar", 0, "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), 0, "AP/+"},
        // line breaks after full lines only, none at the end
        {"foobar", 4, "Zm9v\r\nYmFy"},
        {"fooba", 4, "Zm9v\r\nYmE="},
        {"foo", 4, "Zm9v"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Base64Encode(c.bytes, c.porLinha), c.esperado) << c.bytes;
        // what the encoder writes, the MIME reading gives back; one line, the other reading too
        EXPECT_EQ(Base64Decode(c.esperado, Base64Reading::kMime), c.bytes) << c.esperado;
        if (c.porLinha == 0) {
            EXPECT_EQ(Base64Decode(c.esperado, Base64Reading::kOneLine), c.bytes) << c.esperado;
        }
    }
}

TEST(Encoding, Base64Readings) {
    struct Caso {
        std::string texto;
        std::optional<std::string> umaLinha;  // Base64Reading::kOneLine
        std::optional<std::string> mime;      // Base64Reading::kMime
    };
    const std::optional<std::string> recusado;
    const Caso casos[] = {
        {"YQ==", "a", "a"},
        {"YQ", "a", "a"},  // missing padding is accepted
        {"YWJj", "abc", "abc"},
        {"", "", ""},
        // line breaks and blanks: MIME only
        {"YW\r\nJj\n", recusado, "abc"},
        {" YW\tJj ", recusado, "abc"},
        {"YQ=\r\n=", recusado, "a"},
        // padding that does not complete the group: one line only
        {"YQ=", "a", recusado},
        {"YWJj=", "abc", recusado},
        {"==", "", recusado},
        // neither
        {"Y$==", recusado, recusado},
        {"!!!!", recusado, recusado},
        {"YQ=a", recusado, recusado},  // data after padding
        {"YW5hOnB3=x", recusado, recusado},
        {"Y", recusado, recusado},  // a last group of one symbol
        {"YWJjZ", recusado, recusado},
        {"YQ===", recusado, recusado},
        {"Y====", recusado, recusado},
        {"-_8=", recusado, recusado},  // the URL alphabet is not read
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Base64Decode(c.texto, Base64Reading::kOneLine), c.umaLinha) << c.texto;
        EXPECT_EQ(Base64Decode(c.texto, Base64Reading::kMime), c.mime) << c.texto;
    }
}

}  // namespace
}  // namespace vorn::sys
