#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Version.h"
#include "core/unWindowsUtils.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

using testes::PastaTemporaria;

TEST(TextosUtils, EdgeCases) {
    EXPECT_EQ(RetornaTextoEntre("=", "|", "a=123|b"), "123");
    EXPECT_EQ(RetornaTextoEntre("=", "|", "a=123"), "");
    EXPECT_EQ(RetornaTextoEntre("x", "|", "a=123|b"), "");
    EXPECT_EQ(RetornaTextoEntre("|", "|", "a|b|c|"), "b");  // the end is searched after the start
    EXPECT_EQ(ContarOcorrencias("aa", "aaaa"), 2);
    EXPECT_EQ(ContarOcorrencias("aa", "aaa"), 1);
    EXPECT_EQ(ContarOcorrencias("", "aaa"), 0);
    EXPECT_EQ(ContarOcorrencias("b", "aaa"), 0);
    EXPECT_EQ(SomenteAlfanumericos("12.345.678/0001-90"), "12345678000190");
    EXPECT_EQ(SomenteAlfanumericos("Ação 1"), "Ao1");
    EXPECT_EQ(SomenteNumeros("10.0.0.7"), "10007");
    EXPECT_EQ(Aparado(" \t 12 3\r\n"), "12 3");
    EXPECT_EQ(Aparado(" \r\n\t "), "");
    EXPECT_EQ(Aparado("a"), "a");
    EXPECT_EQ(NomeAplicacaoDe("C:\\Vorn\\VornServer05.exe"), "VornServer05");
    EXPECT_EQ(NomeAplicacaoDe("/opt/vorn/vornserver05"), "vornserver05");
    EXPECT_EQ(NomeAplicacaoDe("/opt/vorn/a.b.c"), "a.b");
    const std::vector<std::string> lista = {"a", "B", "b"};
    EXPECT_EQ(IndiceTexto("b", lista), 2);
    EXPECT_EQ(IndiceTexto("c", lista), -1);
    EXPECT_EQ(IndiceTexto("B", {"x", "B"}), 1);
}

TEST(ProcessoUtils, VersionAndMachineFacts) {
    const std::string esperado = std::to_string(VORN_VERSION_MAJOR) + std::to_string(VORN_VERSION_MINOR) +
                                 std::to_string(VORN_VERSION_PATCH) + std::to_string(VORN_VERSION_TWEAK);
    EXPECT_EQ(RetornaVersaoArquivo(), esperado);
    EXPECT_EQ(RetornaVersaoTexto(), VORN_VERSION_STRING);
    EXPECT_FALSE(RetornaNomeComputador().empty());
    EXPECT_EQ(RetornaNomeAplicacao(), "core_tests");
    const uint64_t bytes = RetornaMemoriaProcesso("B");
    EXPECT_GT(bytes, 1024u * 1024u);
    EXPECT_NEAR(static_cast<double>(RetornaMemoriaProcesso("kb")), static_cast<double>(bytes) / 1024, 4096);
    EXPECT_LE(RetornaMemoriaProcesso("MB"), bytes / (1024 * 1024) + 1);
    LiberarMemoria();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(RetornaTokenDispositivo().size(), 16u);
#endif
}

TEST(ProcessoUtils, GuidIsUpperHexAndUnique) {
    std::set<std::string> vistos;
    for (int i = 0; i < 50; ++i) {
        const std::string g = GerarGUID();
        ASSERT_EQ(g.size(), 32u);
        EXPECT_EQ(g.find_first_not_of("0123456789ABCDEF"), std::string::npos) << g;
        vistos.insert(g);
    }
    EXPECT_EQ(vistos.size(), 50u);
}

class PastasUtils : public ::testing::Test {
  protected:
    void SetUp() override {
        DefinirDiretorioAplicacao("");
        DefinirArquivoRegistro("");
    }
    void TearDown() override {
        DefinirDiretorioAplicacao("");
        DefinirArquivoRegistro("");
    }
    PastaTemporaria pasta;
};

TEST_F(PastasUtils, DataRootOverrideAndDefault) {
    EXPECT_EQ(RetornaDiretorioAplicacao(), RetornaDiretorioExecutavel());
    EXPECT_EQ(RetornaDiretorioAplicacao().back(), '/');
    DefinirDiretorioAplicacao(pasta.Caminho().string());  // without the final "/"
    EXPECT_EQ(RetornaDiretorioAplicacao(), pasta.Texto());
    DefinirDiretorioAplicacao("");
    EXPECT_EQ(RetornaDiretorioAplicacao(), RetornaDiretorioExecutavel());
}

TEST_F(PastasUtils, CriarDiretorioAndTextFile) {
    const std::string funda = pasta.Texto() + "a/b/c";
    EXPECT_TRUE(CriarDiretorio(funda));
    EXPECT_TRUE(std::filesystem::is_directory(funda));
    EXPECT_TRUE(CriarDiretorio(funda));  // already there
    pasta.Escrever("arquivo", "x");
    EXPECT_FALSE(CriarDiretorio(pasta.Texto() + "arquivo/sub"));  // a file is in the way

    DefinirDiretorioAplicacao(pasta.Texto());
    GravarArquivoTexto("saida.txt", "linha 1");
    GravarArquivoTexto("saida.txt", "linha 2");
    EXPECT_EQ(PastaTemporaria::Ler(pasta.Caminho() / "saida.txt"), "linha 1\nlinha 2\n");
    GravarArquivoTexto(pasta.Texto() + "a/b/outro.txt", "z");
    EXPECT_EQ(PastaTemporaria::Ler(pasta.Caminho() / "a/b/outro.txt"), "z\n");
    EXPECT_THROW(GravarArquivoTexto(pasta.Texto() + "nao/existe/x.txt", "z"), std::runtime_error);
}

