#include "platform/http/AppServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/http/Admission.h"
#include "platform/http/WorkerPool.h"
#include "platform/sys/WorkLimit.h"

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
// A body being read grows by at most this much between two counts of its bytes (one read takes
// 64 KB at most); reading goes on while the memory budget has room for it.
constexpr std::size_t kBodyStep = 256 * 1024;

void Validate(const ServerSettings& settings) {
    if (settings.ioThreads == 0 || settings.workerThreads == 0 || settings.queueCapacity == 0) {
        throw std::invalid_argument("the server needs I/O threads, worker threads and queue room");
    }
    if (settings.maxBodyBytes == 0 || settings.maxHeaderBytes == 0 || settings.idleTimeout.count() <= 0) {
        throw std::invalid_argument("the server needs body and header limits and an idle time-out");
    }
    if (settings.maxConnections == 0 || settings.maxConnectionsPerAddress == 0 ||
        settings.connectionInUse.count() <= 0 || settings.requestMemoryBudget == 0 ||
        settings.stopGrace.count() < 0) {
        throw std::invalid_argument("the server needs connection limits, a memory budget and a stop grace");
    }
    if (settings.minimumRate.period.count() <= 0 || settings.minimumRate.windowPeriods == 0 ||
        settings.minimumRate.windowPeriods > TransferWatch::kMaxWindowPeriods) {
        throw std::invalid_argument("the server needs a period and a window of 1 to " +
                                    std::to_string(TransferWatch::kMaxWindowPeriods) +
                                    " periods for the minimum transfer rate");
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

// A request body in a string that grows as the bytes arrive (Beast's string body reserves the
// announced length at the header, before a byte of the body has come).
struct ArrivingBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            std::size_t size = 0;
            for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
                 ++it) {
                const net::const_buffer part = *it;
                body_.append(static_cast<const char*>(part.data()), part.size());
                size += part.size();
            }
            ec = {};
            return size;
        }

        void finish(beast::error_code& ec) { ec = {}; }

      private:
        value_type& body_;
    };
};

using Request = bhttp::request<ArrivingBody>;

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

// The bytes of a reply: status line, the headers in the order the transport always wrote them
// (CORS origin, content type, the reply's own, the connection's, the length), the body.
std::string SerializeReply(const Reply& reply, unsigned version, bool keepAlive) {
    const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(reply.status));
    std::string out;
    out.reserve(128 + reply.body.size());
    out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(reply.status);
    out += ' ';
    out.append(reason.data(), reason.size());
    out += "\r\nAccess-Control-Allow-Origin: *\r\n";
    if (!reply.contentType.empty()) {
        out += "Content-Type: ";
        out += reply.contentType;
        out += "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (version == 10 && keepAlive) out += "Connection: keep-alive\r\n";
    if (version != 10 && !keepAlive) out += "Connection: close\r\n";
    out += "Content-Length: ";
    out += std::to_string(reply.body.size());
    out += "\r\n\r\n";
    out += reply.body;
    return out;
}

}  // namespace

// The I/O side runs on a few threads, each with an io_context of its own: a connection lives on
// one of them from its accept to its end, so its handlers never run concurrently and need no
// strand (the worker that answers a request takes the connection's mutex, as the handlers do),
// and its socket and timers have the context's concrete executor (no type-erased
// executor copies on every operation). The deadlines of reads and writes are checked by one
// sweep per thread instead of a timer armed and cancelled for every operation.
using IoExecutor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, IoExecutor>;
using Acceptor = net::basic_socket_acceptor<tcp, IoExecutor>;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, IoExecutor>;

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
    struct IoThread;
    // Why the sweep ended a connection.
    enum class Ended { No, Deadline, SlowBody, SlowReply };

    static std::vector<std::unique_ptr<IoThread>> MakeIoThreads(unsigned count);
    void RunIo(IoThread& thread);
    void Sweep(IoThread& thread);
    void Accept();
    void OnAccept(beast::error_code ec, Socket socket, IoThread& thread);
    void NoteRefusedConnection(Admission::Outcome outcome, const std::string& address);
    void NoteMemoryRefusal(const std::string& address);
    void NoteEnded(Ended why, const std::string& address);
    void NoteLoginRefusal(const std::string& address);
    void StopIo();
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
    const Clock::duration sweepEvery_;  // how often deadlines are checked
    const std::shared_ptr<MemoryBudget> memory_;
    // Set when the stop gives up waiting: the work of the requests still running (a database
    // statement) stops at once.
    const std::shared_ptr<std::atomic<bool>> workCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> stopping_{false};
    ThrottledNotice serverFullNotice_;
    ThrottledNotice reserveNotice_;
    ThrottledNotice addressFullNotice_;
    ThrottledNotice memoryNotice_;
    ThrottledNotice slowBodyNotice_;
    ThrottledNotice slowReplyNotice_;
    ThrottledNotice loginNotice_;

    // Declared before the I/O threads: connections destroyed with them still leave it.
    Admission admission_;
    WorkerPool pool_;
    std::vector<std::unique_ptr<IoThread>> io_;
    std::size_t nextIo_ = 0;  // the thread of the next connection (acceptor's thread only)
    Acceptor acceptor_;       // on the first I/O thread
    Timer retryTimer_;
    std::uint16_t port_ = 0;
};

