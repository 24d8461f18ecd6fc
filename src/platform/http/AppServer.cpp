#include "platform/http/AppServer.h"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/http/WorkerPool.h"

namespace vorn::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

void Validate(const ServerSettings& settings) {
    if (settings.ioThreads == 0 || settings.workerThreads == 0 || settings.queueCapacity == 0) {
        throw std::invalid_argument("the server needs I/O threads, worker threads and queue room");
    }
    if (settings.maxBodyBytes == 0 || settings.maxHeaderBytes == 0 || settings.idleTimeout.count() <= 0) {
        throw std::invalid_argument("the server needs body and header limits and an idle time-out");
    }
}

// The server whose request the current thread is serving, if any.
thread_local const void* tServing = nullptr;

class ServingScope {
  public:
    explicit ServingScope(const void* server) : previous_(tServing) { tServing = server; }
    ~ServingScope() { tServing = previous_; }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

  private:
    const void* previous_;
};

bool IsCallVerb(std::string_view verb) {
    return verb == "GET" || verb == "POST" || verb == "PUT" || verb == "DELETE";
}

}  // namespace

// One listening socket with its I/O threads, worker pool and connections.
class AppServer::Listener {
  public:
    using LogFn = std::function<void(int, const std::string&)>;

    // owner: identifies the server in the threads that serve its requests.
    Listener(const void* owner, const ServerSettings& settings, Dispatcher dispatcher, LogFn log);
    ~Listener();

    void Run();
    void Stop();  // graceful; call once
    std::uint16_t Port() const { return port_; }

  private:
    class Connection;

    void RunIo();
    void Accept();
    void OnAccept(beast::error_code ec, tcp::socket socket);
    bool Register(std::uint64_t id, const std::shared_ptr<Connection>& connection);
    void Unregister(std::uint64_t id);
    void Log(int level, const std::string& message) const {
        if (!log_) return;
        try {
            log_(level, message);
        } catch (...) {
        }
    }

    const void* const server_;
    const ServerSettings settings_;
    const Dispatcher dispatcher_;
    const LogFn log_;
    std::atomic<bool> stopping_{false};

    // Declared before the io_context: connections destroyed with it still unregister here.
    std::mutex connectionsMutex_;
    std::condition_variable connectionsGone_;
    std::map<std::uint64_t, std::weak_ptr<Connection>> connections_;
    std::uint64_t nextConnection_ = 1;

    WorkerPool pool_;
    net::io_context ioc_;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
    tcp::acceptor acceptor_;
    net::steady_timer retryTimer_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> ioThreads_;
};

