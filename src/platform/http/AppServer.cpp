#include "platform/http/AppServer.h"

#include <sys/resource.h>

#include <algorithm>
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
#include <utility>

#include "platform/http/WorkerPool.h"

namespace vorn::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// After the stop's grace: how long failed requests get to send their 503, and their workers to end.
constexpr auto kFailWait = std::chrono::milliseconds(1000);
constexpr auto kWorkerWait = std::chrono::milliseconds(3000);
// Descriptors kept for everything but client connections (files, databases, cloud calls).
constexpr rlim_t kReservedDescriptors = 256;

void Validate(const ServerSettings& settings) {
    if (settings.ioThreads == 0 || settings.workerThreads == 0 || settings.queueCapacity == 0) {
        throw std::invalid_argument("the server needs I/O threads, worker threads and queue room");
    }
    if (settings.maxBodyBytes == 0 || settings.maxHeaderBytes == 0 || settings.idleTimeout.count() <= 0) {
        throw std::invalid_argument("the server needs body and header limits and an idle time-out");
    }
    if (settings.maxConnections == 0 || settings.maxConnectionsPerAddress == 0 ||
        settings.requestMemoryBudget == 0 || settings.stopGrace.count() < 0) {
        throw std::invalid_argument("the server needs connection limits, a memory budget and a stop grace");
    }
}

// The connections the process's descriptor limit leaves room for.
std::size_t DescriptorRoom() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    if (limit.rlim_cur > 2 * kReservedDescriptors) return limit.rlim_cur - kReservedDescriptors;
    return limit.rlim_cur / 2;
}

// A log line about a limit is written at most once per interval; the line tells how many
// occurrences it stands for.
class ThrottledNotice {
  public:
    static constexpr std::chrono::seconds kInterval{60};

    // True when a line is due; `held` then gets the occurrences since the last line, this one included.
    bool Due(std::size_t& held) {
        const auto now = Clock::now();
        const std::lock_guard lock(mutex_);
        ++count_;
        if (written_ && now - last_ < kInterval) return false;
        written_ = true;
        last_ = now;
        held = std::exchange(count_, 0);
        return true;
    }

  private:
    std::mutex mutex_;
    bool written_ = false;
    Clock::time_point last_{};
    std::size_t count_ = 0;
};

