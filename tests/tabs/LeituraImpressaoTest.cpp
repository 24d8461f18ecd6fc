// The reads of the tickets and of the printer settings on a tab of the SQLite back-office fixture,
// handed to the printing module (fake printers): the open document of a tab, the rows of the tab
// and kitchen tickets with the exact bytes of their spool files, the printers of a print list, and
// the active printer settings of CMD_IMPRESSAO laid over the printer list.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "connections/ConexaoTestApoio.h"
#include "platform/sys/Encoding.h"
#include "printing/ApoioImpressao.h"
#include "tabs/LeituraImpressao.h"

namespace vorn {
namespace {

using teste::TAmbiente;
using teste::TModuloTeste;

// Fixture on a fresh back-office database with the print schema, loaded from comanda.sql, with a
// test printing module that has two installed printers, COZINHA and BAR; every test reads tickets
// through `conexao` and looks at the files the module leaves in its print folder.
class LeituraImpressao : public ::testing::Test {
  protected:
    // The order matters: the script must run before Configurar, which reads the CMD_IMPRESSAO rows
    // it inserts, and the log is cleared last so that the log checks of a test see only the lines
    // that test caused.
    void SetUp() override {
        ambiente.BancosComEsquemaImpressao();
        conexao.DefinirTextoConexao(ambiente.TextoConexao());
        conexao.Conectar();
        conexao.ExecutarLote(
            teste::LerArquivo(std::filesystem::path(VORN_SOURCE_DIR) / "tests/tabs/comanda.sql"));
        Configurar();
        ambiente.LimparLog();
    }

    std::filesystem::path Spool() const { return modulo->PathImp(); }

    // The tickets of a document, as the print workers read and hand them.
    std::string Comanda(const std::string& porta, int documento) {
        // The tab ticket exactly as a worker produces it: the rows come from LinhasComanda and go
        // to ImprimirComanda, which answers kImpressaoFinalizada once the file is written and
        // throws when the document has no rows.
        return modulo->ImprimirComanda(porta, LinhasComanda(documento, conexao));
    }
    std::string Cozinha(const std::string& porta, int documento, int lista) {
        // PrepararCozinha writes the tickets of list `lista`; only Publicar hands them over and
        // gives the answer, which is empty when the list selects nothing or a ticket could not be
        // written.
        return modulo->PrepararCozinha(porta, LinhasCozinha(documento, lista, conexao), lista).Publicar();
    }
    // The printer settings of CMD_IMPRESSAO read on `banco` and laid over the printer list.
    std::string Configurar(TConexaoBanco& banco) {
        // The module runs the read itself, so a failing read (a closed connection) is logged by
        // the module and leaves the settings it already had in place.
        return modulo->ConfigurarImpressorasBD([&] { return LerConfiguracoesImpressoras(banco); });
    }
    std::string Configurar() { return Configurar(conexao); }

    // The content of the one spool file of a printer, as UTF-8.
    std::string ArquivoDe(const std::string& impressora) const {
        // Spool names look like "01072024103000_BAR_<32 hex>.tmp", so the printer is matched
        // between underscores; the returned text stays empty when no file matches, and a second
        // match is reported as a failure.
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
        // For example, "BAR" with the line "x" gives "BAR", CR LF, the ticket lines, and one more
        // CR LF. The text is converted to Windows-1252 so that it compares with the raw bytes of
        // the file.
        return sys::Utf8ToCp1252(impressora + "\r\n" + teste::ComCRLF(linhas) + "\r\n");
    }

