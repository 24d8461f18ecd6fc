// The Kelda turnstile's and the partner's requests: the handlers on the terminal database, and the
// server classes TV1 and TRavex over HTTP, where concurrent entrances never share a ticket.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "core/unModulos.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/DataHora.h"
#include "server/unServerComandas.h"
#include "turnstile/CatracaTestApoio.h"
#include "turnstile/unFacadeKelda.h"
#include "turnstile/unFacadeRavex.h"

namespace vorn::testes {
namespace {

// Exercises the turnstile module's request handlers twice: directly on a TDMCatraca connected to
// the terminal SQLite database that AmbienteCatraca builds, and over loopback HTTP through
// TServerComandas with basic authentication. RequisicoesCatraca connects the module, checks its
// tables and fills a pool of tickets 1-40. RequisicoesHttp hands that same module to a server with
// the Kelda and Ravex routes registered. Each test seeds CMD_NOTA or ctr_cmd with raw SQL, calls a
// handler, then compares the JSON text, the ticket rows and counts of log lines. kStatusKelda is
// the status block that ends every successful Kelda reply.
const std::string kStatusKelda = R"("status":{"codigo":200,"mensagem":null,"quantidade":1,"tipo":"OK"})";

class RequisicoesCatraca : public AmbienteCatraca {
  protected:
    // The order matters: connect, create the turnstile tables, load settings, set the range, and
    // only then fill the pool, which is built from that range.
    void SetUp() override {
        AmbienteCatraca::SetUp();
        TDMCatraca& catraca = Criar();
        ASSERT_TRUE(catraca.ConectaBanco());
        catraca.VerificaEstrutura();
        // No ctr_cfg row is seeded here, so the load is expected to report false; the call is
        // still needed for its side effects.
        ASSERT_TRUE(!catraca.CarregaConfiguracaoBanco());  // sets the turnstile's CNPJ
        AlterarConfig([](TConfiguracao& c) {
            c.Config.IntervaloTicketsIni = 1;
            c.Config.IntervaloTicketsFim = 40;
        });
        catraca.PrepararTickets();
    }

    // "nenhum" stands for a handler that gave no reply, its error path, so a missing reply can
    // also be compared as text.
    static std::string Texto(const std::optional<TJSONValor>& objeto) {
        return objeto ? objeto->dump() : "nenhum";
    }

