// Ending a transaction that the engine refuses to end: the connection never goes on writing into
// a transaction that nobody will commit.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/Conexao.h"
#include "platform/db/Session.h"

namespace vorn::db {
namespace {

// An engine that behaves like ODBC in manual-commit mode: after begin, writes wait for a commit;
// a failed end of the transaction leaves manual-commit mode on.
struct EngineState {
    bool manualCommit = false;
    bool failRollback = false;
    bool failCommit = false;
    std::vector<std::string> pending;    // written inside the open transaction
    std::vector<std::string> committed;  // durable
};

class ScriptedSession : public detail::Session {
  public:
    explicit ScriptedSession(std::shared_ptr<EngineState> engine) : engine_(std::move(engine)) {}

    Result query(const std::string&, const std::vector<Value>&) override { return {}; }
    std::int64_t execute(const std::string& sql, const std::vector<Value>&) override {
        if (sql == "BEGIN TRAN") {  // a transaction of the statements' own, as T-SQL opens it
            engine_->manualCommit = true;
            return 0;
        }
        (engine_->manualCommit ? engine_->pending : engine_->committed).push_back(sql);
        return 1;
    }
    std::int64_t executeBatch(std::string_view batch) override { return execute(std::string(batch), {}); }
    void begin() override { engine_->manualCommit = true; }
    void commit() override {
        if (engine_->failCommit) throw DbError("commit refused");
        end(true);
    }
    void rollback() override {
        if (engine_->failRollback) throw DbError("rollback refused");
        end(false);
    }

    bool rollbackLeftTransaction() override {
        if (!engine_->manualCommit) return false;
        end(false);
        return true;
    }

  private:
    void end(bool keep) {
        if (keep)
            engine_->committed.insert(engine_->committed.end(), engine_->pending.begin(),
                                      engine_->pending.end());
        engine_->pending.clear();
        engine_->manualCommit = false;
    }

    std::shared_ptr<EngineState> engine_;
};

class TransactionEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConnectionParams params;
        params.driver = DriverId::SQLite;
        params.database = "teste";
        detail::openWithSession(db, std::make_unique<ScriptedSession>(engine), params);
    }

    std::shared_ptr<EngineState> engine = std::make_shared<EngineState>();
    Conexao db;
};

TEST_F(TransactionEndTest, FailedRollbackClosesTheSessionInsteadOfLosingLaterWrites) {
    engine->failRollback = true;
    db.begin();
    db.execute("insert 1");
    EXPECT_THROW(db.rollback(), DbError);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_FALSE(db.isOpen()) << "a session left in manual commit would swallow the next writes";
    EXPECT_THROW(db.execute("insert 2"), DbError);
    EXPECT_TRUE(engine->committed.empty());
}

TEST_F(TransactionEndTest, GuardWithFailedRollbackLeavesNoOpenSession) {
    engine->failRollback = true;
    {
        Transaction t(db);
        db.execute("insert 1");
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(engine->committed.empty());
}

TEST_F(TransactionEndTest, FailedCommitIsRolledBackByTheGuardAndTheSessionStaysUsable) {
    engine->failCommit = true;
    {
        Transaction t(db);
        db.execute("insert 1");
        EXPECT_THROW(t.commit(), DbError);
    }
    EXPECT_TRUE(db.isOpen());
    EXPECT_FALSE(db.inTransaction());
    EXPECT_FALSE(engine->manualCommit);
    db.execute("insert 2");
    EXPECT_EQ(engine->committed, std::vector<std::string>{"insert 2"});
}

TEST_F(TransactionEndTest, OrdinaryRollbackKeepsTheSessionOpen) {
    db.begin();
    db.execute("insert 1");
    db.rollback();
    EXPECT_TRUE(db.isOpen());
    db.execute("insert 2");
    EXPECT_EQ(engine->committed, std::vector<std::string>{"insert 2"});
}

// An engine that opens a transaction for the statements themselves (T-SQL's BEGIN TRAN): the
// connection rolls it back when asked, and the writes after it are committed again.
TEST_F(TransactionEndTest, ATransactionTheStatementsLeftOpenIsRolledBackWhenAsked) {
    ConnectionParams params;
    params.driver = DriverId::MSSQL;
    params.database = "loja";
    Conexao db;
    detail::openWithSession(db, std::make_unique<ScriptedSession>(engine), params);
    EXPECT_FALSE(db.rollbackLeftTransaction());
    db.execute("BEGIN TRAN");
    db.execute("insert 1");
    EXPECT_TRUE(db.rollbackLeftTransaction());
    EXPECT_FALSE(engine->manualCommit);
    db.execute("insert 2");
    EXPECT_EQ(engine->committed, std::vector<std::string>{"insert 2"});
    // Not inside the connection's own transaction, which is its caller's to end.
    db.begin();
    db.execute("insert 3");
    EXPECT_FALSE(db.rollbackLeftTransaction());
    db.commit();
    EXPECT_EQ(engine->committed, (std::vector<std::string>{"insert 2", "insert 3"}));
}

}  // namespace
}  // namespace vorn::db
