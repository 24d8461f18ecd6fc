// Tab and kitchen tickets from a tab of the SQLite back-office fixture: the exact bytes of the
// spool files, their names, the printers of a print list, and the printer settings of the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "ApoioImpressao.h"
#include "connections/unDMConexao.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoExclusivo.h"
#include "printing/ArquivoSpool.h"

namespace vorn {
namespace {

using teste::TAmbiente;
using teste::TModuloTeste;

class Tickets : public ::testing::Test {
  protected:
    void SetUp() override {
        ambiente.BancosPadrao();
        ambiente.RegistroPadrao();
        {
            TDMConexao esquema;
            esquema.VerificarEstruturaImpressao();
        }
        conexao.DefinirTextoConexao("Database=BancoTarkoMatriz;User_Name=;Password=;Server=" +
                                    ambiente.PastaBancos() + ";DriverID=SQLite;MARS=Yes");
        conexao.Conectar();
        conexao.ExecutarLote(
            teste::LerArquivo(std::filesystem::path(VORN_SOURCE_DIR) / "tests/printing/comanda.sql"));
        modulo->ConfigurarImpressorasBD(conexao);
        ambiente.LimparLog();
    }

    std::filesystem::path Spool() const { return modulo->PathImp(); }

    // The content of the one spool file of a printer, as UTF-8.
    std::string ArquivoDe(const std::string& impressora) const {
        std::string achado;
        for (const auto& nome : teste::Arquivos(Spool())) {
            if (nome.find("_" + impressora + "_") != std::string::npos) {
                EXPECT_TRUE(achado.empty()) << "two files for " << impressora;
                achado = teste::LerArquivo(Spool() / nome);
            }
        }
        EXPECT_FALSE(achado.empty()) << "no file for " << impressora;
        return achado;
    }

    // The spool file bytes of a ticket: the printer, the lines, one more CR LF; Windows-1252.
    static std::string Esperado(const std::string& impressora, const std::vector<std::string>& linhas) {
        return sys::Utf8ToCp1252(impressora + "\r\n" + teste::ComCRLF(linhas) + "\r\n");
    }

