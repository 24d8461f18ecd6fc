// The order follow-up, sale, cash and report operations of TPelto, TPeltoFood and TPreAtend over HTTP on
// loopback: the permission column of each, the reply forms (text in the envelope, the bare array, the
// report written with its repeated name) and the arguments the rows pass on.
#include <gtest/gtest.h>

#include <string>

#include "facades/FacadeTestServidor.h"
#include "facades/unFacadePelto.h"
#include "facades/unFacadePeltoFood.h"
#include "facades/unFacadePreAtend.h"

namespace vorn::testes {
namespace {

// Employee 12 holds every permission; 14 only CHK_CAIXA (tests/fixtures/road/loja_pedidos.sql).
const std::string kLoginAna = "cod_fun=12&senha=MTIzNA%3D%3D";
// Employee 14's login, sent where valid credentials must still be refused for lacking a permission
// column; the '+' and '=' of its Base64 PIN are percent-encoded as they would be in a query.
const std::string kLoginCaio = "cod_fun=14&senha=fn5%2BPg%3D%3D";
// Compared verbatim with reply bodies: this text comes back when the credentials are valid but the
// employee lacks the row's permission column.
const std::string kSemPermissao = "O funcionário informado não tem permissão para executar essa operação.";
// Comes back when the query lacks cod_fun or senha, before any permission is looked at.
const std::string kSemCredenciais = "Credenciais de funcionário não informadas em QueryParams.";

// The three classes, the two pelto apps and the pre-service app, are published on one server, so a
// test can call any of them and compare how each treats the same employee.
class FacadeVendas : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        // The day's sales rows are written before the server starts, so every request in the tests
        // finds them.
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "cart/vendas_dia.sql"));
        // TPelto takes the factory of the order reception module; the other two classes need none.
        servidor->DefinirClasse(DefinicaoPelto([this] { return NovaRecepcao(); }));
        servidor->DefinirClasse(DefinicaoPeltoFood());
        servidor->DefinirClasse(DefinicaoPreAtend());
        // Iniciar starts the HTTP server and sets the base URL that Chamar prefixes to every path,
        // so it comes after every DefinirClasse.
        Iniciar();
    }
};

// Each row is called three times, without credentials, with employee 14's and with employee 12's,
// and the database effects of the granted calls are checked once after the loop.
TEST_F(FacadeVendas, PermissaoDeCadaOperacao) {
    const struct {
        const char* operacao;
        std::string caminho, corpo;
        std::string concedida;  // the reply with Ana's credentials (a text in the envelope or a body)
    } casos[] = {
        {"CancelarPedido (CHK_EXCLUIR_NOTA)", "TPelto/func_CancelarPedido/M/TOKEN-NFCE",
         R"({"id":"CANC-HTTP","cod_fun":"12","cod_vnd_nota":"102"})", R"({"result":["777"]})"},
        {"CancelarVenda (CHK_EXCLUIR_NOTA)", "TPelto/func_CancelarVenda/M/TOKEN-NFCE",
         R"({"cod_fun":"12","cod_vnd_nota":"102"})", R"({"result":["777"]})"},
        {"InserirSaidaCaixa (CHK_SANGRIAS)", "TPelto/func_InserirSaidaCaixa/M",
         R"([{"cod_func":"12","movimento":"2024-05-10","status":"S","valor":"3"}])", R"({"result":["777"]})"},
        {"RetornaResumoDeVendas (CHK_FISCAL)", "TPelto/func_RetornaResumoDeVendas/M",
         R"({"data_ini":"10/05/2024","data_fin":"10/05/2024","serie":"3"})", ""},
        {"RetornaPreFechamentoSintetico (CHK_VENDAS)", "TPelto/func_RetornaPreFechamentoSintetico/M",
         R"({"data":"10/05/2024","serie":"3"})", ""},
        {"RetornaPreFechamentoAnalitico (CHK_VENDAS)", "TPelto/func_RetornaPreFechamentoAnalitico/M",
         R"({"data":"10/05/2024","serie":"3"})", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.operacao);
        // An empty granted reply marks a report read, whose body is too long to compare whole;
        // only its start is checked.
        const bool leitura = c.concedida.empty();
        // Without credentials: the message (a read: the error array inside the envelope).
        auto r = Chamar("POST", c.caminho, c.corpo);
        // Missing credentials answer inside the result envelope in both forms; for a read the
        // envelope holds the error array, as in {"result":[[{"Erro":"..."}]]}.
        EXPECT_EQ(r.body, leitura ? R"({"result":[[{"Erro":")" + kSemCredenciais + R"("}]]})"
                                  : R"({"result":[")" + kSemCredenciais + R"("]})");
        // Without the permission: refused (a read: the bare error array).
        r = Chamar("POST", c.caminho + "?" + kLoginCaio, c.corpo);
        // A refusal is an application reply, so the status stays 200.
        EXPECT_EQ(r.status, 200);
        // Unlike the missing-credentials case, a read refused for permission answers the bare
        // array with no envelope, so the two refusals of a read differ in shape.
        EXPECT_EQ(r.body, leitura ? R"([{"Erro":")" + kSemPermissao + R"("}])"
                                  : R"({"result":[")" + kSemPermissao + R"("]})");
        // With it: the worker's reply.
        r = Chamar("POST", c.caminho + "?" + kLoginAna, c.corpo);
        EXPECT_EQ(r.status, 200);
        if (leitura) {
            // rfind with position 0 is a starts-with test: the report must begin with its first
            // row object and its cnpj field.
            EXPECT_EQ(r.body.rfind("[{\"cnpj\":\"11.222.333/0001-81\"", 0), 0U) << r.body;
        } else {
            // A granted write answers its text in the envelope, compared as the whole body.
            EXPECT_EQ(r.body, c.concedida);
        }
    }
    // The cancel-order call with id CANC-HTTP leaves exactly one electronic document row.
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = 'CANC-HTTP'"), "1");
    // The two columns are joined into one string so a single comparison checks both: the flag 'T'
    // followed by cancelling employee 12.
    EXPECT_EQ(Valor("select chk_cupom_excluido || cod_func_cancel from VND_NOTA where cod_vnd_nota = 102"),
              "T12");
    // The cash withdrawal with valor 3 is stored exactly once.
    EXPECT_EQ(Valor("select count(*) from SAIDA_CAIXA where valor = 3"), "1");
}

