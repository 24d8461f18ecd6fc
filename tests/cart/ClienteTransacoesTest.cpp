// Client credit check and payment transactions on a real store database (natively and through the
// SQLite ODBC driver): the credit reply pair by pair, the balance over every open invoice, the
// transaction writes with their column list, and the payment sessions of a tab and of a sale.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cart/ClienteTransacoes.h"
#include "cart/ReceberPedidoAmbienteTest.h"
#include "support/TrabalhoApoio.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class ClienteTransacoes : public AmbienteRecepcao, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        AmbienteRecepcao::SetUp();
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "credito" / "clientes.sql"));
    }
    std::string DriverBanco() const override { return GetParam(); }

    // What the rows answer and log: the workers through the one boundary with each row's prefix.
    std::string Verificar(const std::string& cliente, const std::string& chk_saldo) {
        return LerOuErroJSON(
                   kErroVerificarCliente,
                   [&] { return trabalho::VerificaCliente(*NovaRecepcao(), "M", cliente, chk_saldo); })
            .dump();
    }
    std::string Transacao(const std::string& tipo, const std::string& numero) {
        return LerOuErroJSON(kErroBuscarTransacao,
                             [&] { return trabalho::BuscarTransacao(*NovaRecepcao(), "M", tipo, numero); })
            .dump();
    }
    std::string GravarCmd(const std::string& jaReq) {
        return ResponderOuErro(kErroGravarCmdTransacao, [&] {
            return trabalho::GravarCmdTransacao(*NovaRecepcao(), "M", ordered_json::parse(jaReq));
        });
    }
    std::string GravarTef(const std::string& jaReq) {
        return ResponderOuErro(kErroGravarTefTransacao, [&] {
            return trabalho::GravarTefTransacao(*NovaRecepcao(), "M", ordered_json::parse(jaReq));
        });
    }
};

// The reply of every kind of client, in the exact pair order.
TEST_P(ClienteTransacoes, VerificaClienteReplyTable) {
    const std::string maria =
        R"("nome":"Maria Souza","cnpj_cpf":"12345678901","permite_vendaprazo":"T","prazo_valido":"T",)"
        R"("saldo_limite":"1500.5",)";
    const std::string mariaFim =
        R"("senha_obrigatoria":"T","senha":"s3nh4-cliente","obs":"Cliente antiga"}])";
    struct Caso {
        std::string cliente, chk_saldo, esperado;
    };
    const std::vector<Caso> casos{
        // CPF with punctuation; balance (150 - 30 open invoices + 80 term sales) - (25 book + 10 paid).
        {"123.456.789-01", "T", R"([{"cod_cli":"10",)" + maria + R"("saldo_devedor":"165",)" + mariaFim},
        {"10", "F", R"([{"cod_cli":"10",)" + maria + mariaFim},
        {"10", "f", R"([{"cod_cli":"10",)" + maria + R"("saldo_devedor":"0",)" + mariaFim},
        {"10", "", R"([{"cod_cli":"10",)" + maria + R"("saldo_devedor":"165",)" + mariaFim},
        // No limits, no client password (only an employee one with the same code).
        {"11", "T",
         R"([{"cod_cli":"11","nome":"João Lima","cnpj_cpf":"98765432100","permite_vendaprazo":"F",)"
         R"("prazo_valido":"F","saldo_limite":"0","saldo_devedor":"0","senha_obrigatoria":"F","senha":"",)"
         R"("obs":""}])"},
        // Limit 0 without any open term sale is valid.
        {"111.222.333-44", "F",
         R"([{"cod_cli":"12","nome":"Ana Prado","cnpj_cpf":"11122233344","permite_vendaprazo":"T",)"
         R"("prazo_valido":"T","saldo_limite":"200","senha_obrigatoria":"F","senha":"",)"
         R"("obs":"Sem compras a prazo"}])"},
        // 30 days open against a limit of 29.
        {"13", "T",
         R"([{"cod_cli":"13","nome":"Rui Costa","cnpj_cpf":"55566677788","permite_vendaprazo":"T",)"
         R"("prazo_valido":"F","saldo_limite":"300","saldo_devedor":"20","senha_obrigatoria":"F","senha":"",)"
         R"("obs":""}])"},
        // A code without a client row.
        {"77", "T",
         R"([{"cod_cli":"","nome":"","cnpj_cpf":"","permite_vendaprazo":"","prazo_valido":"F",)"
         R"("saldo_limite":"0","saldo_devedor":"0","senha_obrigatoria":"","senha":"","obs":""}])"},
        // An unknown CPF is taken as a code, beyond the integer range; a text that is no number.
        {"999.999.999-99", "T",
         R"([{"Erro":"Erro ao verificar cliente: '99999999999' is not a valid integer value"}])"},
        {"1a", "T", R"([{"Erro":"Erro ao verificar cliente: '1a' is not a valid integer value"}])"},
    };
    for (const auto& c : casos) EXPECT_EQ(Verificar(c.cliente, c.chk_saldo), c.esperado) << c.cliente;
    EXPECT_EQ(Log().find("s3nh4-cliente"), std::string::npos) << "the client password reached the log";
}

