// The helpers of the ticket layouts: numbers with the decimal comma, right-aligned columns and the
// word wrap of the kitchen tickets.
#include <gtest/gtest.h>

#include "printing/TicketsComanda.h"

namespace vorn {
namespace {

TEST(TicketsComanda, NumbersWithTheDecimalComma) {
    const struct {
        double valor;
        int casas;
        const char* texto;
    } casos[] = {
        {2, 3, "2,000"},        {2.675, 2, "2,68"},
        {-1.005, 2, "-1,01"},   {0.004, 2, "0,00"},
        {-0.004, 2, "0,00"},    {123450, 2, "123450,00"},
        {0.5, 0, "1"},          {9.995, 2, "10,00"},
        {1e-20, 2, "0,00"},     {1234567.891, 3, "1234567,891"},
        {0.1 + 0.2, 2, "0,30"}, {134.85, 2, "134,85"},
    };
    for (const auto& c : casos) EXPECT_EQ(FormatarDecimal(c.valor, c.casas), c.texto) << c.valor;
}

// All three count characters, not bytes. Preencher never cuts longer text. AlinharDireita keeps
// the rightmost characters when the text is too long, so "123450,00" at 7 becomes "3450,00".
TEST(TicketsComanda, TextsCutPaddedAndAlignedByCharacters) {
    EXPECT_EQ(Copiar("Ação rápida", 4), "Ação");
    EXPECT_EQ(Copiar("abc", 10), "abc");
    EXPECT_EQ(Preencher("ção", 5), "ção  ");
    EXPECT_EQ(Preencher("longo demais", 3), "longo demais");
    EXPECT_EQ(AlinharDireita("2,000", 7), "  2,000");
    EXPECT_EQ(AlinharDireita("123450,00", 7), "3450,00");
    EXPECT_EQ(AlinharDireita("1,000", 6), " 1,000");
}

// Breaks fall at blanks, or after a hyphen that stays on the first line. A word longer than the
// columns stays whole, and quoted text counts as one word. Runs of blanks at a break are dropped,
// trailing blanks vanish, and an empty line gives one empty line.
TEST(TicketsComanda, WordWrap) {
    const struct {
        std::string linha;
        int colunas;
        std::vector<std::string> linhas;
    } casos[] = {
        {"abc", 5, {"abc"}},
        {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
        {"aaa bbb", 3, {"aaa", "bbb"}},  // a blank right after the last column breaks there
        {"bem-passado demais", 10, {"bem-", "passado", "demais"}},
        {"abcdefghijkl mn", 5, {"abcdefghijkl", "mn"}},
        {"abcdefghij", 5, {"abcdefghij"}},
        {"a \"b c d e\" f", 6, {"a", "\"b c d e\"", "f"}},
        {"aaa    bbb", 5, {"aaa", "bbb"}},
        {"ção ção", 3, {"ção", "ção"}},
        {"Cmd: 13" + std::string(22, ' ') + " ", 29, {"Cmd: 13"}},
        {"", 29, {""}},
    };
    for (const auto& c : casos) EXPECT_EQ(QuebrarLinhas({c.linha}, c.colunas), c.linhas) << c.linha;
    // 0 columns leaves every line as it is.
    EXPECT_EQ(QuebrarLinhas({"aaa bbb", "c"}, 0), (std::vector<std::string>{"aaa bbb", "c"}));
}

}  // namespace
}  // namespace vorn
