#include "platform/db/SociSessions.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <utility>

#include "platform/db/DbError.h"

namespace vorn::db::detail {

namespace {

std::string masked(std::string message, const std::string& secret) {
    if (secret.empty()) return message;
    for (auto pos = message.find(secret); pos != std::string::npos; pos = message.find(secret, pos + 3))
        message.replace(pos, secret.size(), "***");
    return message;
}

}  // namespace

SociConnection::SociConnection(std::unique_ptr<soci::session> session) : session_(std::move(session)) {}
SociConnection::SociConnection(SociConnection&&) noexcept = default;
SociConnection& SociConnection::operator=(SociConnection&&) noexcept = default;
SociConnection::~SociConnection() = default;

SociConnection SociConnection::openSqlite(const std::string& path) {
    try {
        // The path is quoted for SOCI's connect-string reader (paths with blanks);
        // callers have refused paths holding quotes.
        return SociConnection(std::make_unique<soci::session>(soci::sqlite3, "db=\"" + path + "\""));
    } catch (const std::exception& e) {
        throw DbError(e.what(), "SQLITE");
    }
}

SociConnection SociConnection::openOdbc(const std::string& odbcString, const std::string& secret) {
    try {
        soci::connection_parameters parameters(soci::odbc, odbcString);
        parameters.set_option(soci::odbc_option_driver_complete, "0");  // SQL_DRIVER_NOPROMPT
        return SociConnection(std::make_unique<soci::session>(parameters));
    } catch (const soci::odbc_soci_error& e) {
        throw DbError(masked(e.what(), secret), reinterpret_cast<const char*>(e.odbc_error_code()),
                      static_cast<int>(e.native_error_code()));
    } catch (const std::exception& e) {
        throw DbError(masked(e.what(), secret));
    }
}

// SOCI does not export the type information of its backends, so the downcasts
// below cannot be checked by the undefined-behaviour sanitizer's vptr check; the
// backend type follows from the factory each session was opened with.
#define VORN_SOCI_BACKEND_CAST __attribute__((no_sanitize("vptr")))

VORN_SOCI_BACKEND_CAST ::sqlite3* SociConnection::sqliteHandle() const {
    auto* backend = static_cast<soci::sqlite3_session_backend*>(session_->get_backend());
    return reinterpret_cast<::sqlite3*>(backend->conn_);
}

VORN_SOCI_BACKEND_CAST void* SociConnection::odbcConnection() const {
    auto* backend = static_cast<soci::odbc_session_backend*>(session_->get_backend());
    return backend->hdbc_;
}

}  // namespace vorn::db::detail
