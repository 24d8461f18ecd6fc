// A plain TCP client for devices that speak their own protocol over a socket (the exit turnstile):
// connect with a time-out, send whole byte blocks, and receive on a reader thread of its own.
//
// Threads: Connect, Send and Close may be called from any thread (they are serialised). The events
// Received and Disconnected run on the reader thread of the connection; they must not call Connect
// or Close of the same client (they may call Send). Close waits until the reader thread has ended,
// so a Received handler that is running finishes first.
//
// Errors: Connect and Send raise std::runtime_error with the system's reason; nothing else raises.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vorn::net {

struct TcpClientEvents {
    // Bytes as they arrived (one read; a message may be split or several merged).
    std::function<void(std::string_view bytes)> Received;
    // The peer closed the connection or it failed while open (errno, 0 for an orderly close).
    // Not called when this side closes.
    std::function<void(int error)> Disconnected;
};

class TcpClient {
  public:
    explicit TcpClient(TcpClientEvents events);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Closes any open connection, then connects to host (name or IPv4/IPv6 address) and port. The
    // whole attempt, name look-up included, ends after `timeout`.
    void Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
    // Sends every byte (a blocked send gives up after `timeout`).
    void Send(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Closes the connection; safe when none is open.
    void Close() noexcept;
    bool IsOpen() const;

  private:
    struct Connection;
    void CloseHeld() noexcept;

    const TcpClientEvents events_;
    std::mutex control_;        // serialises Connect and Close (never taken by the reader thread)
    mutable std::mutex mutex_;  // guards connection_
    std::shared_ptr<Connection> connection_;
};

}  // namespace vorn::net
