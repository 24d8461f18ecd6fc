// Tab and kitchen tickets of the rows the printing module is handed (no database): the spool files
// and their names, the tickets of a kitchen print by printer, the printers that get no file, and the
// printer settings laid over the printer list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApoioImpressao.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoExclusivo.h"
#include "printing/ArquivoSpool.h"

namespace vorn {
namespace {

using TAmbiente = teste::TAmbienteDados;
using teste::TModuloTeste;

// An item of tab 12 at table 7, sent to `porta` by the print list.
TLinhaTicket ItemTicket(const std::string& codigo, const std::string& descricao, double quantidade,
                        const std::string& porta = "") {
    TLinhaTicket l;
    l.NOME_LOJA = "Lanchonete Central";
    l.TELEFONE = "(85) 3333-4444";
    l.MESA = 7;
    l.DATA = "01/07/2024";
    l.HORA_CMD = "10:15";
    l.HORA_ITEM = "10:16";
    l.COD_PROD = codigo;
    l.DESCRICAO = descricao;
    l.NUM_COMANDA = "12";
    l.VLR_QTDE = quantidade;
    l.VLR_PRECO = 5;
    l.VLR_TOTAL = 5 * quantidade;
    l.NOME_FUNC = "João";
    l.PORTA_IMPRESSAO = porta;
    return l;
}

// The settings of the installed printers: COZINHA with a 10-point bold font, BAR with a 2-line
// footer; COPA is not installed.
std::vector<TConfiguracaoImpressora> ConfiguracoesPadrao() {
    return {{"COZINHA", 40, 0, "", 10, "negrito"}, {"BAR", 40, 2, "", 0, ""}, {"COPA", 40, 0, "", 12, ""}};
}

class Tickets : public ::testing::Test {
  protected:
    void SetUp() override {
        Configurar(ConfiguracoesPadrao());
        ambiente.LimparLog();
    }

    // The settings handed to the module as a caller's read gives them.
    std::string Configurar(std::vector<TConfiguracaoImpressora> configuracoes) {
        return modulo->ConfigurarImpressorasBD([&] { return configuracoes; });
    }

    std::filesystem::path Spool() const { return modulo->PathImp(); }

    // A kitchen print whose tickets are handed to the driver at once (nothing recorded before).
    std::string Cozinha(const std::string& porta, const std::vector<TLinhaTicket>& linhas, int lista) {
        return modulo->PrepararCozinha(porta, linhas, lista).Publicar();
    }

    // The contents of the spool files, as UTF-8, in the order of their names.
    std::vector<std::string> Conteudos() const {
        std::vector<std::string> textos;
        for (const auto& nome : teste::Arquivos(Spool()))
            textos.push_back(sys::Cp1252ToUtf8(teste::LerArquivo(Spool() / nome)));
        return textos;
    }

