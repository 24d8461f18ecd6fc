// The ODBC code path beyond what the SQLite runs cover: the value forms used
// for SQL Server (bound here through the SQLite ODBC driver, which accepts
// them too) and the SQL Server connection through FreeTDS.

#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/Session.h"

namespace vorn::db {
namespace {

using detail::OdbcValueForm;

class OdbcValueFormTest : public ::testing::TestWithParam<OdbcValueForm> {};

TEST_P(OdbcValueFormTest, EveryValueTypeIsBoundAndStoredAsOnTheNativePath) {
    test::TempDir dir;
    Conexao native;
    native.open(test::sqliteParams(dir, "formas", DriverId::SQLite), test::creating());
    native.executeBatch(
        "CREATE TABLE T (QUANDO datetime, PRECO numeric(15,4), ATIVO bit, N int, Q float, NOME varchar(10), "
        "LONGO text, FOTO blob, NADA int)");
    const auto odbc =
        detail::openOdbcSession(sqliteOdbcString((dir.path() / "formas.db").string(), ConnectionOptions{}),
                                Engine::Sqlite, GetParam(), {});
    const TDateTime when = CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9);
    const std::string longText(20000, 'x');
    const Bytes photo{{1, 0, 2, 0xFF}};
    const std::vector<Value> values{Value(when),     Value(Decimal::fromUnits(-123456)),
                                    Value(true),     Value(std::int64_t{1} << 40),
                                    Value(0.5),      Value("Açaí"),
                                    Value(longText), Value(photo),
                                    Value()};
    EXPECT_EQ(odbc->execute("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", values), 1);

    const auto r = native.query("SELECT * FROM T");
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.rows()[0], values);
    EXPECT_EQ(native.scalar("SELECT typeof(QUANDO) || typeof(PRECO) || typeof(NADA) FROM T"),
              Value("textrealnull"));
    // and read back through the driver the same way
    EXPECT_EQ(odbc->query("SELECT * FROM T", {}).rows(), r.rows());
}

INSTANTIATE_TEST_SUITE_P(Forms, OdbcValueFormTest,
                         ::testing::Values(OdbcValueForm::SqlServer, OdbcValueForm::Sqlite),
                         [](const auto& info) {
                             return std::string(info.param == OdbcValueForm::SqlServer ? "SqlServer"
                                                                                       : "Sqlite");
                         });

TEST(SqlServerConnectionTest, UnreachableServerFailsWithTheDriversMessageOnly) {
    Conexao c;
    // a database name that would switch drivers if it were not braced
    const ConnectionParams p{"x};Driver={SQLite3", "sa", "segredo-xyz", "127.0.0.1,1", DriverId::MSSQL, true};
    try {
        c.open(p);
        FAIL() << "connected to nothing";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), "08S01") << e.what();  // FreeTDS tried the server: the name stayed a name
        EXPECT_EQ(std::string(e.what()).find("segredo-xyz"), std::string::npos);
    }
    EXPECT_FALSE(c.isOpen());
    EXPECT_THROW(c.open(ConnectionParams{"", "sa", "x", "host", DriverId::MSSQL, true}), DbError);
}

}  // namespace
}  // namespace vorn::db
