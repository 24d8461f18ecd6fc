/*
 * Resolves the TCP port of a named SQL Server instance by a UDP exchange with the Browser service
 * on its host. connectedSocket resolves the host and connects a datagram socket to the browser
 * port. sqlServerInstancePort then sends the request, resending it every kAskAgain, and polls for
 * datagrams until the deadline. Each datagram goes to instancePortFromBrowserReply, which walks
 * the ";;"-ended records and reads their pairs through recordValue. A real browser reply without a
 * port for the instance ends the lookup; any other datagram is ignored.
 */
#include "platform/db/SqlServerBrowser.h"

#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/db/DbError.h"
#include "platform/sys/Descritor.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

constexpr unsigned char kClientUnicastInstance = 0x04;  // CLNT_UCAST_INST
constexpr unsigned char kServerResponse = 0x05;         // SVR_RESP
constexpr std::chrono::milliseconds kAskAgain{1000};    // a datagram may be lost

// Shared prefix of every error below, so each message names the instance, the host and the port.
std::string where(const std::string& host, std::uint16_t port, const std::string& instance) {
    return fmt::format("instância {} em {} (SQL Server Browser, UDP {})", instance, host, port);
}

// The browser's address: a UDP socket connected to it, so that a host without a browser answers
// with an error instead of silence.
int connectedSocket(const std::string& host, std::uint16_t port, const std::string& instance) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The port is passed as a service string, so every returned address already carries it. With
    // EAI_SYSTEM the reason is in errno, not in gai_strerror.
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw DbError(fmt::format("{}: endereço não encontrado ({})", where(host, port, instance),
                                  rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
    }
    // Takes ownership only after the failure check, so the list is freed on every later return and
    // throw.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int error = 0;
    // Addresses are tried in order and the first that connects wins. `error` keeps only the last
    // failure's errno, so the final message describes the last address tried.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // Connecting a UDP socket sends nothing. It fixes the peer, so send and recv talk only to
        // it, and an ICMP refusal is reported on this socket.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
        error = errno;
        ::close(fd);
    }
    throw DbError(fmt::format("{}: {}", where(host, port, instance), std::system_category().message(error)));
}

// The pairs of one record ("key;value;...;;"), searched for `key` ignoring case.
std::optional<std::string_view> recordValue(std::string_view record, std::string_view key) {
    // Example: in "ServerName;S;InstanceName;I", key "instancename" first skips ServerName/S, then
    // moves pos to 13 and returns "I".
    std::size_t pos = 0;
    while (pos < record.size()) {
        const std::size_t keyEnd = record.find(';', pos);
        if (keyEnd == std::string_view::npos) return std::nullopt;
        // The last value may have no closing ';' because the caller cut the record at ";;", so its
        // end is clamped to the record size.
        const std::size_t valueEnd = std::min(record.find(';', keyEnd + 1), record.size());
        if (sys::EqualsIgnoreCaseAscii(record.substr(pos, keyEnd - pos), key))
            return record.substr(keyEnd + 1, valueEnd - keyEnd - 1);
        pos = valueEnd + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> instancePortFromBrowserReply(std::string_view reply, std::string_view instance) {
    // Needs at least the type byte and the two length bytes, with the type byte being the server
    // response.
    if (reply.size() < 3 || static_cast<unsigned char>(reply[0]) != kServerResponse) return std::nullopt;
    // Little-endian: bytes 0x2A, 0x01 give 0x012A = 298. substr clamps a length longer than the
    // data, and any bytes past it are ignored.
    const std::size_t size = static_cast<unsigned char>(reply[1]) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(reply[2])) << 8);
    std::string_view data = reply.substr(3, size);
    // One record per instance, each ending with ";;".
    while (!data.empty()) {
        // With no ";;", the last record runs to the end of the data.
        const std::size_t end = data.find(";;");
        const std::string_view record = data.substr(0, end);
        const auto name = recordValue(record, "InstanceName");
        if (name && sys::EqualsIgnoreCaseAscii(*name, instance)) {
            const auto tcp = recordValue(record, "tcp");
            std::uint16_t port = 0;
            // The first record naming the instance decides the result; later records are not
            // searched.
            if (!tcp || tcp->empty()) return std::nullopt;
            const auto [last, error] = std::from_chars(tcp->data(), tcp->data() + tcp->size(), port);
            // The whole value must be digits, must fit 16 bits and must not be zero. For example,
            // "1433x" and "70000" are refused.
            if (error != std::errc() || last != tcp->data() + tcp->size() || port == 0) return std::nullopt;
            return port;
        }
        if (end == std::string_view::npos) break;
        data.remove_prefix(end + 2);
    }
    return std::nullopt;
}

std::uint16_t sqlServerInstancePort(const std::string& host, const std::string& instance,
                                    std::uint16_t browserPort,
                                    std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const sys::Descritor socket(connectedSocket(host, browserPort, instance));
    std::string request(1, static_cast<char>(kClientUnicastInstance));
    request += instance;
    request.push_back('\0');
    std::array<char, 4096> answer{};
    // Starts at now, so the first pass sends at once.
    auto nextAsk = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        // Checked before every send and wait, so a deadline that has already passed throws HYT00
        // without sending anything.
        if (now >= deadline) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
            throw DbError(fmt::format("{}: sem resposta em {:.1f} s", where(host, browserPort, instance),
                                      static_cast<double>(waited.count()) / 1000.0),
                          "HYT00");
        }
        if (now >= nextAsk) {
            // A refusal reported on send does not end the loop; the request is still rescheduled.
            if (::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0 &&
                errno != ECONNREFUSED)
                throw DbError(
                    fmt::format("{}: {}", where(host, browserPort, instance), std::strerror(errno)));
            nextAsk = now + kAskAgain;
        }
        // Waits until the sooner of the next resend and the deadline, rounded up to whole
        // milliseconds. The max keeps the timeout at 1 ms or more, so a zero timeout cannot spin.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(nextAsk, deadline) - now);
        pollfd ready{socket.fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 1)));
        if (polled < 0 && errno != EINTR)
            throw DbError(fmt::format("{}: {}", where(host, browserPort, instance), std::strerror(errno)));
        // A timeout or EINTR loops back to re-check the deadline and the resend time.
        if (polled <= 0) continue;
        const ssize_t n = ::recv(socket.fd(), answer.data(), answer.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // ECONNREFUSED: nothing listens there (ICMP port unreachable).
            throw DbError(fmt::format("{}: {}", where(host, browserPort, instance), std::strerror(errno)));
        }
        // recv truncates a datagram longer than 4096 bytes, and only the part received is parsed.
        const std::string_view reply(answer.data(), static_cast<std::size_t>(n));
        if (const auto port = instancePortFromBrowserReply(reply, instance)) return *port;
        // A genuine browser reply that lacks the instance's port is final, so asking again would
        // not change it.
        if (!reply.empty() && static_cast<unsigned char>(reply[0]) == kServerResponse) {
            throw DbError(fmt::format("{}: o servidor não tem essa instância com TCP habilitado",
                                      where(host, browserPort, instance)));
        }
        // anything else is not the browser's answer: wait for it
    }
}

}  // namespace vorn::db
