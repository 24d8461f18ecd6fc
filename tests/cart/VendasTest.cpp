// Sale cancellation and cash movements on the SQLite store.
#include <gtest/gtest.h>

#include <string>

#include "cart/AmbienteVendasTest.h"
#include "cart/Vendas.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Parameterised by a driver name, so every test below runs once per driver; each helper runs a
// worker through ResponderOuErro with that worker's error prefix, as the row would answer.
class Vendas : public AmbienteVendas {
  protected:
    // What the rows answer and log: the workers through the one boundary with each row's prefix.
    std::string Cancelar(const std::string& pedido, const std::string& mac = "TOKEN-NFCE",
                         const std::string& banco = "M") const {
        return ResponderOuErro(kErroCancelarVenda, [&] {
            return trabalho::CancelarVenda(*Modulo(), banco, mac, ordered_json::parse(pedido));
        });
    }
    std::string Saida(const std::string& linhas) const {
        return ResponderOuErro(kErroGravarSaidaCaixa, [&] {
            return trabalho::InserirSaidaCaixa(*Modulo(), "M", ordered_json::parse(linhas));
        });
    }
    // Reads as "<cancelado><excluido>|<func>|<date>", a missing flag showing '-', so an untouched
    // sale reads "FF|null|null".
    std::string Venda(int codigo) const {
        return Valor(
            "select coalesce(chk_cancelado_ecf, '-') || chk_cupom_excluido || '|' || "
            "coalesce(cod_func_cancel, 'null') || '|' || coalesce(data_cancel, 'null') from VND_NOTA "
            "where cod_vnd_nota = " +
            std::to_string(codigo));
    }
};

TEST_P(Vendas, CancelamentoDaVenda) {
    EXPECT_EQ(Venda(101), "FF|null|null");
    EXPECT_EQ(Cancelar(R"({"cod_fun":"12","cod_vnd_nota":"101"})"), "777");
    // One call sets both flags to T and records the employee and the date.
    EXPECT_EQ(Venda(101), "TT|12|2024-05-10 00:00:00");
    // Again: the update matches the row again.
    EXPECT_EQ(Cancelar(R"({"cod_fun":"","cod_vnd_nota":" 101 "})"), "777");
    // An empty cod_fun is stored as null, and " 101 " with spaces still finds sale 101.
    EXPECT_EQ(Venda(101), "TT|null|2024-05-10 00:00:00");
    // Sale 102 is unchanged: only the sale named is updated.
    EXPECT_EQ(Venda(102), "FF|null|null");
    // The log line holds the escaped characters "\r\n" as text, not a real line break.
    EXPECT_NE(Log().find("Cancelamento venda: \\r\\ncod_vnd_nota 101, cod_fun 12"), std::string::npos);
}

TEST_P(Vendas, CancelamentoSemEfeitoOuRecusado) {
    const std::string erro = "Erro ao cancelar venda: ";
    const struct {
        const char* nome;
        std::string pedido, mac, resposta;
    } casos[] = {
        {"venda inexistente", R"({"cod_fun":"12","cod_vnd_nota":"999"})", "TOKEN-NFCE", ""},
        {"sem venda", R"({"cod_fun":"12","cod_vnd_nota":""})", "TOKEN-NFCE",
         erro + "cod_vnd_nota não informado"},
        {"venda não numérica", R"({"cod_fun":"12","cod_vnd_nota":"101 or 1=1"})", "TOKEN-NFCE",
         erro + "cod_vnd_nota não é um número inteiro: '101 or 1=1'"},
        {"funcionário não numérico", R"({"cod_fun":"null, CHK_CUPOM_EXCLUIDO = 'X'","cod_vnd_nota":"101"})",
         "TOKEN-NFCE", erro + "cod_fun não é um número inteiro: 'null, CHK_CUPOM_EXCLUIDO = 'X''"},
        {"dispositivo sem configuração", R"({"cod_fun":"12","cod_vnd_nota":"101"})", "-1",
         erro + "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: Nenhuma configuração encontrada para este "
                "dispositivo: -1"},
    };
    // Text with SQL in it is refused as not an integer before any statement runs.
    for (const auto& c : casos) EXPECT_EQ(Cancelar(c.pedido, c.mac), c.resposta) << c.nome;
    EXPECT_EQ(Valor("select count(*) from VND_NOTA where chk_cupom_excluido = 'T'"), "1");  // 103 only
    // An unknown database name also answers with an empty text, even for an empty request.
    EXPECT_EQ(Cancelar("{}", "TOKEN-NFCE", "NAO_EXISTE"), "");
}

// Column names are matched in any case; a row without cod_loja gets 1 and one without forma_pag
// gets null, while the second row's cod_loja of 5 is kept.
TEST_P(Vendas, SaidasDeCaixaComALoja) {
    Sql("DELETE FROM SAIDA_CAIXA");
    // A value in parentheses is stored as it came, not computed.
    EXPECT_EQ(Saida(R"J([{"cod_func":"12","movimento":"2024-05-10 00:00:00","status":"S","forma_pag":"1",
                          "valor":"25.5","obs":"(select max(cod_func) from funcionario)"},
                         {"COD_FUNC":12,"MOVIMENTO":"2024-05-10 00:00:00","STATUS":"I","VALOR":100,
                          "cod_loja":"5","OBS":null}])J"),
              "777");
    EXPECT_EQ(
        Valor(
            "select group_concat(cod_func || '/' || status || '/' || coalesce(forma_pag, 'null') || '/' || "
            "valor || '/' || cod_loja || '/' || coalesce(obs, 'null'), ';') from (select * from SAIDA_CAIXA "
            "order by id)"),
        "12/S/1/25.5/1/(select max(cod_func) from funcionario);12/I/null/100.0/5/null");
}

TEST_P(Vendas, SaidasDeCaixaRecusadasNaoGravamNada) {
    const std::string erro = "Erro ao gravar Saída Caixa: ";
    const struct {
        const char* nome;
        std::string linhas, resposta;
    } casos[] = {
        {"lista vazia", "[]", erro + "nenhuma saída de caixa informada"},
        {"não é lista", R"({"valor":"1"})", erro + "os dados não são uma lista"},
        {"elemento que não é objeto", R"([{"valor":"1"}, 5])", erro + "elemento que não é um objeto"},
        {"coluna desconhecida", R"([{"valor":"1"},{"valor":"2","coluna_x":"1"}])",
         erro + "coluna desconhecida em SAIDA_CAIXA: coluna_x"},
        {"coluna com expressão", R"([{"valor) select 1; --":"1"}])",
         erro + "coluna desconhecida em SAIDA_CAIXA: valor) select 1; --"},
    };
    for (const auto& c : casos) EXPECT_EQ(Saida(c.linhas), c.resposta) << c.nome;
    // The refused requests wrote nothing, so only the six fixture rows remain.
    EXPECT_EQ(Valor("select count(*) from SAIDA_CAIXA"), "6");

    // One transaction: a row the database refuses takes the rows before it back.
    const std::string repetido = Saida(R"([{"id":"900","valor":"1"},{"id":"900","valor":"2"}])");
    // rfind at position 0 tests that the text starts with the prefix; the second id 900 is refused
    // by the database.
    EXPECT_EQ(repetido.rfind(erro + "Erro ao executar comando! ", 0), 0U) << repetido;
    EXPECT_EQ(Valor("select count(*) from SAIDA_CAIXA"), "6");
}

// The generated test names end with the driver name itself.
INSTANTIATE_TEST_SUITE_P(Drivers, Vendas, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorn::testes
