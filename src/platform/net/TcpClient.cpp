/*
 * Keeps at most one TCP connection and reports what it receives through TcpClientEvents callbacks.
 * Connect resolves the host, tries each address with a non-blocking connect until a deadline,
 * throws runtime_error on failure, and starts a reader thread for the receive side. Send writes
 * from the caller's thread under the connection's send mutex. control_ serialises Connect and
 * Close, while mutex_ guards only the connection_ pointer, so Send and IsOpen never wait for a
 * reader thread to be joined.
 */
#include "platform/net/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vorn::net {

namespace {

using Clock = std::chrono::steady_clock;

std::string SystemError(int error) {
    return std::strerror(error);
}

// Clamps to 0 once the deadline has passed, so poll returns at once instead of blocking with a
// negative, infinite wait.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// One non-blocking connection attempt to one address; the connected socket or -1 with `error` set.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, int& error) {
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // A non-blocking connect usually returns EINPROGRESS; the outcome is then read from SO_ERROR
    // once the socket turns writable.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            // poll returning 0 means the deadline passed, which is reported as ETIMEDOUT.
            error = ready == 0 ? ETIMEDOUT : errno;
            ::close(fd);
            return -1;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            error = soError;
            ::close(fd);
            return -1;
        }
        return fd;
    }
}

}  // namespace

struct TcpClient::Connection {
    int fd = -1;
    // `open` turns false when the peer closes, when reading fails, and on Shut; `closing` tells
    // the reader that the close is the client's own, so it returns without calling Disconnected.
    std::atomic<bool> open{true};
    std::atomic<bool> closing{false};
    std::mutex sendMutex;  // held while writing and while the descriptor is closed
    std::thread reader;

    void Read(const TcpClientEvents& events) {
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, -1);
            // Shut's shutdown wakes the blocked poll; checking `closing` first keeps the reader
            // from reporting the client's own close as a loss.
            if (closing) return;
            if (ready < 0) {
                if (errno == EINTR) continue;
                Lost(events, errno);
                return;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (closing) return;
            if (n > 0) {
                if (events.Received) events.Received(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            // The socket is non-blocking, so a wake-up can leave nothing to read.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            // recv returning 0 is an orderly close by the peer and is reported with error 0.
            Lost(events, n == 0 ? 0 : errno);
            return;
        }
    }

    void Lost(const TcpClientEvents& events, int error) {
        // Set before the callback, so IsOpen already reports false inside Disconnected.
        open = false;
        if (events.Disconnected) events.Disconnected(error);
    }

    // Ends the reader thread and closes the descriptor. Not called on the reader thread.
    void Shut() {
        closing = true;
        open = false;
        ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable()) {
            // A thread cannot join itself, so on the reader thread it is detached and finishes by
            // returning.
            if (reader.get_id() == std::this_thread::get_id()) {
                reader.detach();
            } else {
                reader.join();
            }
        }
        // Closing under sendMutex lets a Send in progress finish first; the -1 it sees afterwards
        // keeps it from using a closed descriptor.
        const std::lock_guard<std::mutex> lock(sendMutex);
        ::close(fd);
        fd = -1;
    }
};

TcpClient::TcpClient(TcpClientEvents events) : events_(std::move(events)) {}

TcpClient::~TcpClient() {
    // Closing joins the reader, which reaches events_ through `this`, before the members are
    // destroyed.
    Close();
}

void TcpClient::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::lock_guard<std::mutex> control(control_);
    // Any earlier connection is closed first, so the client never holds two.
    CloseHeld();
    const auto deadline = Clock::now() + timeout;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is given as digits, so no service lookup happens.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0)
        throw std::runtime_error("Endereço não encontrado: " + host + " (" + gai_strerror(lookup) + ")");
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    int fd = -1;
    // Stays ETIMEDOUT when the deadline passes before any attempt; otherwise it holds the last
    // address's failure.
    int error = ETIMEDOUT;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        if (MillisecondsLeft(deadline) == 0) break;
        fd = ConnectOne(*a, deadline, error);
    }
    if (fd < 0) throw std::runtime_error(SystemError(error));
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    // The thread holds its own shared_ptr, so the Connection stays alive after connection_ is
    // cleared, until the reader returns.
    connection->reader = std::thread([connection, this] { connection->Read(events_); });
    const std::lock_guard<std::mutex> lock(mutex_);
    connection_ = std::move(connection);
}

void TcpClient::Send(std::string_view bytes, std::chrono::milliseconds timeout) {
    std::shared_ptr<Connection> connection;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A copy is taken under mutex_, so a concurrent Close cannot destroy the connection while
        // this send uses it.
        connection = connection_;
    }
    if (!connection || !connection->open) throw std::runtime_error("Conexão não está aberta.");
    const std::lock_guard<std::mutex> sending(connection->sendMutex);
    if (connection->fd < 0) throw std::runtime_error("Conexão não está aberta.");
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(connection->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{connection->fd, POLLOUT, 0};
            // Only a reached deadline throws; a poll that ends early otherwise just retries the
            // send.
            if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0 && MillisecondsLeft(deadline) == 0) {
                throw std::runtime_error(SystemError(ETIMEDOUT));
            }
            continue;
        }
        throw std::runtime_error(SystemError(errno));
    }
}

void TcpClient::Close() noexcept {
    const std::lock_guard<std::mutex> control(control_);
    CloseHeld();
}

void TcpClient::CloseHeld() noexcept {
    std::shared_ptr<Connection> connection;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The pointer is taken out under mutex_, but Shut runs outside it, so IsOpen and Send are
        // not held up while the reader is joined.
        connection = std::exchange(connection_, nullptr);
    }
    if (connection) connection->Shut();
}

bool TcpClient::IsOpen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return connection_ != nullptr && connection_->open;
}

}  // namespace vorn::net