// One client connection: reads requests one after the other, hands each to the
// worker pool and writes its reply on the connection's strand.
class AppServer::Listener::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket&& socket, Listener& owner, std::uint64_t id)
        : stream_(std::move(socket)), owner_(owner), id_(id) {
        beast::error_code ec;
        const auto endpoint = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = endpoint.address().to_string();
    }
    ~Connection() { owner_.Unregister(id_); }

    void Start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    }

    // Closes an idle connection at once; a busy one closes after its reply.
    void StopGracefully() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->busy_) self->Close();
        });
    }

  private:
    void Read() {
        parser_.emplace();
        parser_->body_limit(owner_.settings_.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(owner_.settings_.maxHeaderBytes));
        stream_.expires_after(owner_.settings_.idleTimeout);  // the whole request must arrive in time
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) return OnReadError(ec);
        if (owner_.stopping_) return Close();
        if (parser_->is_done()) return Accepted();  // no body: no second read to wait for
        const auto& request = parser_->get();
        if (!beast::iequals(request[bhttp::field::expect], "100-continue")) return ReadBody();
        // The client waits for a go-ahead before it sends the body.
        auto goAhead =
            std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, request.version());
        bhttp::async_write(stream_, *goAhead,
                           [self = shared_from_this(), goAhead](beast::error_code writeError, std::size_t) {
                               if (writeError) return self->Close();
                               self->ReadBody();
                           });
    }

    void ReadBody() {
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->OnReadError(ec);
                              self->Accepted();
                          });
    }

    // The whole request has arrived.
    void Accepted() {
        if (owner_.stopping_) return Close();  // not started: no reply
        busy_ = true;
        Handle(parser_->release());
    }

    void OnReadError(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) {
            return Reject(413, "Request body exceeds the limit of " +
                                   std::to_string(owner_.settings_.maxBodyBytes) + " bytes");
        }
        if (ec == bhttp::error::header_limit) return Reject(431, "Request header fields too large");
        const bool malformed = ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                               ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
        if (malformed && !owner_.stopping_) return Reject(400, "Malformed request");
        Close();  // closed by the client, idle past the deadline, or server stopping
    }

    void Reject(unsigned status, const std::string& message) {
        busy_ = true;
        Write(ErrorReply(status, message), false);
    }

    void Handle(bhttp::request<bhttp::string_body>&& request) {
        version_ = request.version();
        const bool keepAlive = request.keep_alive();
        const std::string verb(request.method_string());
        if (verb == "OPTIONS") return Write(Preflight(request), keepAlive);
        if (!IsCallVerb(verb)) {
            auto reply = ErrorReply(405, "Method " + verb + " not allowed");
            reply.headers.emplace_back("Allow", "GET, POST, PUT, DELETE, OPTIONS");
            return Write(std::move(reply), keepAlive);
        }
        HttpRequest plain;
        plain.verb = verb;
        plain.target = std::string(request.target());
        plain.authorization = std::string(request[bhttp::field::authorization]);
        for (auto [it, end] = request.equal_range(bhttp::field::pragma); it != end; ++it) {
            plain.pragmas.emplace_back(it->value());
        }
        plain.userAgent = std::string(request[bhttp::field::user_agent]);
        plain.remoteAddress = remote_;
        plain.body = std::move(request.body());

        auto task = [self = shared_from_this(), plain = std::move(plain), keepAlive] {
            auto reply = [&] {
                const ServingScope serving(self->owner_.server_);
                return self->owner_.dispatcher_.Handle(plain);
            }();
            net::post(self->stream_.get_executor(), [self, reply = std::move(reply), keepAlive]() mutable {
                self->Write(std::move(reply), keepAlive);
            });
        };
        if (!owner_.pool_.TryPost(std::move(task))) {
            Write(owner_.stopping_ ? ErrorReply(503, "Server is stopping")
                                   : ErrorReply(503, "Server busy: too many requests waiting, try again"),
                  keepAlive);
        }
    }

    static Reply Preflight(const bhttp::request<bhttp::string_body>& request) {
        Reply reply{200, "", "", {}};
        reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
        const auto requested = request[bhttp::field::access_control_request_headers];
        reply.headers.emplace_back("Access-Control-Allow-Headers", requested.empty()
                                                                       ? "Authorization, Content-Type, Pragma"
                                                                       : std::string(requested));
        return reply;
    }

    // One reply is written at a time (the next request is read after it), so
    // the connection keeps a single response object.
    void Write(Reply reply, bool keepAlive) {
        response_ = {};
        response_.result(static_cast<bhttp::status>(reply.status));
        response_.version(version_);
        response_.set(bhttp::field::access_control_allow_origin, "*");
        if (!reply.contentType.empty()) response_.set(bhttp::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) response_.insert(name, value);
        response_.body() = std::move(reply.body);
        response_.keep_alive(keepAlive && !owner_.stopping_);
        response_.prepare_payload();
        stream_.expires_after(owner_.settings_.idleTimeout);
        bhttp::async_write(stream_, response_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->OnWrite(ec, self->response_.keep_alive());
                           });
    }

    void OnWrite(beast::error_code ec, bool keepAlive) {
        busy_ = false;
        if (ec || !keepAlive || owner_.stopping_) return Close();
        Read();
    }

    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> response_;  // the reply being written
    Listener& owner_;
    const std::uint64_t id_;
    std::string remote_;
    unsigned version_ = 11;
    bool busy_ = false;  // a request is being served (strand only)
};

