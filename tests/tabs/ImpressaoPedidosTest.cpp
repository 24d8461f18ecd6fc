// Print requests and server-side printing on the SQLite store database: the IMP_CONTROLE queue (one
// pending row per origin, kind and document), the tab and kitchen ticket requests, tickets printed
// at once through the printing module (fake printers) with the kitchen mark of the items, the
// printers the apps may choose and the requests read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "platform/db/Conexao.h"
#include "printing/ArquivoSpool.h"
#include "support/FalhasDisco.h"
#include "support/TrabalhoApoio.h"
#include "tabs/CatalogoAmbienteTest.h"
#include "tabs/unFuncImpressao.h"

namespace vorn::testes {
namespace {

class ImpressaoPedidos : public AmbienteCatalogo {
  protected:
    // "ID_TABELA/TIPO/DOCUMENTO/FLG/IMPRESSORA/COD_LISTA" of every request, in ID order.
    std::string Fila() const {
        return Valor(
            "select group_concat(x, ' | ') from (select ID_TABELA || '/' || TIPO_IMPRESSAO || '/' || "
            "DOCUMENTO "
            "|| '/' || coalesce(FLG_IMPRESSAO, '-') || '/' || coalesce(IMPRESSORA, '-') || '/' || "
            "coalesce(COD_LISTA, '-') as x from IMP_CONTROLE order by ID)");
    }
    // STS_IMP_ITENS of the items of document 1 (items 1 to 4).
    std::string MarcasDocumento1() const {
        return Valor(
            "select group_concat(coalesce(STS_IMP_ITENS, '-'), '') from (select STS_IMP_ITENS from CMD_ITEM "
            "where DOCUMENTO = 1 order by AUTONUM)");
    }
    // Times the item lines of a product are on the tickets handed to the driver (".tmp").
    std::size_t VezesImpresso(const std::string& produto) const {
        std::string impresso;
        for (const std::string& nome : Spool())
            if (nome.ends_with(".tmp"))
                impresso += teste::LerArquivo(std::filesystem::path(impressao->PathImp()) / nome);
        const std::string linha = "\n" + produto + " ";
        std::size_t vezes = 0;
        for (auto p = impresso.find(linha); p != std::string::npos; p = impresso.find(linha, p + 1)) ++vezes;
        return vezes;
    }
    // Publishes, instead of the fixture's, a printing module whose clock first runs `aoLer`. The
    // clock is read as each kitchen ticket is written: after the worker read the items of the tab,
    // before it marks them.
    void RelogioDaImpressao(std::function<void()> aoLer) {
        TOpcoesImpressao opcoes;
        opcoes.Impressoras = impressoras;
        opcoes.Relogio = [aoLer = std::move(aoLer)] {
            aoLer();
            return teste::MomentoTeste();
        };
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        publicada.reset();
        impressao = std::make_shared<TDMImpressao>(std::move(opcoes));
        publicada = std::make_unique<TModuloProcesso<TDMImpressao>::TSubstituicao>(impressao);
    }
};

TEST_F(ImpressaoPedidos, PedidoRepetidoDeixaUmaLinhaPendenteComAUltimaImpressora) {
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA", 12, false); }),
        "777");
    const std::string id = Valor("select ID from IMP_CONTROLE");
    Sql("UPDATE IMP_CONTROLE SET DATA = '2024-07-01 10:00:00'");
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "BAR", 12, false); }),
        "777");
    EXPECT_EQ(Fila(), "3/COMANDA/1/P/BAR/-");
    // Same row, first request's time; the document is kept as text.
    EXPECT_EQ(Valor("select ID || ' ' || DATA || ' ' || typeof(DOCUMENTO) from IMP_CONTROLE"),
              id + " 2024-07-01 10:00:00 text");

    // A request after the print processor handled the row sets it pending again.
    Sql("UPDATE IMP_CONTROLE SET FLG_IMPRESSAO = 'F', RESPOSTA = 'impresso'");
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "", 12, false); }),
              "777");
    EXPECT_EQ(Fila(), "3/COMANDA/1/P//-");
}

