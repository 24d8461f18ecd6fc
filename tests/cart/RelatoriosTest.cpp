// The sales reports on the sales day of tests/fixtures/cart/vendas_dia.sql: byte-exact replies
// (pair order, the repeated "vlr_vale", status letters, amounts), the series look-up, days without
// sales and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "cart/AmbienteVendasTest.h"
#include "cart/EscritorJSON.h"
#include "cart/Relatorios.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const std::string kLoja = R"("cnpj":"11.222.333/0001-81","razao":"Cantina São João Ltda")";

class Relatorios : public AmbienteVendas {
  protected:
    // What the report rows answer and log: the workers through the one boundary with each row's
    // prefix, the failure written as the text replies are.
    template <class TTrabalho>
    std::string Relatorio(const char* prefixo, TTrabalho trabalho, const std::string& pedido,
                          const std::string& func, const std::string& banco = "M") const {
        return LerOuFalha(
            prefixo, [&] { return trabalho(*Modulo(), banco, func, ordered_json::parse(pedido)); },
            RespostaErroJSONTexto);
    }
    std::string Resumo(const std::string& pedido, const std::string& func = "12") const {
        return Relatorio(kErroResumoVendas, trabalho::RetornaResumoDeVendas, pedido, func);
    }
    std::string Sintetico(const std::string& pedido, const std::string& func = "12") const {
        return Relatorio(kErroPreFechamentoSintetico, trabalho::RetornaPreFechamentoSintetico, pedido, func);
    }
    std::string Analitico(const std::string& pedido, const std::string& func = "12") const {
        return Relatorio(kErroPreFechamentoAnalitico, trabalho::RetornaPreFechamentoAnalitico, pedido, func);
    }
};

TEST_P(Relatorios, ResumoDeVendasDoDia) {
    const std::string esperado =
        "[{" + kLoja +
        R"(,"data_emissao":"10/05/2024 14:30:00","autorizado":"12","data_ini":"10/05/2024",)"
        R"("data_fin":"10/05/2024","serie":"3","qtde":"5","nfini":"42","nffin":"46"},)"
        R"([{"flg_situacao_trib":"F","vlr_total":"69.4","perc_icms":"0","vlr_icms":"0"},)"
        R"({"flg_situacao_trib":"I","vlr_total":"5","perc_icms":"0","vlr_icms":"0"},)"
        R"({"flg_situacao_trib":"T","vlr_total":"12","perc_icms":"12","vlr_icms":"1.44"},)"
        R"({"flg_situacao_trib":"T","vlr_total":"50.9","perc_icms":"18","vlr_icms":"9.162"}],)"
        R"({"vlr_dinheiro":"32.4","vlr_cheque":"2","vlr_cartao":"50.9","vlr_tickets":"5","vlr_vale":"10",)"
        R"("vlr_prazo":"20","vlr_desconto":"1.5","vlr_acrescimo":"1.5","total_cancelado":"18.5","total":"137.3"}])";
    // The series of the device's terminal row; either date form.
    EXPECT_EQ(
        Resumo(R"({"data_ini":"10/05/2024","data_fin":"2024-05-10 23:59","token":"TOKEN-NFCE","serie":""})"),
        esperado);
    // With the series given the token is not looked up.
    EXPECT_EQ(Resumo(R"({"data_ini":"2024-05-10","data_fin":"10/05/2024","token":"NAO-EXISTE","serie":"3"})"),
              esperado);
}

TEST_P(Relatorios, ResumoDeVendasEmForma) {
    const std::string esperado =
        R"([{"loja":{)" + kLoja +
        R"(},"cabec":{"data_emissao":"10/05/2024 14:30:00","autorizado":"14","data_ini":"09/05/2024",)"
        R"("data_fin":"11/05/2024","serie":"3","qtde":"6","nfini":"42","nffin":"47"},)"
        R"("tributos":[{"flg_situacao_trib":"F","vlr_total":"69.4","perc_icms":"0","vlr_icms":"0"},)"
        R"({"flg_situacao_trib":"I","vlr_total":"5","perc_icms":"0","vlr_icms":"0"},)"
        R"({"flg_situacao_trib":"T","vlr_total":"12","perc_icms":"12","vlr_icms":"1.44"},)"
        R"({"flg_situacao_trib":"T","vlr_total":"127.9","perc_icms":"18","vlr_icms":"23.022"}],)"
        R"("formapag":{"vlr_dinheiro":"109.4","vlr_cheque":"2","vlr_cartao":"50.9","vlr_tickets":"5",)"
        R"("vlr_vale":"10","vlr_prazo":"20"},)"
        R"("total":{"vlr_desconto":"1.5","vlr_acrescimo":"1.5","total_cancelado":"18.5","total":"214.3"}}])";
    EXPECT_EQ(Resumo(R"({"data_ini":"09/05/2024","data_fin":"11/05/2024","serie":"3","result":"jsonObject"})",
                     "14"),
              esperado);
}

