// Cloud menu orders and fiscal document queries end to end: the server executable on the demo store
// with the worker thread's cloud menu orders cycle switched on through the server options, fed by
// the demo orders of the cloud stand-in (tools/cloud/demo/v1.pedido.in.json); and the fiscal
// document queries and document print requests called over HTTP as the apps call them, on the demo
// store's fiscal XML database of the half-year.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "platform/net/Url.h"
#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const char* const kErroCiclo = "Erro ao buscar pedidos do cardápio web: ";

// Each search resumes one character after the previous match, so overlapping matches count too:
// "aaa" holds "aa" twice.
std::size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
    std::size_t n = 0;
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
    return n;
}

// Waits up to `segundos` for `condicao`; its last value.
bool Esperar(const std::function<bool()>& condicao, int segundos = 30) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (std::chrono::steady_clock::now() < limite) {
        if (condicao()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Polls every 100 ms. The last check after the deadline lets a condition that became true
    // during the final sleep still pass.
    return condicao();
}

class CardapioWebFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("VORN_DEMO_SOPTIONS", R"([CARDAPIO]{\"Ativo\":\"SIM\",\"Tempo\":\"1\"})", 1);
        // The options are in the environment only while LojaDemo is being built: Ativo SIM
        // switches the cloud menu cycle on, and Tempo is 1.
        loja_ = std::make_unique<LojaDemo>();
        ::unsetenv("VORN_DEMO_SOPTIONS");
        // When startup fails the suite skips the wait, and every SetUp then reports
        // loja_->Falha().
        if (!loja_->Iniciar()) return;
        // The server answers before its start has made the service's own tables.
        const std::string sql = "select count(*) from sqlite_master where name = 'vnd_item_cancel_mobile'";
        // Waits until the service table exists in both the central and the terminal database. The
        // result is ignored, so the tests begin after at most 30 s either way.
        Esperar([&sql] {
            return ConsultarSqlite(loja_->BancoMatriz(), sql) == "1" &&
                   ConsultarSqlite(loja_->BancoTerminal(), sql) == "1";
        });
    }
    static void TearDownTestSuite() { loja_.reset(); }
    // Every test stops at once when the shared store failed to start, printing its failure text.
    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    static std::string Terminal(const std::string& sql) {
        return ConsultarSqlite(loja_->BancoTerminal(), sql, "<null>", "<none>");
    }
    // How many calls of the stand-in went to `caminho` (with that body, when given).
    static int Chamadas(const std::string& caminho, const std::string& corpo = "") {
        int n = 0;
        for (const auto& c : loja_->Nuvem().Calls()) {
            // The bool adds 0 or 1 to n. An empty corpo matches any body.
            n += c["path"] == caminho && (corpo.empty() || c["body"] == corpo);
        }
        return n;
    }
    // Builds the path with CaminhoOperacao and calls as admin/admin with an empty body.
    static net::HttpResponse Get(const std::string& classe, const std::string& operacao,
                                 const std::vector<std::string>& params) {
        return loja_->Chamar("GET", CaminhoOperacao(classe, operacao, params), "", "admin", "admin");
    }

    // Static, so one server process serves every test of the suite; it is destroyed in
    // TearDownTestSuite.
    static std::unique_ptr<LojaDemo> loja_;
};
std::unique_ptr<LojaDemo> CardapioWebFimAFim::loja_;