TEST_F(ImpressaoPedidos, DocumentoDaComandaOuNumeroDoDocumento) {
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA", 13, false); }),
        "777");  // tab 13: document 2
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA", 99, false); }),
        "777");  // no open document: 0
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA", 3, true); }),
        "777");  // document 3 itself
    EXPECT_EQ(Fila(), "3/COMANDA/2/P/CAIXA/- | 3/COMANDA/0/P/CAIXA/- | 3/COMANDA/3/P/CAIXA/-");
}

TEST_F(ImpressaoPedidos, PedidosDeCozinhaGuardamAListaESeparamDosDeComanda) {
    EXPECT_EQ(RespostaDoTrabalho(
                  [&] { return trabalho::SolicitarImpressaoCozinha(Banco(), "COZINHA", 12, 1, false); }),
              "777");
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA", 12, false); }),
        "777");
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoCozinha(Banco(), "BAR", 1, 2, true); }),
        "777");
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA2", 1, true); }),
        "777");
    EXPECT_EQ(Fila(), "3/COZINHA/1/P/BAR/2 | 3/COMANDA/1/P/CAIXA2/-");
}

TEST_F(ImpressaoPedidos, PedidosSimultaneosDoMesmoDocumentoDeixamUmaLinha) {
    auto conexoes = Conexoes(4);
    std::vector<std::string> respostas(conexoes.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < conexoes.size(); ++i) {
        threads.emplace_back([&, i] {
            respostas[i] = RespostaDoTrabalho([&] {
                return trabalho::SolicitarImpressaoCozinha(**conexoes[i], "COZINHA", 12,
                                                           static_cast<int>(i) + 1, false);
            });
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : respostas) EXPECT_EQ(r, "777");
    EXPECT_EQ(Valor("select count(*) || '/' || max(FLG_IMPRESSAO) from IMP_CONTROLE"), "1/P");
}

TEST_F(ImpressaoPedidos, FalhaDoBancoViraTextoDeErro) {
    Sql("DROP TABLE IMP_CONTROLE");
    // The workers raise the database's failure; their rows answer it after their prefix, logged.
    const std::string r = ResponderGravacao(
        kErroImprimirComanda, [&] { trabalho::SolicitarImpressaoComanda(Banco(), "CAIXA", 12, false); });
    EXPECT_EQ(r.rfind("Erro ao imprimir comanda: Erro ao executar comando! ", 0), 0u) << r;
    const std::string c = ResponderGravacao(
        kErroImprimirCozinha, [&] { trabalho::SolicitarImpressaoCozinha(Banco(), "CAIXA", 12, 1, false); });
    EXPECT_EQ(c.rfind("Erro ao imprimir cozinha: Erro ao executar comando! ", 0), 0u) << c;
    EXPECT_EQ(NoLog(r), 1u);
}

TEST_F(ImpressaoPedidos, LerPedidos) {
    ASSERT_EQ(RespostaDoTrabalho(
                  [&] { return trabalho::SolicitarImpressaoCozinha(Banco(), "COZINHA", 12, 1, false); }),
              "777");
    const TJSONValor r = trabalho::GetImpControle(Banco(), "COZINHA", 3, "1");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["IMPRESSORA"], "COZINHA");
    EXPECT_EQ(r[0]["COD_LISTA"], "1");
    EXPECT_FALSE(r[0].contains("RESPOSTA"));  // null columns left out
    EXPECT_EQ(trabalho::GetImpControle(Banco(), "COMANDA", 3, "1"), TJSONValor::array());
    EXPECT_EQ(trabalho::GetImpControle(Banco(), "COZINHA", 23, "1"), TJSONValor::array());
    EXPECT_EQ(trabalho::GetImpControle(Banco(), "COZINHA' OR '1'='1", 3, "1"), TJSONValor::array());

    Sql("DROP TABLE IMP_CONTROLE");
    // The request reads' row answers the failure as the error array, with the kitchen request's prefix.
    const TJSONValor erro = LerOuErroJSON(
        kErroImprimirCozinha, [&] { return trabalho::GetImpControle(Banco(), "COZINHA", 3, "1"); });
    ASSERT_EQ(erro.size(), 1u);
    EXPECT_EQ(erro[0]["Erro"].get<std::string>().rfind("Erro ao imprimir cozinha: ", 0), 0u);
}

TEST_F(ImpressaoPedidos, ImpressorasDoBancoOuDoServidor) {
    EXPECT_EQ(trabalho::GetImpressoras(Banco(), "").size(), 2u);
    const TJSONValor bar = trabalho::GetImpressoras(Banco(), "PORTA_IMPRESSAO = 'BAR'");
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0]["COD_IMP"], "2");
    EXPECT_TRUE(bar[0]["FONTE_NOME"].is_null());  // null columns as JSON null
    for (const char* windows : {"windows", "Windows", "WINDOWS"}) {
        EXPECT_EQ(trabalho::GetImpressoras(Banco(), windows).dump(), R"([{"nome":"COZINHA"},{"nome":"BAR"}])")
            << windows;
    }
    EXPECT_EQ(trabalho::GetImpressorasServidor().dump(), R"([{"nome":"COZINHA"},{"nome":"BAR"}])");

    // The printers' row answers a failure as the error array, logged.
    const auto lerNaLinha = [&](const std::string& filtro) {
        return LerOuErroJSON(kErroListarImpressoras,
                             [&] { return trabalho::GetImpressoras(Banco(), filtro); });
    };
    EXPECT_EQ(lerNaLinha("1=1; DELETE FROM CMD_IMPRESSAO").dump(),
              R"([{"Erro":"Erro ao listar impressoras: filtro recusado"}])");
    EXPECT_EQ(NoLog("Erro ao listar impressoras: filtro recusado"), 1u);
    const TJSONValor erro = lerNaLinha("nao_existe = 1");
    ASSERT_EQ(erro.size(), 1u);
    EXPECT_EQ(erro[0]["Erro"].get<std::string>().rfind("Erro ao listar impressoras: ", 0), 0u);
}

