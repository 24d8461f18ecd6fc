// The file's writing session is lent to every writer of the file: what one connection's statements
// make in a session (a TEMP table, view or trigger, however the temp schema is quoted) must stay in
// that connection's own session, where no other connection's writes can land. A statement that
// only reads never takes the file's turn, and free SQL that writes gives the turn back before the
// writers behind it give up. The counters of a session are not a connection's own when its writes
// run on the shared session: they are refused there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ComandoLongo.h"
#include "EscritorArquivoFixture.h"
#include "platform/db/EscritaArquivo.h"
#include "platform/db/FreeSql.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::test {
namespace {

class SessaoCompartilhada : public EscritorArquivo {
  protected:
    // The file's writing session holds nothing a statement made in it.
    bool SessaoCompartilhadaLimpa() {
        const auto escritor =
            detail::EscritorDoArquivo((dir.path() / "loja.db").string(), ConnectionOptions{});
        detail::Session* sessao = escritor->Aberta();
        return sessao == nullptr || !sessao->holdsSessionObjects();
    }
    // Another connection's writes: a lone one and one in a transaction.
    void OutroGrava(int n) {
        auto c = Abrir();
        c->execute("insert into t values (:n)", Params{{"n", n}});
        Transaction tx(*c);
        c->execute("insert into t values (:n)", Params{{"n", n + 1}});
        tx.commit();
    }

    ComandoLongo longo_;  // on every session of the file, the writing one too
};

TEST_F(SessaoCompartilhada, TheTempSchemaHoweverQuotedStaysInTheSessionOfTheConnectionThatMadeIt) {
    struct Case {
        const char* name;
        std::vector<std::string> sql;  // run one by one, or joined in one batch
    };
    const std::vector<Case> cases = {
        {"table \"temp\"", {R"(CREATE TABLE "temp"."t" AS SELECT * FROM main."t" WHERE 0)"}},
        {"table [temp]", {"CREATE TABLE [temp].[t] AS SELECT * FROM main.[t] WHERE 0"}},
        {"table `temp`", {"CREATE TABLE `temp`.`t` AS SELECT * FROM main.`t` WHERE 0"}},
        {"trigger \"temp\"",
         {R"(CREATE TRIGGER "temp"."apaga" AFTER INSERT ON main."t" BEGIN DELETE FROM "t" WHERE rowid = new.rowid; END)"}},
        {"view [temp] with its trigger",
         {"CREATE VIEW [temp].[t] AS SELECT * FROM main.[t]",
          "CREATE TRIGGER [temp].[engole] INSTEAD OF INSERT ON [temp].[t] BEGIN SELECT 1; END"}},
    };
    const std::vector<std::pair<const char*, std::function<void(Conexao&, const std::vector<std::string>&)>>>
        caminhos = {
            {"batch",
             [](Conexao& c, const std::vector<std::string>& sql) {
                 std::string lote;
                 for (const auto& comando : sql) lote += (lote.empty() ? "" : "; ") + comando;
                 c.executeBatch(lote);
             }},
            {"statement",
             [](Conexao& c, const std::vector<std::string>& sql) {
                 for (const auto& comando : sql) c.execute(comando);
             }},
        };
    int n = 0;
    for (const auto& caminho : caminhos) {
        for (const Case& caso : cases) {
            SCOPED_TRACE(std::string(caminho.first) + ": " + caso.name);
            Abrir()->execute("delete from t");
            auto admin = Abrir();
            {
                const FreeSqlScope livre;
                caminho.second(*admin, caso.sql);
            }
            EXPECT_TRUE(SessaoCompartilhadaLimpa());
            OutroGrava(n += 10);
            OutroGrava(n += 10);
            EXPECT_EQ(Contar("select count(*) from main.t"), 4)
                << "another connection's writes went elsewhere";
            EXPECT_TRUE(SessaoCompartilhadaLimpa());
        }
    }
}

// A statement that only reads runs outside the file's turn, however long it takes: the writers of
// the file go on meanwhile. The read runs from before the writes until after them.
TEST_F(SessaoCompartilhada, AStatementThatOnlyReadsNeverHoldsTheTurn) {
    const std::string longa = std::string(ComandoLongo::kContagem) + "select count(*) from c";
    const std::vector<std::pair<const char*, std::function<void(Conexao&)>>> caminhos = {
        {"free SQL batch", [&](Conexao& c) { c.executeBatch(longa); }},
        {"statement", [&](Conexao& c) { c.execute(longa); }},
    };
    for (const auto& [nome, ler] : caminhos) {
        SCOPED_TRACE(nome);
        longo_.Preparar();
        auto admin = Abrir();
        auto leitura = std::async(std::launch::async, [&] {
            const FreeSqlScope livre;
            ler(*admin);
        });
        EXPECT_TRUE(longo_.EsperarInicio()) << "the read never ran";
        auto outro = Abrir("loja", 300ms);  // gives up on the turn after 300 ms
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(outro->execute("insert into t values (1)"));
        EXPECT_NO_THROW({
            Transaction tx(*outro);
            outro->execute("insert into t values (2)");
            tx.commit();
        });
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 300ms);
        EXPECT_EQ(leitura.wait_for(0ms), std::future_status::timeout) << "the read ended before the writes";
        longo_.Terminar();
        leitura.get();
    }
}