TEST_F(PastasUtils, RegistryReadsStoreInDataRoot) {
    DefinirDiretorioAplicacao(pasta.Texto());
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Banco"), "");
    pasta.Escrever("registry.ini", "[SOFTWARE\\Vorn\\VornServer05]\nBanco=bo_loja\n");
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Banco"), "bo_loja");
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Outro"), "");
    pasta.Escrever("outro/reg.ini", "[SOFTWARE\\Vorn\\VornServer05]\nBanco=segundo\n");
    DefinirArquivoRegistro(pasta.Texto() + "outro/reg.ini");
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Banco"), "segundo");
}

TEST(DataHora, EncodingMatchesTheDayCount) {
    EXPECT_EQ(CodificarData(1899, 12, 30), 0.0);
    EXPECT_EQ(CodificarData(1900, 1, 1), 2.0);
    EXPECT_EQ(CodificarData(2024, 3, 15), 45366.0);
    EXPECT_DOUBLE_EQ(CodificarHora(12, 0, 0), 0.5);
    EXPECT_THROW(CodificarData(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(CodificarHora(24, 0, 0), std::invalid_argument);
    const auto p = DecodificarDataHora(CodificarData(2024, 2, 29) + CodificarHora(23, 59, 59, 999));
    EXPECT_EQ(std::vector<int>({p.Ano, p.Mes, p.Dia, p.Hora, p.Minuto, p.Segundo, p.Milissegundo}),
              std::vector<int>({2024, 2, 29, 23, 59, 59, 999}));
    const TDateTime v = CodificarData(2024, 7, 1) + CodificarHora(8, 30, 15);
    EXPECT_DOUBLE_EQ(DataHoraDe(InstanteDe(v)), v);
}

TEST(FormatosBR, DatesNumbersAndCurrency) {
    const TDateTime v = CodificarData(2024, 1, 5) + CodificarHora(7, 8, 9);
    EXPECT_EQ(FormatarDataBR(v), "05/01/2024");
    EXPECT_EQ(FormatarHoraBR(v), "07:08:09");
    EXPECT_EQ(FormatarDataHoraBR(v), "05/01/2024 07:08:09");
    EXPECT_EQ(FormatarDataLongaBR(v), "Sexta, 5. Janeiro 2024");
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    EXPECT_EQ(FormatarDataHoraBR(t), "31/12/2024 23:00:00");
    struct CasoNumero {
        double valor;
        int casas;
        const char* esperado;
    };
    const CasoNumero numeros[] = {
        {1234.5, 2, "1.234,50"},  {0, 2, "0,00"}, {-1234567.891, 2, "-1.234.567,89"},
        {999.999, 2, "1.000,00"}, {12, 0, "12"},  {-0.001, 2, "0,00"},
    };
    for (const auto& c : numeros) EXPECT_EQ(FormatarNumeroBR(c.valor, c.casas), c.esperado) << c.valor;
    EXPECT_EQ(FormatarNumeroBR(1234.5, 1, false), "1234,5");
    EXPECT_EQ(FormatarMoedaBR(1234.5), "R$1.234,50");
    EXPECT_EQ(FormatarMoedaBR(-2), "-R$2,00");
}

TEST(FormatosBR, Parsing) {
    struct CasoData {
        const char* texto;
        std::optional<TDateTime> esperado;
    };
    const CasoData datas[] = {
        {"15/03/2024", CodificarData(2024, 3, 15)},
        {"5/3/2024", CodificarData(2024, 3, 5)},
        {"15/03/2024 10:20:30", CodificarData(2024, 3, 15) + CodificarHora(10, 20, 30)},
        {"15/03/2024 10:20", CodificarData(2024, 3, 15) + CodificarHora(10, 20, 0)},
        {"31/02/2024", std::nullopt},
        {"2024-03-15", std::nullopt},
        {"15/03/24", std::nullopt},
        {"15/03/2024x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : datas) EXPECT_EQ(LerDataHoraBR(c.texto), c.esperado) << c.texto;
    struct CasoNumero {
        const char* texto;
        std::optional<double> esperado;
    };
    const CasoNumero numeros[] = {
        {"12,5", 12.5},
        {"-3", -3.0},
        {" 7 ", 7.0},
        {"1,5E3", 1500.0},
        {",5", 0.5},
        {"12.5", std::nullopt},
        {"1.234,56", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1e", std::nullopt},
        {"1,2,3", std::nullopt},
    };
    for (const auto& c : numeros) EXPECT_EQ(LerNumeroBR(c.texto), c.esperado) << c.texto;
}

}  // namespace
}  // namespace vorn