TEST_F(ImpressaoPedidos, ImprimirComandaNoServidor) {
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirComandaS05(Banco(), "COZINHA", 12); }),
              "777");
    ASSERT_EQ(Spool().size(), 1u);
    EXPECT_NE(Spool()[0].find("_COZINHA_"), std::string::npos);
    // A tab without an open document has nothing to print.
    EXPECT_EQ(FalhaDoTrabalho([&] { return trabalho::ImprimirComandaS05(Banco(), "COZINHA", 99); }),
              "Nenhum item a imprimir neste documento.");
    // A ".pdf" printer gets no spool file: the module's empty answer.
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirComandaS05(Banco(), "comanda.pdf", 12); }),
              "");
    EXPECT_EQ(Spool().size(), 1u);
}

TEST_F(ImpressaoPedidos, CozinhaNoServidorMarcaOsItensSoQuandoImprimiu) {
    Sql("UPDATE CMD_ITEM SET STS_IMP_ITENS = 'F' WHERE AUTONUM = 2");
    // Tickets that cannot be handed over: nothing marked.
    for (const char* impressora : {"cozinha.pdf", "../COZINHA"}) {
        EXPECT_EQ(
            RespostaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), impressora, 12, 1); }), "")
            << impressora;
        EXPECT_EQ(MarcasDocumento1(), "-F--") << impressora;
    }
    EXPECT_TRUE(Spool().empty());
    EXPECT_EQ(NoLog("Impressão de cozinha da comanda 12 (documento 1) não concluída."), 2u);

    // Printed on the printers of list 1: every item of the document marked as sent.
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); }), "777");
    EXPECT_EQ(MarcasDocumento1(), "TTTT");
    EXPECT_FALSE(Spool().empty());
    // Nothing left to send.
    EXPECT_EQ(FalhaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); }),
              "Nenhum item a imprimir neste documento.");
}

