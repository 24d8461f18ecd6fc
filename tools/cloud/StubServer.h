// HTTP server of the cloud stand-in (Boost.Beast), kept behind a plain header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorn::stub {

class StubService;

class StubServer {
  public:
    // Binds at once (port 0: an ephemeral port); throws std::runtime_error when it cannot.
    StubServer(StubService& service, const std::string& address, std::uint16_t port, int threads);
    ~StubServer();
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    std::uint16_t Port() const;

    // Serves until SIGINT or SIGTERM (or, with stopOnStdinEof, until standard input closes).
    void Run(bool stopOnStdinEof);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::stub