// The report is built with a key written twice, which a JSON parser would merge, so the checks
// search the raw body text.
TEST_F(FacadeVendas, RelatorioComNomeRepetidoSaiComoFoiEscrito) {
    // The asking employee (the query's cod_fun) is the operator.
    const auto r = Chamar("POST", "TPelto/func_RetornaPreFechamentoSintetico/M?" + kLoginAna,
                          R"({"data":"10/05/2024","serie":"3"})");
    EXPECT_EQ(r.status, 200);
    // The report is sent as application/json, not as a text in the envelope.
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
    // Operator code and name appear side by side, in this order, in the body.
    EXPECT_NE(r.body.find(R"("operador":"12","nome_operador":"Ana")"), std::string::npos) << r.body;
    // Both vlr_vale pairs stay in the body, in order and with their own values; parsing the body
    // would keep only one of them.
    EXPECT_NE(r.body.find(R"("vlr_vale":"0","vlr_vale":"88.3")"), std::string::npos) << r.body;
}

// These three rows ask for no employee credentials: the requests carry only the app's Basic login.
TEST_F(FacadeVendas, ConsultasEAtualizacaoSemCredenciais) {
    // The filter travels as one percent-encoded path segment, here id = 'PED-A'.
    auto r = Chamar("GET", "TPelto/func_ConsultarPedido/M/id%20%3D%20%27PED-A%27");
    EXPECT_EQ(r.status, 200);
    // The query answers the bare row array; the fixture's document PED-A has nf_numero 42.
    EXPECT_EQ(TJSONValor::parse(r.body).at(0).at("nf_numero"), "42");
    // The last segment asks for the XML as JSON, where repeated detPag elements become repeated
    // keys, so the check is on the raw text.
    r = Chamar("GET", "TPelto/func_ConsultarPedidoXML/M/id%20%3D%20%27PED-A%27/JSON");
    EXPECT_NE(r.body.find(R"("detPag":{"tPag":"01","vPag":"30.00"},"detPag":{"tPag":"03","vPag":"2.40"})"),
              std::string::npos)
        << r.body;
    // The doubled slash leaves the device segment empty; the update is still stored, found by the
    // id in the body.
    r = Chamar("POST", "TPelto/func_AtualizarPedido/M//", R"({"id":"PED-B","status_envio":"T"})");
    EXPECT_EQ(r.body, R"({"result":["777"]})");
    EXPECT_EQ(Valor("select status_envio from NFE_DOCUMENTO_ELETRONICO where id = 'PED-B'"), "T");
}

// An empty device segment reaches the worker as "-1"; no configuration has that token, so the
// failure comes back behind the row's error prefix.
TEST_F(FacadeVendas, DispositivoVazioChegaComoMenosUm) {
    const auto r = Chamar("POST", "TPelto/func_CancelarVenda/M//?" + kLoginAna,
                          R"({"cod_fun":"12","cod_vnd_nota":"101"})");
    EXPECT_EQ(ResultadoTexto(r),
              "Erro ao cancelar venda: Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: Nenhuma configuração "
              "encontrada para este dispositivo: -1");
}

// TPreAtend's cancel needs no employee credentials and takes an empty cod_fun, while TPeltoFood's
// sale cancel checks them as TPelto does.
TEST_F(FacadeVendas, PreAtendCancelaSemCredenciaisEFoodPedeAsSuas) {
    auto r = Chamar("POST", "TPreAtend/func_CancelarPedido/M/TOKEN-NFCE",
                    R"({"id":"CANC-PRE","cod_fun":"","cod_vnd_nota":"101"})", "garcom", "outro");
    EXPECT_EQ(r.body, R"({"result":["777"]})");
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = 'CANC-PRE'"), "1");
    // With the filter segment empty the query answers three rows at this point, after CANC-PRE was
    // stored.
    r = Chamar("GET", "TPreAtend/func_ConsultarPedido/M/", "", "garcom", "outro");
    EXPECT_EQ(TJSONValor::parse(r.body).size(), 3U);

    // The admin role may reach TPeltoFood, yet the employee check still refuses employee 14.
    r = Chamar("POST", "TPeltoFood/func_CancelarVenda/M/TOKEN-NFCE?" + kLoginCaio,
               R"({"cod_vnd_nota":"101"})", "admin", "qoxel");
    EXPECT_EQ(ResultadoTexto(r), kSemPermissao);
    r = Chamar("POST", "TPeltoFood/func_CancelarVenda/M/TOKEN-NFCE?" + kLoginAna, R"({"cod_vnd_nota":"101"})",
               "admin", "qoxel");
    // With employee 12 the same call succeeds and answers its text in the envelope.
    EXPECT_EQ(ResultadoTexto(r), "777");
    // The main app's reports are not published by the food app.
    EXPECT_EQ(
        Chamar("POST", "TPeltoFood/func_RetornaResumoDeVendas/M?" + kLoginAna, "{}", "admin", "qoxel").status,
        404);
}

}  // namespace
}  // namespace vorn::testes