// What a failed kitchen mark may leave in the print folder: nothing, under any name, and the next
// request prints every item of the document once. The mark fails for real: the file's writers' turn
// held by another connection past the worker's queue time ("database is locked"), or a trigger.
TEST_F(ImpressaoPedidos, CozinhaCujaMarcaFalhaNaoDeixaTicketEAProximaImprimeCadaItemUmaVez) {
    using namespace std::chrono_literals;
    const struct {
        const char* falha;
        const char* mensagem;  // in the worker's failure
        bool segurarVez;       // hold the writers' turn (otherwise a trigger refuses the mark)
    } casos[] = {
        {"writers' turn held", "database is locked", true},
        {"trigger", "marca recusada", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.falha);
        Sql("UPDATE CMD_ITEM SET STS_IMP_ITENS = NULL");
        std::filesystem::remove_all(impressao->PathImp());
        // The worker's own connection waits 100 ms for its turn to write.
        const db::ConnectionOptions anteriores = OpcoesBanco();
        db::ConnectionOptions curtas = anteriores;
        curtas.writerQueueTimeout = 100ms;
        DefinirOpcoesBanco(curtas);
        TConexaoBanco trabalhador("impressao");
        trabalhador.DefinirTextoConexao(Banco().TextoConexao());
        trabalhador.Conectar();
        DefinirOpcoesBanco(anteriores);

        std::string falha;
        {
            TConexaoBanco outra("outra");
            outra.DefinirTextoConexao(Banco().TextoConexao());
            outra.Conectar();
            std::optional<db::Transaction> vez;
            if (caso.segurarVez) {
                vez.emplace(*outra.Banco());
                outra.Banco()->execute("UPDATE CMD_NOTA SET MESA = MESA WHERE DOCUMENTO = 2");
            } else {
                Sql("CREATE TRIGGER recusa BEFORE UPDATE OF STS_IMP_ITENS ON CMD_ITEM "
                    "BEGIN SELECT RAISE(ABORT, 'marca recusada'); END");
            }
            falha = FalhaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(trabalhador, "", 12, 1); });
        }
        EXPECT_NE(falha.find(caso.mensagem), std::string::npos) << falha;
        EXPECT_EQ(MarcasDocumento1(), "----");
        EXPECT_EQ(Spool(), std::vector<std::string>{});
        Sql("DROP TRIGGER IF EXISTS recusa");

        // The next request: items 1 (COZINHA), 2 and 4 (BAR) on their tickets once, all marked.
        EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(trabalhador, "", 12, 1); }),
                  "777");
        EXPECT_EQ(MarcasDocumento1(), "TTTT");
        for (const std::string& nome : Spool()) EXPECT_TRUE(nome.ends_with(".tmp")) << nome;
        for (const char* produto : {"101", "202", "303"}) EXPECT_EQ(VezesImpresso(produto), 1u) << produto;
    }
}

