// The waiters' tablets of the tab road (run_tab_bench.sh): one thread per device, each with a
// keep-alive connection of its own from a source address of its own (127.0.0.<first + n>), so that
// the server, which keys its pooled connections by client address (ConexaoIP=SIM), gives each
// device its own connection, as in a store. A device opens tabs of its own in the demo store through
// TPreAtend: func_InserirComanda with three items (two for the kitchen printer, one for the bar),
// then func_ImprimirCozinhaS05 of that tab with print list 1, then the next tab, until the time is
// up (the tab in hand is finished first; a ticket is not asked for once the time is up).
//
// Tab numbers: base + 100000 * device + sequence (devices from 1), so that no two devices or runs
// share a tab.
//
// Usage: bench_tab_devices --port N [--devices 8] [--seconds 10] [--base 0] [--first 11]
// Prints one line:
//   TABS inserts=<answered 777> tickets=<answered 777> bad=<other replies> seconds=<elapsed>
//        p50_us=<..> p99_us=<..> max_us=<..>      (latency of every request, inserts and tickets)
// and, when a reply was bad, "TABS first bad reply: ..." with the first one. Exit status 0 unless
// the arguments or a connection failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAuth = "Basic YWRtaW46YWRtaW4=";  // admin:admin
constexpr std::string_view kDone = R"({"result":["777"]})";

struct Options {
    int port = 0;
    int devices = 8;
    double seconds = 10;
    long long base = 0;
    int first = 11;
};

Options ReadOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--port") {
            o.port = std::atoi(value);
        } else if (name == "--devices") {
            o.devices = std::atoi(value);
        } else if (name == "--seconds") {
            o.seconds = std::atof(value);
        } else if (name == "--base") {
            o.base = std::atoll(value);
        } else if (name == "--first") {
            o.first = std::atoi(value);
        } else {
            throw std::invalid_argument("unknown option " + std::string(name));
        }
    }
    if (o.port <= 0 || o.port > 65535) throw std::invalid_argument("--port is required");
    if (o.devices < 1 || o.first < 2 || o.first + o.devices > 255)
        throw std::invalid_argument("bad --devices");
    if (o.seconds <= 0) throw std::invalid_argument("bad --seconds");
    return o;
}

std::string TabBody(long long tab, int device) {
    char body[1024];
    std::snprintf(
        body, sizeof body,
        R"([[{"NUM_COMANDA":"%lld","CHK_BAIXA":"F","MESA":"%d"}],)"
        R"([{"COD_PROD":"1","VLR_QTDE":"1","VLR_PRECO":"25.90","VLR_TOTAL":"25.90","CHK_BAIXA":"F","COD_VEND":"1","OBS":"sem cebola"},)"
        R"({"COD_PROD":"3","VLR_QTDE":"1","VLR_PRECO":"14.00","VLR_TOTAL":"14.00","CHK_BAIXA":"F","COD_VEND":"1"},)"
        R"({"COD_PROD":"2","VLR_QTDE":"2","VLR_PRECO":"6.50","VLR_TOTAL":"13.00","CHK_BAIXA":"F","COD_VEND":"1"}]])",
        tab, device);
    return body;
}

// One device's keep-alive connection from its own address; reconnects when the server closes it.
class Connection {
  public:
    Connection(std::string source, int port) : source_(std::move(source)), port_(port) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one request and reads its reply: the status and the body.
    std::pair<int, std::string> Call(const std::string& request) {
        for (int attempt = 0;; ++attempt) {
            if (fd_ < 0) Open();
            if (SendAll(request)) {
                auto reply = ReadReply();
                if (reply.first != 0) return reply;
            }
            Close();  // the server closed a kept connection: once more on a new one
            if (attempt > 0) throw std::runtime_error("the server closed the connection");
        }
    }

