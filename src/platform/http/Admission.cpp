/*
 * Decides, under one mutex, whether a new connection from an address is admitted, and which
 * existing connection is evicted to make room. Each address has a record of the connection ids it
 * holds, of places kept for clients that logged in and were still in use, and of a restlessness
 * score for its recent openings. Ordered indexes by count, restlessness, kept-place deadline and
 * forget time shadow those records and must change together with them. Admit counts taken places
 * as live connections not being evicted plus kept places; Gone releases a connection and may keep
 * a place for its address. BeginStop makes Admit refuse everything, and WaitAllGone waits for Gone
 * to empty the table.
 */
#include "platform/http/Admission.h"

#include <algorithm>
#include <cmath>

namespace vorn::http {

// Integer division, so a maxConnections below kReserveDenominator gives a reserve of 0; the
// crowded header time never exceeds the idle timeout.
Admission::Admission(const AdmissionLimits& limits)
    : limits_(limits),
      reserve_(limits.maxConnections / kReserveDenominator),
      crowdedHeaderTime_(std::min<Clock::duration>(limits.idleTimeout, kCrowdedHeaderTime)) {}

// Ids increase with each call, which is what makes a lower id an older connection.
std::uint64_t Admission::NextId() {
    const std::lock_guard lock(mutex_);
    return nextId_++;
}

Admission::Outcome Admission::Admit(std::uint64_t id, const std::string& address,
                                    const std::shared_ptr<AdmittedConnection>& connection,
                                    std::shared_ptr<const ConnectionUse> use) {
    std::shared_ptr<AdmittedConnection> victim;
    bool leaving = true;
    auto outcome = Outcome::Admitted;
    {
        const std::lock_guard lock(mutex_);
        // Expired kept places are dropped first, so that held, kept and taken below reflect them.
        GiveUpKeptPlaces(Clock::now());
        const std::size_t held = HeldBy(address);
        const bool kept = KeptBy(address) > 0;
        // Connections being evicted no longer count, but kept places do: 10 entries, 2 of them
        // evicting, and 3 kept places make 11 taken.
        const std::size_t taken = connections_.size() - evicting_ + keptTotal_;
        // Runs before NoteOpening recreates this address's record, and removes only records with
        // no connections and no kept places, so held and kept stay valid.
        ForgetCalmAddresses();
        NoteOpening(address);
        if (stopping_) {
            outcome = Outcome::Stopping;
        } else if (!kept && held >= limits_.maxConnectionsPerAddress) {
            outcome = Outcome::AddressFull;
        } else if (!kept && taken >= LimitFor(held) && !EvictFor(held, victim)) {
            outcome = taken >= limits_.maxConnections ? Outcome::ServerFull : Outcome::ReserveKept;
        } else {
            if (kept) {
                // A kept place used lowers keptTotal_ while the new entry raises connections_, so
                // taken is unchanged.
                TakeKeptPlace(address);
                outcome = Outcome::InKeptPlace;
            }
            AddToAddress(address, id);
            connections_.emplace(id, Entry{connection, std::move(use), address, kept});
        }
        UpdateCrowded();  // also after kept places were given up
        // A refused address still got a record from NoteOpening; queuing it for forgetting keeps
        // such records from piling up.
        if (HeldBy(address) == 0 && KeptBy(address) == 0) NoteIdle(address);  // refused
        // The one chosen answers what it was sent already, unless too many do so now.
        if (victim && evicting_ > kMostLeaving) leaving = false;
    }
    // Called outside the lock, since the victim's ending reaches Gone, which takes mutex_.
    if (victim) victim->Evict(leaving);
    return outcome;
}

std::size_t Admission::HeldBy(const std::string& address) const {
    const auto found = perAddress_.find(address);
    return found == perAddress_.end() ? 0 : found->second.ids.size();
}

std::size_t Admission::KeptBy(const std::string& address) const {
    const auto found = perAddress_.find(address);
    return found == perAddress_.end() ? 0 : found->second.kept;
}

// keptUntil_ holds one entry per address with places, so the old deadline is removed before it
// moves to now + connectionInUse; all the address's places share it. The record must exist, which
// is why Gone calls this before RemoveFromAddress.
void Admission::KeepPlace(const std::string& address, Clock::time_point now) {
    auto& info = perAddress_.at(address);
    if (info.kept > 0) keptUntil_.erase({info.keptUntil, address});
    ++info.kept;
    ++keptTotal_;
    info.keptUntil = now + limits_.connectionInUse;
    keptUntil_.emplace(info.keptUntil, address);
}

void Admission::TakeKeptPlace(const std::string& address) {
    auto& info = perAddress_.at(address);
    --info.kept;
    --keptTotal_;
    // The deadline entry goes only with the last place, keeping one entry per address that still
    // has places.
    if (info.kept == 0) keptUntil_.erase({info.keptUntil, address});
}

void Admission::GiveUpKeptPlaces(Clock::time_point now) {
    // Ordered by deadline, so the loop stops at the first one still in the future.
    while (!keptUntil_.empty() && keptUntil_.begin()->first <= now) {
        const auto address = keptUntil_.begin()->second;
        keptUntil_.erase(keptUntil_.begin());
        auto& info = perAddress_.at(address);
        auto until = now;
        // While any connection of the address that served a login is still in use, the deadline
        // moves to its latest InUseUntil and is queued again; being later than now, it is not
        // picked up twice in one call.
        for (const auto id : info.ids) {
            const auto& entry = connections_.at(id);
            if (entry.servedLogin)
                until = std::max(until, entry.use->InUseUntil(now, limits_.connectionInUse));
        }
        if (until > now) {
            info.keptUntil = until;
            keptUntil_.emplace(until, address);
            continue;
        }
        // All places of the address lapse together.
        keptTotal_ -= info.kept;
        info.kept = 0;
        if (info.ids.empty()) NoteIdle(address);
    }
}

double Admission::HalfLives() const {
    // Time since start in connectionInUse periods, the unit of restlessness and of forgetting.
    return std::chrono::duration<double>(Clock::now() - started_) /
           std::chrono::duration<double>(limits_.connectionInUse);
}

void Admission::NoteOpening(const std::string& address) {
    auto& info = perAddress_[address];
    const double now = HalfLives();
    // The index is keyed by the old score, so it must be removed before the score changes.
    byRestlessness_.erase({info.restlessness, address});
    // The score r stores a count of openings that halves every connectionInUse, as log2 of the
    // count plus the current time, so the live count is 2^(r - now). With r = now (count 1), an
    // opening makes the count 2 and r = now + 1. As every address decays at the same rate,
    // ordering by stored r equals ordering by live count, and byRestlessness_ never needs
    // refreshing.
    const double opened = std::exp2(info.restlessness - now) + 1;
    info.restlessness = std::log2(opened) + now;
    byRestlessness_.emplace(info.restlessness, address);
}

void Admission::NoteIdle(const std::string& address) {
    auto& info = perAddress_.at(address);
    // forgetAt marks the latest queuing; an older queue entry for the same address no longer
    // matches it and is skipped.
    info.forgetAt = HalfLives() + kForgetAfter;
    forgetting_.emplace_back(info.forgetAt, address);
}

void Admission::ForgetCalmAddresses() {
    const double now = HalfLives();
    while (!forgetting_.empty() &&
           (forgetting_.front().first <= now || forgetting_.size() > kMostRemembered)) {
        const auto& [at, address] = forgetting_.front();
        const auto found = perAddress_.find(address);
        // Forgotten only as it was when it was queued: not if it holds connections or keeps places
        // again, or was queued again since.
        if (found != perAddress_.end() && found->second.ids.empty() && found->second.kept == 0 &&
            found->second.forgetAt == at) {
            byRestlessness_.erase({found->second.restlessness, address});
            perAddress_.erase(found);
        }
        forgetting_.pop_front();
    }
}

void Admission::AddToAddress(const std::string& address, std::uint64_t id) {
    auto& ids = perAddress_[address].ids;
    // byCount_ is keyed by (count, address), so the entry moves whenever the count changes; an
    // address with no connections has no entry.
    if (!ids.empty()) byCount_.erase({ids.size(), address});
    ids.insert(id);
    byCount_.emplace(ids.size(), address);
}

void Admission::RemoveFromAddress(const std::string& address, std::uint64_t id) {
    const auto found = perAddress_.find(address);
    if (found == perAddress_.end()) return;
    auto& ids = found->second.ids;
    if (ids.erase(id) == 0) return;
    // The key still holds the count from before this erase.
    byCount_.erase({ids.size() + 1, address});
    if (ids.empty()) {
        // An address that still keeps places is not queued; GiveUpKeptPlaces queues it when they
        // lapse.
        if (found->second.kept == 0) NoteIdle(address);
    } else {
        byCount_.emplace(ids.size(), address);
    }
}

std::vector<std::string> Admission::EvictionOrder(std::size_t held) const {
    std::vector<std::string> order;
    // The most restless of them first (a bounded number of addresses looked at), then those
    // holding the most.
    std::size_t looked = 0;
    for (auto it = byRestlessness_.rbegin();
         it != byRestlessness_.rend() && order.size() < kEvictionCandidates &&
         looked < 4 * kEvictionCandidates;
         ++it, ++looked) {
        // Only addresses holding more than held + 1 qualify, so after losing one they still hold
        // at least what the newcomer's address will: with held 2, candidates hold 4 or more and
        // keep at least 3.
        if (HeldBy(it->second) > held + 1) order.push_back(it->second);
    }
    std::size_t holding = 0;
    // Ordered by count, so walking from the end stops once counts fall to held + 1.
    for (auto it = byCount_.rbegin();
         it != byCount_.rend() && it->first > held + 1 && holding < kEvictionCandidates; ++it, ++holding) {
        if (std::find(order.begin(), order.end(), it->second) == order.end()) order.push_back(it->second);
    }
    return order;
}

bool Admission::EvictFor(std::size_t held, std::shared_ptr<AdmittedConnection>& victim) {
    const auto order = EvictionOrder(held);
    const auto now = Clock::now();
    // Connections that never logged in are tried in every candidate before any logged-in one, and
    // a logged-in one only when it is not in use.
    for (const bool loggedIn : {false, true}) {
        for (const auto& candidate : order) {
            for (const auto id : perAddress_.at(candidate).ids) {  // oldest first
                auto& entry = connections_.at(id);
                if (entry.loggedIn != loggedIn ||
                    (loggedIn && entry.use->InUse(now, limits_.connectionInUse))) {
                    continue;
                }
                // One whose last owner has let go is ending already (its end takes mutex_ in Gone,
                // so no other is locked here); the one chosen is released by the caller, after the
                // lock.
                auto connection = entry.connection.lock();
                if (!connection) continue;
                // The victim stays in connections_ until its Gone, but leaves its address and
                // counts in evicting_, so taken drops at once; Gone then only lowers evicting_ and
                // keeps no place for it.
                entry.evicted = true;
                ++evicting_;
                victim = std::move(connection);
                RemoveFromAddress(candidate, id);
                return true;
            }
        }
    }
    return false;
}

void Admission::UpdateCrowded() {
    const auto taken = connections_.size() - evicting_ + keptTotal_;
    // Integer cross-multiplication: crowded once taken / maxConnections reaches kCrowdedNumerator
    // / kCrowdedDenominator.
    crowded_.store(taken * kCrowdedDenominator >= limits_.maxConnections * kCrowdedNumerator,
                   std::memory_order_relaxed);
}

void Admission::MarkLoggedIn(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    const auto found = connections_.find(id);
    // An id that is no longer in the table, such as one already gone, is ignored.
    if (found == connections_.end()) return;
    found->second.loggedIn = true;
    found->second.servedLogin = true;
}

void Admission::Gone(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // Expired places are given up before this connection may add one.
        GiveUpKeptPlaces(now);
        const auto found = connections_.find(id);
        if (found != connections_.end()) {
            const auto& entry = found->second;
            if (entry.evicted) {
                --evicting_;
            } else {
                // A connection that served a login and is still in use keeps a place for its
                // address, letting the client return past the limits; none are kept once stopping.
                // KeepPlace must run before RemoveFromAddress, which would otherwise queue the
                // address for forgetting.
                if (!stopping_ && entry.servedLogin && entry.use->InUse(now, limits_.connectionInUse)) {
                    KeepPlace(entry.address, now);
                }
                RemoveFromAddress(entry.address, id);
            }
            connections_.erase(found);
        }
        UpdateCrowded();
    }
    // Wakes WaitAllGone after the lock is released, so the waiter can take it at once.
    allGone_.notify_all();
}

std::vector<std::shared_ptr<AdmittedConnection>> Admission::BeginStop() {
    {
        const std::lock_guard lock(mutex_);
        // From here on, Admit refuses every connection and Gone keeps no places; Open takes the
        // lock again, so a listed connection may already be ending.
        stopping_ = true;
    }
    return Open();
}

std::vector<std::shared_ptr<AdmittedConnection>> Admission::Open() {
    std::vector<std::shared_ptr<AdmittedConnection>> open;
    const std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : connections_) {
        // Connections whose last owner has let go are already ending and are left out.
        if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
    }
    return open;
}

bool Admission::WaitAllGone(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // True when the table empties before the deadline, false on timeout; woken by Gone's notify.
    return allGone_.wait_until(lock, deadline, [this] { return connections_.empty(); });
}

}  // namespace vorn::http