// The refusal of a request whose framing is not understood (its body's length is unknown).
std::optional<Reply> RefuseFraming(const bhttp::request_header<>& header) {
    std::vector<std::string_view> fields;
    for (auto [it, end] = header.equal_range(bhttp::field::transfer_encoding); it != end; ++it) {
        fields.emplace_back(it->value().data(), it->value().size());
    }
    auto refusal = RefuseTransferCoding(fields, header.version());
    if (!refusal) return std::nullopt;
    return ErrorReply(refusal->status, refusal->message);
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
    // Graceful within the stop grace, then fails what is left (call once). Returns the number of
    // workers still running requests at the end: then the listener must never be destroyed.
    std::size_t Stop();
    std::uint16_t Port() const { return port_; }

  private:
    class Connection;
    enum class Admission { Admitted, Stopping, ServerFull, AddressFull };

    void RunIo();
    void Accept();
    void OnAccept(beast::error_code ec, tcp::socket socket);
    Admission Register(std::uint64_t id, const std::shared_ptr<Connection>& connection);
    void Unregister(std::uint64_t id);
    void NoteRefusedConnection(Admission admission, const std::string& address);
    void NoteMemoryRefusal();
    std::vector<std::shared_ptr<Connection>> OpenConnections();
    bool WaitConnectionsGone(Clock::time_point deadline);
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
    const std::size_t maxConnections_;  // the setting, within the descriptor limit
    const std::shared_ptr<MemoryBudget> memory_;
    std::atomic<bool> stopping_{false};
    ThrottledNotice serverFullNotice_;
    ThrottledNotice addressFullNotice_;
    ThrottledNotice memoryNotice_;

    // Declared before the io_context: connections destroyed with it still unregister here.
    struct Entry {
        std::weak_ptr<Connection> connection;
        std::string address;
    };
    std::mutex connectionsMutex_;
    std::condition_variable connectionsGone_;
    std::map<std::uint64_t, Entry> connections_;
    std::map<std::string, std::size_t> perAddress_;  // open connections per client address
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
        : stream_(std::move(socket)), waitTimer_(stream_.get_executor()), owner_(owner), id_(id) {
        beast::error_code ec;
        const auto endpoint = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = endpoint.address().to_string();
    }
    ~Connection() { owner_.Unregister(id_); }

    const std::string& Address() const { return remote_; }

    void Start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    }

    // A connection that is not admitted: a short reply when the socket takes it at once, then closed.
    void Refuse(const std::string& message) {
        static constexpr std::string_view kHead =
            "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\n"
            "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\nContent-Length: ";
        const auto body = ErrorReply(503, message).body;
        const auto raw = std::string(kHead) + std::to_string(body.size()) + "\r\n\r\n" + body;
        beast::error_code ignored;
        stream_.socket().non_blocking(true, ignored);
        stream_.socket().write_some(net::buffer(raw), ignored);
        Close();
    }

    // Closes an idle connection at once; a busy one closes after its reply.
    void StopGracefully() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->busy_) self->Close();
        });
    }

    // The stop's grace has passed: a request still with the workers is answered 503 now (its
    // late reply is dropped) and the connection closes.
    void Fail() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->failed_) return;
            self->failed_ = true;
            if (self->busy_ && !self->writing_)
                return self->Write(ErrorReply(503, "Server is stopping"), false);
            self->Close();
        });
    }

    void ForceClose() {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
    }

  private:
    void Read() {
        parser_.emplace();
        parser_->body_limit(owner_.settings_.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(owner_.settings_.maxHeaderBytes));
        budget_ = std::make_shared<RequestBudget>(owner_.memory_, owner_.settings_.requestLimits);
        stream_.expires_after(owner_.settings_.idleTimeout);  // the whole request must arrive in time
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) return OnReadError(ec);
        if (owner_.stopping_) return Close();
        const auto& request = parser_->get();
        version_ = request.version();
        if (auto refusal = RefuseFraming(request)) return Reject(std::move(*refusal));
        // The body's room is taken before the body is read.
        if (const auto length = parser_->content_length(); length && *length > 0) {
            return AdmitBody(*length, Clock::now() + owner_.settings_.memoryWait, false);
        }
        AfterHeader();
    }

    // Waits for the memory budget to take a body of `length` (in short steps, up to `deadline`),
    // then goes on with the request: after the header, or with the whole request read.
    void AdmitBody(std::uint64_t length, Clock::time_point deadline, bool bodyRead) {
        if (owner_.stopping_) return Close();
        switch (budget_->ReserveBody(static_cast<std::size_t>(length))) {
            case RequestBudget::Admission::Admitted:
                return bodyRead ? StartRequest() : AfterHeader();
            case RequestBudget::Admission::TooLarge:
                return Reject(ErrorReply(413, "Request body exceeds the server's memory budget"));
            case RequestBudget::Admission::Busy:
                break;
        }
        if (Clock::now() >= deadline) return RefuseForMemory();
        waitTimer_.expires_after(std::chrono::milliseconds(20));
        waitTimer_.async_wait([self = shared_from_this(), length, deadline, bodyRead](beast::error_code ec) {
            if (ec) return self->Close();
            self->AdmitBody(length, deadline, bodyRead);
        });
    }

    void AfterHeader() {
        const auto& request = parser_->get();
        if (parser_->is_done()) return Accepted();  // no body: no second read to wait for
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
        // A chunked body's size is known only now.
        const auto size = parser_->get().body().size();
        if (size > 0) return AdmitBody(size, Clock::now() + owner_.settings_.memoryWait, true);
        StartRequest();
    }

    void StartRequest() {
        if (owner_.stopping_) return Close();
        busy_ = true;
        Handle(parser_->release());
    }

    void RefuseForMemory() {
        owner_.NoteMemoryRefusal();
        auto reply = ErrorReply(503, "Server busy: too much request data in flight, try again");
        reply.headers.emplace_back("Retry-After", "1");
        Reject(std::move(reply));
    }

    void OnReadError(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) {
            return Reject(ErrorReply(413, "Request body exceeds the limit of " +
                                              std::to_string(owner_.settings_.maxBodyBytes) + " bytes"));
        }
        if (ec == bhttp::error::header_limit)
            return Reject(ErrorReply(431, "Request header fields too large"));
        const bool malformed = ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                               ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
        if (malformed && !owner_.stopping_) return Reject(ErrorReply(400, "Malformed request"));
        Close();  // closed by the client, idle past the deadline, or server stopping
    }

    // A reply without a call; the connection closes after it (the rest of the request is unread).
    void Reject(Reply reply) {
        busy_ = true;
        Write(std::move(reply), false);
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

        auto task = [self = shared_from_this(), plain = std::move(plain), keepAlive,
                     budget = std::move(budget_)]() mutable {
            Reply reply;
            {
                budget->StartClocks();
                const BudgetScope scoped(*budget);
                const ServingScope serving(self->owner_.server_);
                reply = self->owner_.dispatcher_.Handle(plain);
            }
            // The request's data goes first, then its budget: a large request gives the heap back.
            plain = HttpRequest{};
            budget.reset();
            net::post(self->stream_.get_executor(), [self, reply = std::move(reply), keepAlive]() mutable {
                if (self->failed_) return;  // answered already by the stop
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
        writing_ = true;
        stream_.expires_after(owner_.settings_.idleTimeout);
        bhttp::async_write(stream_, response_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               self->OnWrite(ec, self->response_.keep_alive());
                           });
    }

    void OnWrite(beast::error_code ec, bool keepAlive) {
        writing_ = false;
        busy_ = false;
        response_ = {};  // a large reply is not kept while the connection waits
        if (ec || !keepAlive || owner_.stopping_ || failed_) return Close();
        Read();
    }

    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    net::steady_timer waitTimer_;  // a body waiting for room in the memory budget
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> response_;  // the reply being written
    std::shared_ptr<RequestBudget> budget_;         // of the request being read
    Listener& owner_;
    const std::uint64_t id_;
    std::string remote_;
    unsigned version_ = 11;
    bool busy_ = false;     // a request is being served (strand only)
    bool writing_ = false;  // a reply is being written (strand only)
    bool failed_ = false;   // answered by the stop; the connection ends (strand only)
};

AppServer::Listener::Listener(const void* owner, const ServerSettings& settings, Dispatcher dispatcher,
                              LogFn log)
    : server_(owner),
      settings_(settings),
      dispatcher_(std::move(dispatcher)),
      log_(std::move(log)),
      maxConnections_(std::min(settings.maxConnections, DescriptorRoom())),
      memory_(std::make_shared<MemoryBudget>(settings.requestMemoryBudget)),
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
    KeepLargeBlocksOutOfTheHeap();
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
    const auto admission = Register(id, connection);
    if (admission == Admission::Admitted) {
        connection->Start();
    } else if (admission != Admission::Stopping) {
        connection->Refuse(admission == Admission::ServerFull ? "Server busy: too many connections"
                                                              : "Too many connections from this address");
        NoteRefusedConnection(admission, connection->Address());
    }
    Accept();
}