AppServer::Listener::Listener(const void* owner, const ServerSettings& settings, Dispatcher dispatcher,
                              LogFn log)
    : server_(owner),
      settings_(settings),
      dispatcher_(std::move(dispatcher)),
      log_(std::move(log)),
      pool_(settings.workerThreads, settings.queueCapacity),
      acceptor_(net::make_strand(ioc_)),
      retryTimer_(acceptor_.get_executor()) {
    const auto where = settings.bindAddress + ":" + std::to_string(settings.port);
    beast::error_code ec;
    const auto address = net::ip::make_address(settings.bindAddress, ec);
    if (ec) throw std::invalid_argument("Invalid bind address " + settings.bindAddress);
    const tcp::endpoint endpoint(address, settings.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("Cannot listen on " + where + ": " + ec.message());
    port_ = acceptor_.local_endpoint().port();
}

AppServer::Listener::~Listener() {
    // Reached without Stop only when Run failed half-way: end the threads that started.
    ioc_.stop();
    for (auto& thread : ioThreads_) {
        if (thread.joinable()) thread.join();
    }
    pool_.Stop();
}

void AppServer::Listener::Run() {
    work_.emplace(ioc_.get_executor());
    Accept();
    for (unsigned i = 0; i < settings_.ioThreads; ++i) {
        ioThreads_.emplace_back([this] {
            while (true) {
                try {
                    RunIo();
                    return;
                } catch (const std::exception& e) {
                    Log(0, std::string("HTTP I/O error: ") + e.what());
                }
            }
        });
    }
}

// Replies come back from the workers a few microseconds after the request
// went out: an I/O thread keeps polling for a short while before it blocks,
// so that the reply is not held up by waking it.
void AppServer::Listener::RunIo() {
    constexpr auto kWatch = std::chrono::microseconds(50);
    while (!ioc_.stopped()) {
        if (ioc_.poll() > 0) continue;
        bool ran = false;
        const auto deadline = std::chrono::steady_clock::now() + kWatch;
        while (!ran && std::chrono::steady_clock::now() < deadline) ran = ioc_.poll() > 0;
        if (!ran && ioc_.run_one() == 0) return;
    }
}

void AppServer::Listener::Accept() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
        OnAccept(ec, std::move(socket));
    });
}

void AppServer::Listener::OnAccept(beast::error_code ec, tcp::socket socket) {
    if (stopping_ || ec == net::error::operation_aborted) return;
    if (ec) {
        // Out of descriptors or a similar passing failure: try again shortly.
        Log(0, "HTTP accept failed: " + ec.message());
        retryTimer_.expires_after(std::chrono::milliseconds(100));
        retryTimer_.async_wait([this](beast::error_code waitError) {
            if (!waitError && !stopping_) Accept();
        });
        return;
    }
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(connectionsMutex_);
        id = nextConnection_++;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), *this, id);
    if (Register(id, connection)) connection->Start();
    Accept();
}

bool AppServer::Listener::Register(std::uint64_t id, const std::shared_ptr<Connection>& connection) {
    const std::lock_guard lock(connectionsMutex_);
    if (stopping_) return false;
    connections_.emplace(id, connection);
    return true;
}

void AppServer::Listener::Unregister(std::uint64_t id) {
    {
        const std::lock_guard lock(connectionsMutex_);
        connections_.erase(id);
    }
    connectionsGone_.notify_all();
}

void AppServer::Listener::Stop() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(connectionsMutex_);
        stopping_ = true;
        for (const auto& [id, weak] : connections_) {
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
        }
    }
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
    });
    for (const auto& connection : open) connection->StopGracefully();
    open.clear();
    {
        std::unique_lock lock(connectionsMutex_);
        connectionsGone_.wait(lock, [this] { return connections_.empty(); });
    }
    pool_.Stop();
    work_.reset();
    ioc_.stop();
    for (auto& thread : ioThreads_) thread.join();
    ioThreads_.clear();
}