TEST_P(Relatorios, PreFechamentoSinteticoComVlrValeRepetido) {
    const std::string esperado =
        "[{" + kLoja +
        R"(,"data_emissao":"10/05/2024 14:30:00","autorizado":"12","data":"10/05/2024","operador":"12",)"
        R"("nome_operador":"Ana","serie":"3","qtde":"4","nfini":"42","nffin":"46"},)"
        R"({"vlr_dinheiro":"32.4","vlr_cheque":"0","vlr_cartao":"50.9","vlr_tickets":"5","vlr_vale":"0",)"
        R"("vlr_vale":"88.3","vlr_prazo":"20","vlr_desconto":"1.5","vlr_acrescimo":"1","total_cancelado":"18.5",)"
        R"("total_suprimento":"100","total_sangria":"80","total_venda":"108.3"}])";
    EXPECT_EQ(Sintetico(R"({"data":"10/05/2024","token":"TOKEN-NFCE"})"), esperado);
}

TEST_P(Relatorios, PreFechamentoAnaliticoComStatusDasNotas) {
    const std::string esperado =
        "[{" + kLoja +
        R"(,"data_emissao":"10/05/2024 14:30:00","autorizado":"12","data":"10/05/2024","operador":"12",)"
        R"("nome_operador":"Ana"},)"
        R"([{"nf_numero":"42","total":"32.4","dinheiro":"32.4","cartao":"0","outros":"0","prazo":"0",)"
        R"("status":"...","chave":"35240511222333000181650030000000421000000428"},)"
        R"({"nf_numero":"43","total":"55.9","dinheiro":"0","cartao":"55.9","outros":"0","prazo":"0",)"
        R"("status":".D.","chave":"35240511222333000181650030000000431000000433"},)"
        R"({"nf_numero":"44","total":"18.5","dinheiro":"18.5","cartao":"0","outros":"0","prazo":"0",)"
        R"("status":"CD.","chave":"35240511222333000181650030000000441000000449"},)"
        R"({"nf_numero":"46","total":"20","dinheiro":"0","cartao":"0","outros":"0","prazo":"20",)"
        R"("status":"..A","chave":""}],)"
        R"({"total":"126.8","dinheiro":"50.9","cartao":"55.9","outros":"0","prazo":"20","desconto":"3.5",)"
        R"("acrescimo":"1"}])";
    EXPECT_EQ(Analitico(R"({"data":"2024-05-10","serie":"3"})"), esperado);
    // Caio's day: one note with a cheque and a voucher ("outros").
    EXPECT_NE(
        Analitico(R"({"data":"10/05/2024","serie":"3"})", "14")
            .find(R"({"nf_numero":"45","total":"12","dinheiro":"0","cartao":"0","outros":"12","prazo":"0",)"
                  R"("status":"..A")"),
        std::string::npos);
}

TEST_P(Relatorios, DiaSemVendas) {
    EXPECT_EQ(
        Resumo(R"({"data_ini":"01/01/2024","data_fin":"01/01/2024","serie":"3"})"),
        "[{" + kLoja +
            R"(,"data_emissao":"10/05/2024 14:30:00","autorizado":"12","data_ini":"01/01/2024",)"
            R"("data_fin":"01/01/2024","serie":"3","qtde":"0","nfini":"0","nffin":"0"},[],)"
            R"({"vlr_dinheiro":"0","vlr_cheque":"0","vlr_cartao":"0","vlr_tickets":"0","vlr_vale":"0",)"
            R"("vlr_prazo":"0","vlr_desconto":"0","vlr_acrescimo":"0","total_cancelado":"0","total":"0"}])");
    // An employee without a row has an empty name; no sales, no movements.
    EXPECT_EQ(
        Sintetico(R"({"data":"01/01/2024","serie":"3"})", "77"),
        "[{" + kLoja +
            R"(,"data_emissao":"10/05/2024 14:30:00","autorizado":"77","data":"01/01/2024","operador":"77",)"
            R"("nome_operador":"","serie":"3","qtde":"0","nfini":"0","nffin":"0"},)"
            R"({"vlr_dinheiro":"0","vlr_cheque":"0","vlr_cartao":"0","vlr_tickets":"0","vlr_vale":"0",)"
            R"("vlr_vale":"0","vlr_prazo":"0","vlr_desconto":"0","vlr_acrescimo":"0","total_cancelado":"0",)"
            R"("total_suprimento":"0","total_sangria":"0","total_venda":"0"}])");
    EXPECT_EQ(Analitico(R"({"data":"01/01/2024","serie":"3"})"),
              R"([{"Erro":"Erro ao retornar Pré-Fechamento Analítico: Nenhum movimento encontrado."}])");
}