struct AppServer::Listener::IoThread {
    net::io_context ioc{1};
    std::optional<net::executor_work_guard<IoExecutor>> work;
    Timer sweepTimer{ioc.get_executor()};
    // The connections of this thread, for the sweep (this thread only).
    std::vector<std::weak_ptr<Connection>> connections;
    std::thread thread;
};

// One client connection: reads requests one after the other and hands each to the worker pool.
// The worker that serves a request writes its reply and starts reading the next request itself,
// so that a request costs its I/O thread one wake-up (the request's arrival) rather than two;
// what the socket does not take at once is written, and the next request read, by the I/O thread.
// The connection's state and socket are used by one thread at a time under its mutex: the handlers
// of its I/O thread take it, and so does the worker that answers.
class AppServer::Listener::Connection : public AdmittedConnection,
                                        public std::enable_shared_from_this<Connection> {
  public:
    Connection(Socket&& socket, Listener& owner, IoThread& thread, std::uint64_t id)
        : owner_(owner), thread_(thread), id_(id), socket_(std::move(socket)) {
        beast::error_code ec;
        const auto endpoint = socket_.remote_endpoint(ec);
        if (!ec) remote_ = endpoint.address().to_string();
        socket_.non_blocking(true, ec);  // replies are written at once when the socket takes them
    }
    ~Connection() override { owner_.admission_.Gone(id_); }

    const std::string& Address() const { return remote_; }

    // `loggedIn`: it stands for a logged-in connection that closed (Admission::Outcome).
    void Start(bool loggedIn) {
        net::dispatch(socket_.get_executor(), [self = shared_from_this(), loggedIn] {
            const std::lock_guard lock(self->mutex_);
            self->loggedIn_ = loggedIn;
            self->thread_.connections.push_back(self);
            self->Read();
        });
    }

    // A connection that is not admitted: a short reply when the socket takes it at once, then closed.
    void Refuse(const std::string& message) {
        static constexpr std::string_view kHead =
            "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\n"
            "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\nContent-Length: ";
        const auto body = ErrorReply(503, message).body;
        const auto raw = std::string(kHead) + std::to_string(body.size()) + "\r\n\r\n" + body;
        const std::lock_guard lock(mutex_);
        beast::error_code ignored;
        socket_.write_some(net::buffer(raw), ignored);
        Close();
    }

    // Closes an idle connection at once; a busy one closes after its reply.
    void StopGracefully() override {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            const std::lock_guard lock(self->mutex_);
            if (!self->busy_) self->Close();
        });
    }

    // The stop's grace has passed: a request still with the workers is answered 503 now (its
    // late reply is dropped) and the connection closes.
    void Fail() override {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            const std::lock_guard lock(self->mutex_);
            if (self->failed_) return;
            self->failed_ = true;
            if (self->busy_ && !self->writing_)
                return self->Write(ErrorReply(503, "Server is stopping"), false);
            self->Close();
        });
    }

    void ForceClose() override {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            const std::lock_guard lock(self->mutex_);
            self->Close();
        });
    }

    void Evict(bool answerFirst) override {
        net::post(socket_.get_executor(), [self = shared_from_this(), answerFirst] {
            const std::lock_guard lock(self->mutex_);
            self->lastRequest_ = true;
            if (answerFirst && self->RequestCame()) {
                // A header begun must be whole soon, as on a crowded server (CheckDeadline).
                if (self->awaitingHeader_) {
                    self->deadline_ =
                        std::min(self->deadline_, Clock::now() + self->owner_.admission_.CrowdedHeaderTime());
                }
                return;
            }
            self->Close();
        });
    }

    const std::shared_ptr<ConnectionUse>& Use() const { return use_; }

    // The sweep of the connection's thread: an operation past its deadline ends the connection
    // (its handler then sees the socket closed), and so does a body or a reply that moves slower
    // than the minimum rate. A body that would end so has its login checked first (when it was
    // not yet): when it holds, the body is judged as an upload instead (see JudgeAsUpload). While
    // connections are crowded, a header awaited for longer than the crowded header time ends it
    // too, unless it is a logged-in connection in use (Admission::HeaderWaitEnds); a request that
    // has begun to come by then is answered first, and must be whole within another crowded header
    // time. A reply that is not taken is dropped with a reset, so that the system does not go on
    // trying to send it to a client that does not read. A connection whose worker is writing its
    // reply at this moment waits for the next sweep: the sweep never waits for a worker.
    Ended CheckDeadline(Clock::time_point now) {
        const std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return Ended::No;
        const auto& rate = owner_.settings_.minimumRate;
        auto ended = Ended::No;
        if (now >= deadline_) {
            ended = Ended::Deadline;
        } else if (awaitingHeader_ && !lastRequest_ &&
                   owner_.admission_.HeaderWaitEnds(now, now - headerSince_, loggedIn_, *use_)) {
            if (!RequestCame()) {
                ended = Ended::Deadline;
            } else {
                lastRequest_ = true;
                deadline_ = std::min(deadline_, now + owner_.admission_.CrowdedHeaderTime());
            }
        } else if (bodyWatch_.TooSlow(now, rate, upload_)) {
            ended = Ended::SlowBody;
        } else if (replyWatch_.TooSlow(now, rate)) {
            ended = Ended::SlowReply;
        }
        if (ended != Ended::No && ended != Ended::SlowReply && bodyWatch_.Active() && !upload_ &&
            LoginHolds(false)) {
            JudgeAsUpload();
            ended = now >= deadline_ ? Ended::Deadline : Ended::No;
        }
        if (ended == Ended::No) return ended;
        if (writing_) {
            beast::error_code ignored;
            socket_.set_option(net::socket_base::linger(true, 0), ignored);
            socket_.close(ignored);
        }
        Close();
        return ended;
    }

  private:
    static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

    // Where a body waits for room in the memory budget: at its header (the announced length must
    // fit, nothing is taken), while it arrives (what has come is counted, the next bytes must
    // fit) and once it is whole (its value room is taken).
    enum class BodyStage { Announced, Arriving, Whole };

    // A request has come whole (it is being served, answered or waits for memory) or has begun to
    // come while a header was awaited.
    bool RequestCame() {
        if (busy_ || (parser_ && parser_->is_done())) return true;
        if (!awaitingHeader_) return false;
        // The parser takes the lines of a header as they come.
        if (buffer_.size() > 0 || (parser_ && parser_->got_some())) return true;
        beast::error_code ec;
        return socket_.available(ec) > 0;
    }

    void Read() {
        parser_.emplace();
        parser_->body_limit(owner_.settings_.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(owner_.settings_.maxHeaderBytes));
        budget_ = std::make_shared<RequestBudget>(owner_.memory_, owner_.settings_.requestLimits,
                                                  owner_.settings_.memoryWait, remote_);
        loginChecked_ = false;
        upload_ = false;
        headerSince_ = Clock::now();
        requestDeadline_ =
            headerSince_ + owner_.settings_.idleTimeout;  // the whole request must arrive in time
        deadline_ = requestDeadline_;  // the crowded header time is the sweep's (CheckDeadline)
        awaitingHeader_ = true;
        bhttp::async_read_header(socket_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     const std::lock_guard lock(self->mutex_);
                                     self->OnHeader(ec);
                                 });
    }

    void OnHeader(beast::error_code ec) {
        deadline_ = kNoDeadline;
        awaitingHeader_ = false;
        if (ec) return OnReadError(ec);
        if (owner_.stopping_) return Close();
        use_->Serving(true);
        const auto& request = parser_->get();
        version_ = request.version();
        if (auto refusal = RefuseFraming(request)) return Reject(std::move(*refusal));
        const auto length = parser_->content_length();
        // A large body is read only for a request whose login holds; nothing of it is kept before.
        if (length && *length > owner_.settings_.bodyWithoutLoginBytes && !LoginHolds()) return;
        if (length && *length > 0) {
            return AdmitBody(BodyStage::Announced, Clock::now() + owner_.settings_.memoryWait);
        }
        AfterHeader();
    }

    // Checks the login of the request being read (once). When it does not hold, the request is
    // answered with the refusal and the connection closes, its body unread; for a body too slow to
    // go on with (`answerRefusal` false) nothing is sent: the connection ends for its slowness.
    bool LoginHolds(bool answerRefusal = true) {
        if (loginChecked_) return true;
        loginChecked_ = true;
        auto refusal = owner_.dispatcher_.CheckLogin(PlainRequest(parser_->get()));
        if (!refusal) return true;
        if (answerRefusal) {
            owner_.NoteLoginRefusal(remote_);
            Reject(std::move(*refusal));
        }
        return false;
    }

    // The body being read belongs to a request whose login holds: from now on it is judged as an
    // upload, on its average over the rate's window, with no pause longer than the idle time-out,
    // and it must be whole within the window and its size at the rate (or the idle time-out from
    // its header, when that is later). The login of a large body is known before it is read; that
    // of a small one when it would be ended for its slowness.
    void JudgeAsUpload() {
        upload_ = true;
        const auto& rate = owner_.settings_.minimumRate;
        if (rate.bytesPerSecond == 0) {
            requestDeadline_ = kNoDeadline;
        } else {
            const auto length = parser_->content_length();
            const auto size = length ? *length : owner_.settings_.maxBodyBytes;
            const auto atRate = std::chrono::milliseconds(size * 1000 / rate.bytesPerSecond);
            requestDeadline_ = std::max(requestDeadline_, bodySince_ + rate.Window() + atRate);
        }
        if (deadline_ != kNoDeadline) deadline_ = BodyPartDeadline();  // a read under way
    }

    // How long the next part of the body may take to come.
    Clock::time_point BodyPartDeadline() const {
        if (!upload_) return requestDeadline_;
        return std::min(requestDeadline_, lastBodyPart_ + owner_.settings_.idleTimeout);
    }

    // Waits for the memory budget to take the body at `stage` (in short steps, up to `deadline`),
    // then goes on with the request: after the header, with the next part of the body, or with the
    // whole request read. The body's rate is not watched while it waits.
    void AdmitBody(BodyStage stage, Clock::time_point deadline) {
        if (owner_.stopping_) return Close();
        auto admission = RequestBudget::Admission::Busy;
        switch (stage) {
            case BodyStage::Announced:
                admission = budget_->CheckBody(static_cast<std::size_t>(*parser_->content_length()));
                break;
            case BodyStage::Arriving:
                admission = budget_->ChargeArriving(parser_->get().body().size(), BodyUpTo());
                break;
            case BodyStage::Whole:
                admission = budget_->ReserveBody(parser_->get().body().size());
                break;
        }
        if (admission == RequestBudget::Admission::TooLarge) {
            return Reject(ErrorReply(413, "Request body exceeds the server's memory budget"));
        }
        if (admission == RequestBudget::Admission::Admitted) {
            switch (stage) {
                case BodyStage::Announced:
                    return AfterHeader();
                case BodyStage::Arriving:
                    return ResumeBody();
                case BodyStage::Whole:
                    return StartRequest();
            }
        }
        if (Clock::now() >= deadline) return RefuseForMemory();
        if (!waitTimer_) waitTimer_.emplace(socket_.get_executor());
        waitTimer_->expires_after(std::chrono::milliseconds(20));
        waitTimer_->async_wait([self = shared_from_this(), stage, deadline](beast::error_code ec) {
            const std::lock_guard lock(self->mutex_);
            if (ec) return self->Close();
            self->AdmitBody(stage, deadline);
        });
    }

    void AfterHeader() {
        const auto& request = parser_->get();
        if (parser_->is_done()) return Accepted();  // no body: no second read to wait for
        if (!beast::iequals(request[bhttp::field::expect], "100-continue")) return ReadBody();
        // The client waits for a go-ahead before it sends the body.
        static constexpr std::string_view kContinue10 = "HTTP/1.0 100 Continue\r\n\r\n";
        static constexpr std::string_view kContinue11 = "HTTP/1.1 100 Continue\r\n\r\n";
        const auto goAhead = request.version() == 10 ? kContinue10 : kContinue11;
        deadline_ = requestDeadline_;
        net::async_write(socket_, net::buffer(goAhead.data(), goAhead.size()),
                         [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                             const std::lock_guard lock(self->mutex_);
                             self->deadline_ = kNoDeadline;
                             if (writeError) return self->Close();
                             self->ReadBody();
                         });
    }

    // The body is read part by part, each counted in the memory budget as it arrives.
    void ReadBody() {
        const auto now = Clock::now();
        bodyWatch_.Start(now);
        bodySince_ = now;
        lastBodyPart_ = now;
        if (loginChecked_) JudgeAsUpload();  // a large body, whose login holds
        ReadBodyPart();
    }

    void ReadBodyPart() {
        deadline_ = BodyPartDeadline();
        bhttp::async_read_some(socket_, buffer_, *parser_,
                               [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                   const std::lock_guard lock(self->mutex_);
                                   self->deadline_ = kNoDeadline;
                                   self->OnBodyPart(ec, bytes);
                               });
    }

    void OnBodyPart(beast::error_code ec, std::size_t bytes) {
        if (ec) {
            bodyWatch_.Stop();
            return OnReadError(ec);
        }
        bodyWatch_.Moved(bytes);
        if (bytes > 0) lastBodyPart_ = Clock::now();
        const auto& body = parser_->get().body();
        // A chunked body announces no length: its login is checked once it grows past the size.
        if (body.size() > owner_.settings_.bodyWithoutLoginBytes && !upload_) {
            if (!LoginHolds()) return;
            JudgeAsUpload();
        }
        const auto admission = budget_->ChargeArriving(body.size(), parser_->is_done() ? 0 : BodyUpTo());
        if (parser_->is_done()) {
            bodyWatch_.Stop();
            return Accepted();
        }
        if (admission == RequestBudget::Admission::Admitted) return ReadBodyPart();
        // No room for more now: reading pauses (the client is not to blame for the wait).
        bodyWatch_.Stop();
        pausedSince_ = Clock::now();
        AdmitBody(BodyStage::Arriving, pausedSince_ + owner_.settings_.memoryWait);
    }

    // What the body being read may hold after its next part: a step more, within its announced
    // length (or the body limit when it announced none).
    std::size_t BodyUpTo() const {
        const auto length = parser_->content_length();
        const auto most = length ? static_cast<std::size_t>(*length) : owner_.settings_.maxBodyBytes;
        return std::min(parser_->get().body().size() + kBodyStep, most);
    }

    void ResumeBody() {
        const auto now = Clock::now();
        requestDeadline_ += now - pausedSince_;
        bodySince_ += now - pausedSince_;
        lastBodyPart_ = now;
        bodyWatch_.Start(now);
        ReadBodyPart();
    }

    // The whole request has arrived.
    void Accepted() {
        if (owner_.stopping_) return Close();  // not started: no reply
        // A chunked body's size is known only now.
        if (!parser_->get().body().empty()) {
            return AdmitBody(BodyStage::Whole, Clock::now() + owner_.settings_.memoryWait);
        }
        StartRequest();
    }

    void StartRequest() {
        if (owner_.stopping_) return Close();
        busy_ = true;
        Handle(parser_->release());
    }

    void RefuseForMemory() {
        owner_.NoteMemoryRefusal(remote_);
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
        bodyWatch_.Stop();
        Write(std::move(reply), false);
    }

    // What the dispatcher sees of a request, but its body.
    HttpRequest PlainRequest(const Request& request) const {
        HttpRequest plain;
        plain.verb = std::string(request.method_string());
        plain.target = std::string(request.target());
        plain.authorization = std::string(request[bhttp::field::authorization]);
        for (auto [it, end] = request.equal_range(bhttp::field::pragma); it != end; ++it) {
            plain.pragmas.emplace_back(it->value());
        }
        plain.userAgent = std::string(request[bhttp::field::user_agent]);
        plain.remoteAddress = remote_;
        return plain;
    }

    void Handle(Request&& request) {
        version_ = request.version();
        const bool keepAlive = request.keep_alive();
        const std::string verb(request.method_string());
        if (verb == "OPTIONS") return Write(Preflight(request), keepAlive);
        if (!IsCallVerb(verb)) {
            auto reply = ErrorReply(405, "Method " + verb + " not allowed");
            reply.headers.emplace_back("Allow", "GET, POST, PUT, DELETE, OPTIONS");
            return Write(std::move(reply), keepAlive);
        }
        HttpRequest plain = PlainRequest(request);
        plain.body = std::move(request.body());

        auto task = [self = shared_from_this(), plain = std::move(plain), keepAlive,
                     budget = std::move(budget_)]() mutable {
            Reply reply;
            bool loggedIn = false;
            {
                budget->StartClocks();
                const BudgetScope scoped(*budget);
                // The request's time limit, for work below the transport that cannot throw
                // RequestError (database statements stop at it).
                const sys::WorkLimitScope limit(
                    sys::WorkLimit{Clock::now() + self->owner_.settings_.requestLimits.wallTime,
                                   self->owner_.workCancelled_});
                const ServingScope serving(self->owner_.server_);
                reply = self->owner_.dispatcher_.Handle(plain, &loggedIn);
            }
            // The request's data goes first: from here on the request holds its reply only (its body
            // and the copy written), until it has been written; then a large one gives the heap back.
            plain = HttpRequest{};
            budget->HoldOnly(2 * reply.body.size());
            self->Answer(std::move(reply), keepAlive, std::move(budget), loggedIn);
        };
        if (!owner_.pool_.TryPost(std::move(task), remote_)) {
            Write(owner_.stopping_ ? ErrorReply(503, "Server is stopping")
                                   : ErrorReply(503, "Server busy: too many requests waiting, try again"),
                  keepAlive);
        }
    }

    // The reply of the request the workers served, on the worker's thread.
    void Answer(Reply reply, bool keepAlive, std::shared_ptr<RequestBudget> budget, bool loggedIn) {
        const std::lock_guard lock(mutex_);
        if (loggedIn && !servedLogin_) {
            loggedIn_ = true;
            servedLogin_ = true;
            owner_.admission_.MarkLoggedIn(id_);
        }
        if (failed_) return;  // answered already by the stop
        replyBudget_ = std::move(budget);
        Write(std::move(reply), keepAlive);
    }

    static Reply Preflight(const Request& request) {
        Reply reply{200, "", "", {}};
        reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
        const auto requested = request[bhttp::field::access_control_request_headers];
        reply.headers.emplace_back("Access-Control-Allow-Headers", requested.empty()
                                                                       ? "Authorization, Content-Type, Pragma"
                                                                       : std::string(requested));
        return reply;
    }

    // One reply is written at a time (the next request is read after it). It goes out at once
    // when the socket takes it whole, which is the rule for the short replies of the apps; the
    // rest is written as the socket drains, within the idle time-out and at the minimum rate.
    void Write(Reply reply, bool keepAlive) {
        keepAlive_ = keepAlive && !owner_.stopping_ && !lastRequest_;
        out_ = SerializeReply(reply, version_, keepAlive_);
        reply = Reply{};
        // The copy written is all that is left of a large reply.
        if (replyBudget_ && out_.size() < replyBudget_->Held()) replyBudget_->HoldOnly(out_.size());
        writing_ = true;
        beast::error_code ec;
        sent_ = 0;
        while (sent_ < out_.size()) {
            sent_ += socket_.write_some(net::buffer(out_.data() + sent_, out_.size() - sent_), ec);
            if (ec) break;
        }
        if (!ec) return OnWrite(ec);
        if (ec != net::error::would_block && ec != net::error::try_again) return OnWrite(ec);
        const auto now = Clock::now();
        deadline_ = now + owner_.settings_.idleTimeout;
        replyWatch_.Start(now);
        WriteRest();
    }

    void WriteRest() {
        socket_.async_write_some(net::buffer(out_.data() + sent_, out_.size() - sent_),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                     const std::lock_guard lock(self->mutex_);
                                     self->sent_ += bytes;
                                     self->replyWatch_.Moved(bytes);
                                     if (!ec && self->sent_ < self->out_.size()) return self->WriteRest();
                                     self->deadline_ = kNoDeadline;
                                     self->OnWrite(ec);
                                 });
    }

    void OnWrite(beast::error_code ec) {
        writing_ = false;
        busy_ = false;
        use_->Serving(false);
        replyWatch_.Stop();
        std::string().swap(out_);  // a large reply is not kept while the connection waits
        replyBudget_.reset();
        if (ec || !keepAlive_ || owner_.stopping_ || failed_ || lastRequest_) return Close();
        Read();
    }

    void Close() {
        deadline_ = kNoDeadline;
        awaitingHeader_ = false;
        bodyWatch_.Stop();
        replyWatch_.Stop();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    Listener& owner_;
    IoThread& thread_;  // its connection list is the I/O thread's own
    const std::uint64_t id_;
    std::string remote_;  // set on creation
    std::mutex mutex_;    // everything below
    Socket socket_;
    std::optional<Timer> waitTimer_;  // a body waiting for room in the memory budget
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<ArrivingBody>> parser_;
    std::string out_;                                  // the reply being written
    std::size_t sent_ = 0;                             // of out_
    std::shared_ptr<RequestBudget> budget_;            // of the request being read
    std::shared_ptr<RequestBudget> replyBudget_;       // of the reply being written
    TransferWatch bodyWatch_;                          // the body being read
    TransferWatch replyWatch_;                         // the reply being written, once the socket is full
    Clock::time_point deadline_ = kNoDeadline;         // of the read or write under way
    Clock::time_point requestDeadline_ = kNoDeadline;  // the request being read must be whole by then
    Clock::time_point headerSince_{};                  // when the header now awaited began
    Clock::time_point pausedSince_{};                  // when reading the body paused for memory
    Clock::time_point bodySince_{};                    // when reading the body began (less pauses)
    Clock::time_point lastBodyPart_{};                 // when the last bytes of the body came
    bool awaitingHeader_ = false;                      // a request's header is being read
    bool loginChecked_ = false;                        // of the request being read; it held, when set
    bool upload_ = false;                              // its body is judged as an upload
    bool loggedIn_ = false;     // servedLogin_, or it took the place of such a connection
    bool servedLogin_ = false;  // a request on it was served on a valid login
    unsigned version_ = 11;
    bool keepAlive_ = false;  // of the reply being written
    bool busy_ = false;       // a request is being served
    bool writing_ = false;    // a reply is being written
    bool failed_ = false;     // answered by the stop; the connection ends
    // Closed to make room, or its next request came late while crowded: ends after the reply under way.
    bool lastRequest_ = false;
    const std::shared_ptr<ConnectionUse> use_ =
        std::make_shared<ConnectionUse>();  // shared with the listener
};

