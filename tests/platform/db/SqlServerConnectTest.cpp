// Connecting to a SQL Server that is not there, or does not answer, through the real FreeTDS
// driver: every attempt ends within the connect time-out (or the request's work limit), naming the
// server. The instance lookup of the SQL Server Browser is played by a local UDP socket, the server
// by a closed port or a TCP listener that never answers. Skipped where the FreeTDS ODBC driver is
// not installed (Debian package tdsodbc, which scripts/install-deps installs).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "platform/db/Conexao.h"
#include "platform/db/SqlServerBrowser.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A socket on a free loopback port, closed at the end.
class LocalSocket {
  public:
    explicit LocalSocket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~LocalSocket() { Close(); }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A TCP port where nothing listens.
std::uint16_t ClosedTcpPort() {
    LocalSocket s(SOCK_STREAM);
    return s.port();  // closed again when `s` goes
}

// A SQL Server Browser of one instance: answers every request with `reply` (or with nothing).
class FakeBrowser {
  public:
    explicit FakeBrowser(std::optional<std::string> reply) : reply_(std::move(reply)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeBrowser() {
        stop_ = true;
        thread_.join();
    }
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;
    std::uint16_t port() const { return socket_.port(); }
    int requests() const { return requests_; }

    // The browser's answer naming `instance` at TCP `port`.
    static std::string Reply(const std::string& instance, std::uint16_t tcpPort) {
        const std::string data = "ServerName;LOJA;InstanceName;" + instance +
                                 ";IsClustered;No;Version;15.0.2000.5;tcp;" + std::to_string(tcpPort) + ";;";
        std::string reply(1, '\x05');
        reply.push_back(static_cast<char>(data.size() & 0xFF));
        reply.push_back(static_cast<char>(data.size() >> 8));
        return reply + data;
    }

  private:
    void Serve() {
        char buffer[512];
        while (!stop_) {
            pollfd ready{socket_.fd(), POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                ::recvfrom(socket_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n <= 0) continue;
            ++requests_;
            if (reply_) {
                ::sendto(socket_.fd(), reply_->data(), reply_->size(), 0, reinterpret_cast<sockaddr*>(&from),
                         size);
            }
        }
    }

    LocalSocket socket_{SOCK_DGRAM};
    const std::optional<std::string> reply_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

struct Attempt {
    std::string error;  // empty: connected
    std::string code;
    double seconds = 0;
};

Attempt Connect(const std::string& server, const ConnectionOptions& options) {
    ConnectionParams params;
    params.database = "BancoTarkoMatriz";
    params.userName = "VornServerAdm";
    params.password = "senha-que-nao-aparece";
    params.server = server;
    params.driver = DriverId::MSSQL;
    Attempt attempt;
    const auto start = Clock::now();
    try {
        Conexao c;
        c.open(params, options);
    } catch (const DbError& e) {
        attempt.error = e.what();
        attempt.code = e.code();
    }
    attempt.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(attempt.error.find(params.password), std::string::npos) << attempt.error;
    return attempt;
}

class SqlServerConnect : public ::testing::Test {
  protected:
    void SetUp() override {
        options_.loginTimeout = 2s;
        // Whether the FreeTDS driver is registered: a closed port fails in the driver, a missing
        // driver in the driver manager (SQL state IM002).
        LocalSocket listener(SOCK_STREAM);  // never listening: connections are refused
        FakeBrowser browser(FakeBrowser::Reply("LOJA", listener.port()));
        options_.sqlBrowserPort = browser.port();
        const Attempt probe = Connect("127.0.0.1\\LOJA", options_);
        const bool noDriver =
            probe.code == "IM002" ||
            (probe.code == "01000" && probe.error.find("file not found") != std::string::npos);
        if (noDriver) GTEST_SKIP() << "the FreeTDS ODBC driver is not installed: " << probe.error;
    }
    ConnectionOptions options_;
};

// The margin a loaded machine needs on top of a time-out; the faults it guards against took 16 s
// (instance lookup) or never ended (a server that accepts and stays silent).
constexpr double kMargin = 6.0;

TEST_F(SqlServerConnect, ClosedPortFailsAtOnceNamingTheServer) {
    FakeBrowser browser(FakeBrowser::Reply("LOJA", ClosedTcpPort()));
    options_.sqlBrowserPort = browser.port();
    const Attempt a = Connect("127.0.0.1\\LOJA", options_);
    EXPECT_EQ(a.error.rfind("SQL Server 127.0.0.1\\LOJA: ", 0), 0u) << a.error;
    EXPECT_NE(a.error.find("(SQL state 08"), std::string::npos) << a.error;
    EXPECT_LT(a.seconds, 2.0 + kMargin) << a.error;
    EXPECT_GE(browser.requests(), 1);
}

TEST_F(SqlServerConnect, SilentServerFailsWithinTheTimeOut) {
    LocalSocket silent(SOCK_STREAM);
    ASSERT_EQ(::listen(silent.fd(), 8), 0);  // accepts (in the kernel) and never answers
    FakeBrowser browser(FakeBrowser::Reply("loja", silent.port()));  // instance names ignore case
    options_.sqlBrowserPort = browser.port();
    const Attempt a = Connect("127.0.0.1\\LOJA", options_);
    EXPECT_EQ(a.error.rfind("SQL Server 127.0.0.1\\LOJA não respondeu no limite de 2.0 s: ", 0), 0u)
        << a.error;
    EXPECT_EQ(a.code, "HYT00") << a.error;
    EXPECT_GE(a.seconds, 1.0) << a.error;  // the driver did wait for the login
    EXPECT_LT(a.seconds, 2.0 + kMargin) << a.error;
}

// The request's work limit shortens the connect time-out.
TEST_F(SqlServerConnect, RequestDeadlineShortensTheTimeOut) {
    LocalSocket silent(SOCK_STREAM);
    ASSERT_EQ(::listen(silent.fd(), 8), 0);
    FakeBrowser browser(FakeBrowser::Reply("LOJA", silent.port()));
    options_.sqlBrowserPort = browser.port();
    options_.loginTimeout = 60s;
    sys::WorkLimit limit;
    limit.deadline = sys::WorkLimit::Clock::now() + 1s;
    const sys::WorkLimitScope scope(limit);
    const Attempt a = Connect("127.0.0.1\\LOJA", options_);
    EXPECT_EQ(a.code, "HYT00") << a.error;
    EXPECT_NE(a.error.find("SQL Server 127.0.0.1\\LOJA não respondeu no limite de 1.0 s"), std::string::npos)
        << a.error;
    EXPECT_LT(a.seconds, 1.0 + kMargin) << a.error;
}

TEST_F(SqlServerConnect, InstanceLookupEndsWithTheTimeOut) {
    // A browser that never answers: asked again every second until the time-out.
    FakeBrowser silent(std::nullopt);
    options_.sqlBrowserPort = silent.port();
    Attempt a = Connect("127.0.0.1\\LOJA", options_);
    const std::string expected =
        "SQL Server 127.0.0.1\\LOJA não respondeu no limite de 2.0 s: instância LOJA em "
        "127.0.0.1 (SQL Server Browser, UDP " +
        std::to_string(silent.port()) + "): sem resposta em ";
    EXPECT_EQ(a.error.substr(0, expected.size()), expected) << a.error;
    EXPECT_EQ(a.error.substr(a.error.size() - 2), " s") << a.error;
    EXPECT_LT(a.seconds, 2.0 + kMargin) << a.error;
    EXPECT_GE(silent.requests(), 2);

    // No browser at all: the host refuses at once.
    std::uint16_t closed = 0;
    {
        LocalSocket udp(SOCK_DGRAM);
        closed = udp.port();
    }
    options_.sqlBrowserPort = closed;
    a = Connect(".\\LOJA", options_);
    EXPECT_EQ(a.error, "SQL Server .\\LOJA: instância LOJA em localhost (SQL Server Browser, UDP " +
                           std::to_string(closed) + "): Connection refused")
        << a.error;
    EXPECT_LT(a.seconds, 2.0 + kMargin) << a.error;

    // A browser without the instance.
    FakeBrowser other(FakeBrowser::Reply("OUTRA", 1433));
    options_.sqlBrowserPort = other.port();
    a = Connect("127.0.0.1\\LOJA", options_);
    EXPECT_EQ(a.error, "SQL Server 127.0.0.1\\LOJA: instância LOJA em 127.0.0.1 (SQL Server Browser, UDP " +
                           std::to_string(other.port()) +
                           "): o servidor não tem essa instância com TCP habilitado")
        << a.error;
}

TEST(SqlServerBrowserReply, TcpPortOfTheInstance) {
    const auto reply = [](const std::string& data) {
        std::string r(1, '\x05');
        r.push_back(static_cast<char>(data.size() & 0xFF));
        r.push_back(static_cast<char>(data.size() >> 8));
        return r + data;
    };
    const std::string two =
        "ServerName;S;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0;tcp;1500;;"
        "ServerName;S;InstanceName;TARKO;IsClustered;No;Version;15.0;np;\\\\S\\pipe\\x;tcp;49712;;";
    const struct {
        const char* name;
        std::string reply;
        const char* instance;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"the second record", reply(two), "TARKO", 49712},
        {"ignoring case", reply(two), "sqlexpress", 1500},
        {"no such instance", reply(two), "OUTRA", std::nullopt},
        {"no tcp", reply("ServerName;S;InstanceName;TARKO;np;\\\\S\\pipe\\x;;"), "TARKO", std::nullopt},
        {"port 0", reply("ServerName;S;InstanceName;TARKO;tcp;0;;"), "TARKO", std::nullopt},
        {"port too large", reply("ServerName;S;InstanceName;TARKO;tcp;70000;;"), "TARKO", std::nullopt},
        {"no final ;;", reply("ServerName;S;InstanceName;TARKO;tcp;1433"), "TARKO", 1433},
        {"not an answer", "\x04TARKO", "TARKO", std::nullopt},
        {"length beyond the data", std::string("\x05\xFF\x00", 3) + "InstanceName;TARKO;tcp;1433;;", "TARKO",
         1433},
        {"empty", "", "TARKO", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(instancePortFromBrowserReply(c.reply, c.instance), c.port) << c.name;
}

}  // namespace
}  // namespace vorn::db
