// The menu-assembly download against the cloud stand-in (tools/cloud with the demo menus in its
// data folder) into a real store database: the complete and the incremental download, refused
// answers, a failure in the middle, ids that are no whole numbers, a login without token, and on
// a scripted SQL Server session the identity insert switched off again after a failed table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/unCloudContrato.h"
#include "menus/MontagemAmbienteTest.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "platform/db/Conexao.h"
#include "platform/db/Session.h"
#include "support/CloudStubProcess.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const char* const kTodosOsTextos =
    "Cardapio Atualizado; Cardapio Produto Atualizado; Cardapio Etapa Atualizado; Etapa Atualizado; "
    "Etapa Item Atualizado; Etapa Item Obs Atualizado; Etapa Produto Atualizado; "
    "Etapa Item Produto Adicional Atualizado; ";
const char* const kErroMontagem = "Erro ao baixar montagem de cardápio da web: ";

class MontagemDownload : public AmbienteMontagem {
  protected:
    void SetUp() override {
        AmbienteMontagem::SetUp();
        original_ = LerConfigServicosWeb();
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) {
            s.CardapioURL = nuvem.BaseUrl();
            s.CardapioEmail = "servico@loja.teste";
        });
        rest.AlterarConfigRest([](TConfigRest& c) {
            c.Retry = 0;
            c.Timeout = 10000;
        });
        const auto demo = std::filesystem::path(VORN_SOURCE_DIR) / "tools" / "cloud" / "demo";
        for (const auto& arquivo : std::filesystem::directory_iterator(demo)) {
            if (arquivo.path().filename().string().rfind("v1.montagem.", 0) == 0)
                std::filesystem::copy_file(arquivo.path(), nuvem.DataFolder() / arquivo.path().filename());
        }
    }
    void TearDown() override {
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) { s = original_; });
        AmbienteMontagem::TearDown();
    }

    std::string Baixar(const std::string& chk_limpar) {
        return BaixarMontagemCardapioWeb(BancoMatriz(), rest, chk_limpar);
    }
    // The rows of the eight tables, in download order.
    std::string Contagens() const {
        std::string texto;
        for (const char* t : {"MONTAGEM_CARDAPIO", "MONTAGEM_CARDAPIO_PRODUTO", "MONTAGEM_CARDAPIO_ETAPA",
                              "MONTAGEM_ETAPA", "MONTAGEM_ETAPA_ITEM", "MONTAGEM_ETAPA_ITEM_OBS",
                              "MONTAGEM_ETAPA_PRODUTO", "MONTAGEM_ETAPA_ITEM_PRODUTO_ADD"}) {
            texto += (texto.empty() ? "" : "|") + Valor(std::string("select count(*) from ") + t);
        }
        return texto;
    }
    // Method and path (with the query) of every call the stand-in received.
    std::vector<std::string> Chamadas() const {
        std::vector<std::string> lista;
        for (const auto& c : nuvem.Calls()) {
            lista.push_back(c["method"].get<std::string>() + " " + c["path"].get<std::string>());
        }
        return lista;
    }
    ordered_json Chamada(const std::string& caminho) const {
        for (const auto& c : nuvem.Calls())
            if (c["path"] == caminho) return c;
        return nullptr;
    }

    vorn::testing::CloudStubProcess nuvem;
    TRestPadrao rest;

  private:
    TConfigServicosWeb original_;
};

