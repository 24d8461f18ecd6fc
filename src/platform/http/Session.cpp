/*
 * Keeps the app server's sessions: random ids, a per-session login, data and server-object
 * instances, and a table that expires idle sessions. A Session guards its own fields with mutex_
 * and runs calls through Invoke one at a time under callMutex_. SessionManager makes a session
 * with Create, publishes it with Open, and hands it to a request with Acquire, which is paired
 * with Release; while the use count is above zero, the session cannot expire. Expiry is measured
 * on the steady clock against lastUse_, while lastAccess_ keeps wall-clock time for reporting.
 * Where both locks are held, the manager's mutex_ is taken first.
 */
#include "platform/http/Session.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vorn::http {

namespace {

// Fills `bytes` from the kernel's random source (getrandom, a CSPRNG).
void FillFromKernel(std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop requests the rest; an interrupted
    // call is retried, and any other failure throws with errno.
    while (filled < bytes.size()) {
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
}

// Random bytes from the kernel, fetched a block at a time per thread: one system call serves many
// session ids. Every byte is handed out once and wiped as it goes.
class RandomBytes {
  public:
    void Take(std::span<unsigned char> out) {
        for (auto& byte : out) {
            // next_ equal to the block size means the block is used up, so the first Take and
            // every 1024th byte trigger a refill.
            if (next_ == block_.size()) {
                FillFromKernel(block_);
                next_ = 0;
            }
            byte = std::exchange(block_[next_++], 0);
        }
    }

  private:
    std::array<unsigned char, 1024> block_{};
    std::size_t next_ = block_.size();  // empty until first used
};

// 128 random bits from the kernel, as 32 hex digits: a session id cannot be guessed.
std::string RandomSessionId() {
    // thread_local gives each thread its own block, so Take needs no lock.
    thread_local RandomBytes source;
    std::array<unsigned char, 16> bytes{};
    source.Take(bytes);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    id.reserve(2 * bytes.size());
    for (const auto byte : bytes) {
        // High nibble first, in upper case: the byte 0xA7 becomes "A7".
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0x0F]);
    }
    return id;
}

}  // namespace

// created_ and lastAccess_ use the wall clock for display; lastUse_ takes the caller's steady
// time, which expiry is measured on and which wall-clock changes cannot shift.
Session::Session(std::string id, std::uint64_t number, std::chrono::steady_clock::time_point now)
    : id_(std::move(id)),
      number_(number),
      created_(std::chrono::system_clock::now()),
      lastAccess_(created_),
      lastUse_(now) {}

Session::~Session() = default;

std::chrono::system_clock::time_point Session::LastAccess() const {
    const std::lock_guard lock(mutex_);
    return lastAccess_;
}

bool Session::IsOpen() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

std::string Session::UserName() const {
    const std::lock_guard lock(mutex_);
    return user_;
}

std::vector<std::string> Session::Roles() const {
    const std::lock_guard lock(mutex_);
    return roles_;
}

bool Session::HasRole(std::string_view role) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(roles_.begin(), roles_.end(),
                       [&](const auto& r) { return EqualsIgnoreCase(r, role); });
}

bool Session::HasAnyRole() const {
    const std::lock_guard lock(mutex_);
    return !roles_.empty();
}

void Session::SetLogin(std::string user, std::vector<std::string> roles) {
    const std::lock_guard lock(mutex_);
    user_ = std::move(user);
    roles_ = std::move(roles);
}

// A copy is returned under the lock; an absent key gives an empty optional, distinct from an empty
// value.
std::optional<std::string> Session::Data(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = data_.find(key);
    if (found == data_.end()) return std::nullopt;
    return found->second;
}

void Session::SetData(const std::string& key, std::string value) {
    const std::lock_guard lock(mutex_);
    data_.insert_or_assign(key, std::move(value));
}

bool Session::RemoveData(std::string_view key) {
    const std::lock_guard lock(mutex_);
    const auto found = data_.find(key);
    if (found == data_.end()) return false;
    data_.erase(found);
    return true;
}

std::map<std::string, std::string> Session::AllData() const {
    const std::lock_guard lock(mutex_);
    return {data_.begin(), data_.end()};
}

SessionInfo Session::Info() const {
    const std::lock_guard lock(mutex_);
    return SessionInfo{id_, number_, user_, roles_, created_, lastAccess_, {data_.begin(), data_.end()}};
}

MethodResult Session::Invoke(const std::shared_ptr<const RegisteredClass>& serverClass,
                             const MethodDef& method, Call& call) {
    // callMutex_ is held for the whole handler call, so calls through Invoke in one session run
    // one at a time while other sessions proceed.
    const std::lock_guard lock(callMutex_);
    // There is one instance per lower-cased class name; the pointer comparison below detects a
    // class registered again, whose new RegisteredClass differs from the stored one.
    auto& instance = instances_[ToLower(serverClass->def.name)];
    if (instance.serverClass != serverClass || !instance.object) {
        // First use, or the class was registered again since: a fresh instance.
        instance.object = serverClass->def.factory();
        instance.serverClass = serverClass;
        if (!instance.object)
            throw std::runtime_error("Server class " + serverClass->def.name + " gave no instance");
    }
    return method.invoke(*instance.object, call);
}

// An empty clock function falls back to steady_clock::now; a supplied one lets expiry run against
// given times.
SessionManager::SessionManager(std::chrono::milliseconds timeout, std::size_t maxSessions, SteadyNow now)
    : now_(now ? std::move(now) : SteadyNow([] { return std::chrono::steady_clock::now(); })),
      timeout_(timeout),
      maxSessions_(maxSessions) {}

std::shared_ptr<Session> SessionManager::Create() {
    const auto now = now_();
    const auto number = nextNumber_.fetch_add(1, std::memory_order_relaxed);
    return std::make_shared<Session>(RandomSessionId(), number, now);
}

