// One client's share of the transport: a large body is read only once its login holds, body bytes
// count in the memory budget as they arrive and one address holds at most a share of the budget
// and of the workers, bodies and replies slower than the minimum rate end their connection (a slow
// upload whose login holds is judged on its average), and the connection limit keeps room for new
// clients against floods from a few addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/RequestBudget.h"
#include "platform/http/TransferRate.h"
#include "platform/http/TransportFixture.h"

namespace vorn::http::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

Headers Announcing(Headers headers, std::size_t length) {
    headers.emplace_back("Content-Length", std::to_string(length));
    return headers;
}

// ---------------------------------------------------------------------------------------------
// The parts, on a simulated clock

TEST(TransferWatch, JudgesEachPeriodAfterTheFirst) {
    const MinimumRate rate{1000ms, 100};  // 100 bytes in each second after the first
    struct Ask {
        std::chrono::milliseconds at;  // since the start
        std::size_t movedBefore;       // bytes moved since the previous question
        bool slow;
    };
    struct Case {
        std::string name;
        std::vector<Ask> asks;
    };
    const std::vector<Case> cases = {
        {"nothing moves: the grace passes, the next period is too slow",
         {{999ms, 0, false}, {1000ms, 0, false}, {1999ms, 0, false}, {2000ms, 0, true}}},
        {"the rate each period", {{1000ms, 0, false}, {2000ms, 100, false}, {3000ms, 100, false}}},
        {"just under the rate", {{1000ms, 500, false}, {2000ms, 99, true}}},
        {"a burst in the grace buys nothing later", {{1000ms, 1000000, false}, {2000ms, 0, true}}},
        {"a late question judges the whole time", {{1000ms, 0, false}, {2500ms, 140, true}}},
        {"a late question with enough", {{1000ms, 0, false}, {2500ms, 150, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Steady::time_point(10s);
        TransferWatch watch;
        watch.Start(start);
        for (const auto& ask : c.asks) {
            watch.Moved(ask.movedBefore);
            EXPECT_EQ(watch.TooSlow(start + ask.at, rate), ask.slow) << ask.at.count() << " ms";
        }
    }

    // Stopped (the server itself holds the transfer back): never judged; started again: a new grace.
    const auto start = Steady::time_point(10s);
    TransferWatch watch;
    watch.Start(start);
    EXPECT_FALSE(watch.TooSlow(start + 1000ms, rate));
    watch.Stop();
    EXPECT_FALSE(watch.TooSlow(start + 5000ms, rate));
    watch.Start(start + 5000ms);
    EXPECT_FALSE(watch.TooSlow(start + 6000ms, rate));
    EXPECT_TRUE(watch.TooSlow(start + 7000ms, rate));
}

// The figures of the store: 5 s periods, 1 KB/s, a window of four periods. Bodies sent at a pace
// with one pause, asked about every 250 ms as the sweep does.
TEST(TransferWatch, AnUploadIsJudgedOnItsAverageOverTheWindow) {
    const MinimumRate rate{};
    ASSERT_EQ(rate.Window(), 20s);
    struct Case {
        std::string name;
        std::size_t bytesPerSecond;
        std::size_t size;
        std::size_t pauseAfter;  // bytes
        std::chrono::milliseconds pause;
        bool byWindow;
        std::optional<std::chrono::milliseconds> endedAt;  // none: never too slow
    };
    const std::vector<Case> cases = {
        {"20,000 bytes at 2 KB/s, a 6 s pause after 8,364", 2048, 20000, 8364, 6000ms, true, std::nullopt},
        {"the same judged period by period", 2048, 20000, 8364, 6000ms, false, 10000ms},
        {"100 KB at 2 KB/s, a 6 s pause half-way", 2048, 100000, 50000, 6000ms, true, std::nullopt},
        {"100 KB at 2 KB/s, a 12 s pause half-way", 2048, 100000, 50000, 12000ms, true, 35000ms},
        {"below the rate from the start", 900, 100000, 0, 0ms, true, 20000ms},
        {"one byte a second", 1, 100000, 0, 0ms, true, 20000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Steady::time_point(10s);
        TransferWatch watch;
        watch.Start(start);
        std::size_t sent = 0;
        std::optional<std::chrono::milliseconds> ended;
        auto pausedUntil = start;
        for (auto at = 250ms; sent < c.size && !ended; at += 250ms) {
            const auto now = start + at;
            if (now >= pausedUntil) {
                auto step =
                    std::min<std::size_t>(std::max<std::size_t>(c.bytesPerSecond / 4, 1), c.size - sent);
                if (sent < c.pauseAfter) step = std::min(step, c.pauseAfter - sent);
                watch.Moved(step);
                sent += step;
                if (sent == c.pauseAfter) pausedUntil = now + c.pause;
            }
            if (watch.TooSlow(now, rate, c.byWindow)) ended = at;
        }
        EXPECT_EQ(ended.has_value(), c.endedAt.has_value());
        if (ended && c.endedAt) {
            EXPECT_EQ(*ended, *c.endedAt);
        }
    }
}

TEST(MemoryBudget, OneAddressHoldsAtMostItsShare) {
    MemoryBudget memory(1000);
    EXPECT_EQ(memory.AddressShare(), 750u);
    EXPECT_TRUE(memory.TryReserve("10.0.0.1", 700));
    EXPECT_FALSE(memory.TryReserve("10.0.0.1", 51));
    EXPECT_TRUE(memory.TryReserve("10.0.0.1", 50));
    // Another address has the rest of the budget.
    EXPECT_FALSE(memory.Fits("10.0.0.2", 251));
    EXPECT_TRUE(memory.Fits("10.0.0.2", 250));
    EXPECT_TRUE(memory.TryReserve("10.0.0.2", 250));
    EXPECT_EQ(memory.InUse(), 1000u);
    EXPECT_EQ(memory.InUseBy("10.0.0.1"), 750u);
    memory.Release("10.0.0.1", 750);
    EXPECT_EQ(memory.InUseBy("10.0.0.1"), 0u);
    EXPECT_EQ(memory.InUse(), 250u);
    // Memory that exists already is counted past the limits, and then nothing more fits.
    memory.Force("10.0.0.1", 800);
    EXPECT_FALSE(memory.Fits("10.0.0.1", 1));
    EXPECT_FALSE(memory.Fits("10.0.0.3", 1));
    memory.Release("10.0.0.1", 800);
    memory.Release("10.0.0.2", 250);
    EXPECT_EQ(memory.InUse(), 0u);

    // One request may hold more than the share (a read of the largest catalogue) while its address
    // holds nothing else; no other request of that address fits beside it.
    EXPECT_TRUE(memory.TryReserve("10.0.0.1", 900, 0));
    EXPECT_FALSE(memory.TryReserve("10.0.0.1", 50, 0));
    EXPECT_TRUE(memory.TryReserve("10.0.0.1", 50, 900));
    EXPECT_TRUE(memory.TryReserve("10.0.0.2", 50));
    memory.Release("10.0.0.1", 950);
    memory.Release("10.0.0.2", 50);
    EXPECT_EQ(memory.InUse(), 0u);
}

// Replies that exist already are counted past the limits; what one address holds past its share
// makes its own requests wait, never another address's, which keeps the rest of the budget.
TEST(MemoryBudget, WhatOneAddressHoldsPastItsShareLeavesTheOthersTheirRoom) {
    struct Case {
        std::string name;
        std::size_t forced;  // held by 10.0.0.1 past the limits
    };
    for (const auto& c : std::vector<Case>{
             {"up to its share", 750}, {"past its share", 900}, {"past the whole budget", 1500}}) {
        SCOPED_TRACE(c.name);
        MemoryBudget memory(1000);
        memory.Force("10.0.0.1", c.forced);
        EXPECT_EQ(memory.InUse(), c.forced);
        EXPECT_FALSE(memory.Fits("10.0.0.1", 1));
        EXPECT_TRUE(memory.Fits("10.0.0.2", 250));
        EXPECT_FALSE(memory.Fits("10.0.0.2", 251));
        // The others share the rest among them.
        EXPECT_TRUE(memory.TryReserve("10.0.0.2", 200));
        EXPECT_TRUE(memory.TryReserve("10.0.0.3", 50));
        EXPECT_FALSE(memory.TryReserve("10.0.0.3", 1));
        EXPECT_FALSE(memory.TryReserve(1));
        memory.Release("10.0.0.1", c.forced);
        EXPECT_TRUE(memory.TryReserve("10.0.0.3", 500));
        memory.Release("10.0.0.2", 200);
        memory.Release("10.0.0.3", 550);
        EXPECT_EQ(memory.InUse(), 0u);
    }
    // The one request that may take more than the share takes nothing of the others' room either.
    MemoryBudget memory(1000);
    EXPECT_TRUE(memory.TryReserve("10.0.0.1", 1000, 0));
    EXPECT_TRUE(memory.Fits("10.0.0.2", 250));
    EXPECT_TRUE(memory.TryReserve("10.0.0.2", 250));
    EXPECT_FALSE(memory.Fits("10.0.0.3", 1));
}

// Once a reply is built, the request holds the reply only: the room it reserved for the values and
// the values themselves go back; a reply larger than what it held is counted past the limits.
TEST(RequestBudget, AReplyBeingWrittenHoldsOnlyItself) {
    auto memory = std::make_shared<MemoryBudget>(1000);
    {
        RequestBudget budget(memory, {}, 0ms, "10.0.0.1");
        budget.Reserve(600);
        budget.Charge(700);
        EXPECT_EQ(memory->InUse(), 700u);
        budget.HoldOnly(80);
        EXPECT_EQ(budget.Held(), 80u);
        EXPECT_EQ(memory->InUseBy("10.0.0.1"), 80u);
        RequestBudget large(memory, {}, 0ms, "10.0.0.1");
        large.HoldOnly(900);
        EXPECT_EQ(memory->InUse(), 980u);
        EXPECT_TRUE(memory->Fits("10.0.0.2", 250));
    }
    EXPECT_EQ(memory->InUse(), 0u);
}

TEST(RequestBudget, CountsABodyAsItArrivesNotAsAnnounced) {
    using Admission = RequestBudget::Admission;
    auto memory = std::make_shared<MemoryBudget>(1000);
    {
        RequestBudget budget(memory, {}, 0ms, "10.0.0.1");
        // An announcement takes nothing; one past the whole budget can never fit.
        EXPECT_EQ(budget.CheckBody(900), Admission::Admitted);
        EXPECT_EQ(memory->InUse(), 0u);
        EXPECT_EQ(budget.CheckBody(1001), Admission::TooLarge);
        // What arrives is counted, once.
        EXPECT_EQ(budget.ChargeArriving(100, 150), Admission::Admitted);
        EXPECT_EQ(budget.ChargeArriving(100, 150), Admission::Admitted);
        EXPECT_EQ(memory->InUseBy("10.0.0.1"), 100u);
        {
            // Another address holds its whole share: what arrives is still counted (it exists),
            // but there is no room for the next part now.
            RequestBudget other(memory, {}, 0ms, "10.0.0.2");
            EXPECT_EQ(other.ChargeArriving(750, 0), Admission::Admitted);
            EXPECT_EQ(budget.ChargeArriving(200, 250), Admission::Admitted);
            EXPECT_EQ(budget.ChargeArriving(200, 251), Admission::Busy);
            EXPECT_EQ(memory->InUse(), 950u);
            EXPECT_EQ(budget.ChargeArriving(200, 1001), Admission::TooLarge);
            // Whole, the body wants its value room, which has to wait.
            EXPECT_EQ(budget.ReserveBody(200), Admission::Busy);
            EXPECT_EQ(memory->InUse(), 950u);
        }
        EXPECT_EQ(budget.ReserveBody(200), Admission::Admitted);
        EXPECT_EQ(memory->InUse(), 500u);  // the body and room up to half the budget
        EXPECT_EQ(budget.Held(), 500u);
    }
    EXPECT_EQ(memory->InUse(), 0u);
    EXPECT_EQ(memory->InUseBy("10.0.0.1"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Over loopback

class ClientShare : public TransportTest {
  protected:
    static ServerSettings LargeBodies() {
        auto settings = TestSettings();
        settings.maxBodyBytes = 8 * 1024 * 1024;
        settings.bodyWithoutLoginBytes = 64 * 1024;
        return settings;
    }

    // `count` connections from `source`, each asking for `target`; what they are sent back is not read.
    std::vector<std::unique_ptr<TestConnection>> AskWithoutReading(const std::string& source,
                                                                   const std::string& target, int count) {
        std::vector<std::unique_ptr<TestConnection>> unread;
        for (int i = 0; i < count; ++i) {
            unread.push_back(std::make_unique<TestConnection>(Port(), source));
            unread.back()->Send(BuildRequest("GET", target, AsAna()));
        }
        return unread;
    }

    // Waits until `count` calls have been through the hooks, up to `limit`.
    bool CallsWithin(std::size_t count, std::chrono::seconds limit) {
        const auto deadline = Steady::now() + limit;
        while (AfterInvokeCalls() < count && Steady::now() < deadline) std::this_thread::sleep_for(5ms);
        return AfterInvokeCalls() >= count;
    }

    // A small call from `source`, answered in full and within 2 s.
    void ExpectOrdersPrompt(const std::string& source, int count) {
        const std::string order = R"({"pedido":{"id":"P-1","total":10}})";
        for (int i = 0; i < count; ++i) {
            const auto started = Steady::now();
            TestConnection connection(Port(), source);
            connection.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Body/abc", AsAna(), order));
            const auto reply = connection.Read(10s);
            ASSERT_TRUE(reply.has_value()) << "order " << i;
            EXPECT_EQ(reply->body, R"({"result":[["abc",{"pedido":{"id":"P-1","total":10}}]]})")
                << "order " << i;
            EXPECT_LT(Steady::now() - started, 2s) << "order " << i;
        }
    }
};

TEST_F(ClientShare, ALargeBodyIsReadOnlyOnceItsLoginHolds) {
    Restart(LargeBodies());
    struct Case {
        std::string name;
        Headers headers;
        unsigned status;
    };
    const std::vector<Case> cases = {
        {"no credentials", {}, 401},
        {"a wrong password", {{"Authorization", BasicAuth("ana", "wrong")}}, 401},
        {"unreadable credentials", {{"Authorization", "Basic %%%"}}, 401},
        {"an unknown session", {{"Pragma", "dssession=nope"}}, 403},
        {"a login the server holds back", {{"Authorization", BasicAuth("held", "any")}}, 429},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hooksBefore = AfterInvokeCalls();
        TestConnection connection(Port());
        // The header and one byte of 8 MB: the answer comes at once, the body is never waited for.
        connection.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", Announcing(c.headers, 8000000)) +
                        "x");
        const auto refused = connection.Read(5s);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, c.status);
        EXPECT_TRUE(connection.WaitClosed(2000ms));
        // The refusal went through the server's hooks as any refused login does.
        EXPECT_EQ(AfterInvokeCalls(), hooksBefore + 1);
    }
    EXPECT_TRUE(LoggedWithin("refused unread for want of a valid login", 1, 2000ms));
    {
        SCOPED_TRACE("a chunked body past the size");
        TestConnection connection(Port());
        // Nothing after the chunk's data: the server has read every byte sent when it answers.
        connection.Send(
            "POST /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
            "chunked\r\n\r\n10001\r\n" +
            std::string(0x10001, 'c'));
        const auto refused = connection.Read(5s);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 401);
        EXPECT_TRUE(connection.WaitClosed(2000ms));
    }

    // With valid credentials or an open session the body is read and served.
    const std::string large(200 * 1024, 'a');
    TestConnection withCredentials(Port());
    const auto served = withCredentials.Request("POST", "/datasnap/rest/TEcho/Text", AsAna(), large);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, R"({"result":[")" + large + R"("]})");
    const auto session = SessionIdOf(Get("/datasnap/rest/TEcho/Text/x"));
    ASSERT_FALSE(session.empty());
    TestConnection inSession(Port());
    EXPECT_EQ(
        inSession.Request("POST", "/datasnap/rest/TEcho/Text", {{"Pragma", "dssession=" + session}}, large)
            .status,
        200);
    // A small body without credentials reaches the login as before (and is refused there).
    TestConnection small(Port());
    EXPECT_EQ(small.Request("POST", "/datasnap/rest/TEcho/Text", {}, std::string(1000, 's')).status, 401);
}

// One upload on a connection of its own, sent as a slow client sends it: the header, then `step`
// bytes every `every`, with one pause of `pause` once `pauseAfter` bytes have gone; then the reply.
class PacedUpload {
  public:
    struct Pace {
        std::size_t step;
        std::chrono::milliseconds every;
        std::size_t pauseAfter = SIZE_MAX;
        std::chrono::milliseconds pause{0};
    };

    PacedUpload(std::uint16_t port, const std::string& source, Headers headers, std::string body, Pace pace)
        : connection_(port, source),
          headers_(Announcing(std::move(headers), body.size())),
          body_(std::move(body)),
          pace_(pace),
          thread_([this] { Run(); }) {}
    ~PacedUpload() {
        if (thread_.joinable()) thread_.join();
    }
    PacedUpload(const PacedUpload&) = delete;
    PacedUpload& operator=(const PacedUpload&) = delete;

    // The reply, or none when the server ended the connection without one; after the upload.
    const std::optional<HttpResponse>& Reply() {
        if (thread_.joinable()) thread_.join();
        return reply_;
    }
    Steady::duration Took() {
        Reply();
        return took_;
    }

  private:
    void Run() {
        const auto started = Steady::now();
        try {
            connection_.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", headers_));
            auto next = started;
            for (std::size_t sent = 0; sent < body_.size();) {
                next += pace_.every;
                std::this_thread::sleep_until(next);
                auto step = std::min(pace_.step, body_.size() - sent);
                if (sent < pace_.pauseAfter) step = std::min(step, pace_.pauseAfter - sent);
                connection_.Send(std::string_view(body_).substr(sent, step));
                sent += step;
                if (sent == pace_.pauseAfter) next += pace_.pause;
            }
        } catch (const std::exception&) {
            // The server ended the connection: what it answered, if anything, is read below.
        }
        reply_ = connection_.Read(10s);
        took_ = Steady::now() - started;
    }

    TestConnection connection_;
    const Headers headers_;
    const std::string body_;
    const Pace pace_;
    std::optional<HttpResponse> reply_;
    Steady::duration took_{};
    std::thread thread_;
};

std::string Digits(std::size_t size) {
    std::string text(size, '0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 10);
    return text;
}

// The store's figures: 5 s periods, 1 KB/s, a window of 20 s, 30 s to read a request. A logged-in
// body of 20,000 bytes at 2 KB/s with a pause of 6 s after 8,364 bytes is read whole and served;
// the same without a login is still ended at the first period that moves nothing.
TEST_F(ClientShare, ASlowUploadWithAPauseIsServedOnceItsLoginHolds) {
    auto settings = LargeBodies();
    settings.idleTimeout = 30s;
    settings.minimumRate = MinimumRate{};
    Restart(settings);
    const auto body = Digits(20000);
    const PacedUpload::Pace pace{512, 250ms, 8364, 6000ms};
    PacedUpload loggedIn(Port(), "127.0.0.30", AsAna(), body, pace);
    PacedUpload anonymous(Port(), "127.0.0.31", {}, body, pace);

    const auto& served = loggedIn.Reply();
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, R"({"result":[")" + body + R"("]})");
    EXPECT_GE(loggedIn.Took(), 15s);
    EXPECT_FALSE(anonymous.Reply().has_value());
    EXPECT_LT(anonymous.Took(), 15s);
    EXPECT_TRUE(LoggedWithin("sending a request body slower than 1024 bytes/s", 1, 2000ms));
}

// The same rules on a shorter clock (periods of 1 s, 5 KB/s, a window of 4 s, 6 s to read a
// request: the store's figures divided by five): a logged-in body of 100,000 bytes at twice the
// rate, with a pause, takes longer than the time to read a request and is served; one below the
// rate is ended when its first window is over.
TEST_F(ClientShare, ALoggedInUploadIsBoundByItsSizeAndTheRateNotTheTimeToReadARequest) {
    auto settings = LargeBodies();
    settings.idleTimeout = 6s;
    settings.minimumRate = MinimumRate{1000ms, 5 * 1024, 4};
    Restart(settings);
    const auto body = Digits(100000);
    PacedUpload atTwiceTheRate(Port(), "127.0.0.32", AsAna(), body, {2560, 250ms, 50000, 1200ms});
    PacedUpload belowTheRate(Port(), "127.0.0.33", AsAna(), body, {1024, 250ms});

    const auto& served = atTwiceTheRate.Reply();
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, R"({"result":[")" + body + R"("]})");
    EXPECT_GT(atTwiceTheRate.Took(), 6s);
    EXPECT_FALSE(belowTheRate.Reply().has_value());
    EXPECT_LT(belowTheRate.Took(), 8s);
}

// Keeps `count` connections from `source`, each announcing an 8 MB body and sending one byte of it
// a second; every other one sends valid credentials. A connection that is answered or closed is
// opened again at once.
class Trickle {
  public:
    Trickle(std::uint16_t port, std::string source, int count)
        : port_(port), source_(std::move(source)), count_(count), thread_([this] { Run(); }) {}
    ~Trickle() {
        stop_ = true;
        thread_.join();
    }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

    std::size_t Refused() const { return refused_.load(); }  // answered (refused) at once
    std::size_t Closed() const { return closed_.load(); }    // closed without an answer

  private:
    struct Member {
        std::unique_ptr<TestConnection> connection;
        Steady::time_point lastByte{};
    };

    void Run() {
        std::vector<Member> members(static_cast<std::size_t>(count_));
        while (!stop_) {
            const auto now = Steady::now();
            for (std::size_t i = 0; i < members.size() && !stop_; ++i) {
                auto& member = members[i];
                try {
                    if (!member.connection) {
                        member.connection = std::make_unique<TestConnection>(port_, source_);
                        const Headers headers =
                            i % 2 == 0 ? Headers{} : Headers{{"Authorization", BasicAuth("ana", "pw")}};
                        member.connection->Send(
                            BuildRequest("POST", "/datasnap/rest/TEcho/Text", Announcing(headers, 8000000)));
                        member.lastByte = now;
                    } else if (member.connection->Readable(0ms)) {
                        const auto answer = member.connection->Read(200ms);
                        ++(answer ? refused_ : closed_);
                        member.connection.reset();
                    } else if (now - member.lastByte >= 1s) {
                        member.connection->Send("x");
                        member.lastByte = now;
                    }
                } catch (const std::exception&) {
                    member.connection.reset();
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    const std::uint16_t port_;
    const std::string source_;
    const int count_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> refused_{0};
    std::atomic<std::size_t> closed_{0};
    std::thread thread_;
};

TEST_F(ClientShare, TricklingBodiesFromOneAddressLeaveOtherClientsPromptReplies) {
    auto settings = LargeBodies();
    settings.minimumRate = {500ms, 1024};
    Restart(settings);
    for (const int count : {17, 50}) {
        SCOPED_TRACE(std::to_string(count) + " trickling connections");
        const Trickle trickle(Port(), "127.0.0.7", count);
        // The trickle is under way: its connections without credentials have been answered.
        const auto deadline = Steady::now() + 10s;
        while (trickle.Refused() < static_cast<std::size_t>(count / 2) && Steady::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GE(trickle.Refused(), static_cast<std::size_t>(count / 2));
        ExpectOrdersPrompt("127.0.0.8", 10);
        // The ones with credentials are read, and closed for their rate.
        while (trickle.Closed() == 0 && Steady::now() < deadline + 10s) std::this_thread::sleep_for(10ms);
        EXPECT_GT(trickle.Closed(), 0u);
        ExpectOrdersPrompt("127.0.0.8", 3);
    }
    EXPECT_TRUE(LoggedWithin("sending a request body slower than 1024 bytes/s", 1, 2000ms));
    EXPECT_FALSE(LogLinesWith("the last from client address 127.0.0.7").empty());
}

TEST_F(ClientShare, UnreadLargeRepliesOfOneAddressLeaveOtherClientsServed) {
    auto settings = TestSettings();
    settings.idleTimeout = 20s;  // only the rate ends the unread replies in time
    settings.minimumRate = {500ms, 1024};
    Restart(settings);
    // Six calls each take a quarter of the memory budget to build an 8 MB reply, which they never read.
    const auto target = "/datasnap/rest/TEcho/Big/" + std::to_string(8 * 1024 * 1024) + "/" +
                        std::to_string(settings.requestMemoryBudget / 4);
    const auto before = AfterInvokeCalls();
    const auto unread = AskWithoutReading("127.0.0.9", target, 6);
    // Three fit in that address's share and are built; the others wait for room.
    ASSERT_TRUE(CallsWithin(before + 3, 20s));

    ExpectOrdersPrompt("127.0.0.10", 10);

    // Each unread reply ends its connection at the minimum rate, and the waiting calls get room.
    for (auto& connection : unread) EXPECT_TRUE(connection->WaitPeerEnded(15s));
    EXPECT_TRUE(LoggedWithin("reading a reply slower than", 1, 2000ms));
    TestConnection reader(Port(), "127.0.0.9");
    reader.Send(BuildRequest("GET", target, AsAna()));
    const auto read = reader.Read(20s);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, 200);
    EXPECT_GT(read->body.size(), 8u * 1024 * 1024);
}

// Six connections of one address ask for 5 MB replies and never read them. Each reply is counted
// until it is written, so together they pass that address's share and the whole budget (24 MB
// here); another address's orders still get their memory and answers at once, run after run.
TEST_F(ClientShare, UnreadRepliesPastTheWholeBudgetNeverMakeAnotherAddressWait) {
    auto settings = TestSettings();
    settings.requestMemoryBudget = 24 * 1024 * 1024;
    settings.idleTimeout = 20s;  // the unread replies stay for the whole run
    Restart(settings);
    const auto target = "/datasnap/rest/TEcho/Big/" + std::to_string(5 * 1024 * 1024) + "/0";
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto before = AfterInvokeCalls();
        const auto unread = AskWithoutReading("127.0.0.9", target, 6);
        ASSERT_TRUE(CallsWithin(before + 6, 10s));
        ExpectOrdersPrompt("127.0.0.10", 7);
    }
}

// One address's requests that wait inside the server (for memory, for a database turn) take at most
// three of the four workers: another address's orders are served meanwhile.
TEST_F(ClientShare, RequestsOfOneAddressThatWaitLeaveAWorkerForOthers) {
    std::vector<std::unique_ptr<TestConnection>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<TestConnection>(Port(), "127.0.0.11"));
        waiting.back()->Send(BuildRequest("GET", "/datasnap/rest/TEcho/Block", AsAna()));
    }
    ASSERT_TRUE(gate_.WaitEntered(3, 3000ms));
    EXPECT_FALSE(gate_.WaitEntered(4, 100ms));
    ExpectOrdersPrompt("127.0.0.12", 3);
    gate_.Open();
    for (auto& connection : waiting) {
        const auto reply = connection->Read();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->body, R"({"result":["done"]})");
    }
}

// Keeps `perAddress` connections open from each of `addresses` loopback addresses (127.0.3.1 on),
// each asking without credentials once a second; a connection the server refuses or closes is
// opened again at once.
class ChattyFlood {
  public:
    ChattyFlood(std::uint16_t port, int addresses, int perAddress)
        : kept_(port, {addresses, perAddress, [](int a) { return "127.0.3." + std::to_string(a + 1); }, 10ms},
                nullptr, [this](KeptConnections::Member& member, Steady::time_point now) {
                    return Step(member, now);
                }) {}

    std::size_t Answered() const { return answered_.load(); }

  private:
    // False when the member's connection has ended.
    bool Step(KeptConnections::Member& member, Steady::time_point now) {
        if (member.connection->Readable(0ms)) {
            if (!member.waiting) return false;  // closed by the server
            const auto answer = member.connection->Read(200ms);
            if (!answer || answer->status == 503) return false;
            member.waiting = false;
            ++answered_;
        }
        if (!member.waiting && now - member.asked >= 1s) {
            member.connection->Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/flood"));
            member.asked = now;
            member.waiting = true;
        }
        return true;
    }

    std::atomic<std::size_t> answered_{0};
    KeptConnections kept_;  // last: its thread uses the members above
};

// 17 addresses keep 25 connections each, every one completing a request a second, against a limit
// of 400 (the proportions of 4,096 against 17 x 250).
TEST_F(ClientShare, AFloodOfChattyConnectionsLeavesRoomForNewClientsAndSlowUploads) {
    RaiseDescriptorLimit();
    auto settings = TestSettings();
    settings.maxConnections = 400;
    settings.maxConnectionsPerAddress = 26;
    settings.idleTimeout = 20s;
    settings.maxBodyBytes = 64 * 1024;
    settings.workerThreads = 8;
    settings.queueCapacity = 512;  // the flood's requests come in bursts
    Restart(settings);

    const ChattyFlood flood(Port(), 17, 25);
    ASSERT_TRUE(LoggedWithin("the server's limit", 1, 15s));

    // A store client with two connections: one idle after a call, one uploading slowly.
    TestConnection idle(Port(), "127.0.0.61");
    EXPECT_EQ(idle.Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);
    TestConnection upload(Port(), "127.0.0.61");
    const std::string body(40 * 1024, 'u');
    upload.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", Announcing(AsAna(), body.size())));
    for (std::size_t sent = 0; sent < body.size(); sent += 2048) {
        upload.Send(std::string_view(body).substr(sent, 2048));
        std::this_thread::sleep_for(100ms);
    }

    // New clients from new addresses are served promptly, each on the connection it opens.
    for (int i = 1; i <= 8; ++i) {
        const auto started = Steady::now();
        TestConnection fresh(Port(), "127.0.4." + std::to_string(i));
        fresh.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/fresh", AsAna()));
        const auto response = fresh.Read(3s);
        ASSERT_TRUE(response.has_value()) << "client " << i;
        EXPECT_EQ(response->body, R"({"result":["fresh"]})");
        EXPECT_LT(Steady::now() - started, 2s) << "client " << i;
    }
    const auto uploaded = upload.Read(5s);
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->body, R"({"result":[")" + body + R"("]})");
    EXPECT_GT(flood.Answered(), 0u);
}

}  // namespace
}  // namespace vorn::http::test