TEST_F(CardapioWebFimAFim, CloudOrdersBecomeTabsAndKitchenRequestsOnce) {
    // Waits until order WEB-1003's tab request has been sent exactly once and tabs 201 and 202
    // hold three items between them. On timeout the server log is printed.
    ASSERT_TRUE(Esperar([] {
        return Chamadas("/v1/pedido/comanda", R"({"id":"WEB-1003"})") == 1 &&
               Terminal("select count(*) from CMD_ITEM where NUM_COMANDA in (201, 202)") == "3";
    })) << loja_->Log();

    // The columns are joined with '/' in select order: table 5, contact Bruna, the note, and
    // document type C.
    EXPECT_EQ(Terminal("select MESA || '/' || CONTATO || '/' || OBS || '/' || FLG_TIPO_DOC from CMD_NOTA "
                       "where NUM_COMANDA = 201"),
              "5/Bruna/Entregar junto/C");
    // Items are ordered by AUTONUM. Each OBS starts with the "Mesa 5 - " prefix, and the second
    // item adds nothing after it.
    EXPECT_EQ(
        Terminal("select group_concat(COD_PROD || '/' || VLR_TOTAL || '/' || OBS, ' | ') from (select * "
                 "from CMD_ITEM where NUM_COMANDA = 201 order by AUTONUM)"),
        "1/51.8/Mesa 5 - sem cebola | 2/6.5/Mesa 5 - ");
    EXPECT_EQ(Terminal("select OBS from CMD_ITEM where NUM_COMANDA = 202"), "bem passada");
    // Exactly two kitchen rows with ID_TABELA 3 are expected, both pending (P) on list 1.
    EXPECT_EQ(
        Terminal("select group_concat(TIPO_IMPRESSAO || '/' || FLG_IMPRESSAO || '/' || COD_LISTA, ' | ') "
                 "from IMP_CONTROLE where ID_TABELA = 3"),
        "COZINHA/P/1 | COZINHA/P/1");
    EXPECT_EQ(loja_->Valor("select count(*) from CMD_NOTA where NUM_COMANDA in (201, 202)"), "0")
        << "the cycle writes on the terminal database";

    // Later cycles find only the order without a tab, which is never taken; nothing is written twice.
    const int buscas = Chamadas("/v1/pedido/in");
    const int logins = Chamadas("/v1/users/login/servico/");
    const std::size_t falhas = Ocorrencias(loja_->Log(), kErroCiclo);
    // At least three more fetches of /v1/pedido/in after the snapshot prove that later cycles ran,
    // so a duplicate write would have had a chance to appear.
    ASSERT_TRUE(Esperar([&] { return Chamadas("/v1/pedido/in") >= buscas + 3; }));
    EXPECT_EQ(Terminal("select count(*) from CMD_ITEM where NUM_COMANDA in (201, 202)"), "3");
    EXPECT_EQ(Terminal("select count(*) from IMP_CONTROLE"), "2");
    // WEB-1001's tab request still counts one, and WEB-1002 never has one.
    EXPECT_EQ(Chamadas("/v1/pedido/comanda", R"({"id":"WEB-1001"})"), 1);
    EXPECT_EQ(Chamadas("/v1/pedido/comanda", R"({"id":"WEB-1002"})"), 0);
    EXPECT_EQ(Chamadas("/v1/users/login/servico/"), logins) << "the token is kept between cycles";
    // No new cycle error has appeared in the log since the snapshot.
    EXPECT_EQ(Ocorrencias(loja_->Log(), kErroCiclo), falhas) << loja_->Log();
}