AppServer::Listener::Admission AppServer::Listener::Register(std::uint64_t id,
                                                             const std::shared_ptr<Connection>& connection) {
    const std::lock_guard lock(connectionsMutex_);
    if (stopping_) return Admission::Stopping;
    if (connections_.size() >= maxConnections_) return Admission::ServerFull;
    auto& fromAddress = perAddress_[connection->Address()];
    if (fromAddress >= settings_.maxConnectionsPerAddress) return Admission::AddressFull;
    ++fromAddress;
    connections_.emplace(id, Entry{connection, connection->Address()});
    return Admission::Admitted;
}

void AppServer::Listener::Unregister(std::uint64_t id) {
    {
        const std::lock_guard lock(connectionsMutex_);
        const auto found = connections_.find(id);
        if (found != connections_.end()) {
            const auto count = perAddress_.find(found->second.address);
            if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
            connections_.erase(found);
        }
    }
    connectionsGone_.notify_all();
}

void AppServer::Listener::NoteRefusedConnection(Admission admission, const std::string& address) {
    std::size_t count = 0;
    if (admission == Admission::ServerFull) {
        if (!serverFullNotice_.Due(count)) return;
        Log(0, "HTTP: " + std::to_string(maxConnections_) +
                   " connections open, the server's limit; new connections refused (" +
                   std::to_string(count) + " refused since the last notice)");
    } else {
        if (!addressFullNotice_.Due(count)) return;
        Log(0, "HTTP: " + std::to_string(settings_.maxConnectionsPerAddress) +
                   " connections open from client address " + address +
                   ", the limit per address; new connections from it refused (" + std::to_string(count) +
                   " refused since the last notice)");
    }
}

