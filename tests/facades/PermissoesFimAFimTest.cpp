// The employee permissions of the sale, cash and report operations end to end: the server executable
// on the demo store (tools/demo), the Pelto app's calls over HTTP, one operation of each permission
// column granted to employee 1 and refused to employee 2, who may only work the till.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

// Post appends this query after the '?', so each call identifies the employee by cod_fun and a
// percent-encoded senha.
const std::string kOperador = std::string("cod_fun=1&senha=") + kSenhaDemo;  // every permission
const std::string kCaixa = "cod_fun=2&senha=NTY3OA%3D%3D";                   // "5678": the till only
const std::string kMensagemSemPermissao =
    "O funcionário informado não tem permissão para executar essa operação.";

class PermissoesFimAFim : public ::testing::Test {
  protected:
    // The store is started once and shared by both tests, so the rows each test writes stay in the
    // central database for the other.
    static void SetUpTestSuite() {
        loja_ = std::make_unique<LojaDemo>();
        // On a failed start no sale is inserted; SetUp then fails every test with the store's
        // Falha() text.
        if (!loja_->Iniciar()) return;
        // A sale of the demo device's series to cancel and to report.
        Sql("INSERT INTO VND_NOTA (COD_VND_NOTA, DATA_EMISSAO, DATA_MOVIMENTO, NF_NUMERO, NF_MODELO, "
            "NF_SERIE, "
            "COD_FUNC, CHK_CUPOM_EXCLUIDO, VLR_TOTAL, VLR_DINHEIRO, VLR_TROCO, VLR_CHEQUE, VLR_CARTAO, "
            "VLR_TICKETS, "
            "VLR_VALE, VLR_DESCONTO, VLR_ACRESCIMO, VLR_PRAZO) VALUES (9001, '2024-06-03 00:00:00', "
            "'2024-06-03 00:00:00', 77, 65, 1, 1, 'F', 32.4, 32.4, 0, 0, 0, 0, 0, 0, 0, 0)");
    }
    static void TearDownTestSuite() { loja_.reset(); }

