#include "StubServer.h"

// Asio 1.74 uses std::exchange without including <utility>.
#include <utility>
// clang-format off
#include <boost/asio.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on

#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "StubService.h"

namespace vorn::stub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request body over 8 MiB fails the read, and the connection is closed.
constexpr std::size_t kBodyLimit = 8u * 1024u * 1024u;
// A read or write that waits 60 s times out, and the session closes.
constexpr auto kIdleTimeout = std::chrono::seconds(60);

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, StubService& service)
        : stream_(std::move(socket)), timer_(stream_.get_executor()), service_(service) {}

    void Start() { Read(); }

  private:
    void Read() {
        // A fresh parser is made for each request, because a Beast parser handles one message;
        // buffer_ keeps any bytes read past the previous request.
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kIdleTimeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        // A read error, a timeout or a closed peer ends the session.
        if (ec) {
            Close();
            return;
        }
        const auto& req = parser_->get();
        StubRequest request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        for (const auto& field : req) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = req.body();
        // The keep-alive flag and HTTP version are taken from the request so the response matches
        // them.
        keepAlive_ = req.keep_alive();
        version_ = req.version();

        StubAnswer answer = HandleSafely(request);
        // A drop answer closes the connection without sending any response.
        if (answer.drop) {
            Close();
            return;
        }
        // A delayed answer waits on the timer; the handler ignores its error code and writes
        // either way.
        if (answer.delay.count() > 0) {
            timer_.expires_after(answer.delay);
            timer_.async_wait([self = shared_from_this(), answer = std::move(answer)](
                                  beast::error_code) mutable { self->Write(std::move(answer)); });
            return;
        }
        Write(std::move(answer));
    }

    // One request's failure is that request's 500, never the end of the stand-in.
    StubAnswer HandleSafely(const StubRequest& request) {
        try {
            return service_.Handle(request);
        } catch (const std::exception& e) {
            return ErrorAnswer(e.what());
        } catch (...) {
            return ErrorAnswer("unexpected failure");
        }
    }

    static StubAnswer ErrorAnswer(const std::string& message) {
        StubAnswer answer;
        answer.status = 500;
        // error_handler_t::replace keeps invalid UTF-8 in the message from throwing during dump.
        answer.body =
            nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return answer;
    }

    void Write(StubAnswer answer) {
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), version_);
        res->set(http::field::server, "vorn-cloud-stub");
        res->set(http::field::content_type, answer.contentType);
        res->keep_alive(keepAlive_);
        res->body() = std::move(answer.body);
        // prepare_payload sets Content-Length from the body.
        res->prepare_payload();
        stream_.expires_after(kIdleTimeout);
        // Capturing res keeps the response alive until the write completes.
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            // The session closes after a failed write or a response without keep-alive; otherwise
            // it reads the next request.
            if (ec || !res->keep_alive()) {
                self->Close();
                return;
            }
            self->Read();
        });
    }

    void Close() {
        // Errors from shutdown and close are ignored, because the peer may already have closed the
        // socket.
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    StubService& service_;
    bool keepAlive_ = false;
    unsigned version_ = 11;
};

}  // namespace

struct StubServer::Impl {
    // At least one thread runs the io_context, even when n is below 1.
    Impl(StubService& s, int n) : service(s), threads(n < 1 ? 1 : n), acceptor(io) {}

    void Accept() {
        // Each connection gets its own strand, so its handlers never run at the same time even
        // with several threads.
        acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (!ec) std::make_shared<Session>(std::move(socket), service)->Start();
            // Accepting continues after a failed accept as long as the acceptor is open.
            if (acceptor.is_open()) Accept();
        });
    }

    StubService& service;
    int threads;
    asio::io_context io;
    tcp::acceptor acceptor;
};

StubServer::StubServer(StubService& service, const std::string& address, std::uint16_t port, int threads)
    : impl_(std::make_unique<Impl>(service, threads)) {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (ec) throw std::runtime_error("invalid address " + address);
    impl_->acceptor.open(endpoint.protocol(), ec);
    // reuse_address lets the stub bind a port that an earlier run left in TIME_WAIT.
    if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                                 ec.message());
}

StubServer::~StubServer() = default;

// With port 0 the system picks a free port, and local_endpoint reports it.
std::uint16_t StubServer::Port() const {
    return impl_->acceptor.local_endpoint().port();
}

void StubServer::Run(bool stopOnStdinEof) {
    impl_->Accept();
    asio::signal_set signals(impl_->io, SIGINT, SIGTERM);
    signals.async_wait([this](beast::error_code, int) { impl_->io.stop(); });

    asio::posix::stream_descriptor input(impl_->io);
    std::array<char, 256> scratch{};
    std::function<void()> watchInput;
    if (stopOnStdinEof) {
        // A duplicate of stdin is watched, so closing the descriptor leaves the process's own
        // stdin open.
        input.assign(::dup(STDIN_FILENO));
        watchInput = [&] {
            // Data read from stdin is discarded; only end of input or an error stops the server.
            input.async_read_some(asio::buffer(scratch), [&](beast::error_code ec, std::size_t) {
                if (ec) {
                    impl_->io.stop();
                    return;
                }
                watchInput();
            });
        };
        watchInput();
    }

    std::vector<std::thread> pool;
    // The calling thread also runs the io_context, so only threads - 1 extra threads are started.
    for (int i = 1; i < impl_->threads; ++i) pool.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    // After stop, each pool thread returns from run and is joined before the locals that its
    // handlers use go out of scope.
    for (auto& t : pool) t.join();
}

}  // namespace vorn::stub