    TAmbiente ambiente;
    // The test module's printer list; its order gives the ids 0 and 1 that ListarImpressorasJSON
    // reports.
    TModuloTeste modulo{{"COZINHA", "BAR"}};
    TConexaoBanco conexao;
};

// The tab ticket of document 500 at 40 columns, items newest first. Descriptions are cut to 17
// characters, and figures wider than their columns are cut too, as in the first row (1000 ×
// 123,45). The total adds the full values: 123450 + 5 + 134,85 + 15 + 55,5 + 9,9 + 13 = 123683,25.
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

// Tab 12 is document 500. The file name starts with the test clock's moment (01/07/2024 10:30:00)
// written as ddMMyyyyHHmmss.
TEST_F(LeituraImpressao, TabTicketBytes) {
    EXPECT_EQ(Comanda("BAR", 500), kImpressaoFinalizada);
    const auto arquivos = teste::Arquivos(Spool());
    ASSERT_EQ(arquivos.size(), 1u);
    EXPECT_TRUE(std::regex_match(arquivos[0], std::regex("01072024103000_BAR_[0-9A-F]{32}\\.tmp")))
        << arquivos[0];
    const std::string bytes = ArquivoDe("BAR");
    EXPECT_EQ(bytes, Esperado("BAR", kTicketComanda));
    // In Windows-1252, "ã" is the single byte E3, so this finds the name only if the file was
    // converted from UTF-8.
    EXPECT_NE(bytes.find("S\xE3o Jo\xE3o"), std::string::npos) << "Windows-1252";
    // The log shows the ticket with its line breaks escaped, as the text "\r\n".
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COMANDA (BAR): \\r\\n") != std::string::npos))
        << ambiente.LogInteiro();
}

// Document 501 (tab 13) has no table and its only item has no time, so the ticket has no "Mesa:"
// field, an empty "Hora:" and no fiscal line among the items.
TEST_F(LeituraImpressao, TabTicketOfATabWithoutTableGoesToTheDefaultPrinter) {
    modulo->DefinirImpressoraPadrao("  Caixa 1 ");
    EXPECT_EQ(Comanda("", 501), kImpressaoFinalizada);
    const auto arquivos = teste::Arquivos(Spool());
    ASSERT_EQ(arquivos.size(), 1u);
    // The file name keeps the name's plain characters (no blanks); the first line is as it is.
    EXPECT_TRUE(std::regex_match(arquivos[0], std::regex("01072024103000_Caixa1_[0-9A-F]{32}\\.tmp")));
    const std::string texto = sys::Cp1252ToUtf8(ArquivoDe("Caixa1"));
    // Fourteen characters: the untrimmed name "  Caixa 1 " (10), CR LF (2) and the first two "="
    // of the ticket's border.
    EXPECT_EQ(texto.substr(0, 14), "  Caixa 1 \r\n==");
    EXPECT_NE(texto.find("\r\nCmd: 13                 Data: 01/07/2024\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("\r\nVend: João              Hora:           \r\n"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("*NAO E DOCUMENTO FISCAL*"), std::string::npos);
    // The total is the one item of document 501: 2 × 15,00 = 30,00.
    EXPECT_NE(texto.find("\r\n                            Total: 30,00\r\n"), std::string::npos) << texto;
}

TEST_F(LeituraImpressao, NoOpenDocumentNothingToPrint) {
    const struct {
        int comanda;
        int documento;
    } casos[] = {{12, 500}, {13, 501}, {14, 0}, {99, 0}};
    // Tabs 12 and 13 have the open documents 500 and 501. Tabs 14 and 99 give 0, which then reads
    // as a document without rows.
    for (const auto& c : casos) EXPECT_EQ(RetornarDocumento(c.comanda, conexao), c.documento) << c.comanda;
    try {
        Comanda("BAR", 0);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Nenhum item a imprimir neste documento.");
    }
    // Both reads of document 0 throw before any file is written, so the print folder stays empty.
    EXPECT_THROW(Cozinha("", 0, 1), std::runtime_error);
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
}

// With no printer given, each printer of list 1 gets a ticket with its own items. BAR, CHAPA, COPA
// and COZINHA make four files.
TEST_F(LeituraImpressao, KitchenTicketsOnePerPrinterOfTheList) {
    EXPECT_EQ(Cozinha("", 500, 1), kImpressaoFinalizada);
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
    // The kitchen log line names the list and the printer, with line breaks escaped as in the tab
    // log.
    EXPECT_TRUE((ambiente.LogInteiro().find("IMPRESSÃO DE COZINHA (Lista 1 - Imp: COZINHA): \\r\\n") !=
                 std::string::npos))
        << ambiente.LogInteiro();
}

// With a printer given, every row that list 1 selects goes to that one printer, including item
// 104, which has no printer of its own and so gets no ticket in the run without a printer.
TEST_F(LeituraImpressao, KitchenTicketsForAGivenPrinterHoldEveryItem) {
    EXPECT_EQ(Cozinha("BAR", 500, 1), kImpressaoFinalizada);
    ASSERT_EQ(teste::Arquivos(Spool()).size(), 1u);
    const std::string texto = sys::Cp1252ToUtf8(ArquivoDe("BAR"));
    // Rows by printer: the item without a printer first, then BAR, CHAPA, COPA, COZINHA.
    std::vector<std::size_t> posicoes;
    for (const char* item : {"104 Açaí 300g", "102 Suco", "105 Filé", "103 Caipirinha", "101 Pão"}) {
        posicoes.push_back(texto.find(item));
        EXPECT_NE(posicoes.back(), std::string::npos) << item << "\n" << texto;
    }
    // Rows come in the order of their printer names, with the empty name first, so the positions
    // of the items in the text must rise.
    EXPECT_TRUE(std::is_sorted(posicoes.begin(), posicoes.end())) << texto;
    // The header of the last row (COZINHA's item, sold by Maria) and 40 columns: BAR has no font.
    EXPECT_EQ(texto.substr(0, texto.find("\r\n", 6) + 2),
              "BAR\r\nLanchonete São João do Ce Maria Conceiçã\r\n");
    // The first "Lanchonete" begins at position 5. Searching from 10 proves the header is written
    // only once.
    EXPECT_EQ(texto.find("Lanchonete", 10), std::string::npos) << "one header";
    EXPECT_NE(texto.find("\r\nObs: Sem sal e bem passado, com\r\n\"molho à parte\" e sem cebola\r\n"),
              std::string::npos)
        << texto;
}

TEST_F(LeituraImpressao, KitchenWithNothingForTheListWritesNothing) {
    // Document 501 holds one item of department 3, which list 1 only has as an inactive entry.
    EXPECT_EQ(Cozinha("", 501, 1), "");
    EXPECT_TRUE(teste::Arquivos(Spool()).empty());
    // List 2 sends every department to BAR; an item without a time has no time line.
    EXPECT_EQ(Cozinha("", 501, 2), kImpressaoFinalizada);
    // Document 501's item has no time, so there is no "Hora:" line; its tab has no table, so the
    // header reads "Cmd: 13".
    EXPECT_EQ(ArquivoDe("BAR"), Esperado("BAR", {
                                                    "Lanchonete São João do Ce João          ",
                                                    "Cmd: 13                 Data: 01/07/2024",
                                                    "----------------------------------------",
                                                    "104 Açaí 300g                Qtd:  2,000",
                                                    "========================================",
                                                }));
}

TEST_F(LeituraImpressao, AKitchenPrintWithOneFailedTicketIsAFailure) {
    // CHAPA's ticket cannot be written (its printer name holds a separator); COZINHA, the last
    // printer, still gets its ticket.
    std::filesystem::create_directories(Spool());
    // A '/' in the name cannot become part of a file name, so CHAPA's ticket fails while the other
    // three are still written.
    conexao.Executar("UPDATE CMD_IMPRESSAO SET PORTA_IMPRESSAO = 'CHAPA/2' WHERE COD_IMP = 4");
    // One failed ticket makes the whole kitchen print answer empty, even though other files were
    // written.
    EXPECT_EQ(Cozinha("", 500, 1), "");
    const auto arquivos = teste::Arquivos(Spool());
    EXPECT_EQ(arquivos.size(), 3u);
    for (const auto& nome : arquivos) EXPECT_EQ(nome.find("CHAPA"), std::string::npos) << nome;
    // The module's log names the rejected printer name in quotes.
    EXPECT_TRUE(ambiente.LogContem(
        "Erro ao salvar impressão Folvan: nome de impressora inválido para o arquivo: 'CHAPA/2'"))
        << ambiente.LogInteiro();
}

TEST_F(LeituraImpressao, DatabaseSettingsOverTheInstalledPrinters) {
    // Set-up applied the rows: COZINHA gets 40 columns and a 10-point bold font, BAR 40 columns and
    // a 2-line footer; COPA and CHAPA are not installed and change nothing.
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"40","espacamento_rodape":"0",)"
        R"("fonte_nome":"Courier New","fonte_tamanho":"10","fonte_estilo":"negrito"},)"
        R"({"id_impressora":"1","prefixo":"RAW","nome":"BAR","colunas":"40","espacamento_rodape":"2"}])");
    // Row 5 is inactive and changes nothing. Rows 6 and 7 match the installed printers whatever
    // the case of the name, and being read after rows 1 and 2 they replace those rows' settings.
    conexao.ExecutarLote(
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES (5, 'BAR', 99, 'F');"
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, FONTE_NOME, FONTE_TAMANHO, "
        "FONTE_ESTILO) "
        "VALUES (6, 'cozinha', 32, 'Arial', 0, 'italico');"
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, ESP_RODAPE, FONTE_ESTILO) "
        "VALUES (7, 'bar', NULL, 1, '');");
    Configurar();
    // After the new rows: a font size of 0 is reported as "8", NULL columns as "0", and an empty
    // style leaves BAR with no font keys.
    EXPECT_EQ(
        modulo->ListarImpressorasJSON().dump(),
        R"([{"id_impressora":"0","prefixo":"RAW","nome":"COZINHA","colunas":"32","espacamento_rodape":"0",)"
        R"("fonte_nome":"Arial","fonte_tamanho":"8","fonte_estilo":"italico"},)"
        R"({"id_impressora":"1","prefixo":"RAW","nome":"BAR","colunas":"0","espacamento_rodape":"1"}])");