std::vector<std::unique_ptr<AppServer::Listener::IoThread>> AppServer::Listener::MakeIoThreads(
    unsigned count) {
    std::vector<std::unique_ptr<IoThread>> threads;
    for (unsigned i = 0; i < count; ++i) threads.push_back(std::make_unique<IoThread>());
    return threads;
}

AppServer::Listener::Listener(const void* owner, const ServerSettings& settings, Dispatcher dispatcher,
                              LogFn log)
    : server_(owner),
      settings_(settings),
      dispatcher_(std::move(dispatcher)),
      log_(std::move(log)),
      sweepEvery_(std::clamp<Clock::duration>(settings.idleTimeout / 4, std::chrono::milliseconds(5),
                                              std::chrono::milliseconds(250))),
      memory_(std::make_shared<MemoryBudget>(settings.requestMemoryBudget)),
      admission_(AdmissionLimits{std::min(settings.maxConnections, DescriptorRoom()),
                                 settings.maxConnectionsPerAddress, settings.connectionInUse,
                                 settings.idleTimeout}),
      pool_(settings.workerThreads, settings.queueCapacity),
      io_(MakeIoThreads(settings.ioThreads)),
      acceptor_(io_.front()->ioc.get_executor()),
      retryTimer_(io_.front()->ioc.get_executor()) {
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
    StopIo();
    pool_.Stop();
}