    TAmbiente ambiente;
    TModuloTeste modulo{{"COZINHA", "BAR"}};
    TConexaoBanco conexao;
};

const std::vector<std::string> kTicketComanda = {
    "========================================",
    "NAO E DOCUMENTO FISCAL;",
    "NAO E VALIDO COMO RECIBO DE MERCADORIA;",
    "NAO COMPROVA PAGAMENTO;",
    "========================================",
    "Lanchonete São João do Ce (85) 3333-4444",
    "Cmd:12 Mesa:7           Data: 01/07/2024",
    "Vend: João              Hora: 10:25     ",
    "----------------------------------------",
    "Produtos            Qtde   Unit   Total ",
    "----------------------------------------",
    "Pão de queijo tra 000,000 123,45 3450,00",
    "Café expresso       1,000   5,00    5,00",
    "Filé à parmegiana   1,500  89,90  134,85",
    "Açaí 300g           1,000  15,00   15,00",
    "Caipirinha de lim   3,000  18,50   55,50",
    "        *NAO E DOCUMENTO FISCAL*",
    "Suco de laranja n   1,000   9,90    9,90",
    "Pão de queijo tra   2,000   6,50   13,00",
    "----------------------------------------",
    "                        Total: 123683,25",
    "========================================",
    "NAO E DOCUMENTO FISCAL;",
    "NAO E VALIDO COMO RECIBO DE MERCADORIA;",
    "NAO COMPROVA PAGAMENTO;",
    "========================================",
};

TEST_F(Tickets, TabTicketBytes) {
    EXPECT_EQ(modulo->ImprimirComanda("BAR", 500, conexao), kImpressaoFinalizada);
    const auto arquivos = teste::Arquivos(Spool());
    ASSERT_EQ(arquivos.size(), 1u);
    EXPECT_TRUE(std::regex_match(arquivos[0], std::regex("01072024103000_BAR_[0-9A-F]{32}\\.tmp")))
        << arquivos[0];
    const std::string bytes = ArquivoDe("BAR");
    EXPECT_EQ(bytes, Esperado("BAR", kTicketComanda));
    EXPECT_NE(bytes.find("S\xE3o Jo\xE3o"), std::string::npos) << "Windows-1252";
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COMANDA (BAR): \\r\\n") != std::string::npos))
        << ambiente.LogInteiro();
}

TEST_F(Tickets, TabTicketOfATabWithoutTableGoesToTheDefaultPrinter) {
    modulo->DefinirImpressoraPadrao("  Caixa 1 ");
    EXPECT_EQ(modulo->ImprimirComanda("", 501, conexao), kImpressaoFinalizada);
    const auto arquivos = teste::Arquivos(Spool());
    ASSERT_EQ(arquivos.size(), 1u);
    // The file name keeps the name's plain characters (no blanks); the first line is as it is.
    EXPECT_TRUE(std::regex_match(arquivos[0], std::regex("01072024103000_Caixa1_[0-9A-F]{32}\\.tmp")));
    const std::string texto = sys::Cp1252ToUtf8(ArquivoDe("Caixa1"));
    EXPECT_EQ(texto.substr(0, 14), "  Caixa 1 \r\n==");
    EXPECT_NE(texto.find("\r\nCmd: 13                 Data: 01/07/2024\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("\r\nVend: João              Hora:           \r\n"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("*NAO E DOCUMENTO FISCAL*"), std::string::npos);
    EXPECT_NE(texto.find("\r\n                            Total: 30,00\r\n"), std::string::npos) << texto;
}

TEST_F(Tickets, NoOpenDocumentNothingToPrint) {
    const struct {
        int comanda;
        int documento;
    } casos[] = {{12, 500}, {13, 501}, {14, 0}, {99, 0}};
    for (const auto& c : casos)
        EXPECT_EQ(modulo->RetornarDocumento(c.comanda, conexao), c.documento) << c.comanda;
    try {
        modulo->ImprimirComanda("BAR", 0, conexao);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Nenhum item a imprimir neste documento.");
    }
    EXPECT_THROW(modulo->ImprimirCozinha("", 0, 1, conexao), std::runtime_error);
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
}

TEST_F(Tickets, PdfPrintersGetNoSpoolFile) {
    for (const char* pdf : {"saida.pdf", "RELATORIO.PDF"}) {
        EXPECT_EQ(modulo->ImprimirComanda(pdf, 500, conexao), "") << pdf;
        EXPECT_EQ(modulo->ImprimirCozinha(pdf, 500, 1, conexao), "") << pdf;
    }
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
    EXPECT_TRUE(
        (ambiente.LogInteiro().find("IMPRESSÃO DE COMANDA (RELATORIO.PDF): \\r\\n") != std::string::npos));
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COZINHA (Lista 1 - Imp: saida.pdf): \\r\\n") !=
                 std::string::npos));
}

TEST_F(Tickets, TwoTicketsInTheSameSecondGetTwoFiles) {
    EXPECT_EQ(modulo->ImprimirComanda("BAR", 500, conexao), kImpressaoFinalizada);
    EXPECT_EQ(modulo->ImprimirComanda("BAR", 500, conexao), kImpressaoFinalizada);
    const auto arquivos = teste::Arquivos(Spool());
    ASSERT_EQ(arquivos.size(), 2u);
    EXPECT_NE(arquivos[0], arquivos[1]);
    for (const auto& nome : arquivos) {
        EXPECT_EQ(teste::LerArquivo(Spool() / nome), Esperado("BAR", kTicketComanda));
    }
}

TEST_F(Tickets, KitchenTicketsOnePerPrinterOfTheList) {
    EXPECT_EQ(modulo->ImprimirCozinha("", 500, 1, conexao), kImpressaoFinalizada);
    // COZINHA has a 10-point font: 29 columns, word-wrapped; the others 40. The item of the
    // department with only an inactive entry is left out; sent and cancelled items too.
    EXPECT_EQ(teste::Arquivos(Spool()).size(), 4u);
    EXPECT_EQ(ArquivoDe("BAR"), Esperado("BAR", {
                                                    "Lanchonete São João do Ce Maria Conceiçã",
                                                    "Cmd:12 Mesa:7           Data: 01/07/2024",
                                                    "----------------------------------------",
                                                    "Hora: 10:17                             ",
                                                    "102 Suco de laranja natur    Qtd:  1,000",
                                                    "========================================",
                                                }));
    EXPECT_EQ(ArquivoDe("CHAPA"), Esperado("CHAPA", {
                                                        "Lanchonete São João do Ce Maria Conceiçã",
                                                        "Cmd:12 Mesa:7           Data: 01/07/2024",
                                                        "----------------------------------------",
                                                        "Hora: 10:20                             ",
                                                        "105 Filé à parmegiana com    Qtd:  1,500",
                                                        "Obs: Ao ponto",
                                                        "========================================",
                                                    }));
    EXPECT_EQ(ArquivoDe("COPA"), Esperado("COPA", {
                                                      "Lanchonete São João do Ce João          ",
                                                      "Cmd:12 Mesa:7           Data: 01/07/2024",
                                                      "----------------------------------------",
                                                      "Hora: 10:18                             ",
                                                      "103 Caipirinha de limão      Qtd:  3,000",
                                                      "========================================",
                                                  }));
    EXPECT_EQ(ArquivoDe("COZINHA"), Esperado("COZINHA", {
                                                            "Lanchonete São João do Centro",
                                                            "Maria Conceição Ribeiro da Si",
                                                            "Data: 01/07/2024 10:15       ",
                                                            "Cmd:12 Mesa:7                ",
                                                            "-----------------------------",
                                                            "Hora: 10:16                  ",
                                                            "101 - Pão de queijo",
                                                            "tradicional",
                                                            "Qtd:  2,000",
                                                            "Obs: Sem sal e bem passado,",
                                                            "com \"molho à parte\" e sem",
                                                            "cebola",
                                                            "=============================",
                                                        }));
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COZINHA (Lista 1 - Imp: COZINHA): \\r\\n") !=
                 std::string::npos))
        << ambiente.LogInteiro();
}