struct AppServer::Impl {
    Impl(ServerSettings initial, SteadyNow clock)
        : settings(std::move(initial)),
          sessions(settings.sessionTimeout, settings.maxSessions, std::move(clock)),
          hooks(std::make_shared<const Hooks>()) {}

    std::shared_ptr<const Hooks> CurrentHooks() const {
        const std::lock_guard lock(hooksMutex);
        return hooks;
    }

    void Log(int level, const std::string& message) const {
        const auto current = CurrentHooks();
        if (current->log) current->log(level, message);
    }

    // Stop waits for the requests in flight: one of them cannot wait for itself.
    void RefuseFromOwnRequest() const {
        if (tServing == this) {
            throw std::logic_error("the server cannot be started or stopped from one of its own requests");
        }
    }

    void StopLocked() {
        if (!listener) return;
        port.store(0);
        listener->Stop();
        listener.reset();
    }

    void StartLocked() {
        if (listener) return;
        const auto current = Settings();
        Validate(current);
        Dispatcher dispatcher(
            registry, sessions, [this] { return CurrentHooks(); },
            RoutePrefix(current.context, current.restContext));
        auto started = std::make_unique<Listener>(
            this, current, std::move(dispatcher),
            [this](int level, const std::string& message) { Log(level, message); });
        started->Run();
        port.store(started->Port());
        listener = std::move(started);
    }

    ServerSettings Settings() const {
        const std::lock_guard lock(settingsMutex);
        return settings;
    }

    mutable std::mutex settingsMutex;
    ServerSettings settings;
    ClassRegistry registry;
    SessionManager sessions;
    mutable std::mutex hooksMutex;
    std::shared_ptr<const Hooks> hooks;

    std::mutex lifecycleMutex;  // Start, Stop, Reconfigure
    std::unique_ptr<Listener> listener;
    std::atomic<std::uint16_t> port{0};
};

AppServer::AppServer(ServerSettings settings, SteadyNow clock)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(clock))) {}

AppServer::~AppServer() {
    try {
        Stop();
    } catch (...) {
    }
}

void AppServer::SetHooks(Hooks hooks) {
    auto shared = std::make_shared<const Hooks>(std::move(hooks));
    const std::lock_guard lock(impl_->hooksMutex);
    impl_->hooks = std::move(shared);
}

void AppServer::RegisterClass(ClassDef serverClass) {
    impl_->registry.Register(std::move(serverClass));
}
bool AppServer::DropClass(std::string_view name) {
    return impl_->registry.Drop(name);
}
std::vector<std::string> AppServer::ClassNames() const {
    return impl_->registry.ClassNames();
}
std::optional<std::vector<std::string>> AppServer::MethodNames(std::string_view className) const {
    return impl_->registry.MethodNames(className);
}

void AppServer::Start() {
    impl_->RefuseFromOwnRequest();
    const std::lock_guard lock(impl_->lifecycleMutex);
    impl_->StartLocked();
}

void AppServer::Stop() {
    impl_->RefuseFromOwnRequest();
    const std::lock_guard lock(impl_->lifecycleMutex);
    impl_->StopLocked();
}

bool AppServer::IsRunning() const {
    return impl_->port.load() != 0;
}

void AppServer::Reconfigure(const ServerSettings& settings) {
    impl_->RefuseFromOwnRequest();
    Validate(settings);
    const std::lock_guard lock(impl_->lifecycleMutex);
    const bool wasRunning = impl_->listener != nullptr;
    impl_->StopLocked();
    {
        const std::lock_guard settingsLock(impl_->settingsMutex);
        impl_->settings = settings;
    }
    impl_->sessions.SetTimeout(settings.sessionTimeout);
    impl_->sessions.SetMaxSessions(settings.maxSessions);
    if (wasRunning) impl_->StartLocked();
}

ServerSettings AppServer::Settings() const {
    return impl_->Settings();
}
std::uint16_t AppServer::Port() const {
    return impl_->port.load();
}
SessionManager& AppServer::Sessions() {
    return impl_->sessions;
}

}  // namespace vorn::http
