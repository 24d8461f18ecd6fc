// The app server's HTTP transport: listens, reads requests, runs them on a
// bounded worker pool through the Dispatcher, and writes the replies.
//
// Every reply carries "access-control-allow-origin: *"; OPTIONS answers CORS
// preflight. Limits:
// - body size (413), header size (431), transfer codings other than chunked
//   (501, or 400 for chunked applied twice);
// - a deadline for reading a request and for an idle keep-alive connection
//   (closed when it passes);
// - a bounded queue of waiting requests (503 when full); the requests of one
//   client address take at most three quarters of the workers at a time, the
//   others of that address wait in the queue while other addresses' pass;
// - connections in total and per client address (refused with 503 at once, one
//   log line per minute; an eighth of the total is kept for addresses that hold
//   few connections). At the total a new connection takes the place of one of an
//   address that keeps opening connections, or else of one holding many: one
//   without a valid login first, then a logged-in one not in use; a logged-in
//   connection in use is never closed for it. From three quarters of the total
//   on, a connection must send its next request's header within 2 s, unless it
//   is a logged-in connection in use. A request already sent, or begun, on a
//   connection closed for either is answered first. A logged-in connection in use
//   that its client closes keeps its place for its address while the address has
//   another in use (see Admission.h);
// - a memory budget for the request bodies in flight, the values read from them
//   and the replies until they are written, of which one client address holds at
//   most a share (body bytes are counted as they arrive; a request waits for
//   room, then 503; 413 for a request that alone passes it); what an address
//   holds past its share, such as replies its clients do not read, makes only
//   its own requests wait, and once a reply is built its request holds the reply
//   only;
// - a body above a small size read only after its login is checked (a refused
//   login is answered at once and the body never read);
// - a minimum transfer rate for request bodies and replies (the connection is
//   closed below it); a body whose login holds is judged as an upload, on its
//   average over a window, within a bound from its size (see minimumRate);
// - a time and CPU budget per request (RequestBudget).
// Heap memory freed by large requests goes back to the system.
//
// Stop() lets the requests already handed to the workers finish and send their
// replies, for up to stopGrace; then the requests still running are failed
// (503, connection closed) and their workers are given a few seconds more. A
// worker still busy after that is left running (AbandonedRequests counts it):
// the server's own objects stay valid for it, but whatever its request uses
// beyond them must outlive it, so a process that stops for good should end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/Dispatcher.h"
#include "platform/http/RequestBudget.h"
#include "platform/http/ServerClass.h"
#include "platform/http/Session.h"
#include "platform/http/TransferRate.h"

namespace vorn::http {

struct ServerSettings {
    std::string bindAddress = "0.0.0.0";
    std::uint16_t port = 8080;  // 0 = any free port (see AppServer::Port)
    std::string context = "datasnap/";
    std::string restContext = "rest/";
    std::chrono::milliseconds sessionTimeout{20 * 60 * 1000};  // idle time; 0 = never expire
    std::size_t maxSessions = 10000;
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024;
    // To read a request (for a logged-in body, see minimumRate), to write a reply, to wait for the
    // next request.
    std::chrono::milliseconds idleTimeout{30000};
    unsigned ioThreads = 2;
    unsigned workerThreads = 32;
    std::size_t queueCapacity = 512;  // requests waiting for a worker
    // Open connections at most: in total (lowered to leave room under the process's descriptor
    // limit) and from one client address.
    std::size_t maxConnections = 4096;
    std::size_t maxConnectionsPerAddress = 256;
    // A connection that served a request on a valid login and is in use (a request under way, or
    // one ended within this time) is never closed to make room for a new one, nor for the time it
    // waits for its next request on a crowded server; when it ends, its address keeps its place
    // while the address has another in use, and at least this long. The connections an address
    // opens count for the choice of the one that makes room for as long (their count halves each
    // time this passes): addresses that keep opening give way first.
    std::chrono::milliseconds connectionInUse{10000};
    // Memory of request bodies in flight, of the JSON values read from them and of the replies
    // until written, all requests together; a request that does not fit waits up to memoryWait
    // for room, then gets 503.
    std::size_t requestMemoryBudget = 128 * 1024 * 1024;
    std::chrono::milliseconds memoryWait{10000};
    // A body larger than this is read only when the request's login holds (an open session or
    // valid credentials); otherwise the request is answered at once without reading it. The apps'
    // orders and tabs are a few KB.
    std::size_t bodyWithoutLoginBytes = 64 * 1024;
    // The least a request body and a reply must move once they have begun: 1 KB/s in each 5 s
    // period after the first; below it the connection is closed. A body whose login holds (an open
    // session or valid credentials) is judged on its average over 4 periods (20 s) instead, from
    // their end on, so that a pause of several seconds is allowed (10 s at twice the rate), with
    // no pause longer than idleTimeout, and it must be whole within 20 s plus its size at 1 KB/s
    // (or idleTimeout from its header, when later): 100 KB within 2 min, 8 MB within 2 h 17 min.
    MinimumRate minimumRate;
    RequestLimits requestLimits;  // time and CPU of one request
    // How long Stop waits for the requests in flight before it fails them.
    std::chrono::milliseconds stopGrace{10000};
};

class AppServer {
  public:
    // clock: the time sessions expire by (steady clock when empty).
    explicit AppServer(ServerSettings settings = {}, SteadyNow clock = {});
    ~AppServer();  // stops
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    void SetHooks(Hooks hooks);  // takes effect for the next request

    void RegisterClass(ClassDef serverClass);  // replaces a class of the same name
    bool DropClass(std::string_view name);
    std::vector<std::string> ClassNames() const;
    std::optional<std::vector<std::string>> MethodNames(std::string_view className) const;

    // Start throws std::runtime_error when it cannot listen (the server stays
    // stopped) and std::invalid_argument for unusable settings. Start, Stop and
    // Reconfigure throw std::logic_error when called from a request of this
    // server (stopping waits for the requests in flight). Do not call them while
    // holding a lock that a hook takes.
    void Start();
    void Stop();
    bool IsRunning() const;
    // Applies new settings; a running server is stopped and started again on them.
    void Reconfigure(const ServerSettings& settings);
    ServerSettings Settings() const;
    std::uint16_t Port() const;  // the bound port while running, 0 when stopped

    // Open sessions: list, find, terminate one or all.
    SessionManager& Sessions();

    // Requests whose workers were still running when a stop gave up waiting for them (since
    // this server was created).
    std::size_t AbandonedRequests() const;

  private:
    class Listener;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::http
