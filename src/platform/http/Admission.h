#pragma once

// The app server's connection table: which connections are admitted, which one closes to make room
// for a new one, when connections are crowded, what each client address holds and the places it
// keeps. Used by the transport (AppServer.cpp), which asks it at every accepted connection, tells
// it when a connection serves a request on a valid login and when a connection ends, and asks it
// whether a connection waits too long for its next request. No socket here: a connection is seen
// through AdmittedConnection and its ConnectionUse.
//
// A logged-in connection in use is one that served a request on a valid login (an open session or
// valid credentials) and serves one now or ended one within connectionInUse (10 s by default).
//
// Invariants. Admission::mutex_ guards the table; ConnectionUse is written by its connection and
// read here without a lock. Each is named after the tests that hold it (tests/platform/http: the
// test suites of the same name).
//   Cap (HostileClient.ConnectionsInTotalAreCapped,
//      HostileClient.ConnectionsFromOneAddressAreCappedWhileOthersAreServed): the connections open,
//      less those closing to make room, plus the places kept (Kept) never pass the limit, and an
//      address never holds more than its own limit, its kept places included; a connection over
//      either is refused at once (503) and never started.
//   Reserve (ConnectionCap.AtTheLimitTheAddressHoldingTheMostMakesRoomWithoutItsLoggedInConnections,
//      HostileClient.AFloodOfIdleConnectionsFromManyAddressesLeavesRoomForNewClients): the last
//      eighth of the limit goes only to addresses holding fewer than kFewConnections.
//   Eviction (ConnectionCap.AtTheLimitTheAddressHoldingTheMostMakesRoomWithoutItsLoggedInConnections,
//      ConnectionCap.AddressesThatKeepOpeningConnectionsGiveWayFirst): only Admit closes a
//      connection to make room, one for each newcomer admitted at the limit, of an address that
//      holds more than the newcomer's will: the addresses that opened the most lately first, then
//      those holding the most; of them one without a valid login first, then a logged-in one not in
//      use, the oldest first. A logged-in connection in use is never chosen, nor a kept place.
//   AnswerFirst (ConnectionCap.ARequestAlreadySentOnTheConnectionChosenIsAnsweredFirst,
//      ConnectionCap.WhileCrowdedOnlyConnectionsWithoutALoginOrUseMustSendTheirNextRequestSoon): a
//      connection closed to make room, or for the crowded header time, answers a request that has
//      come or begun to come before it closes (a request begun must be whole within another crowded
//      header time); to make room, only while fewer than kMostLeaving do so (each holds a descriptor
//      past the limit), else it closes at once.
//   Crowded (ConnectionCap.WhileCrowdedOnlyConnectionsWithoutALoginOrUseMustSendTheirNextRequestSoon,
//      ConnectionCap.DevicesInUseKeepEveryConnectionAndReplyThroughAFloodOfLoggedInConnections,
//      HostileClient.AFloodOfIdleConnectionsFromManyAddressesLeavesRoomForNewClients): from three
//      quarters of the limit (places kept included) on, a connection that has waited the crowded
//      header time for its next request is ended by its sweep, unless it is a logged-in connection
//      in use: the eviction's rule, so a device that keeps its connections in use keeps them.
//   Kept (ConnectionCap.AnAddressKeepsThePlacesOfItsConnectionsInUseWhileItStaysInUse,
//      ConnectionCap.AConnectionInAKeptPlaceKeepsNothingUntilItIsServedOnALogin,
//      ConnectionCap.DevicesInUseKeepEveryConnectionAndReplyThroughAFloodOfLoggedInConnections):
//      when a logged-in connection in use ends (its client closed it, or the server for a fault of
//      its request), its address keeps its place: no other address takes it, and a connection the
//      address opens takes it back whatever the limit, standing for the one closed: a logged-in
//      connection, in use from its opening (so not closed to make room before its first request
//      is answered, as a flood's newcomer would otherwise). The places last while the address has a
//      connection in use that served a request on a valid login itself, and at least
//      connectionInUse from the last one kept; then they are given up all at once. A connection
//      that took a kept place back keeps a place at its end, or keeps the address's places, only
//      once it has served such a request itself; otherwise the place it took is spent, so opening
//      and closing connections without a login keeps nothing. So a device that was in use before
//      a flood reopens what it closed while the flood lasts.
//   Stop (TransportTest.StopLetsTheRequestInFlightFinish,
//      HostileClient.StopEndsInBoundedTimeFailingWhatIsStillRunning): once BeginStop has run nothing
//      more is admitted, and the connections it returned are every connection not yet gone; the
//      transport closes them (AppServer.h tells how).
//
// Who else closes a connection: its client; its own sweep, for a deadline or a transfer slower
// than the minimum rate (AppServer.cpp, Connection::CheckDeadline); a request refused unread (its
// reply, then the close).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorn::http {

