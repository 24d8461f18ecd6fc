#pragma once

// Internal: sessions opened and owned by SOCI; the statements run on the
// native handles they expose. SOCI's headers stay in SociSessions.cpp.

#include <memory>
#include <string>

namespace soci {
class session;
}
struct sqlite3;

namespace vorn::db::detail {

class SociConnection {
  public:
    // SQLite through SOCI's sqlite3 backend (the file is created when missing).
    static SociConnection openSqlite(const std::string& path);
    // ODBC through SOCI's odbc backend, DSN-less, never prompting.
    static SociConnection openOdbc(const std::string& odbcString, const std::string& secret);

    SociConnection(SociConnection&&) noexcept;
    SociConnection& operator=(SociConnection&&) noexcept;
    ~SociConnection();

    ::sqlite3* sqliteHandle() const;  // SQLite sessions
    void* odbcConnection() const;     // ODBC sessions: the SQLHDBC

  private:
    explicit SociConnection(std::unique_ptr<soci::session> session);
    std::unique_ptr<soci::session> session_;
};

}  // namespace vorn::db::detail
