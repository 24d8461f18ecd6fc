// The write-ahead journal of a SQLite file after writes that never commit: an endless insert of
// free SQL stopped while it runs, and a large transaction rolled back, leave the journal emptied
// instead of as large as what they wrote; every connection carries the journal size limit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "DbTestSupport.h"
#include "platform/db/FreeSql.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kLimit = 1 << 20;     // the journal limit of these tests
constexpr std::uintmax_t kGrown = 8u << 20;  // how far the stopped write lets the journal grow
constexpr const char* kEndlessInsert =
    "INSERT INTO T WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
    "SELECT randomblob(4000) FROM r";

class JournalLimitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConnectionOptions options = test::creating();
        options.journalSizeLimit = kLimit;
        db.open(test::sqliteParams(dir, "diario", DriverId::SQLite), options);
        db.executeBatch("CREATE TABLE T (B blob)");
    }

    std::uintmax_t journalSize() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(dir.path() / "diario.db-wal", error);
        return error ? 0 : size;
    }

    test::TempDir dir;
    Conexao db;
};

TEST_F(JournalLimitTest, AnEndlessFreeSqlInsertStoppedWhileItRunsLeavesTheJournalSmall) {
    // The write runs until its journal has grown past kGrown, then the stop signal ends it, as the
    // deadline ends an administrator's statement.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::uintmax_t largest = 0;
    std::jthread watcher([&, stopped](std::stop_token stop) {
        while (!stop.stop_requested() && (largest = std::max(largest, journalSize())) < kGrown) {
            std::this_thread::sleep_for(2ms);
        }
        stopped->store(true);
    });
    {
        const FreeSqlScope free;
        const sys::WorkLimitScope limit(sys::WorkLimit{sys::WorkLimit::Clock::now() + 120s, stopped});
        EXPECT_THROW(db.execute(kEndlessInsert), DbError);
    }
    watcher.request_stop();
    watcher.join();
    EXPECT_GE(largest, kGrown) << "the write grew the journal before it was stopped";
    EXPECT_LE(journalSize(), static_cast<std::uintmax_t>(kLimit));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM T"), Value(0)) << "nothing was written";
    // The file goes on as before.
    db.execute("INSERT INTO T VALUES (x'01')");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM T"), Value(1));
}

TEST_F(JournalLimitTest, ALargeTransactionRolledBackLeavesTheJournalSmall) {
    {
        Transaction tx(db);
        db.execute(
            "INSERT INTO T WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3000) "
            "SELECT randomblob(4000) FROM r");
        EXPECT_GT(journalSize(), kGrown) << "the transaction's pages went to the journal";
    }  // rolled back
    EXPECT_LE(journalSize(), static_cast<std::uintmax_t>(kLimit));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM T"), Value(0));
}

TEST_F(JournalLimitTest, EveryConnectionCarriesTheLimit) {
    EXPECT_EQ(db.scalar("PRAGMA journal_size_limit"), Value(kLimit));
    Conexao defaults;
    defaults.open(test::sqliteParams(dir, "diario", DriverId::SQLite));
    EXPECT_EQ(defaults.scalar("PRAGMA journal_size_limit"), Value(ConnectionOptions{}.journalSizeLimit));
}

}  // namespace
}  // namespace vorn::db
