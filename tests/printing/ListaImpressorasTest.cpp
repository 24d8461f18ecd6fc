// The printer list: loading from the print service, name matches, the default printer and the
// listings the apps read.
#include <gtest/gtest.h>

#include "ApoioImpressao.h"

namespace vorn {
namespace {

using TAmbiente = teste::TAmbienteDados;
using teste::TModuloTeste;

// With an empty printer list every lookup misses: the count is zero, the JSON listing is an empty
// array, and both the name search and the default setter answer -1, leaving the default index at
// -1.
TEST(ListaImpressoras, MachineWithoutPrinters) {
    TAmbiente ambiente;
    TModuloTeste modulo;
    EXPECT_EQ(modulo->ImpressorasCount(), 0);
    EXPECT_EQ(modulo->ListarImpressorasJSON().dump(), "[]");
    EXPECT_EQ(modulo->GetImpressoraID("COZINHA"), -1);
    EXPECT_EQ(modulo->SetImpressoraPadrao("COZINHA"), -1);
    EXPECT_EQ(modulo->ImpressoraPadraoID(), -1);
}

TEST(ListaImpressoras, NamesMatchIgnoringCaseAlsoForAccentedLetters) {
    TAmbiente ambiente;
    // The list is COZINHA at 0, CAIXA_AÇÃO at 1, Bar at 2 and cozinha at 3. Case folding also
    // covers Ç and Ã, so "caixa_ação" finds 1. There is no trimming and no accent stripping:
    // "cozinha " and "caixa_acao" miss, and an empty name gives -1.
    TModuloTeste modulo({"COZINHA", "CAIXA_AÇÃO", "Bar", "cozinha"});
    const struct {
        std::string nome;
        int indice;
    } casos[] = {
        {"COZINHA", 0},    {"cozinha", 0},  // two printers of that name: the first in list order
        {"caixa_ação", 1}, {"Caixa_Ação", 1}, {"BAR", 2}, {"", -1}, {"cozinha ", -1}, {"caixa_acao", -1},
    };
    // The text streamed after the expectation names the failing case in the test output.
    for (const auto& c : casos) EXPECT_EQ(modulo->GetImpressoraID(c.nome), c.indice) << c.nome;
}

TEST(ListaImpressoras, DefaultPrinterKeepsTheGivenNameAndAMissChangesNothing) {
    TAmbiente ambiente;
    TModuloTeste modulo({"COZINHA", "BAR"});
    // "bar" finds BAR at index 1, yet ImpressoraPadrao then returns the text as it was given
    // ("bar"), not the listed "BAR".
    EXPECT_EQ(modulo->SetImpressoraPadrao("bar"), 1);
    EXPECT_EQ(modulo->ImpressoraPadraoID(), 1);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
    // A name that is not in the list returns -1 and keeps both the previous index and the previous
    // name.
    EXPECT_EQ(modulo->SetImpressoraPadrao("Copa"), -1);
    EXPECT_EQ(modulo->ImpressoraPadraoID(), 1);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
    // A reload forgets the index, not the name.
    modulo->CarregarImpressoras();
    EXPECT_EQ(modulo->ImpressoraPadraoID(), -1);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
}

TEST(ListaImpressoras, ListingsWithAndWithoutPrefixAndFonts) {
    TAmbiente ambiente;
    TModuloTeste modulo({"COZINHA"});
    // This font is used on Copa below; the JSON listing shows which of its fields reach the
    // output.
    TFonte negritoItalico{"Arial", 10, true, true};
    modulo->AdicionarImpressora("Balcão", "", TFonte{"Courier New", 9, true}, 32, 3);
    modulo->AdicionarImpressora("Copa", "USB", negritoItalico, -1, 0);
    modulo->AdicionarImpressora("Sala", "USB", TFonte{"Arial", 7, false, false, true}, -1, 0);

    std::vector<std::string> linhas{"primeira"};
    // The lines are appended after what the vector already holds. With the prefix on, each line is
    // "prefix:name", and a printer with an empty prefix gets no colon ("Balcão").
    modulo->ListarImpressoras(linhas, true);
    EXPECT_EQ(linhas,
              (std::vector<std::string>{"primeira", "RAW:COZINHA", "Balcão", "USB:Copa", "USB:Sala"}));
    linhas.clear();
    modulo->ListarImpressoras(linhas, false);
    EXPECT_EQ(linhas, (std::vector<std::string>{"COZINHA", "Balcão", "Copa", "Sala"}));

    // Every JSON value is a string, numbers included. Ids follow list order, and printers loaded
    // from the print service carry the RAW prefix and no font keys.
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"-1","espacamento_rodape":"0"},)"
        R"({"id_impressora":"1","prefixo":"","nome":"Balcão","colunas":"32","espacamento_rodape":"3",)"
        R"("fonte_nome":"Courier New","fonte_tamanho":"9","fonte_estilo":"negrito"},)"
        R"({"id_impressora":"2","prefixo":"USB","nome":"Copa","colunas":"-1","espacamento_rodape":"0",)"
        R"("fonte_nome":"Arial","fonte_tamanho":"10"},)"
        R"({"id_impressora":"3","prefixo":"USB","nome":"Sala","colunas":"-1","espacamento_rodape":"0",)"
        R"("fonte_nome":"Arial","fonte_tamanho":"7","fonte_estilo":"sublinhado"}])");
}

