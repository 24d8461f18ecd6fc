/*
 * Checks edge cases of the text helpers and that GerarGUID gives 32 upper-case hex digits,
 * distinct over fifty calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Texto.h"

namespace vorn {
namespace {

TEST(TextosUtils, EdgeCases) {
    EXPECT_EQ(RetornaTextoEntre("=", "|", "a=123|b"), "123");
    EXPECT_EQ(RetornaTextoEntre("=", "|", "a=123"), "");
    EXPECT_EQ(RetornaTextoEntre("x", "|", "a=123|b"), "");
    EXPECT_EQ(RetornaTextoEntre("|", "|", "a|b|c|"), "b");  // the end is searched after the start
    // Matches do not overlap: "aa" occurs twice in "aaaa" and once in "aaa"; an empty pattern
    // counts 0.
    EXPECT_EQ(ContarOcorrencias("aa", "aaaa"), 2);
    EXPECT_EQ(ContarOcorrencias("aa", "aaa"), 1);
    EXPECT_EQ(ContarOcorrencias("", "aaa"), 0);
    EXPECT_EQ(ContarOcorrencias("b", "aaa"), 0);
    EXPECT_EQ(SomenteAlfanumericos("12.345.678/0001-90"), "12345678000190");
    // Only ASCII letters and digits stay; accented letters and spaces go.
    EXPECT_EQ(SomenteAlfanumericos("Ação 1"), "Ao1");
    EXPECT_EQ(SomenteNumeros("10.0.0.7"), "10007");
    EXPECT_EQ(Aparado(" \t 12 3\r\n"), "12 3");
    EXPECT_EQ(Aparado(" \r\n\t "), "");
    EXPECT_EQ(Aparado("a"), "a");
    const std::vector<std::string> lista = {"a", "B", "b"};
    // The search counts case: "b" is found at 2, not at "B".
    EXPECT_EQ(IndiceTexto("b", lista), 2);
    EXPECT_EQ(IndiceTexto("c", lista), -1);
    EXPECT_EQ(IndiceTexto("B", {"x", "B"}), 1);
}

TEST(TextosUtils, GuidIsUpperHexAndUnique) {
    std::set<std::string> vistos;
    for (int i = 0; i < 50; ++i) {
        const std::string g = GerarGUID();
        ASSERT_EQ(g.size(), 32u);
        EXPECT_EQ(g.find_first_not_of("0123456789ABCDEF"), std::string::npos) << g;
        vistos.insert(g);
    }
    EXPECT_EQ(vistos.size(), 50u);
}

}  // namespace
}  // namespace vorn
