// Layout rules of document texts and codes: fitting texts to the schema's string type, GTIN, CPF,
// CNPJ and state checks.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fiscal/RegrasLeiaute.h"
#include "fiscal/unCFeXML.h"
#include "support/NFeTestXml.h"

namespace vorn {
namespace {

struct CasoTexto {
    const char* nome;
    std::string entrada;
    std::size_t maximo;
    bool semAcentos;
    std::string esperado;
};

TEST(AjustarTextoLeiaute, TabelaDeCasos) {
    const std::vector<CasoTexto> casos{
        {"brancos nas pontas", "  Mesa 12 \t", 0, true, "Mesa 12"},
        {"controles viram brancos", "a\r\nb", 0, true, "a  b"},
        {"acentos de Latin-1", "Ação São João çÇ ñ", 0, true, "Acao Sao Joao cC n"},
        {"acentos mantidos no CF-e", "Ação", 0, false, "Ação"},
        {"Latin-1 sem forma simples fica", "ß × º", 0, true, "ß × º"},
        {"Latin Extended-A", "Łódź Œuvre ĳ", 0, true, "Lodz OEuvre ij"},
        {"travessões e aspas", "a — b – c “d” ‘e’", 0, true, "a - b - c \"d\" 'e'"},
        {"reticências e euro", "10€…", 0, true, "10EUR..."},
        {"emoji e outras escritas somem", "Pizza 🍕 披萨", 0, true, "Pizza"},
        {"espaço não separável", "a\u00a0b", 0, true, "a b"},
        {"UTF-8 inválido some", std::string("a\xff\xc3(b"), 0, true, "a(b"},
        {"corte no máximo", "abcdef", 4, true, "abcd"},
        {"corte conta caracteres, não bytes", "ãããã", 3, false, "ããã"},
        {"corte não deixa branco no fim", "abc def", 4, true, "abc"},
        {"só o que some", " 🍕 ", 10, true, ""},
    };
    for (const CasoTexto& c : casos) {
        EXPECT_EQ(AjustarTextoLeiaute(c.entrada, c.maximo, c.semAcentos), c.esperado) << c.nome;
    }
}

// Whatever comes in, what comes out matches the layout's string type TString (characters
// U+0020 to U+00FF, no blank at either end) and fits the length.
TEST(AjustarTextoLeiaute, SaidaSempreNoTipoDoLeiaute) {
    const std::wregex tstring(L"[!-\u00ff]([ -\u00ff]*[!-\u00ff])?");
    const std::vector<std::string> entradas{"  \u2605 Café \U0001F600 — ok \t", std::string(300, ' ') + "x",
                                            "\x01\x02 a \x7f", "ÿÿÿ  ", "\u00a0\u00a0a\u00a0"};
    for (const std::string& entrada : entradas) {
        const std::string saida = AjustarTextoLeiaute(entrada, 60, true);
        if (saida.empty()) continue;
        std::wstring largo;
        for (std::size_t i = 0; i < saida.size();) {
            const auto c = static_cast<unsigned char>(saida[i]);
            if (c < 0x80) {
                largo += static_cast<wchar_t>(c);
                ++i;
            } else {
                largo += static_cast<wchar_t>(((c & 0x1F) << 6) |
                                              (static_cast<unsigned char>(saida[i + 1]) & 0x3F));
                i += 2;
            }
        }
        EXPECT_TRUE(std::regex_match(largo, tstring)) << entrada << " -> " << saida;
        EXPECT_LE(CaracteresUTF8(saida), 60u);
    }
}

TEST(GTINValido, TamanhosDigitosEDigitoVerificador) {
    for (const char* valido :
         {"7891000100103", "78910003", "036000291452", "17891000100100", "7894900011517"}) {
        EXPECT_TRUE(GTINValido(valido)) << valido;
    }
    for (const char* invalido : {"7891000100104", "78910001", "123456789", "1234567", "", "78910001001AB",
                                 "0000000000000", "00000000", "789100010010", "7891000100103 ", "SEM GTIN"}) {
        EXPECT_FALSE(GTINValido(invalido)) << invalido;
    }
}

TEST(DocumentosDoDestinatario, CPFeCNPJ) {
    EXPECT_TRUE(CPFValido("12345678909"));
    EXPECT_TRUE(CPFValido("98765432100"));
    for (const char* invalido : {"12345678900", "11111111111", "00000000000", "1234567890", "1234567890a"}) {
        EXPECT_FALSE(CPFValido(invalido)) << invalido;
    }
    EXPECT_TRUE(CNPJNumericoValido("11222333000181"));
    for (const char* invalido : {"11222333000182", "00000000000000", "1122233300018", "12ABC345000199"}) {
        EXPECT_FALSE(CNPJNumericoValido(invalido)) << invalido;
    }
}

// The one rule of the software house of production CF-e, which the orders, the cancellations and
// the start apply: 14 digits with their check digits, not the SAT test CNPJ.
TEST(SoftwareHouseCFe, UmaRegra) {
    const std::string vazio =
        " não configurado no arquivo de configuração do servidor (o CNPJ da software house vinculado ao SAT)";
    const struct {
        const char* valor;
        std::string motivo;  // "" when accepted
    } casos[] = {
        {"99888777000100", ""},
        {" 99888777000100\t", ""},
        {"", vazio},
        {"   ", vazio},
        {"11444777000162", " '11444777000162' não é um CNPJ válido de 14 dígitos"},
        {"9988877700010", " '9988877700010' não é um CNPJ válido de 14 dígitos"},
        {"99.888.777/0001-00", " '99.888.777/0001-00' não é um CNPJ válido de 14 dígitos"},
        {"16716114000172", " é o CNPJ de testes do SAT, que não vale em produção"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(MotivoRecusaSoftwareHouse(c.valor), c.motivo) << c.valor;
        if (c.motivo.empty()) {
            EXPECT_EQ(CNPJSoftwareHouseDoAmbiente(1, c.valor), "99888777000100") << c.valor;
        } else {
            try {
                CNPJSoftwareHouseDoAmbiente(1, c.valor);
                ADD_FAILURE() << c.valor;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse" + c.motivo);
            }
        }
        EXPECT_EQ(CNPJSoftwareHouseDoAmbiente(2, c.valor), CNPJSoftwareHouseTeste)
            << c.valor;  // homologation
    }
}

TEST(UFValida, SiglasDosEstados) {
    EXPECT_TRUE(UFValida("SP"));
    EXPECT_TRUE(UFValida("DF"));
    EXPECT_FALSE(UFValida("sp"));
    EXPECT_FALSE(UFValida("EX"));
    EXPECT_FALSE(UFValida("XX"));
    EXPECT_EQ(SiglaUF(" sp\t"), "SP");
    EXPECT_EQ(SiglaUF(""), "");
}

// The schema checks of the documents are part of the suite: without xmllint or the official
// packages they would all be skipped, so their absence fails here (VORN_SEM_ESQUEMA=1 accepts it
// on a machine that cannot have them).
TEST(EsquemasOficiais, XmllintEOsPacotesEstaoDisponiveis) {
    if (const char* sem = std::getenv("VORN_SEM_ESQUEMA"); sem && std::string(sem) == "1") {
        GTEST_SKIP() << "VORN_SEM_ESQUEMA=1";
    }
    EXPECT_TRUE(teste::EsquemaDisponivel())
        << "xmllint (libxml2-utils) or " << teste::PastaEsquemas() << " is missing";
}

}  // namespace
}  // namespace vorn