TEST_F(CardapioWebFimAFim, AnExpiredTokenFailsOneCycleWithOneLogLineAndLogsInAgain) {
    // Waits for the first login, so the baseline counts include it even when this test runs alone.
    ASSERT_TRUE(Esperar([] { return Chamadas("/v1/users/login/servico/") >= 1; }));
    const int logins = Chamadas("/v1/users/login/servico/");
    const std::size_t falhas = Ocorrencias(loja_->Log(), kErroCiclo);
    // Counts earlier 401 failures separately, so only the failure this test causes is measured.
    const std::size_t expirados = Ocorrencias(loja_->Log(), std::string(kErroCiclo) + "Erro HTTP 401");
    ASSERT_EQ(loja_->Nuvem()
                  .Control("POST", "__behaviour",
                           R"({"function":"v1/pedido/in","mode":"answer","count":1,"status":401,)"
                           R"("body":{"error":"Token expirado"}})")
                  .response.status,
              200);
    // The failed cycle must be followed by exactly one new login; the == comparison also catches a
    // second login.
    ASSERT_TRUE(Esperar([&] { return Chamadas("/v1/users/login/servico/") == logins + 1; })) << loja_->Log();
    // A few more cycles with the new token.
    const int buscas = Chamadas("/v1/pedido/in");
    // Two more fetches confirm that cycles with the new token ran and raised no further error.
    ASSERT_TRUE(Esperar([&] { return Chamadas("/v1/pedido/in") >= buscas + 2; }));

    const std::string log = loja_->Log();
    // The logged line carries the HTTP reason text after the status.
    EXPECT_EQ(Ocorrencias(log, std::string(kErroCiclo) + "Erro HTTP 401: Unauthorized"), expirados + 1)
        << log;
    EXPECT_EQ(Ocorrencias(log, kErroCiclo), falhas + 1) << log;
    EXPECT_EQ(Chamadas("/v1/users/login/servico/"), logins + 1);
    EXPECT_EQ(log.find("token-cardapio-local"), std::string::npos) << "the token reached the log";
}

// ---------------------------------------------------------------------------------------------
// Fiscal document queries and print requests over HTTP