TEST_P(ClienteTransacoes, SaldoCountsEveryOpenInvoice) {
    auto modulo = NovaRecepcao();
    ASSERT_TRUE(modulo->ConectarBanco("M"));
    const TDateTime hoje = CodificarData(2024, 5, 10);
    EXPECT_DOUBLE_EQ(SaldoCliente(*modulo, 10, hoje), 165.0);
    // A third open invoice moves the balance by its open amount.
    Sql("INSERT INTO FATURA (COD_CLI, COD_LOJA, VLR_VALOR, VLR_PAGTO, CHK_FAT_BAIXADA) VALUES (10, 1, 40, "
        "15, 'F')");
    EXPECT_DOUBLE_EQ(SaldoCliente(*modulo, 10, hoje), 190.0);
    // The day limits the term sales: the day before leaves out the sale of today.
    EXPECT_DOUBLE_EQ(SaldoCliente(*modulo, 10, CodificarData(2024, 5, 9)), 160.0);
    EXPECT_DOUBLE_EQ(SaldoCliente(*modulo, 77, hoje), 0.0);
}

TEST_P(ClienteTransacoes, TransactionWritesUpdateTheirKeyAndAcceptOnlyTheirColumns) {
    const auto cmd = [this](const std::string& where) {
        return Valor("select count(*) || '|' || coalesce(max(DADOS), '') from CMD_TRANSACAO where " + where);
    };
    EXPECT_EQ(GravarCmd(R"([{"DOCUMENTO":"600","NUM_COMANDA":"101","NUM_SESSAO":"S9","DADOS":"primeira"}])"),
              "777");
    EXPECT_EQ(
        GravarCmd(R"([{"documento":600,"num_sessao":"S9","dados":"segunda","chk_oper_cancelada":"T"}])"),
        "777");
    EXPECT_EQ(cmd("DOCUMENTO = 600"), "1|segunda");
    EXPECT_EQ(Valor("select DATA_HORA is not null from CMD_TRANSACAO where DOCUMENTO = 600"), "1");

    EXPECT_EQ(GravarTef(R"([{"NUM_SESSAO":"T1","TIPO_TRANSACAO":"VENDA","DADOS":"a"}])"), "777");
    EXPECT_EQ(GravarTef(R"([{"NUM_SESSAO":"T1","TIPO_TRANSACAO":"CANCEL","DADOS":"4111111111111111"}])"),
              "777");
    EXPECT_EQ(Valor("select count(*) || '|' || max(TIPO_TRANSACAO) from TEF_TRANSACAO"), "1|CANCEL");

    struct Caso {
        std::string jaReq, resposta;
    };
    const std::vector<Caso> recusas{
        {R"([{"DOCUMENTO":"601","NUM_SESSAO":"X","ID":"9"}])",
         "Erro ao gravar CMD_TRANSACAO: coluna ID não pode ser gravada em CMD_TRANSACAO"},
        {R"([{"DOCUMENTO":"601","NUM_SESSAO":"X","DADOS = 1; --":"x"}])",
         "Erro ao gravar CMD_TRANSACAO: nome de coluna inválido em CMD_TRANSACAO"},
        {R"({"DOCUMENTO":"601"})", "Erro ao gravar CMD_TRANSACAO: os dados não são uma lista"},
    };
    for (const auto& c : recusas) EXPECT_EQ(GravarCmd(c.jaReq), c.resposta) << c.jaReq;
    // A row that the table refuses takes the rows before it back with it.
    const std::string falha =
        GravarCmd(R"([{"DOCUMENTO":"602","NUM_SESSAO":"Y"},{"DOCUMENTO":null,"NUM_SESSAO":"Z"}])");
    EXPECT_EQ(falha.rfind("Erro ao gravar CMD_TRANSACAO: Erro ao executar comando! ", 0), 0u) << falha;
    EXPECT_EQ(cmd("DOCUMENTO in (601, 602)"), "0|");
    EXPECT_EQ(Log().find("4111111111111111"), std::string::npos) << "transaction data reached the log";

    TDMCarrinhoPedidos semBanco(nullptr);
    EXPECT_EQ(RespostaDoTrabalho(
                  [&] { return trabalho::GravarCmdTransacao(semBanco, "M", ordered_json::array()); }),
              "");
}