TEST_F(MontagemDownload, CompleteDownloadReplacesEveryTableAndAcknowledgesTheMenus) {
    Sql("INSERT INTO MONTAGEM_CARDAPIO (id, nome, chk_ativo) VALUES (99, 'Velho', 'T')");
    EXPECT_EQ(Baixar("T"), kTodosOsTextos);
    EXPECT_EQ(Contagens(), "2|4|3|3|5|3|2|2");
    EXPECT_EQ(Valor("select count(*) from MONTAGEM_CARDAPIO where id = 99"), "0");
    EXPECT_EQ(Valor("select nome || '/' || ordem || '/' || min_escolha from MONTAGEM_ETAPA where id = 10"),
              "Lanche/1/1");

    const std::vector<std::string> esperadas{
        "POST /v1/users/login/servico",
        "GET /v1/montagem/dados/cardapios/completo",
        "GET /v1/montagem/dados/cardapios_produtos",
        "GET /v1/montagem/dados/cardapios_etapas",
        "GET /v1/montagem/dados/etapas_api",
        "GET /v1/montagem/dados/etapas_itens",
        "GET /v1/montagem/dados/etapa_itens_obs",
        "GET /v1/montagem/dados/etapas_produtos",
        "GET /v1/montagem/dados/etapa_itens_produto_add",
        "POST /v1/montagem/dados/cardapios/atualizados",
    };
    EXPECT_EQ(Chamadas(), esperadas);
    const ordered_json login =
        ordered_json::parse(Chamada("/v1/users/login/servico")["body"].get<std::string>());
    EXPECT_EQ(login.dump(), R"({"email":"servico@loja.teste","senha":"k7rdul5x@","cnpj":"11222333000181"})");
    const ordered_json confirmacao = Chamada("/v1/montagem/dados/cardapios/atualizados");
    EXPECT_EQ(confirmacao["body"], R"({"atualizados":[4,7]})");
    EXPECT_EQ(confirmacao["headers"]["authorization"], "Bearer token-cardapio-local");

    const std::string log = Log();
    EXPECT_NE(log.find("Baixando a Montagem de Cardapio da Web completa..."), std::string::npos);
    EXPECT_NE(log.find(R"(Cardápios atualizados: {"atualizados":[4,7]})"), std::string::npos);
    EXPECT_EQ(log.find("k7rdul5x@"), std::string::npos) << "the service password reached the log";
    EXPECT_EQ(log.find("token-cardapio-local"), std::string::npos) << "the access token reached the log";

    // The queries read what was downloaded.
    const ordered_json arvore = trabalho::RetornaCardapioCompleto(BancoMatriz(), "4", "7");
    ASSERT_EQ(arvore.size(), 2u) << arvore.dump();
    EXPECT_EQ(arvore[0]["etapas"].size(), 2u);
    EXPECT_EQ(arvore[0]["etapas"][0]["itens"][0]["obs"].size(), 2u);
}

TEST_F(MontagemDownload, IncrementalDownloadAsksOnlyForTheChangedMenus) {
    ASSERT_EQ(Baixar("T"), kTodosOsTextos);
    nuvem.ClearCalls();
    nuvem.WriteAnswer("v1/montagem/dados/cardapios",
                      R"([{"id":7,"nome":"Sobremesa Nova","dia_semana":"0000011","hora_inicio":"18:00:00",)"
                      R"("hora_fim":"23:30:00","chk_ativo":"T"}])");
    // The cloud no longer links product 40 to menu 7 but links product 3: the old link stays.
    nuvem.WriteAnswer("v1/montagem/dados/cardapios_produtos",
                      R"([{"id":1,"id_cardapio":4,"cod_prod":1},{"id":5,"id_cardapio":7,"cod_prod":3}])");
    EXPECT_EQ(Baixar("F"), kTodosOsTextos);

    const std::vector<std::string> esperadas{
        "POST /v1/users/login/servico",
        "GET /v1/montagem/dados/cardapios",
        "GET /v1/montagem/dados/cardapios_produtos/7",
        "GET /v1/montagem/dados/cardapios_etapas/7",
        "GET /v1/montagem/dados/etapas_api/7",
        "GET /v1/montagem/dados/etapas_itens/7",
        "GET /v1/montagem/dados/etapa_itens_obs/7",
        "GET /v1/montagem/dados/etapas_produtos/7",
        "GET /v1/montagem/dados/etapa_itens_produto_add/7",
        "POST /v1/montagem/dados/cardapios/atualizados",
    };
    EXPECT_EQ(Chamadas(), esperadas);
    EXPECT_EQ(Chamada("/v1/montagem/dados/cardapios/atualizados")["body"], R"({"atualizados":[7]})");
    EXPECT_EQ(Valor("select nome || ' ' || hora_fim from MONTAGEM_CARDAPIO where id = 7"),
              "Sobremesa Nova 23:30:00");
    EXPECT_EQ(Valor("select nome from MONTAGEM_CARDAPIO where id = 4"), "Combo Lanche");
    EXPECT_EQ(
        Valor("select group_concat(id, ',') from (select id from MONTAGEM_CARDAPIO_PRODUTO order by id)"),
        "1,2,3,4,5");

    // Nothing changed: the menus are asked for and nothing else.
    nuvem.ClearCalls();
    nuvem.WriteAnswer("v1/montagem/dados/cardapios", "[]");
    EXPECT_EQ(Baixar("F"), "");
    EXPECT_EQ(Chamadas(),
              (std::vector<std::string>{"POST /v1/users/login/servico", "GET /v1/montagem/dados/cardapios"}));
}