TEST_F(CardapioWebFimAFim, FiscalDocumentsAndPrintRequestsOverHttp) {
    // Two det elements with the same name check that the JSON reply keeps both keys.
    const std::string xml = "<NFe><infNFe><det><prod>A</prod></det><det><prod>B</prod></det></infNFe></NFe>";
    // Sale notes 9001 (total 20, surcharge 1, discount 3) and 9002 go into the central database.
    loja_->Sql(
        "INSERT INTO VND_NOTA (COD_VND_NOTA, COD_FUNC, CHK_CUPOM_EXCLUIDO, VLR_TOTAL, VLR_ACRESCIMO, "
        "VLR_DESCONTO) VALUES (9001, 1, 'F', 20, 1, 3), (9002, 1, 'F', 10, 0, 0)");
    // NomeBancoXML names the fiscal XML database after the current date, so the test writes into
    // the file the server is using now.
    const auto bancoXML = loja_->Dados() / "db" / (NomeBancoXML(std::chrono::system_clock::now()) + ".db");
    ASSERT_TRUE(std::filesystem::exists(bancoXML)) << bancoXML;
    // Document 9001 has status C and a cancellation protocol; 9002 has status P and none.
    ExecutarSqlite(
        bancoXML, "INSERT INTO NFE_DOCUMENTO VALUES (9001, '2024-05-10 09:00:00', 'C', '135000000000001', '" +
                      xml + "'), (9002, '2024-05-10 10:00:00', 'P', NULL, '<NFe/>')");

    // Only 9001 comes back, although the filter also covers 9002. Its vlr_total 18 is 20 + 1 − 3,
    // vlr_produto keeps the stored 20, and chk_cancelado_sefaz T comes with flg_enviada C.
    EXPECT_EQ(
        Get("TPelto", "func_ConsultarNotasNFeDocumento", {"M", "vn.cod_vnd_nota > 9000"}).body,
        R"([{"cod_vnd_nota":"9001","cod_func":"1","chk_cupom_excluido":"F","data_emissao":"10/05/2024 09:00:00",)"
        R"("vlr_total":"18","vlr_acrescimo":"1","vlr_desconto":"3","vlr_produto":"20",)"
        R"("chk_cancelado_sefaz":"T","flg_enviada":"C","protocolo_canc":"135000000000001"}])");
    // With "JSON" as the last parameter the stored XML is returned as an object in the form
    // XMLParaJSON produces, with both det keys, instead of as text.
    EXPECT_EQ(
        Get("TPelto", "func_ConsultarXMLNFeDocumento", {"M", "cod_vnd_nota > 9000", "JSON"}).body,
        R"([{"cod_vnd_nota":"9001","documento_xml":{"NFe":{"infNFe":{"det":{"prod":"A"},"det":{"prod":"B"}}}}}])");
    // A filter that carries a second statement is refused, and its text is echoed in the error
    // row.
    EXPECT_EQ(
        Get("TPelto", "func_ConsultarNotasNFeDocumento", {"M", "1=1; delete from vnd_nota"}).body,
        R"([{"Erro":"Erro ao consultar notas na NFeDocumento: filtro recusado: 1=1; delete from vnd_nota"}])");

    // The delivery apps' print requests: printer "0" is none.
    EXPECT_EQ(TextoResposta(Get("TPeltoFood", "func_ImprimePedidoMarketplace", {"M", "0", "IFOOD", "E2E-1"})),
              "777");
    // Printer CAIXA and printer 0 both answer 777. The IMP_CONTROLE check below shows printer 0
    // stored as an empty printer name.
    EXPECT_EQ(TextoResposta(Get("TGestorPedidosDelivery", "func_ImprimeCozinhaMarketplace",
                                {"M", "CAIXA", "IFOOD", "E2E-1", "2"})),
              "777");
    EXPECT_EQ(TextoResposta(Get("TGestorPedidosDelivery", "func_ImprimeCozinhaMarketplace",
                                {"M", "0", "IFOOD", "E2E-1", "3"})),
              "777");
    EXPECT_EQ(
        TextoResposta(Get("TPeltoFood", "func_ImprimeDanfeNfeDocumento", {"M", "CAIXA", "NFCE", "9001"})),
        "777");
    // ID_TABELA 23 holds the delivery requests and 25 the document print; coalesce shows a NULL
    // list as '-'. The two kitchen calls for E2E-1 leave one row, with list 3 from the later call.
    EXPECT_EQ(
        loja_->Valor("select group_concat(ID_TABELA || '/' || TIPO_IMPRESSAO || '/' || DOCUMENTO || '/' || "
                     "FLG_IMPRESSAO || '/' || IMPRESSORA || '/' || coalesce(COD_LISTA, '-'), ' | ') from "
                     "(select * from IMP_CONTROLE where ID_TABELA in (23, 25) order by ID)"),
        "23/PEDIDO_IFOOD/E2E-1/P//- | 23/COZINHA_IFOOD/E2E-1/P//3 | 25/DANFE_NFCE/9001/P/CAIXA/-");
    // The delivery manager follows its requests: an empty table code means the marketplace's.
    const ordered_json pedidos = ordered_json::parse(
        Get("TGestorPedidosDelivery", "func_GetImpControle", {"M", "cozinha_ifood", "E2E-1", ""}).body);
    // Exactly one kitchen request is read back, carrying the later call's list.
    ASSERT_EQ(pedidos.size(), 1u) << pedidos.dump();
    EXPECT_EQ(pedidos[0]["COD_LISTA"], "3");

    // Contingency periods.
    const auto contingencia = [](const std::string& corpo) {
        return TextoResposta(loja_->Chamar(
            "POST", CaminhoOperacao("TPelto", "func_PostNfeContingencia", {"M"}), corpo, "admin", "admin"));
    };
    EXPECT_EQ(contingencia(R"([{"UF":"SP","MOTIVO":"SEFAZ fora do ar"}])"), "777");
    // A row with an unknown column is refused by name, and only the SP row is stored afterwards.
    EXPECT_EQ(contingencia(R"([{"UF":"RJ","MOTIVO":"x","SENHA":"1"}])"),
              "Erro ao gravar NFe Contingencia: coluna desconhecida em nfe_contingencia_agendada: SENHA");
    EXPECT_EQ(loja_->Valor("select group_concat(UF || '/' || MOTIVO) from NFE_CONTINGENCIA_AGENDADA"),
              "SP/SEFAZ fora do ar");
}

}  // namespace
}  // namespace vorn::testes