TEST_P(Relatorios, Recusas) {
    const struct {
        const char* nome;
        std::string resposta, esperado;
    } casos[] = {
        {"terminal desconhecido", Resumo(R"({"data_ini":"10/05/2024","data_fin":"10/05/2024","token":"X"})"),
         R"([{"Erro":"Erro ao retornar Resumo de Vendas: Nenhum equipamento encontrado."}])"},
        {"sem token nem série", Sintetico(R"({"data":"10/05/2024"})"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Sintético: Nenhum equipamento encontrado."}])"},
        {"operador não numérico", Sintetico(R"({"data":"10/05/2024","serie":"3"})", "12 or 1=1"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Sintético: cod_func não é um número inteiro: '12 or 1=1'"}])"},
        {"operador não numérico no analítico", Analitico(R"({"data":"10/05/2024","serie":"3"})", "abc"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Analítico: cod_func não é um número inteiro: 'abc'"}])"},
        {"banco que não abre",
         Relatorio(kErroResumoVendas, trabalho::RetornaResumoDeVendas, R"({"serie":"3"})", "12",
                   "NAO_EXISTE"),
         "[]"},
        // A day that is not a date is refused, not reported as a day without sales.
        {"dia que não é data", Sintetico(R"({"data":"x","serie":"3"})"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Sintético: Data inválida no campo data (use dd/mm/aaaa ou aaaa-mm-dd)."}])"},
        {"dia que não existe", Analitico(R"({"data":"29/02/2025","serie":"3"})"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Analítico: Data inválida no campo data (use dd/mm/aaaa ou aaaa-mm-dd)."}])"},
        {"sem dia", Sintetico(R"({"serie":"3"})"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Sintético: Data inválida no campo data (use dd/mm/aaaa ou aaaa-mm-dd)."}])"},
        {"dia como objeto", Sintetico(R"({"data":{"dia":"10/05/2024"},"serie":"3"})"),
         R"([{"Erro":"Erro ao retornar Pré-Fechamento Sintético: Data inválida no campo data (use dd/mm/aaaa ou aaaa-mm-dd)."}])"},
        {"fim do período que não é data",
         Resumo(R"({"data_ini":"10/05/2024","data_fin":"2024-13-01","serie":"3"})"),
         R"([{"Erro":"Erro ao retornar Resumo de Vendas: Data inválida no campo data_fin (use dd/mm/aaaa ou aaaa-mm-dd)."}])"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.resposta, c.esperado) << c.nome;
}

TEST_P(Relatorios, SuprimentosESangriasPorClasse) {
    Sql("INSERT INTO SAIDA_CAIXA (COD_FUNC, MOVIMENTO, STATUS, FORMA_PAG, VALOR) VALUES "
        "(12, '2024-05-10 00:00:00', 'S', 3, 7), (12, '2024-05-10 00:00:00', 'S', 4, 1.5), "
        "(12, '2024-05-10 00:00:00', 'I', 2, 1000)");
    TConexaoBanco conexao("relatorio");
    conexao.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", GetParam()));
    conexao.Conectar();
    const TDateTime dia = CodificarData(2024, 5, 10);
    EXPECT_EQ(RetornaTotalSuprimento(conexao, 12, dia), 1100.0);
    const struct {
        int classe;
        double total;
    } casos[] = {{0, 80}, {1, 80}, {2, 20}, {3, 8.5}, {4, 8.5}, {5, 108.5}, {-1, 108.5}};
    for (const auto& c : casos)
        EXPECT_EQ(RetornaTotalSangria(conexao, 12, c.classe, dia), c.total) << c.classe;
    EXPECT_EQ(RetornaTotalSangria(conexao, 99, 0, dia), 0.0);
    // Any error gives 0.
    conexao.Fechar();
    EXPECT_EQ(RetornaTotalSuprimento(conexao, 12, dia), 0.0);
}

// The last day a date can hold has no next day: its movements count like any other day's.
TEST_P(Relatorios, SaidasDoUltimoDia) {
    Sql("INSERT INTO SAIDA_CAIXA (COD_FUNC, MOVIMENTO, STATUS, FORMA_PAG, VALOR) VALUES "
        "(12, '9999-12-31 00:00:00', 'S', 1, 7), (12, '9999-12-31 23:59:59', 'S', NULL, 3), "
        "(12, '9999-12-30 23:59:59', 'S', 1, 500), (12, '9999-12-31 10:00:00', 'I', 1, 40)");
    TConexaoBanco conexao("relatorio");
    conexao.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", GetParam()));
    conexao.Conectar();
    const TDateTime ultimo = CodificarData(9999, 12, 31);
    EXPECT_EQ(RetornaTotalSangria(conexao, 12, 0, ultimo), 10.0);
    EXPECT_EQ(RetornaTotalSangria(conexao, 12, 5, ultimo), 10.0);
    EXPECT_EQ(RetornaTotalSuprimento(conexao, 12, ultimo), 40.0);
    EXPECT_EQ(RetornaTotalSangria(conexao, 12, 0, CodificarData(9999, 12, 30)), 500.0);

    const ordered_json fechamento = ordered_json::parse(Sintetico(R"({"data":"31/12/9999","serie":"3"})"));
    ASSERT_EQ(fechamento.size(), 2U) << fechamento.dump();
    EXPECT_EQ(fechamento[0]["data"], "31/12/9999");
    EXPECT_EQ(fechamento[1]["total_sangria"], "10");
    EXPECT_EQ(fechamento[1]["total_suprimento"], "40");
}

INSTANTIATE_TEST_SUITE_P(Drivers, Relatorios, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorn::testes
