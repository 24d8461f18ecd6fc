// A bare Boost.Beast HTTP server answering every request with a fixed
// {"result":["ONLINE"]} on keep-alive connections: the baseline the app-server
// transport is measured against.
//
// Usage: bench_bare_http [--port N] [--threads N]
// Prints "listening on <port>" once ready; SIGINT or SIGTERM ends it.
#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The same reply bytes as the application server's echo, so the two servers send equal payloads.
constexpr const char* kBody = R"({"result":["ONLINE"]})";

// Every async handler captures shared_from_this, so a Connection lives while a read or write is
// pending and is freed once Close runs and no new read is started.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    explicit Connection(tcp::socket&& socket) : stream_(std::move(socket)) {}

    void Read() {
        // The message is cleared because a keep-alive connection reuses it; buffer_ is kept since
        // it may already hold bytes of the next request.
        request_ = {};
        // A client that stays idle for 30 seconds makes the read fail with an error, which leads
        // to Close.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, request_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->Close();
                             self->Reply();
                         });
    }

  private:
    void Reply() {
        // The reply uses the request's HTTP version, so an HTTP/1.0 client gets a 1.0 reply.
        response_ = http::response<http::string_body>(http::status::ok, request_.version());
        response_.set(http::field::content_type, "application/json");
        response_.set(http::field::access_control_allow_origin, "*");
        response_.body() = kBody;
        response_.keep_alive(request_.keep_alive());
        // prepare_payload sets Content-Length from the body, which lets the client find the end of
        // the reply on a kept connection.
        response_.prepare_payload();
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // The next read starts only after the write completes, so at most one request per
            // connection is in flight.
            if (ec || !self->response_.keep_alive()) return self->Close();
            self->Read();
        });
    }

    void Close() {
        beast::error_code ignored;
        // Only the sending half is shut down; the socket itself is closed when the last handler's
        // reference drops and the stream is destroyed.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
};

class Listener {
  public:
    // Port 0 lets the system choose a free port, which Port() then reports; reuse_address lets a
    // restart bind a port still held in TIME_WAIT.
    Listener(net::io_context& ioc, unsigned short port) : ioc_(ioc), acceptor_(net::make_strand(ioc)) {
        const tcp::endpoint endpoint(net::ip::make_address("0.0.0.0"), port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }

    unsigned short Port() const { return acceptor_.local_endpoint().port(); }

    void Accept() {
        // Each accepted socket gets its own strand, so one connection's handlers never run at the
        // same time on two io threads.
        acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
            // operation_aborted comes after Close has closed the acceptor and ends the accept
            // loop; any other error is dropped and accepting goes on.
            if (ec == net::error::operation_aborted) return;
            if (!ec) std::make_shared<Connection>(std::move(socket))->Read();
            Accept();
        });
    }

    void Close() {
        // The close is posted to the acceptor's strand so it cannot run at the same time as an
        // accept handler on another thread.
        net::post(acceptor_.get_executor(), [this] {
            beast::error_code ignored;
            acceptor_.close(ignored);
        });
    }

  private:
    net::io_context& ioc_;
    tcp::acceptor acceptor_;
};

}  // namespace

int main(int argc, char** argv) {
    unsigned short port = 0;
    unsigned threads = 2;
    // Options are read as name/value pairs; a trailing name with no value after it is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port") {
            port = static_cast<unsigned short>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (option == "--threads") {
            // A value of 0 or non-numeric text gives 0 from strtoul and is raised to 1 thread.
            threads = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[i + 1], nullptr, 10)));
        } else {
            std::cerr << "usage: bench_bare_http [--port N] [--threads N]\n";
            return 2;
        }
    }
    try {
        net::io_context ioc(static_cast<int>(threads));
        Listener listener(ioc, port);
        listener.Accept();
        net::signal_set signals(ioc, SIGINT, SIGTERM);
        // Closing the acceptor ends the accept loop and stop() makes run() return in every thread,
        // so the joins below complete.
        signals.async_wait([&](beast::error_code, int) {
            listener.Close();
            ioc.stop();
        });
        std::cout << "listening on " << listener.Port() << std::endl;
        std::vector<std::thread> pool;
        // The main thread is also one of the io threads, so only threads - 1 extra threads are
        // started.
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
        ioc.run();
        for (auto& thread : pool) thread.join();
    } catch (const std::exception& e) {
        std::cerr << "bench_bare_http: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
