/*
 * Tests the session table through an injected manual clock: a session is created, opened into the
 * table where lookups find it, acquired and released around calls, and dropped once idle for the
 * timeout. The fixture builds a manager with a 100 ms idle timeout, a limit of three live sessions
 * and a time source read from clock_, so tests move time with Advance instead of sleeping. Cases
 * cover expiry at exactly the timeout, use that holds a session alive, room made in a full table,
 * listing and termination, roles and data, and a zero timeout.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/http/Session.h"
#include "platform/http/TransportFixture.h"

namespace vorn::http {
namespace {

using namespace std::chrono_literals;

class SessionManagerTest : public ::testing::Test {
  protected:
    // The Release makes the session idle from the current clock time, so the tests count its
    // expiry from here.
    std::shared_ptr<Session> OpenOne() {
        auto session = sessions_.Create();
        EXPECT_TRUE(sessions_.Open(session));
        sessions_.Release(*session);
        return session;
    }

    test::ManualClock clock_;
    // clock_ is declared first, so it is built before the lambda that reads it can be called.
    SessionManager sessions_{100ms, 3, [this] { return clock_.Now(); }};
};

TEST_F(SessionManagerTest, IdsAreUniqueAndUnguessableLength) {
    std::set<std::string> ids;
    for (int i = 0; i < 200; ++i) ids.insert(sessions_.Create()->Id());
    EXPECT_EQ(ids.size(), 200u);
    // Only the first id in set order is measured.
    EXPECT_EQ(ids.begin()->size(), 32u);
}

TEST_F(SessionManagerTest, CreatedSessionIsUnreachableUntilOpened) {
    auto session = sessions_.Create();
    EXPECT_FALSE(session->IsOpen());
    EXPECT_EQ(sessions_.Find(session->Id()), nullptr);
    ASSERT_TRUE(sessions_.Open(session));
    EXPECT_TRUE(session->IsOpen());
    EXPECT_EQ(sessions_.Find(session->Id()), session);
}

// Expiry is inclusive: still found at 99 ms, gone at 100 ms, and the session object the test holds
// is closed too.
TEST_F(SessionManagerTest, IdleSessionExpiresAtItsTimeout) {
    const auto session = OpenOne();
    clock_.Advance(99ms);
    EXPECT_NE(sessions_.Find(session->Id()), nullptr);
    clock_.Advance(1ms);
    EXPECT_EQ(sessions_.Find(session->Id()), nullptr);
    EXPECT_FALSE(session->IsOpen());
    EXPECT_EQ(sessions_.Count(), 0u);
}

TEST_F(SessionManagerTest, SessionInUseDoesNotExpireAndReleaseRestartsItsIdleTime) {
    const auto session = OpenOne();
    // While acquired the session survives 500 ms; after each Release its idle time starts again,
    // so 99 ms later it is found and 100 ms after the last release it is gone.
    ASSERT_EQ(sessions_.Acquire(session->Id()), session);
    clock_.Advance(500ms);  // a long call
    EXPECT_EQ(sessions_.Count(), 1u);
    sessions_.Release(*session);
    clock_.Advance(99ms);
    EXPECT_NE(sessions_.Acquire(session->Id()), nullptr);
    sessions_.Release(*session);
    clock_.Advance(100ms);
    EXPECT_EQ(sessions_.Acquire(session->Id()), nullptr);
}

TEST_F(SessionManagerTest, LimitCountsOnlyLiveSessions) {
    OpenOne();
    OpenOne();
    OpenOne();
    EXPECT_FALSE(sessions_.Open(sessions_.Create()));
    clock_.Advance(100ms);  // all three expire and make room
    EXPECT_TRUE(sessions_.Open(sessions_.Create()));
}

// A full table is not swept again before a session can have expired, and each session makes room
// at the time its own idle time-out ends: the one used last, and the one in use at the sweep.
TEST_F(SessionManagerTest, AFullTableMakesRoomAsEachSessionExpires) {
    const auto first = OpenOne();
    clock_.Advance(40ms);
    const auto second = OpenOne();
    const auto third = OpenOne();
    // Times: first opened at 0, second and third at 40; the first expires at 100, the second at
    // 140, and the third, released at 100, at 200.
    ASSERT_EQ(sessions_.Acquire(third->Id()), third);  // in use during the sweeps below
    EXPECT_FALSE(sessions_.Open(sessions_.Create()));
    clock_.Advance(59ms);
    EXPECT_FALSE(sessions_.Open(sessions_.Create()));
    clock_.Advance(1ms);  // the first has been idle 100 ms
    EXPECT_TRUE(sessions_.Open(sessions_.Create()));
    EXPECT_EQ(sessions_.Find(first->Id()), nullptr);
    sessions_.Release(*third);
    clock_.Advance(39ms);
    EXPECT_FALSE(sessions_.Open(sessions_.Create()));
    clock_.Advance(1ms);  // the second has been idle 100 ms
    EXPECT_TRUE(sessions_.Open(sessions_.Create()));
    clock_.Advance(59ms);
    EXPECT_NE(sessions_.Find(third->Id()), nullptr);
    clock_.Advance(1ms);  // the third has been idle 100 ms since its release
    EXPECT_TRUE(sessions_.Open(sessions_.Create()));
    EXPECT_EQ(sessions_.Find(third->Id()), nullptr);
}

TEST_F(SessionManagerTest, ListShowsEachSessionOldestFirstAndTerminationCloses) {
    const auto first = OpenOne();
    first->SetLogin("ana", {"user", "pelto"});
    first->SetData("RemoteIP", "10.0.0.5");
    const auto second = OpenOne();
    second->SetLogin("root", {"admin"});

    const auto list = sessions_.List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, first->Id());
    EXPECT_LT(list[0].number, list[1].number);
    EXPECT_EQ(list[0].userName, "ana");
    EXPECT_EQ(list[0].roles, (std::vector<std::string>{"user", "pelto"}));
    EXPECT_EQ(list[0].data, (std::map<std::string, std::string>{{"RemoteIP", "10.0.0.5"}}));
    EXPECT_EQ(list[1].userName, "root");

    EXPECT_TRUE(sessions_.Terminate(first->Id()));
    EXPECT_FALSE(first->IsOpen());
    // The first is already terminated, so only the second is counted.
    EXPECT_EQ(sessions_.TerminateAll(), 1u);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_TRUE(sessions_.List().empty());
}

TEST_F(SessionManagerTest, RolesAndDataOfOneSession) {
    const auto session = OpenOne();
    // Roles match in any case; SetData replaces an earlier value, and RemoveData reports whether a
    // value was there.
    session->SetLogin("ana", {"Admin"});
    EXPECT_TRUE(session->HasRole("admin"));
    EXPECT_FALSE(session->HasRole("user"));
    EXPECT_EQ(session->Data("@command"), std::nullopt);
    session->SetData("@command", "PAUSE");
    session->SetData("@command", "STOP");
    EXPECT_EQ(session->Data("@command"), "STOP");
    EXPECT_TRUE(session->RemoveData("@command"));
    EXPECT_FALSE(session->RemoveData("@command"));
}

TEST_F(SessionManagerTest, ZeroTimeoutNeverExpires) {
    // A zero timeout turns expiry off, so even a year of clock time leaves the session in the
    // table.
    sessions_.SetTimeout(0ms);
    const auto session = OpenOne();
    clock_.Advance(std::chrono::hours(24 * 365));
    EXPECT_NE(sessions_.Find(session->Id()), nullptr);
}

}  // namespace
}  // namespace vorn::http