// Whether a connection serves a request now (from its header to its reply's end), and when that
// last changed: written by the connection (under its lock), read by the table (under its own)
// without the connection's lock.
class ConnectionUse {
  public:
    using Clock = std::chrono::steady_clock;

    // A connection counts as used at its opening.
    ConnectionUse() { Serving(false); }

    void Serving(bool now) {
        serving_.store(now, std::memory_order_relaxed);
        last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    // Serving a request now, or one ended within `recent`.
    bool InUse(Clock::time_point now, Clock::duration recent) const { return now < InUseUntil(now, recent); }
    // Until when it is in use as things are now (serving a request: `recent` from now).
    Clock::time_point InUseUntil(Clock::time_point now, Clock::duration recent) const {
        if (serving_.load(std::memory_order_relaxed)) return now + recent;
        return Clock::time_point(Clock::duration(last_.load(std::memory_order_relaxed))) + recent;
    }

  private:
    std::atomic<bool> serving_{false};
    std::atomic<Clock::rep> last_{0};
};

// What the table and the stop ask of an admitted connection (the transport's connection).
class AdmittedConnection {
  public:
    virtual ~AdmittedConnection() = default;
    // Closed to make room for a new connection. With `answerFirst`, a request that has come (whole,
    // or begun while the connection waited for one) is answered first and the connection closes
    // after its reply; one still arriving, or an idle connection, closes at once.
    virtual void Evict(bool answerFirst) = 0;
    // The stop: an idle connection closes at once, a busy one after its reply.
    virtual void StopGracefully() = 0;
    // The stop's grace has passed: a request still with the workers is answered 503 now.
    virtual void Fail() = 0;
    virtual void ForceClose() = 0;
};

struct AdmissionLimits {
    std::size_t maxConnections = 4096;  // within the process's descriptor limit
    std::size_t maxConnectionsPerAddress = 256;
    // A logged-in connection that served a request within this is in use (see ServerSettings).
    std::chrono::milliseconds connectionInUse{10000};
    // The time to wait for a request (the crowded header time is at most this).
    std::chrono::milliseconds idleTimeout{30000};
};

class Admission {
  public:
    using Clock = std::chrono::steady_clock;
    // InKeptPlace: admitted to a place its address kept (Kept); it stands for the connection that
    // closed, a logged-in connection in use from its opening.
    enum class Outcome { Admitted, InKeptPlace, Stopping, ServerFull, ReserveKept, AddressFull };

    // Connections are crowded from three quarters of the limit on.
    static constexpr std::size_t kCrowdedNumerator = 3;
    static constexpr std::size_t kCrowdedDenominator = 4;
    static constexpr std::chrono::milliseconds kCrowdedHeaderTime{2000};
    // The last eighth of the connection limit is kept for addresses that hold fewer than
    // kFewConnections: a flood from a few addresses cannot take the places of new clients.
    static constexpr std::size_t kReserveDenominator = 8;
    static constexpr std::size_t kFewConnections = 8;
    // At the limit, the addresses looked at for a connection to close: so many of those opening the
    // most connections lately, and so many of those holding the most.
    static constexpr std::size_t kEvictionCandidates = 16;
    // Connections closed to make room that still answer a request already sent, at most: past it the
    // chosen one closes at once.
    static constexpr std::size_t kMostLeaving = 64;
    // An address that holds no connection is forgotten (its restlessness with it) after this many
    // in-use times (its openings then count a sixteenth), or sooner when more are remembered.
    static constexpr double kForgetAfter = 4;
    static constexpr std::size_t kMostRemembered = 16384;

    explicit Admission(const AdmissionLimits& limits);
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // The id of the next connection accepted.
    std::uint64_t NextId();
    // A connection accepted from `address`: admitted (then the table knows it until Gone; see
    // Outcome) or refused. Admitting it may close another to make room (Eviction), outside the
    // table's lock.
    Outcome Admit(std::uint64_t id, const std::string& address,
                  const std::shared_ptr<AdmittedConnection>& connection,
                  std::shared_ptr<const ConnectionUse> use);
    // A request on the connection was served on a valid login.
    void MarkLoggedIn(std::uint64_t id);
    // The connection has ended (its object goes).
    void Gone(std::uint64_t id);

    // Open connections and kept places near the limit (Crowded).
    bool Crowded() const { return crowded_.load(std::memory_order_relaxed); }
    Clock::duration CrowdedHeaderTime() const { return crowdedHeaderTime_; }
    // Whether a connection that has waited `waited` for its next request's header is to end for it
    // now (Crowded): `loggedIn` when it served a request on a valid login.
    bool HeaderWaitEnds(Clock::time_point now, Clock::duration waited, bool loggedIn,
                        const ConnectionUse& use) const {
        if (!Crowded() || waited < crowdedHeaderTime_) return false;
        return !loggedIn || !use.InUse(now, limits_.connectionInUse);
    }