// Another device writes the tab while the worker writes its tickets, between the read of the items
// and their mark (a lone write of another connection, run from the printing module's clock). The
// worker prints again from the read: every item that ends marked is on one ticket, and none is
// marked without having been printed. A tab that changes at every attempt is not printed.
TEST_F(ImpressaoPedidos, CozinhaComAComandaEscritaEntreALeituraEAMarca) {
    constexpr const char* kNovoItem =
        "INSERT INTO CMD_ITEM (DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, VLR_TOTAL, "
        "CHK_BAIXA, CHK_CANCELADO) VALUES (1, 9, 12, 404, 1, 8, 8, 'F', 'F')";
    const struct {
        const char* caso;
        const char* escrita;
        bool sempre;  // at every ticket written (otherwise at the first one only)
        const char* resposta;
        bool marcados;  // every item of document 1 marked (otherwise none)
        std::vector<std::pair<const char*, std::size_t>> impressos;  // product, times on a ticket
    } casos[] = {
        {"item added", kNovoItem, false, "777", true, {{"101", 1}, {"202", 1}, {"303", 1}, {"404", 1}}},
        {"item cancelled",
         "UPDATE CMD_ITEM SET CHK_CANCELADO = 'T' WHERE AUTONUM = 2",
         false,
         "777",
         true,
         {{"101", 1}, {"202", 0}, {"303", 1}}},
        {"items added at every attempt",
         kNovoItem,
         true,
         "",
         false,
         {{"101", 0}, {"202", 0}, {"303", 0}, {"404", 0}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        Sql("DELETE FROM CMD_ITEM WHERE AUTONUM > 6; UPDATE CMD_ITEM SET STS_IMP_ITENS = NULL; "
            "UPDATE CMD_ITEM SET CHK_CANCELADO = NULL WHERE AUTONUM = 2");
        std::filesystem::remove_all(impressao->PathImp());
        int escritas = 0;
        RelogioDaImpressao([&] {
            if (caso.sempre || escritas == 0) {
                Sql(caso.escrita);
                ++escritas;
            }
        });

        EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); }),
                  caso.resposta);
        EXPECT_GT(escritas, 0);
        EXPECT_EQ(Valor("select count(*) from CMD_ITEM where DOCUMENTO = 1 and STS_IMP_ITENS = 'T'"),
                  caso.marcados ? Valor("select count(*) from CMD_ITEM where DOCUMENTO = 1") : "0");
        for (const std::string& nome : Spool()) EXPECT_TRUE(nome.ends_with(".tmp")) << nome;
        for (const auto& [produto, vezes] : caso.impressos)
            EXPECT_EQ(VezesImpresso(produto), vezes) << produto;
    }
    EXPECT_EQ(NoLog("Impressão de cozinha da comanda 12 (documento 1) não concluída: os itens mudaram"), 1u);
}

// Two prints of the same tab at once, both past their read before either marks (the printing
// module's clock holds each until both have read): each item is on one ticket, the print that comes
// second finds nothing left to print.
TEST_F(ImpressaoPedidos, DuasImpressoesDeCozinhaDaMesmaComandaImprimemCadaItemUmaVez) {
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::condition_variable leram;
    std::set<std::thread::id> lendo;
    RelogioDaImpressao([&] {
        std::unique_lock<std::mutex> trava(mutex);
        lendo.insert(std::this_thread::get_id());
        leram.notify_all();
        // Bounded, so that a print that never comes here does not hold the test.
        leram.wait_for(trava, 10s, [&] { return lendo.size() >= 2; });
    });
    auto conexoes = Conexoes(2);
    std::vector<std::string> respostas(conexoes.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < conexoes.size(); ++i) {
        threads.emplace_back([&, i] {
            respostas[i] = ResponderOuErro(
                kErroImprimirCozinha, [&] { return trabalho::ImprimirCozinhaS05(**conexoes[i], "", 12, 1); });
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(lendo.size(), 2u);
    std::sort(respostas.begin(), respostas.end());
    EXPECT_EQ(respostas, (std::vector<std::string>{"777", std::string(kErroImprimirCozinha) +
                                                              "Nenhum item a imprimir neste documento."}));
    EXPECT_EQ(MarcasDocumento1(), "TTTT");
    for (const std::string& nome : Spool()) EXPECT_TRUE(nome.ends_with(".tmp")) << nome;
    for (const char* produto : {"101", "202", "303"}) EXPECT_EQ(VezesImpresso(produto), 1u) << produto;
}

// A kitchen print whose tickets cannot all be written puts none in the print folder and marks
// nothing: the printers whose tickets were written would otherwise print the same items again at
// the next request.
TEST_F(ImpressaoPedidos, CozinhaComUmTicketNaoGravadoNaoEntregaNenhum) {
    Sql("UPDATE CMD_IMPRESSAO SET PORTA_IMPRESSAO = 'BAR/2' WHERE COD_IMP = 2");
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); }), "");
    EXPECT_EQ(MarcasDocumento1(), "----");
    EXPECT_EQ(Spool(), std::vector<std::string>{});
    EXPECT_EQ(NoLog("Impressão de cozinha da comanda 12 (documento 1) não concluída."), 1u);
}