void AppServer::Listener::Run() {
    KeepLargeBlocksOutOfTheHeap();
    for (auto& io : io_) io->work.emplace(io->ioc.get_executor());
    Accept();
    for (auto& io : io_) {
        Sweep(*io);
        IoThread& thread = *io;
        io->thread = std::thread([this, &thread] {
            while (true) {
                try {
                    RunIo(thread);
                    return;
                } catch (const std::exception& e) {
                    Log(0, std::string("HTTP I/O error: ") + e.what());
                }
            }
        });
    }
}

void AppServer::Listener::StopIo() {
    for (auto& io : io_) {
        io->work.reset();
        io->ioc.stop();
    }
    for (auto& io : io_) {
        if (io->thread.joinable()) io->thread.join();
    }
}

// An I/O thread waits in the kernel while it has nothing to do; the next request, or a reply
// that the socket did not take at once, wakes it. Watching for the reply instead (asking the kernel for
// events over and over for a while after each request) cost more processor time than the wake-ups it saved,
// on a busy machine most.
void AppServer::Listener::RunIo(IoThread& thread) {
    thread.ioc.run();
}

// Closes the connections of a thread whose read or write is past its deadline or slower than the
// minimum rate, and forgets the connections that have ended.
void AppServer::Listener::Sweep(IoThread& thread) {
    const auto now = Clock::now();
    auto& list = thread.connections;
    for (std::size_t i = 0; i < list.size();) {
        if (auto connection = list[i].lock()) {
            NoteEnded(connection->CheckDeadline(now), connection->Address());
            ++i;
        } else {
            list[i] = std::move(list.back());
            list.pop_back();
        }
    }
    thread.sweepTimer.expires_after(sweepEvery_);
    thread.sweepTimer.async_wait([this, &thread](beast::error_code ec) {
        if (!ec) Sweep(thread);
    });
}