TEST_F(Tickets, KitchenTicketsForAGivenPrinterHoldEveryItem) {
    EXPECT_EQ(modulo->ImprimirCozinha("BAR", 500, 1, conexao), kImpressaoFinalizada);
    ASSERT_EQ(teste::Arquivos(Spool()).size(), 1u);
    const std::string texto = sys::Cp1252ToUtf8(ArquivoDe("BAR"));
    // Rows by printer: the item without a printer first, then BAR, CHAPA, COPA, COZINHA.
    std::vector<std::size_t> posicoes;
    for (const char* item : {"104 Açaí 300g", "102 Suco", "105 Filé", "103 Caipirinha", "101 Pão"}) {
        posicoes.push_back(texto.find(item));
        EXPECT_NE(posicoes.back(), std::string::npos) << item << "\n" << texto;
    }
    EXPECT_TRUE(std::is_sorted(posicoes.begin(), posicoes.end())) << texto;
    // The header of the last row (COZINHA's item, sold by Maria) and 40 columns: BAR has no font.
    EXPECT_EQ(texto.substr(0, texto.find("\r\n", 6) + 2),
              "BAR\r\nLanchonete São João do Ce Maria Conceiçã\r\n");
    EXPECT_EQ(texto.find("Lanchonete", 10), std::string::npos) << "one header";
    EXPECT_NE(texto.find("\r\nObs: Sem sal e bem passado, com\r\n\"molho à parte\" e sem cebola\r\n"),
              std::string::npos)
        << texto;
}

TEST_F(Tickets, KitchenWithNothingForTheListWritesNothing) {
    // Document 501 holds one item of department 3, which list 1 only has as an inactive entry.
    EXPECT_EQ(modulo->ImprimirCozinha("", 501, 1, conexao), "");
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
    // List 2 sends every department to BAR; an item without a time has no time line.
    EXPECT_EQ(modulo->ImprimirCozinha("", 501, 2, conexao), kImpressaoFinalizada);
    EXPECT_EQ(ArquivoDe("BAR"), Esperado("BAR", {
                                                    "Lanchonete São João do Ce João          ",
                                                    "Cmd: 13                 Data: 01/07/2024",
                                                    "----------------------------------------",
                                                    "104 Açaí 300g                Qtd:  2,000",
                                                    "========================================",
                                                }));
}

TEST_F(Tickets, AKitchenPrintWithOneFailedTicketIsAFailure) {
    // CHAPA's ticket cannot be written (its printer name holds a separator); COZINHA, the last
    // printer, still gets its ticket.
    std::filesystem::create_directories(Spool());
    conexao.Executar("UPDATE CMD_IMPRESSAO SET PORTA_IMPRESSAO = 'CHAPA/2' WHERE COD_IMP = 4");
    EXPECT_EQ(modulo->ImprimirCozinha("", 500, 1, conexao), "");
    const auto arquivos = teste::Arquivos(Spool());
    EXPECT_EQ(arquivos.size(), 3u);
    for (const auto& nome : arquivos) EXPECT_EQ(nome.find("CHAPA"), std::string::npos) << nome;
    EXPECT_TRUE(ambiente.LogContem(
        "Erro ao salvar impressão Folvan: nome de impressora inválido para o arquivo: 'CHAPA/2'"))
        << ambiente.LogInteiro();
}