    // Refuses every connection from now on; returns the connections not yet gone.
    std::vector<std::shared_ptr<AdmittedConnection>> BeginStop();
    std::vector<std::shared_ptr<AdmittedConnection>> Open();
    // Waits until every connection is gone; false when the deadline passes first.
    bool WaitAllGone(Clock::time_point deadline);

    std::size_t Limit() const { return limits_.maxConnections; }
    std::size_t Reserve() const { return reserve_; }
    std::size_t PerAddressLimit() const { return limits_.maxConnectionsPerAddress; }

  private:
    struct Entry {
        std::weak_ptr<AdmittedConnection> connection;
        std::shared_ptr<const ConnectionUse> use;
        std::string address;
        bool loggedIn = false;     // counts as logged in: servedLogin, or it took a kept place
        bool servedLogin = false;  // a request on it was served on a valid login
        bool evicted = false;      // closed to make room, not yet gone
    };
    // A client address with connections. Its restlessness is the log2 of the connections it opened
    // lately (each counts one, halved each connectionInUse since), plus the time in those units:
    // the order of two addresses by it is the order of their counts at any time, so it is kept
    // sorted without being brought up to date.
    struct AddressConnections {
        std::set<std::uint64_t> ids;  // its connections not being closed to make room, oldest first
        double restlessness = -std::numeric_limits<double>::infinity();  // none counted yet
        double forgetAt = 0;            // holding none: when it is forgotten (in-use times since the start)
        std::size_t kept = 0;           // places kept for its connections in use that ended (Kept)
        Clock::time_point keptUntil{};  // with places kept: when they are looked at again
    };

    // The open connections below which an address holding `held` may open one more: the whole
    // limit for an address that holds few, the limit less the reserve for the others.
    std::size_t LimitFor(std::size_t held) const {
        return held < kFewConnections ? limits_.maxConnections : limits_.maxConnections - reserve_;
    }
    // With mutex_ held, from here to UpdateCrowded.
    std::size_t HeldBy(const std::string& address) const;
    std::size_t KeptBy(const std::string& address) const;
    // A logged-in connection of `address` in use has ended: its place is kept (Kept).
    void KeepPlace(const std::string& address, Clock::time_point now);
    // A connection of `address` takes back one of its kept places.
    void TakeKeptPlace(const std::string& address);
    // Gives up the places of the addresses whose time has come and that have no logged-in connection
    // in use; looks at the others again when that may have changed.
    void GiveUpKeptPlaces(Clock::time_point now);
    // Counts a connection opened by `address` (admitted or not) in its restlessness.
    void NoteOpening(const std::string& address);
    // An address holding no connection and keeping no place is remembered for a while
    // (kForgetAfter).
    void NoteIdle(const std::string& address);
    void ForgetCalmAddresses();
    void AddToAddress(const std::string& address, std::uint64_t id);
    void RemoveFromAddress(const std::string& address, std::uint64_t id);
    // At the limit: chooses a connection to close for a new one of an address holding `held`
    // (Eviction). False when there is none; the chosen connection is given back in `victim`.
    bool EvictFor(std::size_t held, std::shared_ptr<AdmittedConnection>& victim);
    // The addresses that may give way for a newcomer of an address holding `held`, in order.
    std::vector<std::string> EvictionOrder(std::size_t held) const;
    // Now, in connectionInUse units since the table was made (restlessness is kept in them).
    double HalfLives() const;
    void UpdateCrowded();

    const AdmissionLimits limits_;
    const std::size_t reserve_;  // connections kept for addresses that hold few
    const Clock::duration crowdedHeaderTime_;
    const Clock::time_point started_ = Clock::now();
    std::atomic<bool> crowded_{false};

    // Guarded by mutex_: connections_ holds every connection not yet gone; perAddress_ the
    // addresses that hold one not being closed to make room, and for a while those that held or
    // opened one (each of them then in forgetting_, by when it is forgotten), and those keeping
    // places (each of them then in keptUntil_, by when it is looked at again; keptTotal_ counts the
    // places); byCount_ the addresses holding connections by how many; byRestlessness_ every address
    // of perAddress_ by its restlessness; evicting_ counts the entries closed to make room and not
    // yet gone.
    std::mutex mutex_;
    std::condition_variable allGone_;
    bool stopping_ = false;
    std::map<std::uint64_t, Entry> connections_;
    std::map<std::string, AddressConnections, std::less<>> perAddress_;
    std::set<std::pair<std::size_t, std::string>> byCount_;
    std::set<std::pair<double, std::string>> byRestlessness_;
    std::deque<std::pair<double, std::string>> forgetting_;
    std::set<std::pair<Clock::time_point, std::string>> keptUntil_;
    std::size_t keptTotal_ = 0;
    std::size_t evicting_ = 0;
    std::uint64_t nextId_ = 1;
};

}  // namespace vorn::http