TEST_P(ClienteTransacoes, BuscarTransacaoFindsTheSessionOfATabOrASale) {
    const std::string documentoAntigo =
        R"([{"cod_vnd_nota":"900","cod_fun":"7","id":"S-OLD","data_resposta":"10/05/2024 14:00:00",)"
        R"("status_envio":"A","nf_chave":null,"bandeira":"VISA","flg_dc":"C","nsu":"000123","autorizacao":"AUT1"}])";
    const std::string comandasAntigas = R"([{"num_comanda":"101","documento":"500","chk_baixa":"T"},)"
                                        R"({"num_comanda":"102","documento":"501","chk_baixa":"F"}])";
    struct Caso {
        std::string tipo, numero, esperado;
    };
    const std::vector<Caso> casos{
        // The newest session of tab 101 is cancelled: the one before it counts.
        {"COMANDA", "101", "[" + comandasAntigas + "," + documentoAntigo + "]"},
        {"comanda", " 102 ", "[" + comandasAntigas + "," + documentoAntigo + "]"},
        {"CUPOM", "900",
         R"([[],[{"cod_vnd_nota":"900","cod_fun":"7","id":"S-NEWER","data_resposta":null,"status_envio":"P",)"
         R"("nf_chave":null,"bandeira":null,"flg_dc":null,"nsu":null,"autorizacao":null}]])"},
        {"COMANDA", "999", "[[],[]]"},
        {"MESA", "101", "[]"},
        {"COMANDA", "101; delete from CMD_NOTA",
         R"([{"Erro":"Erro ao buscar transação: '101; delete from CMD_NOTA' is not a valid integer value"}])"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Transacao(c.tipo, c.numero), c.esperado) << c.tipo << " " << c.numero;
    // A session paid with a document: the tabs and the card data together.
    Sql("UPDATE CMD_TRANSACAO SET CHK_OPER_CANCELADA = 'F' WHERE ID = 3; "
        "UPDATE NFE_DOCUMENTO_ELETRONICO SET ID = 'S-NEW' WHERE AUTONUM = 2");
    EXPECT_EQ(
        Transacao("COMANDA", "101"),
        R"([[{"num_comanda":"101","documento":"500","chk_baixa":"T"}],[{"cod_vnd_nota":"900","cod_fun":"7",)"
        R"("id":"S-NEW","data_resposta":null,"status_envio":"P","nf_chave":null,"bandeira":null,"flg_dc":null,)"
        R"("nsu":null,"autorizacao":null}]])");
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA"), "2");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ClienteTransacoes, ::testing::Values("SQLite", "SQLiteODBC"));

}  // namespace
}  // namespace vorn::testes