// The store's database on a disk whose faults a test turns on (the test VFS, installed before the
// fixture opens the database, watching its folder only).
class ImpressaoComDiscoFalhando : public ImpressaoPedidos {
  protected:
    void SetUp() override {
        FalhasDisco::Instalar();
        ImpressaoPedidos::SetUp();
        FalhasDisco::Instalar().Vigiar(PastaBancos().string());
    }
    void TearDown() override {
        FalhasDisco::Instalar().Zerar();
        ImpressaoPedidos::TearDown();
    }
};

// The disk fails while the kitchen marks are committed (the journal's sync refused): the marks may
// be in the file or not. The caller is told to check before asking again, never that the print
// failed, and the tickets stay in the print folder under their working names, which the driver
// never prints, named in the log: if the marks are in the file, they are the only copy of the
// items. The marks are not in this process's view of the file, so the next request, on a sound
// disk, prints each item once.
TEST_F(ImpressaoComDiscoFalhando, CozinhaCujaMarcaTemDesfechoIncertoGuardaOsTicketsParaConferencia) {
    std::string falha;
    {
        FalhasDisco::Instalar().SyncSo(AlvoSync::Diario);
        const FalhaLigada sync(FalhaDisco::Sync);
        falha = FalhaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); });
        EXPECT_GT(FalhasDisco::Instalar().Injetadas(FalhaDisco::Sync), 0);
    }
    EXPECT_EQ(falha.rfind("A gravação pode ter sido feita", 0), 0u) << falha;
    const std::vector<std::string> guardados = Spool();
    ASSERT_EQ(guardados.size(), 2u);  // COZINHA and BAR
    for (const std::string& nome : guardados) EXPECT_TRUE(nome.ends_with(".temp")) << nome;
    EXPECT_EQ(TicketsNaoPublicados(impressao->PathImp()), guardados);
    EXPECT_EQ(
        NoLog("Impressão de cozinha da comanda 12 (documento 1): o disco falhou ao gravar a marca dos itens, "
              "que pode ter sido feita; os tickets não foram entregues à impressão e ficam na pasta para "
              "conferência: " +
              guardados[0] + ", " + guardados[1]),
        1u);
    EXPECT_EQ(MarcasDocumento1(), "----");

    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); }), "777");
    EXPECT_EQ(MarcasDocumento1(), "TTTT");
    for (const char* produto : {"101", "202", "303"}) EXPECT_EQ(VezesImpresso(produto), 1u) << produto;
    EXPECT_EQ(TicketsNaoPublicados(impressao->PathImp()), guardados);
}

TEST_F(ImpressaoPedidos, SemModuloDeImpressao) {
    publicada.reset();
    const TModuloProcesso<TDMImpressao>::TSubstituicao nenhum(nullptr);
    EXPECT_EQ(FalhaDoTrabalho([&] { return trabalho::ImprimirCozinhaS05(Banco(), "", 12, 1); }),
              "O módulo de impressão não está disponível.");
    EXPECT_EQ(MarcasDocumento1(), "----");
    EXPECT_EQ(FalhaDoTrabalho([] { return trabalho::GetImpressorasServidor(); }),
              "O módulo de impressão não está disponível.");
}

}  // namespace
}  // namespace vorn::testes