    // Gives "status|last date", with '-' for NULL, so one comparison checks both columns of a
    // ticket row.
    std::string Ticket(int numero) const {
        return Valor(
            "SELECT COALESCE(flg_status, '-') || '|' || COALESCE(ultima_data, '-') FROM ctr_cmd "
            "WHERE num_comanda = " +
            std::to_string(numero));
    }
};

TEST_F(RequisicoesCatraca, KeldaHandlers) {
    TDMCatraca& catraca = *modulo;
    // "K" is the default bip character when the settings leave it empty.
    EXPECT_EQ(Texto(catraca.KELDA_CaracterBipaFicha()),
              R"({"dados":{"CfgCaracterBipaFicha":"K"},)" + kStatusKelda + "}");

    // The lowest free ticket whose number no open tab uses, marked as handed out today.
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (1, 'F')");
    // Tab 1 is open, so ticket 1 is skipped and 2 is handed out; the barcode is the bip character
    // followed by the number.
    EXPECT_EQ(Texto(catraca.KELDA_ProximoCodigo()),
              R"({"dados":{"codigo":2,"codigoBarra":"K2"},)" + kStatusKelda + "}");
    // A handed-out ticket becomes 'C' and gets today's date at midnight: a "now" of 2024-05-15
    // 10:00 is stored as 2024-05-15 00:00:00.
    EXPECT_EQ(Ticket(2), "C|2024-05-15 00:00:00");
    // Ticket 2 is now 'C', so the next free number is 3.
    EXPECT_EQ(Texto(catraca.KELDA_ProximoCodigo()),
              R"({"dados":{"codigo":3,"codigoBarra":"K3"},)" + kStatusKelda + "}");

    // Handed out, its tab still open: may not leave; settled: may.
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (2, 'F')");
    EXPECT_EQ(Texto(catraca.KELDA_PodeSair("K2")), R"({"dados":false,)" + kStatusKelda + "}");
    Sql("UPDATE CMD_NOTA SET CHK_BAIXA = 'T' WHERE NUM_COMANDA = 2");
    EXPECT_EQ(Texto(catraca.KELDA_PodeSair("K2")), R"({"dados":true,)" + kStatusKelda + "}");
    // A free ticket that was never handed out may not leave; an offline number may, once settled.
    EXPECT_EQ(Texto(catraca.KELDA_PodeSair("K10")), R"({"dados":false,)" + kStatusKelda + "}");
    // 90005 lies in the default offline range 90000-99999 and has no open tab, so it may leave
    // without ever being handed out.
    EXPECT_EQ(Texto(catraca.KELDA_PodeSair("K90005")), R"({"dados":true,)" + kStatusKelda + "}");
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (90006, 'F')");
    // A code without the bip character is read by its digits alone; tab 90006 is open, so it may
    // not leave.
    EXPECT_EQ(Texto(catraca.KELDA_PodeSair("90006")), R"({"dados":false,)" + kStatusKelda + "}");

    // Checkout returns the ticket of the code's digits.
    data.agora = CodificarData(2024, 5, 16) + CodificarHora(9, 0, 0);
    EXPECT_EQ(Texto(catraca.KELDA_Checkout("K2")), R"({"dados":true,)" + kStatusKelda + "}");
    EXPECT_EQ(Ticket(2), "L|2024-05-16 00:00:00");
    // "Kx" has no digits: the error is logged and no reply is given.
    EXPECT_EQ(Texto(catraca.KELDA_Checkout("Kx")), "nenhum");
    EXPECT_EQ(Ocorrencias("Erro em KELDA_Checkout: "), 1) << Log();
    // Both PodeSair calls are logged as received, but only the first one sent False.
    EXPECT_EQ(Ocorrencias("RECEBIDO: PodeSair K2"), 2);
    EXPECT_EQ(Ocorrencias("ENVIADO: PodeSair K2 False"), 1);
    EXPECT_EQ(Ocorrencias("ENVIADO: Checkout K2 True"), 1);
    // Each handled request stamps the turnstile status time with the current "now".
    EXPECT_EQ(catraca.Status().StatusCatraca, data.agora.load());

    // No free ticket: number 0.
    Sql("UPDATE ctr_cmd SET flg_status = 'C'");
    // When every ticket is 'C', the handler still replies, with number 0 instead of an error.
    EXPECT_EQ(Texto(catraca.KELDA_ProximoCodigo()),
              R"({"dados":{"codigo":0,"codigoBarra":"K0"},)" + kStatusKelda + "}");
    // The database cannot be reached: no reply.
    Sql("ALTER TABLE ctr_cmd RENAME TO ctr_cmd_fora");
    // Renaming the table makes the query fail, so the handler logs the error and gives no reply.
    EXPECT_EQ(Texto(catraca.KELDA_ProximoCodigo()), "nenhum");
    EXPECT_EQ(Ocorrencias("Erro em KELDA_ProximoCodigo: "), 1);
}

TEST_F(RequisicoesCatraca, PartnerTabCheck) {
    TDMCatraca& catraca = *modulo;
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (123, 'F'), (124, 'T')");
    struct Caso {
        TJSONValor pedido;
        std::string resposta;
    };
    // The number is accepted as an integer or a digit string, and an unknown tab (999) may leave.
    // A wrong key name, a non-digit string or a null body answers "{}" and logs one error each,
    // three in all.
    const Caso casos[] = {
        {{{"numero", 123}}, R"({"libera":false,"ok":true})"},
        {{{"numero", "124"}}, R"({"libera":true,"ok":true})"},
        {{{"numero", 999}}, R"({"libera":true,"ok":true})"},
        {{{"Numero", 123}}, "{}"},  // exact key
        {{{"numero", "12a"}}, "{}"},
        {nullptr, "{}"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(catraca.RAVEX_VerificaComanda(c.pedido).dump(), c.resposta) << c.pedido;
    EXPECT_EQ(Ocorrencias(R"(RECEBIDO: Checkout {"numero":123})"), 1) << Log();
    EXPECT_EQ(Ocorrencias("Erro em RAVEX_VerificaComanda: "), 3);
}

TEST_F(RequisicoesCatraca, PartnerSaleCheckLetsEachReceiptOutOnce) {
    TDMCatraca& catraca = *modulo;
    // A 44-digit NF-e access key whose CNPJ part, 11222333000181, matches the store seeded into
    // LOJA; the stored row shows series 1 and number 123 read from the key.
    const std::string chave = "35240511222333000181650010000001231000001234";
    const auto pedido = [](const std::string& qr) { return TJSONValor{{"numero", qr}}; };
    const std::string qr = "https://nfce.fazenda.sp.gov.br/qrcode?p=" + chave + "|2|1|1|ABC";
    // The key is read after "p=" and ends at "|"; the first reading is stored with "now" and lets
    // the receipt out.
    EXPECT_EQ(catraca.RAVEX_VerificaVenda(pedido(qr)).dump(), R"({"libera":true,"ok":true})");
    EXPECT_EQ(Valor("SELECT nf_chave || '|' || data_liberacao || '|' || serie || '|' || numero FROM ctr_vnd"),
              chave + "|2024-05-15 10:00:00|1|123");
    // The same key again, also read with ">" as its end.
    EXPECT_EQ(catraca.RAVEX_VerificaVenda(pedido(qr)).dump(), R"({"libera":false,"ok":true})");
    // A key that ends at ">" is also found; since it is already stored, the answer is false.
    EXPECT_EQ(catraca.RAVEX_VerificaVenda(pedido("<p=" + chave + ">")).dump(),
              R"({"libera":false,"ok":true})");

    struct Caso {
        std::string qr;
        std::string erro;
    };
    // The first and third entries carry 43 digits, so no key is found. The last has CNPJ
    // 99888777000166, the config's own CNPJ, and is refused, so the comparison uses the store in
    // LOJA.
    const Caso casos[] = {
        {"p=" + chave.substr(1) + "|2", "Chave NF-e não encontrada na leitura."},
        {"sem chave", "Chave NF-e não encontrada na leitura."},
        {"p=3524059988877700016665001000000123100000123|", "Chave NF-e não encontrada na leitura."},
        {"p=35240599888777000166650010000001231000001234|", "CNPJ da Chave NF-e diferente da loja."},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(catraca.RAVEX_VerificaVenda(pedido(c.qr)), (TJSONValor{{"ok", false}, {"erro", c.erro}}))
            << c.qr;
    }
    EXPECT_EQ(Ocorrencias("Erro em RAVEX_VerificaVenda: "), 4) << Log();

    // A key that cannot be stored lets nobody out.
    Sql("CREATE TRIGGER recusar BEFORE INSERT ON ctr_vnd BEGIN SELECT RAISE(ABORT, 'disco cheio'); END");
    const std::string outra = "35240511222333000181650010000009991000009999";
    // The trigger aborts the insert, so the reply carries the database's message and no "libera".
    const TJSONValor resposta = catraca.RAVEX_VerificaVenda(pedido("p=" + outra + "|"));
    EXPECT_FALSE(resposta.contains("libera")) << resposta;
    EXPECT_EQ(resposta["ok"], false);
    EXPECT_NE(resposta["erro"].get<std::string>().find("disco cheio"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Over HTTP

class RequisicoesHttp : public RequisicoesCatraca {
  protected:
    void SetUp() override {
        RequisicoesCatraca::SetUp();
        // The module stays owned by the fixture: the no-op deleter keeps the server's shared_ptr
        // from ever freeing it.
        publicado = std::make_unique<TModuloProcesso<TDMCatraca>::TSubstituicao>(
            std::shared_ptr<TDMCatraca>(modulo.get(), [](TDMCatraca*) {}));
        TOpcoesServidor opcoes;
        opcoes.Transporte.bindAddress = "127.0.0.1";
        opcoes.Transporte.port = 0;
        opcoes.Transporte.workerThreads = 8;
        // Calls log in with the second entry of each triple as user and the third as password.
        opcoes.UsuariosIniciais = {
            {"admin", "admin", "adm"}, {"kelda", "catraca", "kld"}, {"parceiro", "ravex", "rvx"}};
        opcoes.TimerProprio = false;
        servidor = std::make_unique<TServerComandas>(std::move(opcoes));
        RegistrarKelda(*servidor);
        RegistrarRavex(*servidor);
        servidor->ServidorHTTP().Start();
        base = "http://127.0.0.1:" + std::to_string(servidor->ServidorHTTP().Port()) + "/datasnap/rest/";
    }
    void TearDown() override {
        // The server goes first, then the published module, and the base TearDown frees the module
        // last, so no request can reach it after it is gone.
        servidor.reset();
        publicado.reset();
        RequisicoesCatraca::TearDown();
    }

    // A transport failure throws, so the test fails instead of comparing an empty reply. A body is
    // sent as text/plain only when one is given.
    net::HttpResponse Chamar(const std::string& metodo, const std::string& caminho,
                             const std::string& usuario, const std::string& senha,
                             const std::string& corpo = "") const {
        net::HttpRequest pedido;
        pedido.method = metodo;
        pedido.url = base + caminho;
        pedido.basicAuth = net::BasicAuth{usuario, senha};
        pedido.timeout = 30s;
        if (!corpo.empty()) {
            pedido.body = corpo;
            pedido.headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
        }
        const auto resultado = net::Perform(pedido);
        if (!resultado.ok()) throw std::runtime_error("HTTP: " + resultado.error);
        return resultado.response;
    }
    net::HttpResponse Kelda(const std::string& caminho) const {
        return Chamar("GET", caminho, "catraca", "kld");
    }

    std::unique_ptr<TModuloProcesso<TDMCatraca>::TSubstituicao> publicado;
    std::unique_ptr<TServerComandas> servidor;
    std::string base;
};

TEST_F(RequisicoesHttp, KeldaRoutesByTheTextOfTheRequest) {
    struct Caso {
        std::string caminho;
        std::string corpo;  // empty: the empty envelope
    };
    // Requests that match no handler still get status 200, with this empty envelope as the body.
    const std::string nada = R"({"result":[null]})";
    const Caso casos[] = {
        {"TV1/Configuracoes/x?id=CfgCaracterBipaFicha",
         R"({"dados":{"CfgCaracterBipaFicha":"K"},)" + kStatusKelda + "}"},
        {"TV1/Configuracoes/x", nada},
        {"TV1/Configuracoes/x?id=outra", nada},
        {"TV1/Consumos/proximo?catraca=1",
         R"({"dados":{"codigo":1,"codigoBarra":"K1"},)" + kStatusKelda + "}"},
        {"TV1/Consumos/proximo", nada},  // no query parameters: no "proximo/?"
        {"TV1/Consumos/PodeSair?codigo=K1", R"({"dados":true,)" + kStatusKelda + "}"},
        {"TV1/Consumos/checkout?codigo=K1", R"({"dados":true,)" + kStatusKelda + "}"},
        {"TV1/Consumos/checkout?Codigo=K1", nada},  // the code must be spelled "codigo"
        {"TV1/Consumos/outra?codigo=K1", nada},
    };
    for (const auto& c : casos) {
        const auto resposta = Kelda(c.caminho);
        EXPECT_EQ(resposta.status, 200) << c.caminho;
        EXPECT_EQ(resposta.body, c.corpo) << c.caminho;
    }
    // Ticket 1 was handed out by "proximo" and then returned by "checkout" in the same run.
    EXPECT_EQ(Ticket(1), "L|2024-05-15 00:00:00");
    // TV1 is for the Kelda turnstile (and administrators) only.
    EXPECT_EQ(Chamar("GET", "TV1/Configuracoes/x?id=CfgCaracterBipaFicha", "ravex", "rvx").body.find("dados"),
              std::string::npos);
    EXPECT_NE(Chamar("GET", "TV1/Configuracoes/x?id=CfgCaracterBipaFicha", "admin", "adm").body.find("dados"),
              std::string::npos);
}

// Sixteen requests race over eight worker threads. The pool holds 40 tickets, so each must get a
// distinct positive number, and exactly 16 rows end as 'C'.
TEST_F(RequisicoesHttp, SixteenConcurrentEntrancesGetSixteenDistinctTickets) {
    std::vector<std::future<net::HttpResponse>> pedidos;
    for (int i = 0; i < 16; ++i) {
        pedidos.push_back(
            std::async(std::launch::async, [this] { return Kelda("TV1/Consumos/proximo?catraca=1"); }));
    }
    std::set<int> tickets;
    for (auto& pedido : pedidos) {
        const auto resposta = pedido.get();
        ASSERT_EQ(resposta.status, 200);
        const auto json = TJSONValor::parse(resposta.body);
        const int codigo = json["dados"]["codigo"].get<int>();
        EXPECT_GT(codigo, 0);
        tickets.insert(codigo);
    }
    EXPECT_EQ(tickets.size(), 16u);
    EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cmd WHERE flg_status = 'C'"), "16");
}

TEST_F(RequisicoesHttp, PartnerRequests) {
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (123, 'F')");
    const auto teste = Chamar("GET", "TRavex/Testa_Conexao", "ravex", "rvx");
    EXPECT_EQ(teste.status, 200);
    EXPECT_EQ(teste.body, R"({"ok":true})");
    EXPECT_EQ(Chamar("POST", "TRavex/Verifica_Comanda", "ravex", "rvx", R"({"numero":123})").body,
              R"({"libera":false,"ok":true})");
    EXPECT_EQ(Chamar("POST", "TRavex/Verifica_Comanda", "ravex", "rvx", R"({"numero":"7"})").body,
              R"({"libera":true,"ok":true})");
    const std::string qr =
        R"({"numero":"https://x/qrcode?p=35240511222333000181650010000001231000001234|2|1"})";
    EXPECT_EQ(Chamar("POST", "TRavex/Verifica_Venda", "ravex", "rvx", qr).body,
              R"({"libera":true,"ok":true})");
    EXPECT_EQ(Chamar("POST", "TRavex/Verifica_Venda", "ravex", "rvx", qr).body,
              R"({"libera":false,"ok":true})");
    // A GET without a body cannot name a tab, so the reply is "{}".
    EXPECT_EQ(Chamar("GET", "TRavex/Verifica_Comanda", "ravex", "rvx").body, "{}");
}

}  // namespace
}  // namespace vorn::testes