TEST_F(MontagemDownload, FailureInTheMiddleKeepsTheOldRowsOfItsTable) {
    ASSERT_EQ(Baixar("T"), kTodosOsTextos);
    nuvem.ClearCalls();
    nuvem.WriteAnswer("v1/montagem/dados/cardapios/completo",
                      R"([{"id":4,"nome":"Combo Novo","dia_semana":"1111111","chk_ativo":"T"}])");
    // The second item has no name, which the table refuses.
    nuvem.WriteAnswer("v1/montagem/dados/etapas_itens",
                      R"([{"id":100,"id_etapa":10,"nome":"X-Burguer Novo","ordem":1,"chk_ativo":"T"},)"
                      R"({"id":200,"id_etapa":10,"nome":null,"ordem":2,"chk_ativo":"T"}])");
    nuvem.WriteAnswer("v1/montagem/dados/etapa_itens_obs", R"([{"id":1,"id_etapa_item":100,"obs":"Nova"}])");

    const std::string resultado = Baixar("T");
    EXPECT_EQ(resultado.rfind(std::string(kErroMontagem) + "Erro ao executar comando! ", 0), 0u) << resultado;
    EXPECT_NE(Log().find(resultado), std::string::npos);
    // The items keep their old rows whole, the later tables were not touched, the earlier ones are new.
    EXPECT_EQ(Contagens(), "1|4|3|3|5|3|2|2");
    EXPECT_EQ(Valor("select nome from MONTAGEM_ETAPA_ITEM where id = 100"), "X-Burguer");
    EXPECT_EQ(Valor("select count(*) from MONTAGEM_ETAPA_ITEM where id = 200"), "0");
    EXPECT_EQ(Valor("select nome from MONTAGEM_CARDAPIO where id = 4"), "Combo Novo");
    EXPECT_EQ(Chamada("/v1/montagem/dados/etapa_itens_obs"), nullptr);
    EXPECT_EQ(Chamada("/v1/montagem/dados/cardapios/atualizados"), nullptr);
}

TEST_F(MontagemDownload, RefusedOrEmptyAnswersLeaveTheirTablesAsTheyWere) {
    ASSERT_EQ(Baixar("T"), kTodosOsTextos);
    // A resource the cloud does not answer (the connection drops) and one it answers with nothing.
    nuvem.SetBehaviour("v1/montagem/dados/etapas_itens", "drop", -1);
    nuvem.WriteAnswer("v1/montagem/dados/etapa_itens_obs", "[]");
    EXPECT_EQ(
        Baixar("T"),
        "Cardapio Atualizado; Cardapio Produto Atualizado; Cardapio Etapa Atualizado; Etapa Atualizado; "
        "Etapa Produto Atualizado; Etapa Item Produto Adicional Atualizado; ");
    EXPECT_EQ(Contagens(), "2|4|3|3|5|3|2|2");
    EXPECT_NE(Chamada("/v1/montagem/dados/cardapios/atualizados"), nullptr);
}

TEST_F(MontagemDownload, RowsWithoutAWholeNumberIdAreRefused) {
    ASSERT_EQ(Baixar("T"), kTodosOsTextos);
    for (const std::string id :
         {R"("4; delete from MONTAGEM_ETAPA")", R"("quatro")", "4.5", "null", "99999999999"}) {
        nuvem.WriteAnswer(
            "v1/montagem/dados/cardapios/completo",
            R"([{"id":7,"nome":"Sete","chk_ativo":"T"},{"id":)" + id + R"(,"nome":"X","chk_ativo":"T"}])");
        EXPECT_EQ(Baixar("T"), std::string(kErroMontagem) + "linha de MONTAGEM_CARDAPIO sem id inteiro")
            << id;
        EXPECT_EQ(Contagens(), "2|4|3|3|5|3|2|2") << id;
    }
}

TEST_F(MontagemDownload, ALoginWithoutTokenEndsTheDownloadBeforeAnyResource) {
    nuvem.WriteAnswer("v1/users/login/servico", R"({"erro":"Serviço não autorizado"})");
    const std::string resultado = Baixar("T");
    EXPECT_EQ(
        resultado.rfind(std::string(kErroMontagem) + "o login na API de cardápio não trouxe o token", 0), 0u)
        << resultado;
    EXPECT_EQ(Chamadas(), std::vector<std::string>{"POST /v1/users/login/servico"});
    EXPECT_EQ(Contagens(), "0|0|0|0|0|0|0|0");
}

// ---------------------------------------------------------------------------------------------
// SQL Server: the statements a table's batch sends, from a scripted session.

struct Roteiro {
    std::vector<std::string> enviados;
    std::string falharEm;  // a statement starting with this text fails (the second time it is sent)
    int vistos = 0;
};

