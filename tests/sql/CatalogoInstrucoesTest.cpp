// Every statement constant of the service prepares on the SQLite fixture of the database it runs
// on (back-office database with the service's own tables, stores list, fiscal XML database), so a
// statement with a typo fails here before anybody calls it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "platform/db/Dialect.h"
#include "platform/db/SqliteFunctions.h"
#include "sql/CartSchema.h"
#include "sql/CatracaSchema.h"
#include "sql/Instrucao.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"
#include "sql/SqliteTestDb.h"

namespace vorn::sql::test {
namespace {

std::unique_ptr<SqliteDb> Fixture(TBancoInstrucao banco) {
    auto db = std::make_unique<SqliteDb>();
    switch (banco) {
        case TBancoInstrucao::Retaguarda:
            db->ExecFile(TopFixturePath("backoffice.sql"));
            RunSteps(*db, AllSteps(PrintingSchema()));
            RunSteps(*db, AllSteps(CartSchema()));
            RunSteps(*db, PassosEstruturaCatraca());
            break;
        case TBancoInstrucao::Lojas:
            db->ExecFile(TopFixturePath("storeslist.sql"));
            break;
        case TBancoInstrucao::XML:
            db->ExecFile(TopFixturePath("xmldb.sql"));
            break;
    }
    db::detail::registerSqlFunctions(db->Handle());
    return db;
}

// The reason SQLite refuses a statement, or empty when it prepares.
std::string Preparar(SqliteDb& db, std::string_view texto) {
    const std::string sql = db::Dialect::of(db::Engine::Sqlite).applyMarkers(texto);
    sqlite3_stmt* stmt = nullptr;
    const char* resto = nullptr;
    const int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt, &resto);
    std::string erro;
    if (rc != SQLITE_OK) {
        erro = sqlite3_errmsg(db.Handle());
    } else if (resto != nullptr &&
               std::string_view(resto).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        erro = "more than one statement";
    }
    sqlite3_finalize(stmt);
    return erro;
}

TEST(CatalogoInstrucoes, EveryStatementPreparesOnItsFixture) {
    std::map<TBancoInstrucao, std::unique_ptr<SqliteDb>> bancos;
    const auto catalogo = CatalogoInstrucoes();
    ASSERT_FALSE(catalogo.empty());
    for (const TInstrucao& instrucao : catalogo) {
        auto& db = bancos[instrucao.Banco];
        if (!db) db = Fixture(instrucao.Banco);
        EXPECT_EQ(Preparar(*db, instrucao.Texto), "") << instrucao.Id << ": " << instrucao.Texto;
    }
}

TEST(CatalogoInstrucoes, IdsFollowTheCatalogueFormAndTextsAreNotRepeated) {
    const std::regex id("S[0-9]{1,3}");
    std::set<std::string_view> textos;
    for (const TInstrucao& instrucao : CatalogoInstrucoes()) {
        if (!instrucao.Id.empty()) {
            EXPECT_TRUE(std::regex_match(std::string(instrucao.Id), id)) << instrucao.Id;
        }
        EXPECT_TRUE(textos.insert(instrucao.Texto).second) << "listed twice: " << instrucao.Texto;
    }
}

// The check itself: a misspelt table and two statements in one text are refused.
TEST(CatalogoInstrucoes, TheCheckRefusesBrokenStatements) {
    auto db = Fixture(TBancoInstrucao::Retaguarda);
    EXPECT_NE(Preparar(*db, "select * from produtoo"), "");
    EXPECT_NE(Preparar(*db, "select 1; select 2"), "");
    EXPECT_EQ(Preparar(*db, "select {TOP 1} cod_prod from produto {LIMIT 1}"), "");
}

}  // namespace
}  // namespace vorn::sql::test
