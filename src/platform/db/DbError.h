#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vorn::db {

// A failure reported by the database layer. The message is the database's
// own message (or ours for a refused input); it never carries the statement
// text, so that bound values cannot leak into logs through it.
class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, std::string code = {}, int nativeCode = 0)
        : std::runtime_error(message), code_(std::move(code)), nativeCode_(nativeCode) {}

    // SQLSTATE for ODBC ("23000"), "SQLITE" for SQLite, empty for our own checks.
    const std::string& code() const noexcept { return code_; }
    // The engine's native error number (SQLite extended result code, SQL Server error number).
    int nativeCode() const noexcept { return nativeCode_; }

  private:
    std::string code_;
    int nativeCode_;
};

// A write whose outcome is not known: the disk failed while it was being committed, after SQLite
// may have put it whole in the file's journal (recovery then keeps it at the next open). The
// caller must check whether it is there before sending it again; it must not be told it failed.
class DbOutcomeUnknown : public DbError {
  public:
    using DbError::DbError;
};

}  // namespace vorn::db