TEST_F(Tickets, PrinterNamesThatLeaveTheFolderAreRefused) {
    for (const char* porta : {"../fora", "a/b", "..\\x", "x\ty"}) {
        EXPECT_EQ(modulo->ImprimirComanda(porta, 500, conexao), "") << porta;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(ambiente.Dados())) {
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        EXPECT_NE(e.path().extension(), ".temp") << e.path();
    }
}

TEST_F(Tickets, ASpoolFolderThatCannotBeWrittenFailsTheTicket) {
    const std::filesystem::path arquivo = ambiente.Dados() / "nao_e_pasta";
    std::ofstream(arquivo) << "x";
    modulo->DefinirPathImp(arquivo.string());
    EXPECT_EQ(modulo->ImprimirComanda("BAR", 500, conexao), "");
    EXPECT_EQ(modulo->ImprimirCozinha("", 500, 2, conexao), "");
}

TEST_F(Tickets, SpoolFileNamesKeepOnlyPlainCharactersOfThePrinterName) {
    const std::string guid(32, 'A');
    struct Caso {
        const char* porta;
        const char* parte;
    };
    const Caso casos[] = {
        {"COZINHA-2_b.x", "COZINHA-2_b.x"},
        {"bar;rm -rf $HOME", "barrm-rfHOME"},
        {"a`id`|b&c>d", "aidbcd"},
        {"Açaí", "Aa"},
        {"..", ".."},
        {"...", "..."},
        {"$(x)", "x"},
        {"a"
         "b",
         "ab"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.porta);
        const auto nome = NomeArquivoSpool(caso.porta, teste::MomentoTeste(), guid);
        EXPECT_EQ(nome, "01072024103000_" + std::string(caso.parte) + "_" + guid + ".tmp");
        EXPECT_NE(nome, ".");
        EXPECT_NE(nome, "..");
    }
    // The name itself is kept as data in the ticket.
    const std::filesystem::path pasta = ambiente.Dados() / "spool";
    EXPECT_TRUE(GerarArquivoTmp(pasta.string(), "bar;x", {"L"}, teste::MomentoTeste()));
    const auto arquivos = teste::Arquivos(pasta);
    ASSERT_EQ(arquivos.size(), 1u);
    EXPECT_NE(arquivos[0].find("_barx_"), std::string::npos) << arquivos[0];
    EXPECT_EQ(teste::LerArquivo(pasta / arquivos[0]), "bar;x\r\nL\r\n\r\n");
}

TEST_F(Tickets, SpoolFileNameAndContent) {
    EXPECT_EQ(NomeArquivoSpool(" COZINHA  ", teste::MomentoTeste(), std::string(32, 'A')),
              "01072024103000_COZINHA_" + std::string(32, 'A') + ".tmp");
    const std::filesystem::path pasta = ambiente.Dados() / "spool" / "sub";
    EXPECT_TRUE(GerarArquivoTmp(pasta.string(), "BAR", {"Ação"}, teste::MomentoTeste()));
    const auto arquivos = teste::Arquivos(pasta);
    ASSERT_EQ(arquivos.size(), 1u);
    EXPECT_EQ(teste::LerArquivo(pasta / arquivos[0]), "BAR\r\nA\xE7\xE3o\r\n\r\n");
}

TEST(ArquivoExclusivo, NeverWritesOverAFile) {
    TAmbiente ambiente;
    const std::string pasta = ambiente.Dados().string() + "/";
    EXPECT_EQ(GravarArquivoExclusivo(pasta + "a.temp", pasta + "a.tmp", "novo"), TGravacaoExclusiva::Gravado);
    EXPECT_EQ(teste::LerArquivo(pasta + "a.tmp"), "novo");
    // The final name is taken: it stays as it was and the working file goes away.
    EXPECT_EQ(GravarArquivoExclusivo(pasta + "b.temp", pasta + "a.tmp", "outro"),
              TGravacaoExclusiva::FinalExiste);
    EXPECT_EQ(teste::LerArquivo(pasta + "a.tmp"), "novo");
    EXPECT_FALSE(std::filesystem::exists(pasta + "b.temp"));
    // The working name is taken: nothing is written.
    std::ofstream(pasta + "c.temp") << "de outro";
    EXPECT_EQ(GravarArquivoExclusivo(pasta + "c.temp", pasta + "c.tmp", "meu"),
              TGravacaoExclusiva::TrabalhoExiste);
    EXPECT_EQ(teste::LerArquivo(pasta + "c.temp"), "de outro");
    EXPECT_FALSE(std::filesystem::exists(pasta + "c.tmp"));
}