    TConexaoBanco fechada;
    Configurar(fechada);
    // The connection has no name, hence the two blanks in the message.
    EXPECT_TRUE(ambiente.LogContem("Erro ao configurar impressoras BD: A conexão  não está aberta."))
        << ambiente.LogInteiro();
    // After the failed read, COZINHA keeps the 32 columns from the previous successful
    // configuration.
    EXPECT_EQ(modulo->Impressoras()[0].colunas, 32);
}

// A row of the ticket reads as one text: tab/table date command-time|item-time product description
// quantity/price/total [observation] seller @printer.
std::string Descrita(const TLinhaTicket& l) {
    std::ostringstream texto;
    // Numbers go through the stream's default format, so 1.5 shows as "1.5" and 123450.0 as
    // "123450". Empty fields leave nothing between their separators.
    texto << l.NUM_COMANDA << "/" << l.MESA << " " << l.DATA << " " << l.HORA_CMD << "|" << l.HORA_ITEM << " "
          << l.COD_PROD << " " << l.DESCRICAO << " " << l.VLR_QTDE << "/" << l.VLR_PRECO << "/" << l.VLR_TOTAL
          << " [" << l.OBS << "] " << l.NOME_FUNC << " @" << l.PORTA_IMPRESSAO;
    return texto.str();
}

std::vector<std::string> Descritas(const std::vector<TLinhaTicket>& linhas) {
    std::vector<std::string> textos;
    for (const auto& l : linhas) textos.push_back(Descrita(l));
    return textos;
}

// Each case reads straight from the database through LinhasComanda or LinhasCozinha, so this pins
// down which rows each read returns, their order and their field values, before any formatting.
TEST_F(LeituraImpressao, RowsOfTheTicketsFormattedForThePrint) {
    const std::string maria = "Maria Conceição Ribeiro da Silva";
    const struct {
        const char* caso;
        std::vector<TLinhaTicket> linhas;
        std::vector<std::string> esperadas;
    } casos[] = {
        // The tab ticket: items not cancelled, newest first, whether sent to the kitchen or not; no
        // command time nor printer.
        {"comanda 500",
         LinhasComanda(500, conexao),
         {"12/7 01/07/2024 |10:25 101 Pão de queijo tradicional 1000/123.45/123450 [] João @",
          "12/7 01/07/2024 |10:22 107 Café expresso 1/5/5 [] João @",
          "12/7 01/07/2024 |10:20 105 Filé à parmegiana com arroz e fritas 1.5/89.9/134.85 [Ao ponto] " +
              maria + " @",
          "12/7 01/07/2024 |10:19 104 Açaí 300g 1/15/15 [] João @",
          "12/7 01/07/2024 |10:18 103 Caipirinha de limão 3/18.5/55.5 [] João @",
          "12/7 01/07/2024 |10:17 102 Suco de laranja natural 500ml 1/9.9/9.9 [] " + maria + " @",
          "12/7 01/07/2024 |10:16 101 Pão de queijo tradicional 2/6.5/13 [Sem sal e bem passado, com \"molho "
          "à "
          "parte\" e sem cebola] " +
              maria + " @"}},
        // An item without a time reads as an empty time.
        {"comanda 501", LinhasComanda(501, conexao), {"13/0 01/07/2024 | 104 Açaí 300g 2/15/30 [] João @"}},
        // The kitchen: items not yet sent, with the printer of the list (none first), the tab's time.
        {"cozinha 500 lista 1",
         LinhasCozinha(500, 1, conexao),
         {"12/7 01/07/2024 10:15|10:19 104 Açaí 300g 1/15/15 [] João @",
          "12/7 01/07/2024 10:15|10:17 102 Suco de laranja natural 500ml 1/9.9/9.9 [] " + maria + " @BAR",
          "12/7 01/07/2024 10:15|10:20 105 Filé à parmegiana com arroz e fritas 1.5/89.9/134.85 [Ao ponto] " +
              maria + " @CHAPA",
          "12/7 01/07/2024 10:15|10:18 103 Caipirinha de limão 3/18.5/55.5 [] João @COPA",
          "12/7 01/07/2024 10:15|10:16 101 Pão de queijo tradicional 2/6.5/13 [Sem sal e bem passado, com "
          "\"molho à parte\" e sem cebola] " +
              maria + " @COZINHA"}},
        {"cozinha 501 lista 2",
         LinhasCozinha(501, 2, conexao),
         {"13/0 01/07/2024 11:00| 104 Açaí 300g 2/15/30 [] João @BAR"}},
        {"documento sem itens", LinhasCozinha(499, 1, conexao), {}},
    };
    for (const auto& c : casos) EXPECT_EQ(Descritas(c.linhas), c.esperadas) << c.caso;
    // The store's name and phone come back in full on each row; only the ticket cuts them to its
    // width.
    EXPECT_EQ(LinhasComanda(500, conexao).front().NOME_LOJA, "Lanchonete São João do Centro");
    EXPECT_EQ(LinhasCozinha(500, 1, conexao).front().TELEFONE, "(85) 3333-4444");
}

TEST_F(LeituraImpressao, ActivePrinterSettingsInTheOrderOfTheirCodes) {
    // Code 0 is inactive and must not appear. Code 9 is active, with a NULL column count that must
    // read as 0.
    conexao.ExecutarLote(
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES (0, 'VELHA', 10, "
        "'F');"
        "INSERT INTO CMD_IMPRESSAO (COD_IMP, PORTA_IMPRESSAO, COLUNAS, FONTE_NOME, FONTE_ESTILO) "
        "VALUES (9, 'NOVA', NULL, 'Arial', 'Italico');");
    std::vector<std::string> lidas;
    for (const TConfiguracaoImpressora& c : LerConfiguracoesImpressoras(conexao)) {
        lidas.push_back(c.PORTA_IMPRESSAO + " " + std::to_string(c.COLUNAS) + " " +
                        std::to_string(c.ESP_RODAPE) + " [" + c.FONTE_NOME + "] " +
                        std::to_string(c.FONTE_TAMANHO) + " [" + c.FONTE_ESTILO + "]");
    }
    // The rows come in order of COD_IMP, the script's rows 1 to 4 first and the new code 9 last.
    // NULL numbers read as 0 and NULL text as empty.
    EXPECT_EQ(lidas, (std::vector<std::string>{"COZINHA 40 0 [] 10 [negrito]", "BAR 40 2 [] 0 []",
                                               "COPA 40 0 [] 0 []", "CHAPA 40 0 [] 12 []",
                                               "NOVA 0 0 [Arial] 0 [Italico]"}));
    TConexaoBanco fechada;
    // Unlike Configurar, the direct read does not catch the failure of a closed connection; it
    // throws.
    EXPECT_THROW(LerConfiguracoesImpressoras(fechada), std::exception);
}

}  // namespace
}  // namespace vorn
