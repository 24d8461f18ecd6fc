// Statements stop at the work limit of the thread that runs them (a request's deadline, the
// service's stop), on both SQLite paths, and leave the connection ready for the next statement.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "DbTestSupport.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A recursive query with no end condition: it never finishes by itself, so only the work limit can
// stop it.
constexpr const char* kRunaway =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";

// A limit due `after` from now, with no stop flag; a negative `after` gives a deadline already
// past.
sys::WorkLimit limitIn(std::chrono::milliseconds after) {
    return sys::WorkLimit{Clock::now() + after, nullptr};
}

// Runs over the native SQLite driver and the SQLite ODBC driver. SetUp creates the file and table
// with a native connection first, so both paths open the same table.
class WorkLimitDbTest : public ::testing::TestWithParam<DriverId> {
  protected:
    void SetUp() override {
        Conexao create;
        create.open(test::sqliteParams(dir, "limite", DriverId::SQLite), test::creating());
        create.executeBatch("CREATE TABLE T (N int)");
        db.open(test::sqliteParams(dir, "limite", GetParam()));
    }

    // Runs `call` and gives the error it ended with and how long it took.
    template <class Call>
    std::pair<std::string, Clock::duration> failureOf(Call&& call) {
        const auto start = Clock::now();
        try {
            call();
        } catch (const DbError& e) {
            return {e.what(), Clock::now() - start};
        }
        // Reaching here means the call returned normally, so the limit did not stop it; the empty
        // message then also fails the caller's message checks.
        ADD_FAILURE() << "the statement was not stopped";
        return {"", Clock::now() - start};
    }

    test::TempDir dir;
    Conexao db;
};

TEST_P(WorkLimitDbTest, RunawayStatementsStopAtTheDeadlineAndTheConnectionGoesOn) {
    struct Case {
        const char* name;
        std::function<void(Conexao&)> call;
    };
    const Case cases[] = {
        {"query", [](Conexao& c) { c.query(kRunaway); }},
        {"scalar", [](Conexao& c) { c.scalar(kRunaway); }},
        {"execute",
         [](Conexao& c) {
             // The inner WHERE n < 0 never matches, so the insert writes nothing, yet it still
             // walks the endless recursion.
             c.execute(
                 "INSERT INTO T SELECT n FROM (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                 "FROM r) SELECT n FROM r WHERE n < 0)");
         }},
        {"batch", [](Conexao& c) { c.executeBatch(std::string("SELECT 1; ") + kRunaway + ";"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The 250 ms floor shows the statement ran until near its deadline instead of failing
            // at once; the 3 s ceiling shows it stopped soon after.
            const sys::WorkLimitScope limit(limitIn(300ms));
            const auto [message, took] = failureOf([&] { c.call(db); });
            EXPECT_NE(message.find("Tempo limite"), std::string::npos) << message;
            EXPECT_GE(took, 250ms);
            EXPECT_LT(took, 3s);
        }
        // the same connection, outside the limit, answers at once
        EXPECT_EQ(db.scalar("SELECT 42"), Value(42));
    }
}

TEST_P(WorkLimitDbTest, AnInterruptedWriteInATransactionRollsBackCleanly) {
    db.execute("INSERT INTO T VALUES (1)");
    {
        Transaction tx(db);
        db.execute("INSERT INTO T VALUES (2)");
        // The limit starts after insert 2, so only the runaway query is stopped. The guard's
        // rollback leaves just row 1, and the later sum of 1 + 3 = 4 shows a new transaction still
        // commits.
        const sys::WorkLimitScope limit(limitIn(200ms));
        EXPECT_THROW(db.query(kRunaway), DbError);
    }  // rolled back by the guard
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM T"), Value(1));
    Transaction again(db);
    db.execute("INSERT INTO T VALUES (3)");
    again.commit();
    EXPECT_EQ(db.scalar("SELECT SUM(N) FROM T"), Value(4));
}

TEST_P(WorkLimitDbTest, AStatementPastTheDeadlineDoesNotRun) {
    // The deadline is already past, so the insert must not run. The count is then read under an
    // empty WorkLimit, with no deadline and no flag, and 0 shows nothing was written.
    const sys::WorkLimitScope limit(limitIn(-1ms));
    const auto [message, took] = failureOf([&] { db.execute("INSERT INTO T VALUES (7)"); });
    EXPECT_NE(message.find("Tempo limite"), std::string::npos) << message;
    const sys::WorkLimitScope none(sys::WorkLimit{});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM T"), Value(0));
}

// The flag is shared with a thread that sets it after 200 ms. The deadline is 60 s away, so a
// "parando" message shows it was the stop, not the deadline, that ended the statement.
TEST_P(WorkLimitDbTest, TheServiceStopEndsARunningStatementBeforeItsDeadline) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([stopped] {
        std::this_thread::sleep_for(200ms);
        stopped->store(true);
    });
    const sys::WorkLimitScope limit(sys::WorkLimit{Clock::now() + 60s, stopped});
    const auto [message, took] = failureOf([&] { db.query(kRunaway); });
    stopper.join();
    EXPECT_NE(message.find("parando"), std::string::npos) << message;
    EXPECT_LT(took, 3s);
}

// The other thread's connection fails under its past deadline. This thread, with no limit, then
// completes a 200,000-row recursive count, so limits belong to each thread.
TEST_P(WorkLimitDbTest, OtherThreadsLimitsDoNotTouchThisOne) {
    std::thread limited([&] {
        const sys::WorkLimitScope limit(limitIn(-1ms));
        Conexao other;
        other.open(test::sqliteParams(dir, "limite", GetParam()));
        EXPECT_THROW(other.scalar("SELECT 1"), DbError);
    });
    limited.join();
    EXPECT_EQ(
        db.scalar("SELECT count(*) FROM (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                  "WHERE n < 200000) SELECT n FROM r)"),
        Value(200000));
}

// Both connections of a path refuse fts3_tokenizer, with one argument and with a blob as second
// argument.
TEST_P(WorkLimitDbTest, Fts3TokenizerIsOffOnEveryConnection) {
    Conexao second;
    second.open(test::sqliteParams(dir, "limite", GetParam()));
    for (Conexao* c : {&db, &second}) {
        EXPECT_THROW(c->query("SELECT fts3_tokenizer('simple')"), DbError);
        EXPECT_THROW(c->query("SELECT fts3_tokenizer('simple', x'0000000000000000')"), DbError);
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, WorkLimitDbTest,
                         ::testing::Values(DriverId::SQLite, DriverId::SQLiteODBC),
                         [](const ::testing::TestParamInfo<DriverId>& info) {
                             // Gives the instances the names Native and Odbc in the test names.
                             return std::string(info.param == DriverId::SQLite ? "Native" : "Odbc");
                         });

}  // namespace
}  // namespace vorn::db