    TAmbiente ambiente;
    TModuloTeste modulo{{"COZINHA", "BAR"}};
    const std::vector<TLinhaTicket> comanda = {ItemTicket("102", "Suco", 1), ItemTicket("101", "Pão", 2)};
    // The kitchen rows of a print list, grouped by printer as the kitchen query gives them (the item
    // without a printer first), and one more BAR item after the others.
    const std::vector<TLinhaTicket> cozinha = {
        ItemTicket("104", "Açaí", 1),           ItemTicket("102", "Suco", 1, "BAR"),
        ItemTicket("106", "Água", 2, "BAR"),    ItemTicket("103", "Caipirinha", 3, "COPA"),
        ItemTicket("101", "Pão", 2, "COZINHA"), ItemTicket("107", "Café", 1, "BAR"),
    };
};

// The spool file bytes of a ticket: the printer, the lines, one more CR LF (as UTF-8).
std::string Esperado(const std::string& impressora, const std::vector<std::string>& linhas) {
    return impressora + "\r\n" + teste::ComCRLF(linhas) + "\r\n";
}

TEST_F(Tickets, NoRowsNothingToPrint) {
    const std::vector<TLinhaTicket> nenhuma;
    for (const std::string porta : {"", "BAR"}) {
        try {
            modulo->ImprimirComanda(porta, nenhuma);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Nenhum item a imprimir neste documento.");
        }
        try {
            Cozinha(porta, nenhuma, 1);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Nenhum item a imprimir neste documento.");
        }
    }
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
}

TEST_F(Tickets, KitchenTicketsOnePerPrinterOfTheRows) {
    EXPECT_EQ(Cozinha("", cozinha, 1), kImpressaoFinalizada);
    // The item without a printer is left out; a printer that comes back after another gets a ticket
    // of its own; COZINHA (10-point font) gets 29 columns, the others 40.
    const auto textos = Conteudos();
    ASSERT_EQ(textos.size(), 4u);
    const std::string bar1 = textos[0].find("102 Suco") != std::string::npos ? textos[0] : textos[1];
    const std::string bar2 = textos[0].find("102 Suco") != std::string::npos ? textos[1] : textos[0];
    EXPECT_NE(bar1.find("106 Água"), std::string::npos) << bar1;
    EXPECT_EQ(bar1.find("107 Café"), std::string::npos) << bar1;
    EXPECT_NE(bar2.find("107 Café"), std::string::npos) << bar2;
    EXPECT_EQ(bar2.find("102 Suco"), std::string::npos) << bar2;
    EXPECT_EQ(bar1.rfind("BAR\r\nLanchonete Central        João          \r\n", 0), 0u) << bar1;
    EXPECT_EQ(bar1.find("Lanchonete", 10), std::string::npos) << "one header";
    EXPECT_EQ(textos[2].rfind("COPA\r\n", 0), 0u) << textos[2];
    EXPECT_NE(textos[2].find("103 Caipirinha" + std::string(15, ' ') + "Qtd:  3,000"), std::string::npos)
        << textos[2];
    EXPECT_EQ(textos[3], Esperado("COZINHA", {
                                                 "Lanchonete Central" + std::string(11, ' '),
                                                 "João" + std::string(25, ' '),
                                                 "Data: 01/07/2024 10:15" + std::string(7, ' '),
                                                 "Cmd:12 Mesa:7" + std::string(16, ' '),
                                                 std::string(29, '-'),
                                                 "Hora: 10:16" + std::string(18, ' '),
                                                 "101 - Pão",
                                                 "Qtd:  2,000",
                                                 std::string(29, '='),
                                             }));
    for (const auto& texto : textos) EXPECT_EQ(texto.find("104 Açaí"), std::string::npos) << texto;
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COZINHA (Lista 1 - Imp: COPA): \\r\\n") !=
                 std::string::npos))
        << ambiente.LogInteiro();
}

TEST_F(Tickets, KitchenTicketsForAGivenPrinterHoldEveryRow) {
    EXPECT_EQ(Cozinha("BAR", cozinha, 1), kImpressaoFinalizada);
    const auto textos = Conteudos();
    ASSERT_EQ(textos.size(), 1u);
    std::size_t anterior = 0;
    for (const char* item : {"104 Açaí", "102 Suco", "106 Água", "103 Caipirinha", "101 Pão", "107 Café"}) {
        const std::size_t posicao = textos[0].find(item);
        ASSERT_NE(posicao, std::string::npos) << item << "\n" << textos[0];
        EXPECT_GT(posicao, anterior) << item;
        anterior = posicao;
    }
    EXPECT_EQ(textos[0].find("Lanchonete", 10), std::string::npos) << "one header";
}

TEST_F(Tickets, KitchenRowsWithoutAPrinterWriteNothing) {
    EXPECT_EQ(Cozinha("", {ItemTicket("104", "Açaí", 1), ItemTicket("105", "Filé", 1)}, 1), "");
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
}

TEST_F(Tickets, AKitchenPrintWithOneFailedTicketIsAFailure) {
    // CHAPA/2's ticket cannot be written (its name holds a separator); the printers after it still get
    // their tickets.
    std::filesystem::create_directories(Spool());
    std::vector<TLinhaTicket> linhas = cozinha;
    linhas[3].PORTA_IMPRESSAO = "CHAPA/2";
    EXPECT_EQ(Cozinha("", linhas, 1), "");
    const auto arquivos = teste::Arquivos(Spool());
    EXPECT_EQ(arquivos.size(), 3u);
    for (const auto& nome : arquivos) EXPECT_EQ(nome.find("CHAPA"), std::string::npos) << nome;
    EXPECT_TRUE(ambiente.LogContem(
        "Erro ao salvar impressão Folvan: nome de impressora inválido para o arquivo: 'CHAPA/2'"))
        << ambiente.LogInteiro();
}