TEST(ListaImpressoras, AFailingPrintServiceLeavesAnEmptyListAndTheLogSaysWhy) {
    TAmbiente ambiente;
    TModuloTeste modulo({"COZINHA"});
    // Setting erroLista on the fake makes the next load fail. The printer loaded before is dropped
    // rather than kept, and the log joins the fixed prefix with the service's message.
    modulo.impressoras->erroLista = "CUPS indisponível: sem servidor";
    modulo->CarregarImpressoras();
    EXPECT_EQ(modulo->ImpressorasCount(), 0);
    EXPECT_TRUE(ambiente.LogContem("Erro ao carregar impressoras: CUPS indisponível: sem servidor"))
        << ambiente.LogInteiro();
}

// No print system on the machine: the module is made without a word in the log (the service
// start has not written its first line yet); loading the list says once what is missing and what
// still works, without the system's error text.
TEST(ListaImpressoras, MachineWithoutAPrintSystem) {
    TAmbiente ambiente;
    // The module is built straight from options, not through TModuloTeste, so that the fake has
    // semServico set before construction.
    auto impressoras = std::make_shared<teste::TImpressorasFalsas>();
    impressoras->semServico = true;
    TOpcoesImpressao opcoes;
    opcoes.Impressoras = impressoras;
    TDMImpressao modulo(opcoes);
    EXPECT_EQ(modulo.ImpressorasCount(), 0);
    EXPECT_EQ(ambiente.LogInteiro(), "");

    modulo.CarregarImpressoras();
    EXPECT_EQ(modulo.ImpressorasCount(), 0);
    const std::string log = ambiente.LogInteiro();
    EXPECT_TRUE(ambiente.LogContem(kAvisoSemServicoImpressao)) << log;
    // The warning takes the place of the generic load error, and no system error text such as "Bad
    // file descriptor" reaches the log.
    EXPECT_EQ(log.find("Erro ao carregar impressoras"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bad file descriptor"), std::string::npos) << log;
    EXPECT_EQ(modulo.ListarImpressorasJSON().dump(), "[]");
}

TEST(ListaImpressoras, TheListHoldsAtMostNinetyNinePrinters) {
    TAmbiente ambiente;
    std::vector<std::string> nomes;
    // 101 names against a limit of 99: IMP0 to IMP98 are kept, IMP99 and IMP100 are dropped.
    for (int i = 0; i < 101; ++i) nomes.push_back("IMP" + std::to_string(i));
    TModuloTeste modulo(nomes);
    EXPECT_EQ(modulo->ImpressorasCount(), TImpressaoPadrao::MAX_PRINTER_SIZE);
    EXPECT_EQ(modulo->GetImpressoraID("IMP98"), 98);
    EXPECT_EQ(modulo->GetImpressoraID("IMP99"), -1);
    EXPECT_EQ(ambiente.LogInteiro(), "") << "the creation logs nothing";
    modulo->CarregarImpressoras();
    EXPECT_EQ(modulo->ImpressorasCount(), TImpressaoPadrao::MAX_PRINTER_SIZE);
    // Unlike creation, the reload logs the count dropped: 101 - 99 = 2.
    EXPECT_TRUE(ambiente.LogContem("Lista de impressoras cheia: 2 impressora(s) do sistema ignorada(s)."));
    // Adding to a full list is refused and logged with the limit; the count stays at 99.
    modulo->AdicionarImpressora("EXTRA", "", std::nullopt, -1, 0);
    EXPECT_EQ(modulo->ImpressorasCount(), TImpressaoPadrao::MAX_PRINTER_SIZE);
    EXPECT_TRUE(ambiente.LogContem("Erro ao adicionar impressora: a lista de impressoras está cheia (99)."));
}

}  // namespace
}  // namespace vorn
