// A small blocking HTTP/1.1 client over a raw loopback socket, for the transport tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::http::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string raw;  // the whole response as it came

    std::optional<std::string> Header(const std::string& lowerName) const;
};

std::string BasicAuth(std::string_view user, std::string_view password);
std::string BuildRequest(std::string_view verb, std::string_view target, const Headers& headers = {},
                         std::string_view body = {});

class TestConnection {
  public:
    // Throws when it cannot connect. `source`: the loopback address to connect from (127.0.0.x),
    // the system's choice when empty.
    explicit TestConnection(std::uint16_t port, const std::string& source = {});
    ~TestConnection();
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    void Send(std::string_view raw);
    // The next complete response; empty when the peer closes or the time passes first.
    std::optional<HttpResponse> Read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Send + Read; throws when no response comes.
    HttpResponse Request(std::string_view verb, std::string_view target, const Headers& headers = {},
                         std::string_view body = {});
    // True when the peer closes the connection within the time.
    bool WaitClosed(std::chrono::milliseconds timeout);
    // True when bytes are waiting (or the peer closed) within the time.
    bool Readable(std::chrono::milliseconds timeout);
    // True when the peer ends the connection (closes or resets it) within the time; nothing it
    // sent is read meanwhile.
    bool WaitPeerEnded(std::chrono::milliseconds timeout);

  private:
    bool Fill(std::chrono::steady_clock::time_point deadline);  // false on close or time-out

    int fd_ = -1;
    std::string buffer_;
};

// True when a TCP connection to the loopback port is accepted.
bool CanConnect(std::uint16_t port);

}  // namespace vorn::http::test