void AppServer::Listener::NoteMemoryRefusal() {
    std::size_t count = 0;
    if (!memoryNotice_.Due(count)) return;
    Log(0, "HTTP: the memory budget for request data (" + std::to_string(memory_->Limit() / (1024 * 1024)) +
               " MB) is in use; requests refused with 503 (" + std::to_string(count) +
               " since the last notice)");
}

std::vector<std::shared_ptr<AppServer::Listener::Connection>> AppServer::Listener::OpenConnections() {
    std::vector<std::shared_ptr<Connection>> open;
    const std::lock_guard lock(connectionsMutex_);
    for (const auto& [id, entry] : connections_) {
        if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
    }
    return open;
}

bool AppServer::Listener::WaitConnectionsGone(Clock::time_point deadline) {
    std::unique_lock lock(connectionsMutex_);
    return connectionsGone_.wait_until(lock, deadline, [this] { return connections_.empty(); });
}

std::size_t AppServer::Listener::Stop() {
    {
        const std::lock_guard lock(connectionsMutex_);
        stopping_ = true;
    }
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
    });
    for (const auto& connection : OpenConnections()) connection->StopGracefully();

    if (!WaitConnectionsGone(Clock::now() + settings_.stopGrace)) {
        // Requests past the grace: the budget checks of their work fail from now on, each gets a
        // 503, and connections that still do not end are closed.
        memory_->CancelAll();
        auto late = OpenConnections();
        const auto failed = late.size();
        for (const auto& connection : late) connection->Fail();
        late.clear();
        if (!WaitConnectionsGone(Clock::now() + kFailWait)) {
            for (const auto& connection : OpenConnections()) connection->ForceClose();
        }
        Log(0, "HTTP: " + std::to_string(failed) + " request(s) still in flight " +
                   std::to_string(settings_.stopGrace.count()) + " ms after the stop began were failed");
    }
    const auto abandoned = pool_.StopBy(Clock::now() + kWorkerWait);
    if (abandoned > 0) {
        Log(0, "HTTP: " + std::to_string(abandoned) +
                   " worker(s) still busy with a failed request were left running");
    }
    work_.reset();
    ioc_.stop();
    for (auto& thread : ioThreads_) thread.join();
    ioThreads_.clear();
    return abandoned;
}

namespace {

// Listeners whose stop left workers running: those workers still use them, so they are never
// freed (they stay reachable here until the process ends).
template <class T>
void KeepForever(std::unique_ptr<T> kept) {
    static std::mutex mutex;
    static auto* const all = new std::vector<std::unique_ptr<T>>();
    const std::lock_guard lock(mutex);
    all->push_back(std::move(kept));
}

}  // namespace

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
        const auto left = listener->Stop();
        if (left > 0) {
            abandoned.fetch_add(left);
            KeepForever(std::move(listener));
        }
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
    std::atomic<std::size_t> abandoned{0};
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
std::size_t AppServer::AbandonedRequests() const {
    return impl_->abandoned.load();
}

}  // namespace vorn::http
