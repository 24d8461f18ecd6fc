#pragma once

// A database connection of the server: SQL Server through ODBC or SQLite,
// opened from a connection text, with one statement text for both engines.
//
// Statements name their parameters (":name", a name may repeat) and get their
// values from a Params set; the markers {TOP n} / {LIMIT n} become the row limit
// of the engine. Every result is read in full before the call returns, so the
// connection never holds an open cursor between calls.
//
// One request uses a connection at a time; calls on one connection are
// serialised by the connection itself.
//
// On SQLite the writes of the process's connections to one database file (transactions, lone
// writes, executeCommitted) run in the file's turn on one session of that file, whose page cache
// then stays valid from one write to the next (SQLite drops a connection's whole cache whenever
// another connection has written the file); see EscritaArquivo.h for what a caller can rely on.
// Outside a transaction, what SQLite parsed of a statement (its authorizer, sqlite3_stmt_readonly)
// decides where it runs:
//   - a statement that only reads runs on the connection's own session, without the file's turn;
//   - one that makes something that lives in a session (anything in the temp schema however it is
//     quoted, a PRAGMA that sets something, ATTACH, DETACH) runs on the connection's own session,
//     and from then on the connection writes there, where its own queries see what it made (so
//     does a connection with other databases attached);
//   - one that controls a transaction (BEGIN, SAVEPOINT, ...) runs on the own session in the turn;
//   - any other write runs in the turn on the file's writing session.
// Inside begin()/commit() every statement runs on the transaction's session; on the file's writing
// session a statement that would make something in the session or control its transaction is
// refused, and on any SQLite session transaction control is refused inside the connection's own
// transaction. Free SQL (FreeSqlScope) that writes holds the turn for at most half of
// writerQueueTimeout: it is then interrupted and its statement undone, so that the writers queued
// behind it never give up because of it. A batch runs statement by statement on the own session,
// each in the turn only when it writes, controls a transaction or runs inside one the batch opened.
//
// last_insert_rowid(), changes() and total_changes() answer for the session that runs the
// statement: on a connection whose writes run on the file's writing session they would answer for
// other connections' writes, or none, and fail instead saying so; use RETURNING.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ConnectionText.h"
#include "platform/db/DbError.h"
#include "platform/db/Dialect.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"

namespace vorn::db {

class Conexao;

// What a check of a database file found.
struct IntegrityReport {
    enum class Outcome {
        NotAvailable,  // the engine has no such check here (SQL Server)
        Sound,         // the check ran to its end and found nothing
        Damaged,       // problems found, or the file is too damaged to be checked
        Unfinished,    // the time given ran out first
    };
    Outcome outcome = Outcome::NotAvailable;
    std::vector<std::string> problems;  // Damaged: the first ones, as the engine words them
    std::string file;                   // SQLite: the database file
};

namespace detail {
class Session;
// Opens `connection` on a session made elsewhere (tests hand in a scripted engine).
void openWithSession(Conexao& connection, std::unique_ptr<Session> session, const ConnectionParams& params);
}  // namespace detail

class Conexao {
  public:
    Conexao();
    ~Conexao();
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    // Opens (closing first when open). Throws DbError with the database's message.
    void open(std::string_view connectionText, const ConnectionOptions& options = {});
    void open(const ConnectionParams& params, const ConnectionOptions& options = {});
    // Closes; an open transaction is rolled back. Never throws.
    void close() noexcept;
    bool isOpen() const;

    // What the connection was opened with (DbError when closed).
    ConnectionParams params() const;
    Engine engine() const;
    const Dialect& dialect() const;

    // One statement and its rows.
    Result query(std::string_view sql, const Params& params = {});
    // One statement; the number of rows it changed.
    std::int64_t execute(std::string_view sql, const Params& params = {});
    // The first column of the first row; null when there is no row.
    Value scalar(std::string_view sql, const Params& params = {});
    // One statement in a transaction of its own, committed before the call returns; the rows it
    // changed. Not inside an open transaction. On SQLite the statements of the process's writers
    // of the same file that wait for the writer's turn meanwhile are committed together with it
    // (one sync of the file for all), each with the result it would have had alone. The statement
    // may therefore run on another connection of the same file: it must use only that file's
    // tables (no attached database).
    std::int64_t executeCommitted(std::string_view sql, const Params& params = {});
    // Several statements as written, without parameters or markers (SQL Server
    // takes the batch whole; on SQLite it runs statement by statement). The rows
    // changed by all of them.
    std::int64_t executeBatch(std::string_view batch);

    // SQLite's quick check of the connection's database file (its structure, page and record
    // formats, NOT NULL and CHECK constraints; not whether indexes match their tables), at most
    // `maxProblems` findings, given up after `limit` (Unfinished). The calling thread's own work
    // limit still applies: reaching it raises its DbError. Not inside a transaction. On SQL Server
    // nothing runs (NotAvailable).
    IntegrityReport quickCheck(std::chrono::milliseconds limit, int maxProblems = 5);

    bool tableExists(std::string_view table);
    bool columnExists(std::string_view table, std::string_view column);

    // The name to use in statements for a table of another database on the same
    // server (SQL Server "[db].[dbo].[table]"). On SQLite the database file of that
    // name in the same folder is attached first (it must exist; not inside a
    // transaction); the connection's own database is "main".
    std::string otherDatabaseTable(std::string_view database, std::string_view table);

    // Transactions; prefer the Transaction guard. A second begin is refused. On SQLite a commit
    // hands its transaction on to the connection waiting next for the file when that one begins a
    // transaction too, and returns once such a group is committed, one sync of the file for all
    // (each transaction of the group undone alone by its rollback). A group takes members for
    // options.groupWaitLimit; a member past its caller's limit, or running for longer than that in
    // the group, is undone at its next statement and fails with "tente novamente" (see
    // EscritaArquivo.h for what a caller can rely on). When the engine undoes the shared
    // transaction (a full disk, an I/O error, a conflict clause ROLLBACK), the member whose
    // statement did it and every commit waiting in the group fail, and the member's later
    // statements and commit fail too. A commit whose disk failed while it was written throws
    // DbOutcomeUnknown: it may be in the file, and must be checked before it is sent again.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Statements run outside begin()/commit() may open a transaction of their own and leave it open
    // (free SQL's BEGIN, SAVEPOINT or BEGIN TRAN). On native SQLite a call never leaves one behind: it
    // is rolled back as the call ends and the call fails saying so. Elsewhere this rolls back
    // such a transaction, true when there was one (it asks the server). Inside the connection's own
    // transaction or reading it answers false and ends nothing.
    bool rollbackLeftTransaction();

    // Queries that see one state of the database; prefer the ReadSnapshot guard. On SQLite the
    // queries until endReading() share one read transaction: the file's state is checked and the
    // pages read once for all of them instead of once per query (after any other connection's
    // write SQLite reads its pages again), and no write of another connection shows in between.
    // Elsewhere nothing changes. A write, a transaction or an attachment on this connection ends
    // the reading first. Not inside a transaction; a second begin is refused.
    void beginReading();
    void endReading() noexcept;
    bool reading() const;

  private:
    friend void detail::openWithSession(Conexao&, std::unique_ptr<detail::Session>, const ConnectionParams&);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Begins a transaction and rolls it back on destruction unless committed.
class Transaction {
  public:
    explicit Transaction(Conexao& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Conexao& connection_;
    bool finished_ = false;
};

// Queries of one state of the database for the guard's scope (Conexao::beginReading).
class ReadSnapshot {
  public:
    explicit ReadSnapshot(Conexao& connection);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    Conexao& connection_;
};

}  // namespace vorn::db