TEST_F(Tickets, DatabaseSettingsOverTheInstalledPrinters) {
    // Set-up applied the rows: COZINHA gets 40 columns and a 10-point bold font, BAR 40 columns and
    // a 2-line footer; COPA and CHAPA are not installed and change nothing.
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"40","espacamento_rodape":"0",)"
        R"("fonte_nome":"Courier New","fonte_tamanho":"10","fonte_estilo":"negrito"},)"
        R"({"id_impressora":"1","prefixo":"RAW","nome":"BAR","colunas":"40","espacamento_rodape":"2"}])");
    conexao.ExecutarLote(
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES (5, 'BAR', 99, 'F');"
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, FONTE_NOME, FONTE_TAMANHO, "
        "FONTE_ESTILO) "
        "VALUES (6, 'cozinha', 32, 'Arial', 0, 'italico');"
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, ESP_RODAPE, FONTE_ESTILO) "
        "VALUES (7, 'bar', NULL, 1, '');");
    modulo->ConfigurarImpressorasBD(conexao);
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"32","espacamento_rodape":"0",)"
        R"("fonte_nome":"Arial","fonte_tamanho":"8","fonte_estilo":"italico"},)"
        R"({"id_impressora":"1","prefixo":"RAW","nome":"BAR","colunas":"0","espacamento_rodape":"1"}])");

    TConexaoBanco fechada;
    modulo->ConfigurarImpressorasBD(fechada);
    EXPECT_TRUE(ambiente.LogContem("Erro ao configurar impressoras BD: A conexão  não está aberta."))
        << ambiente.LogInteiro();
    EXPECT_EQ(modulo->Impressoras()[0].colunas, 32);
}

TEST_F(Tickets, KitchenColumnsOfAPrinter) {
    const struct {
        std::string padrao;
        std::string impressora;
        int colunas;
    } casos[] = {
        {"", "COZINHA", 29}, {"", "cozinha", 29},     {"", "BAR", 40},        {"", "COPA", 40},
        {"", "X.PDF", 40},   {"cozinha", "COPA", 29}, {"cozinha", "BAR", 40}, {"cozinha", "a.pdf", 40},
    };
    for (const auto& c : casos) {
        modulo->CarregarImpressoras();
        modulo->ConfigurarImpressorasBD(conexao);
        modulo->SetImpressoraPadrao(c.padrao);
        EXPECT_EQ(modulo->ColunasImpressora(c.impressora), c.colunas) << c.padrao << " " << c.impressora;
    }
    // An 8-point font stays at 40 columns.
    conexao.Executar("UPDATE CMD_IMPRESSAO SET FONTE_TAMANHO = 8 WHERE COD_IMP = 1");
    modulo->ConfigurarImpressorasBD(conexao);
    EXPECT_EQ(modulo->ColunasImpressora("COZINHA"), 40);
}

TEST_F(Tickets, StartStepAppliesTheOptionsThenTheListThenTheDatabase) {
    modulo.impressoras->nomes = {"CAIXA", "BAR", "COZINHA"};
    TImp opcoes;
    opcoes.PathPDF = ambiente.Dados().string() + "/pdf";
    opcoes.PathImp = ambiente.Dados().string() + "\\spool";
    opcoes.ImpressoraPadrao = "bar";
    modulo->IniciarImpressao(opcoes, conexao);
    EXPECT_EQ(modulo->PathPDF(), ambiente.Dados().string() + "/pdf/");
    EXPECT_EQ(modulo->PathImp(), ambiente.Dados().string() + "/spool/");
    EXPECT_EQ(modulo->ImpressorasCount(), 3);
    EXPECT_EQ(modulo->ImpressoraPadraoID(), 1);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
    EXPECT_EQ(modulo->Impressoras()[2].fonte->Tamanho, 10);
    EXPECT_EQ(modulo->ImprimirComanda("", 500, conexao), kImpressaoFinalizada);
    ASSERT_EQ(teste::Arquivos(ambiente.Dados() / "spool").size(), 1u);
    EXPECT_NE(teste::Arquivos(ambiente.Dados() / "spool")[0].find("_bar_"), std::string::npos);

    // Options that are not set leave the module's own values.
    const std::string pdf = modulo->PathPDF();
    modulo->IniciarImpressao(TImp{}, conexao);
    EXPECT_EQ(modulo->PathPDF(), pdf);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
}

}  // namespace
}  // namespace vorn
