// The TCP port of a named SQL Server instance, asked of the SQL Server Browser of its host (the
// UDP resolution protocol, [MS-SQLR]). The ODBC driver can ask it too, but then waits 16 seconds
// for a host whose browser does not answer, whatever the login time-out; asked here, the lookup
// ends with the connection's own deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::db {

// The port of `instance` on `host`, asking the browser at UDP `browserPort` once a second until
// `deadline`. DbError naming the host, the port and the instance when the host cannot be found,
// nothing answers in time, the host refuses (no browser there), or the answer names no TCP port
// for the instance. Safe from any thread.
std::uint16_t sqlServerInstancePort(const std::string& host, const std::string& instance,
                                    std::uint16_t browserPort,
                                    std::chrono::steady_clock::time_point deadline);

// The TCP port of `instance` (ignoring case) in an answer of the browser: 0x05, the length of the
// rest as 16 bits little-endian, then "ServerName;S;InstanceName;I;IsClustered;No;Version;V;tcp;
// 1433;...;;" (one such record per instance). nullopt when the answer is not one, holds no record
// of the instance, or the record has no TCP port.
std::optional<std::uint16_t> instancePortFromBrowserReply(std::string_view reply, std::string_view instance);

}  // namespace vorn::db