TEST_F(Tickets, PdfPrintersGetNoSpoolFile) {
    for (const char* pdf : {"saida.pdf", "RELATORIO.PDF"}) {
        EXPECT_EQ(modulo->ImprimirComanda(pdf, comanda), "") << pdf;
        EXPECT_EQ(Cozinha(pdf, cozinha, 1), "") << pdf;
    }
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
    EXPECT_TRUE(
        (ambiente.LogInteiro().find("IMPRESSÃO DE COMANDA (RELATORIO.PDF): \\r\\n") != std::string::npos));
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COZINHA (Lista 1 - Imp: saida.pdf): \\r\\n") !=
                 std::string::npos));
}

TEST_F(Tickets, TwoTicketsInTheSameSecondGetTwoFiles) {
    EXPECT_EQ(modulo->ImprimirComanda("BAR", comanda), kImpressaoFinalizada);
    EXPECT_EQ(modulo->ImprimirComanda("BAR", comanda), kImpressaoFinalizada);
    const auto arquivos = teste::Arquivos(Spool());
    ASSERT_EQ(arquivos.size(), 2u);
    EXPECT_NE(arquivos[0], arquivos[1]);
    for (const auto& nome : arquivos) {
        EXPECT_EQ(teste::LerArquivo(Spool() / nome),
                  sys::Utf8ToCp1252(Esperado("BAR", MontarTicketComanda(comanda))));
    }
}

