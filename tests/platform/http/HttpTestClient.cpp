/*
 * A small blocking HTTP/1.1 client over loopback TCP for tests: it opens a connection, optionally
 * from a chosen source address, writes raw request bytes and parses replies from a per-connection
 * buffer. Read, WaitClosed and Readable share buffer_, so bytes that arrive beyond one reply, or
 * while waiting for a close, stay there for the next Read. Replies are framed only by
 * Content-Length, and a reply without it is taken to have an empty body. Request chains
 * BuildRequest, Send and Read, and throws when no reply comes in time.
 */
#include "platform/http/HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/sys/Encoding.h"

namespace vorn::http::test {

namespace {

int ConnectLoopback(std::uint16_t port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // Binding before connect makes the server see this address as the client's. An empty source
    // leaves the choice to the system.
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            // errno is saved first because close may overwrite it before the exception is built.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "bind " + source);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "connect");
    }
    // Turns off Nagle's delay so small requests leave at once. A failure here is ignored.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Example: for "  a b \t", first is 2 and the last kept character is at 4, so substr(2, 3)
    // gives "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::string> HttpResponse::Header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

std::string BasicAuth(std::string_view user, std::string_view password) {
    return "Basic " + sys::Base64Encode(std::string(user) + ":" + std::string(password));
}

std::string BuildRequest(std::string_view verb, std::string_view target, const Headers& headers,
                         std::string_view body) {
    std::string raw = std::string(verb) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        raw += name + ": " + value + "\r\n";
        if (Lower(name) == "content-length") hasLength = true;
    }
    // A Content-Length from the caller is kept even if it differs from the body, so a test can
    // announce a body it never sends. An empty POST or PUT still gets "Content-Length: 0".
    if (!hasLength && (!body.empty() || verb == "POST" || verb == "PUT")) {
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    raw += "\r\n";
    raw += body;
    return raw;
}

TestConnection::TestConnection(std::uint16_t port, const std::string& source)
    : fd_(ConnectLoopback(port, source)) {}

TestConnection::~TestConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void TestConnection::Send(std::string_view raw) {
    while (!raw.empty()) {
        // send may write only part of the data, so the loop resends the rest. MSG_NOSIGNAL turns a
        // write to a closed peer into an EPIPE exception instead of SIGPIPE.
        const auto sent = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "send");
        }
        raw.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Appends the bytes of a single recv, at most 16 KB, to buffer_. It returns false on timeout, poll
// error, peer close or recv error. The remaining time is truncated to milliseconds, so under 1 ms
// left counts as expired.
bool TestConnection::Fill(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[16384];
        const auto got = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

std::optional<HttpResponse> TestConnection::Read(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The loop lets an interim 100 reply be dropped and the next reply parsed from what is left in
    // the buffer.
    while (true) {
        std::size_t headerEnd;
        while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill(deadline)) return std::nullopt;
        }
        HttpResponse response;
        const std::string head = buffer_.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string statusLine = head.substr(0, lineEnd);
        const auto space = statusLine.find(' ');
        if (space == std::string::npos) throw std::runtime_error("bad status line: " + statusLine);
        // The status is the three characters after the first space: "HTTP/1.1 503 Busy" gives 503.
        response.status = std::stoi(statusLine.substr(space + 1, 3));
        // lineEnd marks the CRLF before each header line. The last line has next == npos, so it
        // runs to the end of head. For a repeated header name, emplace keeps the first value.
        while (lineEnd != std::string::npos) {
            const auto next = head.find("\r\n", lineEnd + 2);
            const std::string line =
                head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                response.headers.emplace(Lower(line.substr(0, colon)), Trim(line.substr(colon + 1)));
            }
            lineEnd = next;
        }
        std::size_t length = 0;
        if (const auto value = response.Header("content-length")) length = std::stoul(*value);
        const auto bodyStart = headerEnd + 4;
        // Example: headerEnd 40 and length 10 need 54 buffered bytes.
        while (buffer_.size() < bodyStart + length) {
            if (!Fill(deadline)) return std::nullopt;
        }
        response.body = buffer_.substr(bodyStart, length);
        response.raw = buffer_.substr(0, bodyStart + length);
        // Only this reply is erased, so pipelined bytes after it stay for the next Read.
        buffer_.erase(0, bodyStart + length);
        if (response.status == 100) continue;  // interim reply
        return response;
    }
}

HttpResponse TestConnection::Request(std::string_view verb, std::string_view target, const Headers& headers,
                                     std::string_view body) {
    Send(BuildRequest(verb, target, headers, body));
    auto response = Read();
    if (!response)
        throw std::runtime_error("no response to " + std::string(verb) + " " + std::string(target));
    return std::move(*response);
}

bool TestConnection::WaitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // Waits at least 1 ms so a deadline under a millisecond away still gets one poll.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[4096];
        const auto got = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (got == 0) return true;
        // A reset counts as closed, just like an orderly end of stream.
        if (got < 0) return errno == ECONNRESET;
        // Data that arrives before the close is kept for a later Read instead of being dropped.
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return false;
}

bool TestConnection::Readable(std::chrono::milliseconds timeout) {
    if (!buffer_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    // poll also reports a hang-up or error as ready, so a peer close or refusal makes this true
    // without reading.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

// Checks the kernel's TCP state every 5 ms without consuming buffered data. Any state other than
// established, such as after the peer's FIN, counts as ended. A getsockopt failure gives false.
bool TestConnection::WaitPeerEnded(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        tcp_info info{};
        socklen_t size = sizeof(info);
        if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
        if (info.tcpi_state != TCP_ESTABLISHED) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool CanConnect(std::uint16_t port) {
    try {
        // A failed connect throws system_error, which here means nothing is listening. The probe
        // socket is closed as soon as it goes out of scope.
        TestConnection probe(port);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace vorn::http::test
