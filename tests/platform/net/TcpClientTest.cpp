// The TCP client of the device links: connect and its failures, bytes both ways, the peer closing,
// closing from this side; and the reachability check of a host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/NetworkAdapters.h"
#include "platform/net/Reachability.h"
#include "platform/net/TcpClient.h"
#include "support/CloudStubProcess.h"

namespace vorn::net {
namespace {

using namespace std::chrono_literals;

// A loopback peer that accepts one connection at a time.
class Peer {
  public:
    // The port field is left zero from the value-initialised address, so bind lets the kernel pick
    // a free loopback port, and tests never collide on a fixed one. A failed bind or listen throws
    // before the port is read.
    Peer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0)
            throw std::runtime_error("peer");
        // getsockname reads back the port the kernel chose; Port() reports it to the client under
        // test.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // client_ is -1 until Accept and again after CloseClient, so only an accepted socket that is
    // still open is closed here.
    ~Peer() {
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }
    std::uint16_t Port() const { return port_; }
    // Blocks until a connection arrives. The tests call it after Connect has returned, so the
    // connection is already waiting in the listen backlog.
    void Accept() { client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); }
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
    // SIGPIPE, which would end the whole test process.
    void Send(const std::string& bytes) { ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    std::string Receive(std::size_t size) {
        std::string bytes;
        char buffer[256];
        // TCP may split the bytes over several recv calls, so it loops until size bytes arrive. It
        // stops early when the peer closes or an error occurs (n <= 0), so the result can be
        // shorter than size.
        while (bytes.size() < size) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    // Closing the accepted socket is how the peer closes: the client then reads end of stream.
    void CloseClient() {
        ::close(client_);
        client_ = -1;
    }

  private:
    int listener_;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

// What the client's events delivered.
struct Events {
    // Guards received and disconnects. The client's handlers write them, possibly from another
    // thread, while WaitFor reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    int disconnects = 0;

    // The first handler appends delivered bytes, and the second counts disconnects, ignoring its
    // int argument. Each notifies after the lock is released, so a woken waiter does not block on
    // it again.
    TcpClientEvents Handlers() {
        return {[this](std::string_view bytes) {
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        received.append(bytes);
                    }
                    changed.notify_all();
                },
                [this](int) {
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        ++disconnects;
                    }
                    changed.notify_all();
                }};
    }
    // wait_for with a predicate checks the condition before waiting and after each wake-up, so a
    // change made before the call is not missed. It returns false after 5 seconds.
    bool WaitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, condition);
    }
};

TEST(TcpClient, BytesGoBothWaysAndThePeerClosingIsReported) {
    Peer peer;
    Events events;
    TcpClient client(events.Handlers());
    EXPECT_FALSE(client.IsOpen());
    client.Connect("127.0.0.1", peer.Port(), 2s);
    peer.Accept();
    EXPECT_TRUE(client.IsOpen());
    // The literal is split so that the hex escape \x00 does not swallow the following A. The
    // length 8 is passed explicitly because the embedded zero byte would otherwise end the string
    // after two bytes.
    const std::string bytes(
        "\x02\x03\x00"
        "ABC\x43\x03",
        8);
    client.Send(bytes);
    EXPECT_EQ(peer.Receive(bytes.size()), bytes);
    peer.Send("hello");
    peer.Send(" world");
    // The two sends may reach the client as one read or as two. Waiting for the concatenation
    // accepts either split.
    EXPECT_TRUE(events.WaitFor([&] { return events.received == "hello world"; })) << events.received;
    peer.CloseClient();
    // Exactly one disconnect event is expected. After it, the client reports closed and Send
    // throws.
    EXPECT_TRUE(events.WaitFor([&] { return events.disconnects == 1; }));
    EXPECT_FALSE(client.IsOpen());
    EXPECT_THROW(client.Send("x"), std::runtime_error);
}

TEST(TcpClient, ClosingFromThisSideIsQuietAndTheClientConnectsAgain) {
    Peer peer;
    Events events;
    TcpClient client(events.Handlers());
    // "localhost" makes Connect resolve a name, not just parse an address.
    client.Connect("localhost", peer.Port(), 2s);
    peer.Accept();
    client.Close();
    // A second Close on a closed client must be harmless. Closing from this side raises no
    // disconnect event, which is checked at the end.
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    client.Connect("127.0.0.1", peer.Port(), 2s);
    peer.Accept();
    peer.Send("again");
    EXPECT_TRUE(events.WaitFor([&] { return events.received == "again"; }));
    EXPECT_EQ(events.disconnects, 0);
}

TEST(TcpClient, ConnectFailuresRaiseWithTheReason) {
    Events events;
    TcpClient client(events.Handlers());
    EXPECT_THROW(client.Connect("127.0.0.1", static_cast<std::uint16_t>(testing::ClosedPort()), 2s),
                 std::runtime_error);
    // Names under .invalid never resolve (RFC 6761), so resolution itself fails and Connect
    // throws.
    EXPECT_THROW(client.Connect("nome.que.nao.existe.invalid", 80, 2s), std::runtime_error);
    EXPECT_FALSE(client.IsOpen());
    // An address that may never answer: the attempt ends by the time-out at the latest.
    const auto start = std::chrono::steady_clock::now();
    try {
        // Either outcome is accepted. Only the elapsed time is checked, with the 300 ms time-out
        // well inside the 2 s bound.
        client.Connect("10.255.255.1", 9, 300ms);
    } catch (const std::runtime_error&) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Reachability, LoopbackAnswersAndAnUnknownHostDoesNot) {
    IcmpReachability reachability(2, 500ms);
    EXPECT_TRUE(reachability.Answers("127.0.0.1"));
    EXPECT_FALSE(reachability.Answers("nome.que.nao.existe.invalid"));
}

TEST(NetworkAdapters, AddressIsSixBytesNotAllZero) {
    const auto address = FirstHardwareAddress();
    // Machines without such an adapter skip the test instead of failing it.
    if (!address) GTEST_SKIP() << "no adapter with a hardware address on this machine";
    bool allZero = true;
    for (const auto b : *address) allZero = allZero && b == 0;
    EXPECT_FALSE(allZero);
}

}  // namespace
}  // namespace vorn::net