    // SQL on the store's central database while the server works on it: waits for its locks.
    static void Sql(const std::string& sql) {
        const BancoSqlite banco = AbrirSqlite(loja_->BancoMatriz(), SQLITE_OPEN_READWRITE);
        // The server holds locks on the same file, so statements wait up to 10 s for them instead
        // of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(banco.get(), 10000);
        char* erro = nullptr;
        if (sqlite3_exec(banco.get(), sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
            // The message is copied before sqlite3_free releases it; a null erro becomes "?".
            const std::string mensagem = erro ? erro : "?";
            sqlite3_free(erro);
            throw std::runtime_error("sqlite3_exec: " + mensagem);
        }
    }

    // Each test stops here when the shared store did not start.
    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    static net::HttpResponse Post(const std::string& caminho, const std::string& consulta,
                                  const std::string& corpo) {
        // For example "TPelto/func_CancelarVenda/M/DEMO?cod_fun=2&senha=…".
        return loja_->Chamar("POST", "TPelto/" + caminho + "?" + consulta, corpo);
    }

    static inline std::unique_ptr<LojaDemo> loja_;
};

TEST_F(PermissoesFimAFim, UmaOperacaoDeCadaColuna) {
    const struct {
        const char* coluna;
        std::string caminho, corpo;
        std::string concedida;  // employee 1's reply: the whole body, or its start for a report
        // Reads refuse with an array holding an Erro object and are checked only by the start of
        // their report; writes refuse with a result envelope and are compared whole.
        bool leitura;
    } casos[] = {
        {"CHK_EXCLUIR_NOTA", "func_CancelarVenda/M/DEMO", R"({"cod_fun":"1","cod_vnd_nota":"9001"})",
         R"({"result":["777"]})", false},
        {"CHK_SANGRIAS", "func_InserirSaidaCaixa/M",
         R"([{"cod_func":"1","movimento":"2024-06-03","status":"I","valor":"150"}])", R"({"result":["777"]})",
         false},
        {"CHK_FISCAL", "func_RetornaResumoDeVendas/M",
         R"({"data_ini":"03/06/2024","data_fin":"03/06/2024","token":"DEMO"})",
         R"([{"cnpj":"11.222.333/0001-81","razao":"Lanchonete Demonstração Ltda","data_emissao":")", true},
        {"CHK_VENDAS", "func_RetornaPreFechamentoSintetico/M", R"({"data":"2024-06-03","token":"DEMO"})",
         R"([{"cnpj":"11.222.333/0001-81","razao":"Lanchonete Demonstração Ltda","data_emissao":")", true},
    };
    // The till employee goes first so that the granted call still finds sale 9001 uncancelled; the
    // reverse order would let employee 1's cancel hide whether employee 2's refusal changed
    // anything.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.coluna);
        const auto recusada = Post(c.caminho, kCaixa, c.corpo);
        EXPECT_EQ(recusada.status, 200);
        // The refusal is HTTP 200, not an error status, so only the body tells it apart from a
        // grant.
        EXPECT_EQ(recusada.body, c.leitura ? nlohmann::json::array({{{"Erro", kMensagemSemPermissao}}}).dump()
                                           : nlohmann::json({{"result", {kMensagemSemPermissao}}}).dump());
        const auto concedida = Post(c.caminho, kOperador, c.corpo);
        EXPECT_EQ(concedida.status, 200);
        if (c.leitura) {
            // rfind(…, 0) returns 0 only when the body begins with the expected text.
            EXPECT_EQ(concedida.body.rfind(c.concedida, 0), 0U) << concedida.body;
        } else {
            EXPECT_EQ(concedida.body, c.concedida);
        }
    }
    // "T/1" means the sale is cancelled and the cancel is recorded under employee 1, so the
    // refused cancel wrote nothing.
    EXPECT_EQ(loja_->Valor("select chk_cupom_excluido || '/' || cod_func_cancel from VND_NOTA "
                           "where cod_vnd_nota = 9001"),
              "T/1");
    // One withdrawal row in store 1 is the granted call's only; a refused insert would make the
    // count 2.
    EXPECT_EQ(loja_->Valor("select count(*) || '/' || max(cod_loja) from SAIDA_CAIXA"), "1/1");
}

TEST_F(PermissoesFimAFim, PreFechamentoDoOperador) {
    // OR IGNORE lets the test run again on the same shared store without a duplicate-key failure
    // on 9002.
    Sql("INSERT OR IGNORE INTO VND_NOTA (COD_VND_NOTA, DATA_EMISSAO, DATA_MOVIMENTO, NF_NUMERO, NF_MODELO, "
        "NF_SERIE, COD_FUNC, CHK_CUPOM_EXCLUIDO, VLR_TOTAL, VLR_DINHEIRO, VLR_TROCO, VLR_CARTAO) VALUES "
        "(9002, '2024-06-04 00:00:00', '2024-06-04 00:00:00', 78, 65, 1, 1, 'F', 20, 5, 0, 15)");
    const auto r =
        Post("func_RetornaPreFechamentoSintetico/M", kOperador, R"({"data":"2024-06-04","serie":"1"})");
    EXPECT_NE(
        r.body.find(R"("operador":"1","nome_operador":"OPERADOR DEMO","serie":"1","qtde":"1","nfini":"78")"),
        std::string::npos)
        << r.body;
    // The cash and card figures 5 and 15 come straight from VLR_DINHEIRO and VLR_CARTAO of sale
    // 9002.
    EXPECT_NE(r.body.find(R"({"vlr_dinheiro":"5","vlr_cheque":"0","vlr_cartao":"15","vlr_tickets":"0",)"
                          R"("vlr_vale":"0","vlr_vale":"20",)"),
              std::string::npos)
        << r.body;
}

}  // namespace
}  // namespace vorn::testes