void AppServer::Listener::Accept() {
    IoThread& thread = *io_[nextIo_];
    nextIo_ = (nextIo_ + 1) % io_.size();
    acceptor_.async_accept(thread.ioc, [this, &thread](beast::error_code ec, Socket socket) {
        OnAccept(ec, std::move(socket), thread);
    });
}

void AppServer::Listener::OnAccept(beast::error_code ec, Socket socket, IoThread& thread) {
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
    const auto id = admission_.NextId();
    auto connection = std::make_shared<Connection>(std::move(socket), *this, thread, id);
    const auto outcome = admission_.Admit(id, connection->Address(), connection, connection->Use());
    if (outcome == Admission::Outcome::Admitted || outcome == Admission::Outcome::InKeptPlace) {
        connection->Start(outcome == Admission::Outcome::InKeptPlace);
    } else if (outcome != Admission::Outcome::Stopping) {
        connection->Refuse(outcome == Admission::Outcome::AddressFull
                               ? "Too many connections from this address"
                               : "Server busy: too many connections");
        NoteRefusedConnection(outcome, connection->Address());
    }
    Accept();
}

void AppServer::Listener::NoteRefusedConnection(Admission::Outcome outcome, const std::string& address) {
    std::size_t count = 0;
    if (outcome == Admission::Outcome::ServerFull) {
        if (!serverFullNotice_.Due(count)) return;
        Log(0, "HTTP: " + std::to_string(admission_.Limit()) +
                   " connections open, the server's limit (with the places kept for devices that closed "
                   "a connection in use); new connections refused (" +
                   std::to_string(count) + " refused since the last notice)");
    } else if (outcome == Admission::Outcome::ReserveKept) {
        if (!reserveNotice_.Due(count)) return;
        Log(0, "HTTP: " + std::to_string(admission_.Limit() - admission_.Reserve()) +
                   " connections open (places kept included), the server's limit for client addresses "
                   "holding " +
                   std::to_string(Admission::kFewConnections) + " or more (" +
                   std::to_string(admission_.Reserve()) +
                   " more are kept for addresses holding fewer); new connections from such addresses, "
                   "the last " +
                   address + ", refused (" + std::to_string(count) + " refused since the last notice)");
    } else {
        if (!addressFullNotice_.Due(count)) return;
        Log(0, "HTTP: " + std::to_string(admission_.PerAddressLimit()) +
                   " connections open from client address " + address +
                   ", the limit per address; new connections from it refused (" + std::to_string(count) +
                   " refused since the last notice)");
    }
}