  private:
    void Open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_.c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot bind " + source_ + ": " + std::strerror(errno));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port_));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        buffer_.clear();
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool Fill() {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // The status (0 when the connection ended first) and the body of one reply with a
    // Content-Length; a reply asking to close the connection closes it afterwards.
    std::pair<int, std::string> ReadReply() {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return {0, {}};
        }
        const std::string head = buffer_.substr(0, end);
        int status = 0;
        std::sscanf(head.c_str(), "HTTP/1.%*d %d", &status);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto length = lower.find("\r\ncontent-length:");
        if (length == std::string::npos) throw std::runtime_error("a reply without Content-Length");
        const std::size_t size = std::strtoull(lower.c_str() + length + 17, nullptr, 10);
        const bool close = lower.find("\r\nconnection: close") != std::string::npos;
        while (buffer_.size() < end + 4 + size) {
            if (!Fill()) return {0, {}};
        }
        std::string body = buffer_.substr(end + 4, size);
        buffer_.erase(0, end + 4 + size);
        if (close) Close();
        return {status, std::move(body)};
    }

    std::string source_;
    int port_;
    int fd_ = -1;
    std::string buffer_;
};

struct Totals {
    std::mutex mutex;
    long long inserts = 0;
    long long tickets = 0;
    long long bad = 0;
    std::string firstBad;
    std::vector<std::uint32_t> latencies;  // microseconds
    std::string failure;
};

void RunDevice(const Options& o, int device, Clock::time_point deadline, Totals& totals) {
    const std::string source = "127.0.0." + std::to_string(o.first + device - 1);
    long long inserts = 0, tickets = 0, bad = 0;
    std::string firstBad;
    std::vector<std::uint32_t> latencies;
    latencies.reserve(1 << 16);
    try {
        Connection connection(source, o.port);
        const auto call = [&](const std::string& request, const char* what, long long tab) {
            const auto start = Clock::now();
            const auto [status, body] = connection.Call(request);
            latencies.push_back(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
            if (status == 200 && body == kDone) return true;
            ++bad;
            if (firstBad.empty())
                firstBad = std::string(what) + " " + std::to_string(tab) + ": " + std::to_string(status) +
                           " " + body;
            return false;
        };
        for (long long sequence = 1; Clock::now() < deadline; ++sequence) {
            if (sequence > 99999) throw std::runtime_error("more than 99999 tabs on one device");
            const long long tab = o.base + 100000LL * device + sequence;
            const std::string body = TabBody(tab, device);
            const std::string insert =
                "POST /datasnap/rest/TPreAtend/func_InserirComanda/M HTTP/1.1\r\n"
                "Host: 127.0.0.1\r\nAuthorization: " +
                std::string(kAuth) + "\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            if (call(insert, "insert", tab)) ++inserts;
            if (Clock::now() >= deadline) break;
            const std::string ticket =
                "GET /datasnap/rest/TPreAtend/func_ImprimirCozinhaS05/M/0/" + std::to_string(tab) +
                "/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + std::string(kAuth) + "\r\n\r\n";
            if (call(ticket, "ticket", tab)) ++tickets;
        }
    } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> lock(totals.mutex);
        if (totals.failure.empty()) totals.failure = "device " + source + ": " + e.what();
    }
    const std::lock_guard<std::mutex> lock(totals.mutex);
    totals.inserts += inserts;
    totals.tickets += tickets;
    totals.bad += bad;
    if (totals.firstBad.empty()) totals.firstBad = firstBad;
    totals.latencies.insert(totals.latencies.end(), latencies.begin(), latencies.end());
}

std::uint32_t Percentile(const std::vector<std::uint32_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = ReadOptions(argc, argv);
        Totals totals;
        const auto start = Clock::now();
        const auto deadline =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
        std::vector<std::thread> devices;
        for (int d = 1; d <= o.devices; ++d)
            devices.emplace_back(RunDevice, std::cref(o), d, deadline, std::ref(totals));
        for (auto& t : devices) t.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::sort(totals.latencies.begin(), totals.latencies.end());
        std::printf("TABS inserts=%lld tickets=%lld bad=%lld seconds=%.3f p50_us=%u p99_us=%u max_us=%u\n",
                    totals.inserts, totals.tickets, totals.bad, elapsed, Percentile(totals.latencies, 50),
                    Percentile(totals.latencies, 99),
                    totals.latencies.empty() ? 0U : totals.latencies.back());
        if (totals.bad > 0) std::printf("TABS first bad reply: %s\n", totals.firstBad.c_str());
        if (!totals.failure.empty()) {
            std::fprintf(stderr, "%s\n", totals.failure.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tab_devices: %s\n", e.what());
        return 2;
    }
}
