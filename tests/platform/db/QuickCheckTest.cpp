// The quick check of a SQLite database file, natively and through ODBC, and how a file that cannot
// be opened as a database is named.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DbTestSupport.h"
#include "platform/db/Conexao.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db {
namespace {

using test::TempDir;
using Outcome = IntegrityReport::Outcome;

// A database of a few hundred pages (a table and its index), closed so that everything is in the
// main file.
std::filesystem::path MakeDatabase(const TempDir& dir, const std::string& name) {
    Conexao db;
    db.open(test::sqliteParams(dir, name, DriverId::SQLite), test::creating());
    db.executeBatch(
        "CREATE TABLE T (N integer PRIMARY KEY, B text NOT NULL);"
        "CREATE INDEX IX_T_B ON T (B);"
        "WITH RECURSIVE S(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM S WHERE N < 4000) "
        "INSERT INTO T (N, B) SELECT N, printf('%050d', N) FROM S;");
    db.close();
    return dir.path() / (name + ".db");
}

// Writes `bytes` of garbage at `offset` of the file.
void Spoil(const std::filesystem::path& file, std::streamoff offset, std::size_t bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    const std::string garbage(bytes, '\x5a');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

class QuickCheckTest : public ::testing::TestWithParam<DriverId> {};

TEST_P(QuickCheckTest, SoundAndDamagedFiles) {
    const TempDir dir;
    const auto file = MakeDatabase(dir, "loja");
    Conexao db;
    db.open(test::sqliteParams(dir, "loja", GetParam()));
    auto report = db.quickCheck(std::chrono::seconds(30));
    EXPECT_EQ(report.outcome, Outcome::Sound);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.file, file.string());
    db.close();

    // A page in the middle overwritten: the file still opens, the check finds it.
    Spoil(file, 20 * 4096 + 100, 3000);
    db.open(test::sqliteParams(dir, "loja", GetParam()));
    report = db.quickCheck(std::chrono::seconds(30));
    EXPECT_EQ(report.outcome, Outcome::Damaged);
    ASSERT_FALSE(report.problems.empty());
    EXPECT_EQ(report.file, file.string());
    // The connection is usable afterwards.
    EXPECT_EQ(db.scalar("SELECT 1"), Value(1));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, QuickCheckTest, ::testing::Values(DriverId::SQLite, DriverId::SQLiteODBC),
                         [](const auto& info) { return driverIdName(info.param); });

TEST(QuickCheckLimitTest, ATimeRunOutIsUnfinishedAndAStopRaises) {
    const TempDir dir;
    MakeDatabase(dir, "loja");
    Conexao db;
    db.open(test::sqliteParams(dir, "loja", DriverId::SQLite));
    // No time at all: the check does not get to an end.
    EXPECT_EQ(db.quickCheck(std::chrono::milliseconds(0)).outcome, Outcome::Unfinished);
    {
        // The thread's own limit (a stop of the service) is not the check's to swallow.
        auto stopped = std::make_shared<std::atomic<bool>>(true);
        const sys::WorkLimitScope scope(sys::WorkLimit{sys::WorkLimit::Clock::time_point::max(), stopped});
        EXPECT_THROW(db.quickCheck(std::chrono::seconds(30)), DbError);
    }
    EXPECT_EQ(db.quickCheck(std::chrono::seconds(30)).outcome, Outcome::Sound);
}

// A file that is not a database, or one cut short, fails at the open with its path in the message.
TEST(QuickCheckOpenTest, AFileThatIsNoDatabaseIsNamed) {
    struct Case {
        const char* name;
        void (*spoil)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"texto",
         [](const std::filesystem::path& f) {
             std::ofstream(f, std::ios::trunc) << "isto não é um banco\n";
         }},
        {"cortado",
         [](const std::filesystem::path& f) {
             std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
         }},
        {"cabecalho", [](const std::filesystem::path& f) { Spoil(f, 0, 16); }},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        const auto file = MakeDatabase(dir, c.name);
        c.spoil(file);
        Conexao db;
        try {
            db.open(test::sqliteParams(dir, c.name, DriverId::SQLite));
            db.query("SELECT COUNT(*) FROM T");
            ADD_FAILURE() << c.name << ": opened and read";
        } catch (const DbError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Erro ao abrir o banco de dados " + file.string() + ": ", 0), 0u)
                << message;
        }
    }
}

}  // namespace
}  // namespace vorn::db
