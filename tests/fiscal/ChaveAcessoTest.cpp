#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "fiscal/ApoioFiscalTest.h"
#include "fiscal/unChaveAcesso.h"

namespace vorn {
namespace {

using teste::MensagemDe;

TEST(ChaveCodigoUF, SiglasDoIBGE) {
    struct Caso {
        const char* uf;
        int codigo;
    };
    for (const auto& c : {Caso{"SP", 35}, Caso{"CE", 23}, Caso{"sp", 35}, Caso{"RO", 11}, Caso{"DF", 53},
                          Caso{"RS", 43}, Caso{"MG", 31}}) {
        EXPECT_EQ(CodigoUFIBGE(c.uf), c.codigo) << c.uf;
    }
    for (const char* invalida : {"", "XX", "S", "SPP"}) {
        EXPECT_THROW(CodigoUFIBGE(invalida), std::invalid_argument) << invalida;
    }
}

// CifrarNumerico on digits: with t and c the digit values of the text and of
// the key, the character code sum is 96 + t + c, so the resulting digit is
//   t + c + 8   for t + c in 0..1   (sum 96..97, minus 40)
//   t + c - 2   for t + c in 2..11  (sum 98..107, minus 50)
//   t + c - 12  for t + c in 12..18 (sum 108..114, minus 60)
TEST(ChaveCodigoNumerico, CalculadoAMao) {
    // n = 1 -> key "1" "9" "1" = "191"
    // CNPJ  1 1 2 2 2 3 3 3 ...
    // key   1 9 1 1 9 1 1 9
    // t+c   2 10 3 3 11 4 4 12
    // digit 0 8 1 1 9 2 2 0   -> "08119220" -> 8119220
    EXPECT_EQ(CodigoNumericoNFe("11222333000181", 1), 8119220);
    // Only the digits of the CNPJ take part.
    EXPECT_EQ(CodigoNumericoNFe("11.222.333/0001-81", 1), 8119220);

    // n = 42 -> key "42" "9" "24" = "42924"
    // CNPJ  1 2 3 4 5 6 7 8 ...
    // key   4 2 9 2 4 4 2 9
    // t+c   5 4 12 6 9 10 9 17
    // digit 3 2 0 4 7 8 7 5   -> 32047875
    EXPECT_EQ(CodigoNumericoNFe("12345678000195", 42), 32047875);

    // n = 42 on 11222333000181:
    // CNPJ  1 1 2 2 2 3 3 3
    // key   4 2 9 2 4 4 2 9
    // t+c   5 3 11 4 6 7 5 12
    // digit 3 1 9 2 4 5 3 0   -> 31924530
    EXPECT_EQ(CodigoNumericoNFe("11222333000181", 42), 31924530);

    // n = 7 -> key "797":
    // CNPJ  1 1 2 2 2 3 3 3
    // key   7 9 7 7 9 7 7 9
    // t+c   8 10 9 9 11 10 10 12
    // digit 6 8 7 7 9 8 8 0   -> 68779880
    EXPECT_EQ(CodigoNumericoNFe("11222333000181", 7), 68779880);
}

TEST(ChaveCodigoNumerico, SemDigitosFalhaComAMensagemDeConversao) {
    EXPECT_EQ(MensagemDe([] { CodigoNumericoNFe("", 1); }), "'' is not a valid integer value");
    // A CNPJ shorter than eight digits still gives the number it has.
    // "123" with key "191": 1+1=2 -> 0, 2+9=11 -> 9, 3+1=4 -> 2 -> "092" -> 92
    EXPECT_EQ(CodigoNumericoNFe("123", 1), 92);
}

TEST(ChaveDigito, Modulo11CalculadoAMao) {
    // 35 2405 11222333000181 65 001 000000042 1 31924530, weights 2..9 from the right:
    //  3*4 + 5*3 + 2*2 + 4*9 + 0*8 + 5*7 + 1*6 + 1*5 + 2*4 + 2*3 + 2*2 + 3*9 + 3*8 + 3*7
    //  + 0*6 + 0*5 + 0*4 + 1*3 + 8*2 + 1*9 + 6*8 + 5*7 + 0*6 + 0*5 + 1*4 + 0*3 + 0*2 + 0*9
    //  + 0*8 + 0*7 + 0*6 + 0*5 + 4*4 + 2*3 + 1*2 + 3*9 + 1*8 + 9*7 + 2*6 + 4*5 + 5*4 + 3*3
    //  + 0*2 = 501; 501 mod 11 = 6; 11 - 6 = 5
    EXPECT_EQ(DigitoChaveAcesso("3524051122233300018165001000000042131924530"), 5);

    const std::string zeros41(41, '0');
    // sum 0 -> remainder 0 -> 0
    EXPECT_EQ(DigitoChaveAcesso(zeros41 + "00"), 0);
    // 4*3 = 12 -> remainder 1 -> 0
    EXPECT_EQ(DigitoChaveAcesso(zeros41 + "40"), 0);
    // 5*2 = 10 -> remainder 10 -> 1
    EXPECT_EQ(DigitoChaveAcesso(zeros41 + "05"), 1);
    // 1*2 = 2 -> remainder 2 -> 9
    EXPECT_EQ(DigitoChaveAcesso(zeros41 + "01"), 9);
    // the ninth position from the right weighs 2 again: 1*2 = 2 -> 9
    EXPECT_EQ(DigitoChaveAcesso(std::string(34, '0') + "100000000"), 9);
    // and the eighth weighs 9: 1*9 = 9 -> 2
    EXPECT_EQ(DigitoChaveAcesso(std::string(35, '0') + "10000000"), 2);
    // alphanumeric CNPJ: 'A' counts 65 - 48 = 17; 17*3 = 51 -> remainder 7 -> 4
    EXPECT_EQ(DigitoChaveAcesso(zeros41 + "A0"), 4);
}

TEST(ChaveDigito, TextoInvalido) {
    EXPECT_THROW(DigitoChaveAcesso(std::string(42, '0')), std::invalid_argument);
    EXPECT_THROW(DigitoChaveAcesso(std::string(44, '0')), std::invalid_argument);
    EXPECT_THROW(DigitoChaveAcesso(std::string(42, '0') + "a"), std::invalid_argument);
    EXPECT_THROW(DigitoChaveAcesso(std::string(42, '0') + "-"), std::invalid_argument);
}

TEST(ChaveMontagem, ChaveCompletaELarguras) {
    ComposicaoChave p;
    p.cUF = 35;
    p.Ano = 2024;
    p.Mes = 5;
    p.CNPJ = "11222333000181";
    p.Modelo = 65;
    p.Serie = 1;
    p.Numero = 42;
    p.TipoEmissao = 1;
    p.CodigoNumerico = 31924530;
    EXPECT_EQ(MontarChaveAcesso(p), "35240511222333000181650010000000421319245305");

    // Leading zeros of the numeric code are kept: 8119220 -> 08119220.
    p.CodigoNumerico = 8119220;
    const std::string chave = MontarChaveAcesso(p);
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_EQ(chave.substr(35, 8), "08119220");
    EXPECT_EQ(chave.back() - '0', DigitoChaveAcesso(chave.substr(0, 43)));
}

TEST(ChaveMontagem, PartesForaDaFaixa) {
    const auto valida = [] {
        ComposicaoChave p;
        p.cUF = 35;
        p.Ano = 2024;
        p.Mes = 5;
        p.CNPJ = "11222333000181";
        p.Serie = 1;
        p.Numero = 1;
        return p;
    };
    EXPECT_NO_THROW(MontarChaveAcesso(valida()));
    const std::function<void(ComposicaoChave&)> estragos[] = {
        [](ComposicaoChave& p) { p.cUF = 0; },
        [](ComposicaoChave& p) { p.Mes = 13; },
        [](ComposicaoChave& p) { p.Serie = 1000; },
        [](ComposicaoChave& p) { p.Numero = 0; },
        [](ComposicaoChave& p) { p.Numero = 1000000000; },
        [](ComposicaoChave& p) { p.CodigoNumerico = 100000000; },
        [](ComposicaoChave& p) { p.CNPJ = "1122233300018"; },
    };
    for (const auto& estragar : estragos) {
        ComposicaoChave p = valida();
        estragar(p);
        EXPECT_THROW(MontarChaveAcesso(p), std::invalid_argument);
    }
}

TEST(ChaveTextoParaInteiro, Conversoes) {
    EXPECT_EQ(TextoParaInteiro("3550308"), 3550308);
    EXPECT_EQ(TextoParaInteiro("+12"), 12);
    EXPECT_EQ(TextoParaInteiro("-12"), -12);
    EXPECT_EQ(TextoParaInteiro("01310100"), 1310100);
    for (const char* ruim : {"", "+", " 1", "1 ", "1.0", "12a", "99999999999"}) {
        EXPECT_EQ(MensagemDe([&] { TextoParaInteiro(ruim); }),
                  std::string("'") + ruim + "' is not a valid integer value");
    }
}

}  // namespace
}  // namespace vorn