void AppServer::Listener::NoteMemoryRefusal(const std::string& address) {
    std::size_t count = 0;
    if (!memoryNotice_.Due(count)) return;
    Log(0, "HTTP: the memory budget for request data (" + std::to_string(memory_->Limit() / (1024 * 1024)) +
               " MB) is in use; requests refused with 503, the last from client address " + address + " (" +
               std::to_string(count) + " since the last notice)");
}

void AppServer::Listener::NoteEnded(Ended why, const std::string& address) {
    if (why != Ended::SlowBody && why != Ended::SlowReply) return;
    const bool body = why == Ended::SlowBody;
    std::size_t count = 0;
    if (!(body ? slowBodyNotice_ : slowReplyNotice_).Due(count)) return;
    Log(0, std::string("HTTP: connections closed for ") +
               (body ? "sending a request body" : "reading a reply") + " slower than " +
               std::to_string(settings_.minimumRate.bytesPerSecond) +
               " bytes/s, the last from client address " + address + " (" + std::to_string(count) +
               " since the last notice)");
}

void AppServer::Listener::NoteLoginRefusal(const std::string& address) {
    std::size_t count = 0;
    if (!loginNotice_.Due(count)) return;
    Log(0, "HTTP: request bodies over " + std::to_string(settings_.bodyWithoutLoginBytes) +
               " bytes refused unread for want of a valid login, the last from client address " + address +
               " (" + std::to_string(count) + " since the last notice)");
}