// Free SQL that writes in the file's turn is stopped at half the writers' queue time, so that a
// writer behind it gets the turn within its own. The free SQL holds the turn before the writer asks
// for it, and would run on until the writer is through if nothing stopped it.
TEST_F(SessaoCompartilhada, FreeSqlThatWritesGivesTheTurnBackBeforeTheWritersBehindItGiveUp) {
    const std::string longa = std::string(ComandoLongo::kContagem) + "insert into t select max(x) from c";
    const std::vector<std::pair<const char*, std::function<void(Conexao&)>>> caminhos = {
        {"free SQL batch", [&](Conexao& c) { c.executeBatch(longa); }},
        {"free SQL batch in its own transaction",
         [&](Conexao& c) { c.executeBatch("BEGIN; " + longa + "; COMMIT"); }},
        {"free SQL statement", [&](Conexao& c) { c.execute(longa); }},
    };
    for (const auto& [nome, gravar] : caminhos) {
        SCOPED_TRACE(nome);
        longo_.Preparar();
        auto admin = Abrir("loja", 1000ms);
        std::string erroAdmin;
        auto livre = std::async(std::launch::async, [&] {
            const FreeSqlScope escopo;
            try {
                gravar(*admin);
            } catch (const DbError& e) {
                erroAdmin = e.what();
            }
        });
        EXPECT_TRUE(longo_.EsperarInicio()) << "the free SQL never ran";
        auto outro = Abrir("loja", 1000ms);
        EXPECT_NO_THROW(outro->execute("insert into t values (7)"));
        longo_.Terminar();
        livre.get();
        EXPECT_NE(erroAdmin.find("SQL livre"), std::string::npos) << erroAdmin;
        EXPECT_EQ(Contar("select count(*) from t where n = 7"), 1);
        EXPECT_EQ(Contar("select count(*) from t where n <> 7"), 0) << "the stopped statement left something";
        Abrir()->execute("delete from t");
    }
}

// last_insert_rowid(), changes() and total_changes() would answer for the shared session (another
// connection's writes, or none): refused on a connection whose writes run there, SQLite's own
// answers on one that writes on its own session.
TEST_F(SessaoCompartilhada, TheSessionsCountersAreRefusedWhereTheyAreNotTheConnectionsOwn) {
    for (const char* funcao : {"last_insert_rowid()", "changes()", "total_changes()"}) {
        SCOPED_TRACE(funcao);
        auto c = Abrir();
        c->execute("insert into t values (1)");
        try {
            c->scalar(std::string("select ") + funcao);
            ADD_FAILURE() << "answered for another session";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("não é confiável"), std::string::npos) << e.what();
        }
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        EXPECT_THROW(c->scalar(std::string("select ") + funcao), DbError);
    }
    auto propria = Abrir();
    propria->execute("create temp table rascunho (n integer)");  // its writes stay on its own session
    propria->execute("insert into t values (3)");
    propria->execute("insert into t values (4)");
    EXPECT_EQ(propria->scalar("select n from t where rowid = last_insert_rowid()").toInt64(), 4);
    EXPECT_EQ(propria->scalar("select changes()").toInt64(), 1);
}

}  // namespace
}  // namespace vorn::db::test