class SessaoRoteirizada : public db::detail::Session {
  public:
    explicit SessaoRoteirizada(std::shared_ptr<Roteiro> roteiro) : roteiro_(std::move(roteiro)) {}
    db::Result query(const std::string& sql, const std::vector<db::Value>&) override {
        roteiro_->enviados.push_back(sql);
        return {};
    }
    std::int64_t execute(const std::string& sql, const std::vector<db::Value>&) override {
        roteiro_->enviados.push_back(sql);
        if (!roteiro_->falharEm.empty() && sql.rfind(roteiro_->falharEm, 0) == 0 && ++roteiro_->vistos == 2)
            throw db::DbError("Cannot insert the value NULL into column 'nome'");
        return 1;
    }
    std::int64_t executeBatch(std::string_view batch) override { return execute(std::string(batch), {}); }
    void begin() override { roteiro_->enviados.emplace_back("BEGIN"); }
    void commit() override { roteiro_->enviados.emplace_back("COMMIT"); }
    void rollback() override { roteiro_->enviados.emplace_back("ROLLBACK"); }
    bool rollbackLeftTransaction() override { return false; }

  private:
    std::shared_ptr<Roteiro> roteiro_;
};

class ConexaoSqlServerRoteirizada : public TConexaoBanco {
  public:
    explicit ConexaoSqlServerRoteirizada(std::shared_ptr<Roteiro> roteiro)
        : TConexaoBanco("roteiro"), roteiro_(std::move(roteiro)) {}

  protected:
    std::shared_ptr<db::Conexao> Abrir(const std::string&) override {
        auto conexao = std::make_shared<db::Conexao>();
        db::ConnectionParams p;
        p.driver = db::DriverId::MSSQL;
        p.database = "loja";
        db::detail::openWithSession(*conexao, std::make_unique<SessaoRoteirizada>(roteiro_), p);
        return conexao;
    }

  private:
    std::shared_ptr<Roteiro> roteiro_;
};

// The statements from the first one that starts with `inicio` up to the next COMMIT or ROLLBACK.
std::vector<std::string> Lote(const std::vector<std::string>& enviados, const std::string& inicio) {
    std::vector<std::string> lote;
    for (const auto& s : enviados) {
        if (lote.empty() && s.rfind(inicio, 0) != 0) continue;
        lote.push_back(s.substr(0, s.find(' ', s.find(' ') + 1)));
        if (s == "COMMIT" || s == "ROLLBACK") break;
    }
    return lote;
}

TEST_F(MontagemDownload, SqlServerSwitchesTheIdentityInsertOffAgainAfterAFailedTable) {
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->falharEm = "insert into [MONTAGEM_ETAPA_ITEM]";
    ConexaoSqlServerRoteirizada conexao(roteiro);
    conexao.Conectar();

    const std::string resultado = BaixarMontagemCardapioWeb(conexao, rest, "T");
    EXPECT_EQ(resultado, std::string(kErroMontagem) +
                             "Erro ao executar comando! Cannot insert the value NULL into column 'nome'");
    const auto& enviados = roteiro->enviados;
    // A table written whole: emptied, identity insert on, its rows, identity insert off, committed.
    const std::vector<std::string> etapa = Lote(enviados, "DELETE FROM MONTAGEM_ETAPA");
    ASSERT_GE(etapa.size(), 4u);
    EXPECT_EQ(etapa.front(), "DELETE FROM");
    EXPECT_EQ(etapa[1], "SET IDENTITY_INSERT");
    EXPECT_EQ(etapa[etapa.size() - 2], "SET IDENTITY_INSERT");
    EXPECT_EQ(etapa.back(), "COMMIT");
    EXPECT_NE(std::find(enviados.begin(), enviados.end(), "SET IDENTITY_INSERT [MONTAGEM_ETAPA] OFF"),
              enviados.end());
    // The failed table: identity insert off before the rollback, and nothing after it.
    ASSERT_FALSE(enviados.empty());
    EXPECT_EQ(enviados.back(), "ROLLBACK");
    EXPECT_EQ(enviados[enviados.size() - 2], "SET IDENTITY_INSERT [MONTAGEM_ETAPA_ITEM] OFF");
    EXPECT_EQ(std::count(enviados.begin(), enviados.end(), "SET IDENTITY_INSERT [MONTAGEM_ETAPA_ITEM] ON"),
              1);
    EXPECT_EQ(std::find(enviados.begin(), enviados.end(), "DELETE FROM MONTAGEM_ETAPA_ITEM_OBS"),
              enviados.end());
}

}  // namespace
}  // namespace vorn::testes