TEST_F(Tickets, PrinterNamesThatLeaveTheFolderAreRefused) {
    for (const char* porta : {"../fora", "a/b", "..\\x", "x\ty"}) {
        EXPECT_EQ(modulo->ImprimirComanda(porta, comanda), "") << porta;
        EXPECT_EQ(Cozinha(porta, cozinha, 1), "") << porta;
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
    EXPECT_EQ(modulo->ImprimirComanda("BAR", comanda), "");
    EXPECT_EQ(Cozinha("", cozinha, 2), "");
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

// A prepared ticket is whole under a name the driver never picks up ("*.temp") and reaches the
// driver's "*.tmp" only when published; one discarded, or dropped unpublished, leaves nothing.
TEST_F(Tickets, APreparedTicketReachesTheDriverOnlyWhenPublished) {
    const auto preparar = [&](const std::string& linha) {
        auto ticket =
            TTicketPreparado::Preparar(Spool().string() + "/sub", "BAR", {linha}, teste::MomentoTeste());
        EXPECT_TRUE(ticket.has_value());
        return std::move(*ticket);
    };
    const std::filesystem::path pasta = Spool() / "sub";
    std::vector<TTicketPreparado> tickets;
    tickets.push_back(preparar("um"));  // the folder is made when missing; the move keeps the ticket
    const std::string final = tickets[0].Caminho();
    ASSERT_EQ(teste::Arquivos(pasta).size(), 1u);
    const std::string trabalho = teste::Arquivos(pasta)[0];
    EXPECT_EQ(pasta / trabalho, final.substr(0, final.size() - 4) + ".temp");
    EXPECT_EQ(teste::LerArquivo(pasta / trabalho), "BAR\r\num\r\n\r\n");

    EXPECT_TRUE(tickets[0].Publicar());
    EXPECT_EQ(teste::Arquivos(pasta), std::vector<std::string>{std::filesystem::path(final).filename()});
    EXPECT_EQ(teste::LerArquivo(final), "BAR\r\num\r\n\r\n");
    tickets.clear();  // a published ticket stays when its object goes
    EXPECT_TRUE(std::filesystem::exists(final));

    preparar("dois").Descartar();
    { const TTicketPreparado largado = preparar("tres"); }
    EXPECT_EQ(teste::Arquivos(pasta).size(), 1u);

    // A change of name that cannot be made keeps the working file and names it in the log.
    TTicketPreparado recusado = preparar("quatro");
    std::ofstream(recusado.Caminho()) << "outro";
    EXPECT_FALSE(recusado.Publicar());
    EXPECT_EQ(teste::LerArquivo(recusado.Caminho()), "outro");
    const std::string guardado = recusado.Caminho().substr(0, recusado.Caminho().size() - 4) + ".temp";
    EXPECT_EQ(teste::LerArquivo(guardado), "BAR\r\nquatro\r\n\r\n");
    EXPECT_TRUE(ambiente.LogContem("Erro ao gerar arquivo \"tmp\": o ticket ficou em " + guardado + "."))
        << ambiente.LogInteiro();

    // A ticket that cannot be written is no ticket.
    EXPECT_FALSE(TTicketPreparado::Preparar(pasta.string(), "a/b", {"x"}, teste::MomentoTeste()));
}

// Tickets a stopped process left under their working names are named at the start and kept: the
// service cannot tell whether their items were marked. Other files of the folder are not named.
TEST_F(Tickets, TheStartNamesTicketsLeftUnpublishedAndKeepsThem) {
    const std::filesystem::path pasta = ambiente.Dados() / "spool";
    std::filesystem::create_directories(pasta);
    const std::string guid(32, 'C');
    const std::vector<std::string> arquivos = {
        "01072024103000_BAR_" + guid + ".temp",                 // a ticket left unpublished
        "01072024103000_BAR_" + std::string(32, 'D') + ".tmp",  // one the driver has not printed yet
        "CAIXA_01072024.imp.temp",                              // a queue file's working name
        "notas.temp",
    };
    for (const auto& nome : arquivos) std::ofstream(pasta / nome) << "x";
    TImp opcoes;
    opcoes.PathImp = pasta.string();
    modulo->IniciarImpressao(opcoes, [] { return std::vector<TConfiguracaoImpressora>{}; });
    const std::string log = ambiente.LogInteiro();
    EXPECT_NE(log.find("1 ticket(s)"), std::string::npos) << log;
    EXPECT_NE(log.find(arquivos[0]), std::string::npos) << log;
    for (std::size_t i = 1; i < arquivos.size(); ++i)
        EXPECT_EQ(log.find(arquivos[i]), std::string::npos) << log;
    std::vector<std::string> ordenados = arquivos;
    std::sort(ordenados.begin(), ordenados.end());
    EXPECT_EQ(teste::Arquivos(pasta), ordenados);
}

TEST(ArquivoExclusivo, NeverWritesOverAFile) {
    using Gravar = TGravacaoExclusiva (*)(const std::string&, const std::string&, std::string_view);
    const struct {
        const char* forma;
        Gravar gravar;
    } formas[] = {{"unnamed file, then linked", GravarArquivoExclusivo},
                  {"working name, then renamed", GravarComNomeDeTrabalho}};
    for (const auto& forma : formas) {
        SCOPED_TRACE(forma.forma);
        TAmbiente ambiente;
        const std::string pasta = ambiente.Dados().string() + "/";
        EXPECT_EQ(forma.gravar(pasta + "a.temp", pasta + "a.tmp", "novo"), TGravacaoExclusiva::Gravado);
        EXPECT_EQ(teste::LerArquivo(pasta + "a.tmp"), "novo");
        // The final name is taken: it stays as it was and nothing else is left in the folder.
        EXPECT_EQ(forma.gravar(pasta + "b.temp", pasta + "a.tmp", "outro"), TGravacaoExclusiva::FinalExiste);
        EXPECT_EQ(teste::LerArquivo(pasta + "a.tmp"), "novo");
        EXPECT_EQ(teste::Arquivos(pasta), std::vector<std::string>{"a.tmp"});
        // A folder that does not exist is an error the caller can tell (it then makes the folder).
        try {
            forma.gravar(pasta + "falta/d.temp", pasta + "falta/d.tmp", "x");
            ADD_FAILURE() << "no error for a missing folder";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        }
    }
}

TEST(ArquivoExclusivo, TheNamedFormNeverWritesOverItsWorkingName) {
    TAmbiente ambiente;
    const std::string pasta = ambiente.Dados().string() + "/";
    std::ofstream(pasta + "c.temp") << "de outro";
    EXPECT_EQ(GravarComNomeDeTrabalho(pasta + "c.temp", pasta + "c.tmp", "meu"),
              TGravacaoExclusiva::TrabalhoExiste);
    EXPECT_EQ(teste::LerArquivo(pasta + "c.temp"), "de outro");
    EXPECT_FALSE(std::filesystem::exists(pasta + "c.tmp"));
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
        Configurar(ConfiguracoesPadrao());
        modulo->SetImpressoraPadrao(c.padrao);
        EXPECT_EQ(modulo->ColunasImpressora(c.impressora), c.colunas) << c.padrao << " " << c.impressora;
    }
    // An 8-point font stays at 40 columns.
    Configurar({{"COZINHA", 40, 0, "", 8, "negrito"}});
    EXPECT_EQ(modulo->ColunasImpressora("COZINHA"), 40);
}

TEST_F(Tickets, StartStepAppliesTheOptionsThenTheListThenTheSettings) {
    modulo.impressoras->nomes = {"CAIXA", "BAR", "COZINHA"};
    TImp opcoes;
    opcoes.PathPDF = ambiente.Dados().string() + "/pdf";
    opcoes.PathImp = ambiente.Dados().string() + "\\spool";
    opcoes.ImpressoraPadrao = "bar";
    // The settings are read once the options are applied and the printer list is loaded.
    int lidas = 0;
    const auto ler = [&] {
        ++lidas;
        EXPECT_EQ(modulo->ImpressorasCount(), 3);
        EXPECT_EQ(modulo->ImpressoraPadraoID(), 1);
        return ConfiguracoesPadrao();
    };
    modulo->IniciarImpressao(opcoes, ler);
    EXPECT_EQ(lidas, 1);
    EXPECT_EQ(modulo->PathPDF(), ambiente.Dados().string() + "/pdf/");
    EXPECT_EQ(modulo->PathImp(), ambiente.Dados().string() + "/spool/");
    EXPECT_EQ(modulo->ImpressorasCount(), 3);
    EXPECT_EQ(modulo->ImpressoraPadraoID(), 1);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
    EXPECT_EQ(modulo->Impressoras()[2].fonte->Tamanho, 10);
    EXPECT_EQ(modulo->ImprimirComanda("", comanda), kImpressaoFinalizada);
    ASSERT_EQ(teste::Arquivos(ambiente.Dados() / "spool").size(), 1u);
    EXPECT_NE(teste::Arquivos(ambiente.Dados() / "spool")[0].find("_bar_"), std::string::npos);

    // Options that are not set leave the module's own values.
    const std::string pdf = modulo->PathPDF();
    modulo->IniciarImpressao(TImp{}, ler);
    EXPECT_EQ(modulo->PathPDF(), pdf);
    EXPECT_EQ(modulo->ImpressoraPadrao(), "bar");
}

TEST_F(Tickets, SettingsLaidOverTheInstalledPrinters) {
    // Set-up laid the settings: COZINHA gets 40 columns and a 10-point bold font, BAR 40 columns and
    // a 2-line footer; COPA is not installed and changes nothing.
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"40","espacamento_rodape":"0",)"
        R"("fonte_nome":"Courier New","fonte_tamanho":"10","fonte_estilo":"negrito"},)"
        R"({"id_impressora":"1","prefixo":"RAW","nome":"BAR","colunas":"40","espacamento_rodape":"2"}])");
    // Names in any case; a font without a name or size gets Courier New and 8 points; settings
    // without any font keep the printer's font.
    EXPECT_EQ(Configurar({{"cozinha", 32, 0, "Arial", 0, "italico"}, {"bar", 0, 1, "", 0, ""}}), "");
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"32","espacamento_rodape":"0",)"
        R"("fonte_nome":"Arial","fonte_tamanho":"8","fonte_estilo":"italico"},)"
        R"({"id_impressora":"1","prefixo":"RAW","nome":"BAR","colunas":"0","espacamento_rodape":"1"}])");
    EXPECT_EQ(Configurar({{"BAR", 40, 0, "", 0, "Sublinhado"}}), "");
    ASSERT_TRUE(modulo->Impressoras()[1].fonte);
    EXPECT_TRUE(modulo->Impressoras()[1].fonte->Sublinhado);
    EXPECT_EQ(modulo->Impressoras()[1].fonte->Nome, "Courier New");

    // A read that fails is logged and answered with the prefix; the entries stay as they were.
    const std::string erro = modulo->ConfigurarImpressorasBD([]() -> std::vector<TConfiguracaoImpressora> {
        throw std::runtime_error("A conexão  não está aberta.");
    });
    EXPECT_EQ(erro, "Erro ao configurar impressoras BD: A conexão  não está aberta.");
    EXPECT_TRUE(ambiente.LogContem("Erro ao configurar impressoras BD: A conexão  não está aberta."))
        << ambiente.LogInteiro();
    EXPECT_EQ(modulo->Impressoras()[0].colunas, 32);
    EXPECT_EQ(modulo->Impressoras()[1].colunas, 40);
}

}  // namespace
}  // namespace vorn