bool SessionManager::Open(const std::shared_ptr<Session>& session) {
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    // A full table is swept only once a session may have expired since the last sweep: a flood of
    // logins against it costs a look-up each, not a walk through every session.
    if (sessions_.size() >= maxSessions_ && now >= nextSweep_) SweepLocked(now);
    if (sessions_.size() >= maxSessions_) return false;
    {
        // The session is stamped under its own lock before it enters the table, so its time-out
        // counts from Open rather than from Create.
        const std::lock_guard sessionLock(session->mutex_);
        session->lastUse_ = now;
        session->open_ = true;
    }
    sessions_.emplace(session->Id(), session);
    return true;
}

bool SessionManager::Expired(const Session& session, std::chrono::steady_clock::time_point now) const {
    // A time-out of zero or less turns expiry off, and a session in use does not expire; with a 30
    // s time-out, last use at 100 s and now at 130 s, the 30 s gap reaches the time-out, so the
    // session has expired.
    return timeout_.count() > 0 && session.inUse_ == 0 && now - session.lastUse_ >= timeout_;
}

// Close takes the session's own lock, so callers release that lock first, as Acquire, Find and
// SweepLocked do by closing after their inner block.
void SessionManager::Close(Session& session) {
    const std::lock_guard lock(session.mutex_);
    session.open_ = false;
}

void SessionManager::SweepLocked(std::chrono::steady_clock::time_point now) {
    // A session kept expires at the earliest at its last use plus the time-out, or, when in use,
    // the time-out after its release (which comes after now); a later use only delays it.
    nextSweep_ = timeout_.count() > 0 ? now + timeout_ : std::chrono::steady_clock::time_point::max();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        bool expired = false;
        {
            const std::lock_guard lock(it->second->mutex_);
            expired = Expired(*it->second, now);
            if (!expired && timeout_.count() > 0 && it->second->inUse_ == 0) {
                // Trace: with a 30 s time-out, a sweep at 100 s and an idle session last used at
                // 80 s, nextSweep_ drops from 130 s to 110 s.
                nextSweep_ = std::min(nextSweep_, it->second->lastUse_ + timeout_);
            }
        }
        if (expired) {
            Close(*it->second);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<Session> SessionManager::Acquire(std::string_view id) {
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return nullptr;
    auto session = found->second;
    {
        const std::lock_guard sessionLock(session->mutex_);
        if (!Expired(*session, now)) {
            // The use count keeps the session from expiring until Release, and both times are
            // refreshed, so the time-out counts from this use.
            ++session->inUse_;
            session->lastUse_ = now;
            session->lastAccess_ = std::chrono::system_clock::now();
            return session;
        }
    }
    // An expired session that is looked up by id is removed at once rather than waiting for a
    // sweep.
    Close(*session);
    sessions_.erase(found);
    return nullptr;
}

void SessionManager::Release(Session& session) {
    const auto now = now_();
    // The use count and times are read only under the session's own lock.
    const std::lock_guard sessionLock(session.mutex_);
    // Release takes no manager lock; the count stops at zero, so an extra Release leaves it there.
    if (session.inUse_ > 0) --session.inUse_;
    session.lastUse_ = now;
    session.lastAccess_ = std::chrono::system_clock::now();
}

// Unlike Acquire, Find neither marks the session in use nor refreshes its times, so looking a
// session up does not extend its life.
std::shared_ptr<Session> SessionManager::Find(std::string_view id) {
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return nullptr;
    {
        const std::lock_guard sessionLock(found->second->mutex_);
        if (!Expired(*found->second, now)) return found->second;
    }
    Close(*found->second);
    sessions_.erase(found);
    return nullptr;
}

bool SessionManager::Terminate(std::string_view id) {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    // Removal does not destroy the session while requests still hold it; they then see IsOpen as
    // false.
    Close(*found->second);
    sessions_.erase(found);
    return true;
}

std::size_t SessionManager::TerminateAll() {
    const std::lock_guard lock(mutex_);
    const auto count = sessions_.size();
    for (auto& [id, session] : sessions_) Close(*session);
    sessions_.clear();
    return count;
}

std::size_t SessionManager::Count() {
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    // Count sweeps regardless of nextSweep_, so expired sessions are not counted.
    SweepLocked(now);
    return sessions_.size();
}

std::vector<SessionInfo> SessionManager::List() {
    const auto now = now_();
    std::vector<std::shared_ptr<Session>> open;
    {
        const std::lock_guard lock(mutex_);
        SweepLocked(now);
        // Pointers are copied under the manager lock, and sorting by creation number and reading
        // Info happen outside it, so each session's own lock is taken without holding the table.
        for (const auto& [id, session] : sessions_) open.push_back(session);
    }
    std::sort(open.begin(), open.end(),
              [](const auto& a, const auto& b) { return a->Number() < b->Number(); });
    std::vector<SessionInfo> infos;
    infos.reserve(open.size());
    for (const auto& session : open) infos.push_back(session->Info());
    return infos;
}

std::chrono::milliseconds SessionManager::Timeout() const {
    const std::lock_guard lock(mutex_);
    return timeout_;
}

void SessionManager::SetTimeout(std::chrono::milliseconds timeout) {
    const std::lock_guard lock(mutex_);
    timeout_ = timeout;
    // Resetting the next sweep time to the earliest value makes the next Open on a full table
    // sweep with the new time-out.
    nextSweep_ = {};
}

void SessionManager::SetMaxSessions(std::size_t maxSessions) {
    const std::lock_guard lock(mutex_);
    // A lower limit removes no sessions; it only makes Open refuse until the table shrinks below
    // it.
    maxSessions_ = maxSessions;
}

}  // namespace vorn::http