std::size_t AppServer::Listener::Stop() {
    stopping_ = true;
    auto open = admission_.BeginStop();  // nothing is admitted from now on
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
    });
    for (const auto& connection : open) connection->StopGracefully();
    open.clear();  // each goes once it has ended

    if (!admission_.WaitAllGone(Clock::now() + settings_.stopGrace)) {
        // Requests past the grace: the budget checks of their work fail from now on, each gets a
        // 503, and connections that still do not end are closed.
        memory_->CancelAll();
        workCancelled_->store(true, std::memory_order_release);
        auto late = admission_.Open();
        const auto failed = late.size();
        for (const auto& connection : late) connection->Fail();
        late.clear();
        if (!admission_.WaitAllGone(Clock::now() + kFailWait)) {
            for (const auto& connection : admission_.Open()) connection->ForceClose();
        }
        Log(0, "HTTP: " + std::to_string(failed) + " request(s) still in flight " +
                   std::to_string(settings_.stopGrace.count()) + " ms after the stop began were failed");
    }
    const auto abandoned = pool_.StopBy(Clock::now() + kWorkerWait);
    if (abandoned > 0) {
        Log(0, "HTTP: " + std::to_string(abandoned) +
                   " worker(s) still busy with a failed request were left running");
    }
    StopIo();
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
