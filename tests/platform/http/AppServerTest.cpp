// The transport over real HTTP on loopback.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/http/TransportFixture.h"

namespace vorn::http::test {

namespace {

using namespace std::chrono_literals;

// Every reply, refusals and errors included, must carry a wildcard allow-origin header; the status
// is printed so a failure names the reply that lacked it.
void ExpectCors(const HttpResponse& response) {
    EXPECT_EQ(response.Header("access-control-allow-origin").value_or("<missing>"), "*")
        << "status " << response.status;
}

// expected is null for error statuses, where only an "error" key is checked.
struct UrlCase {
    std::string target;
    int status;
    nlohmann::json expected;  // the Params echo for 200, otherwise null
};

}  // namespace

// An address is the context, the REST context, a class, a method, then one parameter per
// '/'-separated segment. A trailing '/' after the method gives none, but "//" gives one empty
// parameter. Segments are percent-decoded after splitting, so "%2F" stays inside its parameter,
// and '+' stays literal in the path while it is a space in the query. Class and method echo as
// sent, apart from escapes in the class, which are decoded first. Query pairs keep their order and
// repeats, and a key with no '=' gets "". Bad escapes give 400; an unknown or missing class or
// method gives 404.
TEST_F(TransportTest, AddressesAreSplitIntoClassMethodAndDecodedParameters) {
    const auto echo = [](std::string cls, std::string method, std::vector<std::string> params,
                         nlohmann::json query = nlohmann::json::array()) {
        return nlohmann::json{{"class", cls}, {"method", method}, {"params", params}, {"query", query}};
    };
    const std::vector<UrlCase> cases = {
        {"/datasnap/rest/TEcho/Params/a/b/c", 200, echo("TEcho", "Params", {"a", "b", "c"})},
        {"/datasnap/rest/TEcho/Params/a//c", 200, echo("TEcho", "Params", {"a", "", "c"})},
        {"/datasnap/rest/TEcho/Params//", 200, echo("TEcho", "Params", {""})},
        {"/datasnap/rest/TEcho/Params/", 200, echo("TEcho", "Params", {})},
        {"/datasnap/rest/TEcho/Params", 200, echo("TEcho", "Params", {})},
        {"/datasnap/rest/TEcho/Params/a%2Fb/%C3%A7+x/%20", 200,
         echo("TEcho", "Params", {"a/b", "\xC3\xA7+x", " "})},
        {"/datasnap/rest/techo/PARAMS/x", 200, echo("techo", "PARAMS", {"x"})},
        {"/datasnap/rest/T%45cho/Params/x", 200, echo("TEcho", "Params", {"x"})},
        {"/datasnap/rest/TEcho/Params/x?q=1&r=a+b&r=%26&flag", 200,
         echo("TEcho", "Params", {"x"},
              nlohmann::json::parse(R"([["q","1"],["r","a b"],["r","&"],["flag",""]])"))},
        {"/datasnap/TEcho/Params", 404, nullptr},
        {"/other/rest/TEcho/Params", 404, nullptr},
        {"/datasnap/rest/TEcho", 404, nullptr},
        {"/datasnap/rest/TEcho/", 404, nullptr},
        {"/datasnap/rest/TNope/Params", 404, nullptr},
        {"/datasnap/rest/TEcho/Nope", 404, nullptr},
        {"/datasnap/rest/TEcho/Params/%zz", 400, nullptr},
        {"/datasnap/rest/TEcho/Params/x?q=%4", 400, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = Get(c.target);
        EXPECT_EQ(response.status, c.status);
        ExpectCors(response);
        if (c.status == 200) {
            EXPECT_EQ(Json(response), c.expected);
        } else {
            EXPECT_TRUE(Json(response).contains("error")) << response.body;
        }
    }
}

// Results travel as {"result":[value]}, and a method with no return gives [null]. Typed reads each
// segment by its parameter's type: "TRUE" is a bool, the fourth segment is JSON text, and omitted
// trailing parameters take 0.0, false and null. RawArray's reply goes out without the envelope,
// and a thrown error becomes 500 with {"error":...}.
TEST_F(TransportTest, ResultsTravelInTheEnvelopeAndRawRepliesAsWritten) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/datasnap/rest/TEcho/Nothing", 200, R"({"result":[null]})"},
        {"/datasnap/rest/TEcho/Text/ol%C3%A1", 200, "{\"result\":[\"ol\xC3\xA1\"]}"},
        {"/datasnap/rest/TEcho/Typed/-42/2.5/TRUE/%7B%22k%22%3A%5B1%5D%7D", 200,
         R"({"result":[[-42,2.5,true,{"k":[1]}]]})"},
        {"/datasnap/rest/TEcho/Typed/7", 200, R"({"result":[[7,0.0,false,null]]})"},
        {"/datasnap/rest/TEcho/RawArray", 200, R"([{"a":1}])"},
        {"/datasnap/rest/TEcho/Fail", 500, R"({"error":"boom"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = Get(c.target);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.Header("content-type").value_or(""), "application/json");
        ExpectCors(response);
    }
}

// A segment that does not parse as its integer, floating or bool type, an integer out of range and
// an empty segment give 500; every body says "not a valid".
TEST_F(TransportTest, ArgumentsThatDoNotFitTheirTypeAreRefusedWithAnError) {
    // Text that is not JSON for a JSON parameter is the client's fault (400).
    const std::vector<std::pair<std::string, int>> targets = {
        {"/datasnap/rest/TEcho/Typed/x", 500},
        {"/datasnap/rest/TEcho/Typed/1/abc", 500},
        {"/datasnap/rest/TEcho/Typed/1/1/maybe", 500},
        {"/datasnap/rest/TEcho/Typed/1/1/1/%7B", 400},
        {"/datasnap/rest/TEcho/Typed/99999999999999999999", 500},
        {"/datasnap/rest/TEcho/Typed//1", 500},
    };
    for (const auto& [target, status] : targets) {
        SCOPED_TRACE(target);
        const auto response = Get(target);
        EXPECT_EQ(response.status, status);
        EXPECT_NE(Json(response).value("error", "").find("not a valid"), std::string::npos) << response.body;
    }
}

// The name the before-invoke hook sees is the method prefixed by the verb: POST gives "update",
// PUT "accept", DELETE "cancel". Body parameters come after the path ones. A JSON body fills one
// parameter whole, unless it is an object with "_parameters", whose array fills the next
// parameters in order; in the Two case, 5 arrives as the text "5" in a string parameter. A text
// parameter takes a non-JSON body as written, but an unparseable body for a JSON parameter is 400,
// even with Content-Type text/plain.
TEST_F(TransportTest, BodyCarriesTheJsonParametersOfPostAndPut) {
    struct Case {
        std::string verb;
        std::string target;
        std::string body;
        std::string seenName;  // as handed to the before-invoke hook
        int status;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"POST", "/datasnap/rest/TEcho/Body/abc", R"({"x":1})", "TEcho.updateBody", 200,
         R"({"result":[["abc",{"x":1}]]})"},
        {"PUT", "/datasnap/rest/TEcho/Body/abc", R"([1,2])", "TEcho.acceptBody", 200,
         R"({"result":[["abc",[1,2]]]})"},
        {"POST", "/datasnap/rest/TEcho/Body", R"({"_parameters":["txt",{"y":2}]})", "TEcho.updateBody", 200,
         R"({"result":[["txt",{"y":2}]]})"},
        {"PUT", "/datasnap/rest/TEcho/Two", R"({"_parameters":[{"a":1},[2],"t"]})", "TEcho.acceptTwo", 200,
         R"({"result":[[{"a":1},[2],"t"]]})"},
        {"POST", "/datasnap/rest/TEcho/Two/%5B0%5D", R"({"_parameters":[{"b":2},5]})", "TEcho.updateTwo", 200,
         R"({"result":[[[0],{"b":2},"5"]]})"},
        {"POST", "/datasnap/rest/TEcho/Text", "plain words", "TEcho.updateText", 200,
         R"({"result":["plain words"]})"},
        {"POST", "/datasnap/rest/TEcho/Two", "{not json", "TEcho.updateTwo", 400, ""},
        {"DELETE", "/datasnap/rest/TEcho/Text/gone", "", "TEcho.cancelText", 200, R"({"result":["gone"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.target);
        {
            // Cleared under the fixture's mutex before each request, since the server's worker
            // threads append to the list.
            const std::lock_guard lock(seenMutex_);
            dsMethodNamesSeen_.clear();
        }
        auto headers = AsAna();
        headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
        TestConnection connection(Port());
        const auto response = connection.Request(c.verb, c.target, headers, c.body);
        EXPECT_EQ(response.status, c.status) << response.body;
        ExpectCors(response);
        if (c.status == 200) {
            EXPECT_EQ(Json(response), nlohmann::json::parse(c.reply));
        }
        const std::lock_guard lock(seenMutex_);
        EXPECT_EQ(dsMethodNamesSeen_, std::vector<std::string>{c.seenName});
    }
}

// A preflight is answered without calling the authentication hook and echoes the requested headers
// in allow-headers. PATCH is not an allowed verb and gets 405, still with CORS.
TEST_F(TransportTest, PreflightIsAnsweredWithCorsHeaders) {
    TestConnection connection(Port());
    const auto response = connection.Request("OPTIONS", "/datasnap/rest/TEcho/Text",
                                             {{"Origin", "http://app"},
                                              {"Access-Control-Request-Method", "POST"},
                                              {"Access-Control-Request-Headers", "authorization,pragma"}});
    EXPECT_EQ(response.status, 200);
    ExpectCors(response);
    EXPECT_NE(response.Header("access-control-allow-methods").value_or("").find("POST"), std::string::npos);
    EXPECT_EQ(response.Header("access-control-allow-headers").value_or(""), "authorization,pragma");
    EXPECT_EQ(authCalls_.load(), 0);

    const auto patch = connection.Request("PATCH", "/datasnap/rest/TEcho/Text", AsAna());
    EXPECT_EQ(patch.status, 405);
    ExpectCors(patch);
}

// The hook is called when Basic credentials decode or when none are sent; undecodable Basic and
// other schemes are refused before it. Only the valid login opens a session, so one session
// remains after all cases. The after-invoke hook runs for every request but sees roles only after
// a successful login.
TEST_F(TransportTest, BasicCredentialsAreCheckedByTheAuthenticationHook) {
    struct Case {
        std::string name;
        Headers headers;
        int status;
        int hookCalls;
    };
    const std::vector<Case> cases = {
        {"valid", AsAna(), 200, 1},
        {"wrong password", {{"Authorization", BasicAuth("ana", "nope")}}, 401, 1},
        {"no credentials", {}, 401, 1},
        {"unreadable credentials", {{"Authorization", "Basic !!!"}}, 401, 0},
        {"other scheme", {{"Authorization", "Bearer abc"}}, 401, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        authCalls_ = 0;
        {
            const std::lock_guard lock(seenMutex_);
            afterInvokeSawRoles_.clear();
        }
        const auto response = Get("/datasnap/rest/TEcho/Text/hi", c.headers);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(authCalls_.load(), c.hookCalls);
        ExpectCors(response);
        // A refused login opens no session, but the after-invoke hook still sees the request.
        EXPECT_EQ(SessionIdOf(response).empty(), c.status != 200);
        const std::lock_guard lock(seenMutex_);
        EXPECT_EQ(afterInvokeSawRoles_, std::vector<bool>{c.status == 200});
    }
    EXPECT_EQ(server_->Sessions().Count(), 1u);
}

// TRestricted admits the AsRoot user to Ping but only the AsAna user to Open, so Open's own roles
// take the place of the class's. TEcho's Admin needs the AsRoot user, while its other methods take
// any logged-in user.
TEST_F(TransportTest, RolesOfClassOrMethodLimitWhoMayCall) {
    struct Case {
        std::string target;
        Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"/datasnap/rest/TRestricted/Ping", AsAna(), 403}, {"/datasnap/rest/TRestricted/Ping", AsRoot(), 200},
        {"/datasnap/rest/TRestricted/Open", AsAna(), 200}, {"/datasnap/rest/TRestricted/Open", AsRoot(), 403},
        {"/datasnap/rest/TEcho/Admin", AsAna(), 403},      {"/datasnap/rest/TEcho/Admin", AsRoot(), 200},
        {"/datasnap/rest/TEcho/Text/x", AsRoot(), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = Get(c.target, c.headers);
        EXPECT_EQ(response.status, c.status) << response.body;
        ExpectCors(response);
    }
}

TEST_F(TransportTest, SessionIsReusedThroughPragmaWithItsDataAndInstance) {
    TestConnection connection(Port());
    auto headers = AsAna();
    headers.emplace_back("User-Agent", "PeltoApp/3.1");
    const auto first = connection.Request("GET", "/datasnap/rest/TEcho/SetData/color/blue", headers);
    ASSERT_EQ(first.status, 200);
    const auto id = SessionIdOf(first);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(first.Header("pragma").value_or(""), "dssession=" + id + ",dssessionexpires=50");
    EXPECT_EQ(
        Json(connection.Request("GET", "/datasnap/rest/TEcho/Instance", {{"Pragma", "dssession=" + id}})),
        (nlohmann::json{{"result", {1}}}));

    // Same connection, session named among other pragma directives; no credentials needed.
    const auto again = connection.Request("GET", "/datasnap/rest/TEcho/GetData/color",
                                          {{"Pragma", "no-cache, dssession=" + id}});
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, R"({"result":["blue"]})");
    EXPECT_EQ(SessionIdOf(again), id);
    EXPECT_EQ(
        Json(connection.Request("GET", "/datasnap/rest/TEcho/Instance", {{"Pragma", "dssession=" + id}})),
        (nlohmann::json{{"result", {2}}}));
    EXPECT_EQ(instancesCreated_.load(), 1);

    const auto sessions = server_->Sessions().List();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, id);
    EXPECT_EQ(sessions[0].userName, "ana");
    EXPECT_EQ(sessions[0].roles, std::vector<std::string>{"user"});
    EXPECT_EQ(sessions[0].data.at("RemoteIP"), "127.0.0.1");
    EXPECT_EQ(sessions[0].data.at("RemoteAppName"), "PeltoApp/3.1");
    EXPECT_EQ(sessions[0].data.at("CommunicationProtocol"), "http");
    EXPECT_EQ(sessions[0].data.at("color"), "blue");

    // A request without pragma opens another session with its own instance.
    const auto other = Get("/datasnap/rest/TEcho/Instance");
    EXPECT_NE(SessionIdOf(other), id);
    EXPECT_EQ(Json(other), (nlohmann::json{{"result", {1}}}));
    EXPECT_EQ(instancesCreated_.load(), 2);
}

// On the fixture's test clock, each use at 49 ms restarts the idle time, while 50 ms with no use
// expires the session. An unknown id is refused with 403 SessionExpired even when valid
// credentials come with it, so credentials never replace a named session. Expired sessions leave
// the count.
TEST_F(TransportTest, IdleSessionExpiresAndUnknownSessionIsRefused) {
    const auto first = Get("/datasnap/rest/TEcho/Text/x");
    const auto id = SessionIdOf(first);
    ASSERT_FALSE(id.empty());
    const Headers withSession = {{"Pragma", "dssession=" + id}};

    clock_.Advance(49ms);
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", withSession).status, 200);  // use restarts the idle time
    clock_.Advance(49ms);
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", withSession).status, 200);
    clock_.Advance(50ms);
    for (const auto& headers :
         {withSession, Headers{{"Pragma", "dssession=00FF"}, {"Authorization", BasicAuth("ana", "pw")}}}) {
        const auto refused = Get("/datasnap/rest/TEcho/Text/x", headers);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, R"({"SessionExpired":"Session has expired"})");
        ExpectCors(refused);
    }
    EXPECT_EQ(server_->Sessions().Count(), 0u);
}

TEST_F(TransportTest, CloseSessionEndsTheCallersSession) {
    const auto id = SessionIdOf(Get("/datasnap/rest/TEcho/Text/x"));
    const Headers withSession = {{"Pragma", "dssession=" + id}};
    const auto closed = Get("/datasnap/rest/CloseSession/", withSession);
    EXPECT_EQ(closed.status, 200);
    EXPECT_EQ(closed.body, R"({"result":[true]})");
    ExpectCors(closed);
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", withSession).status, 403);
    EXPECT_EQ(Get("/datasnap/rest/CloseSession/", withSession).status, 403);
    EXPECT_EQ(Get("/datasnap/rest/CloseSession", {}).body, R"({"result":[false]})");
}

TEST_F(TransportTest, SessionsCanBeTerminatedFromTheServerAndByTheHooks) {
    const auto a = SessionIdOf(Get("/datasnap/rest/TEcho/Text/x"));
    const auto b = SessionIdOf(Get("/datasnap/rest/TEcho/Text/x", AsRoot()));
    const auto c = SessionIdOf(Get("/datasnap/rest/TEcho/Text/x"));
    ASSERT_EQ(server_->Sessions().Count(), 3u);

    EXPECT_TRUE(server_->Sessions().Terminate(a));
    EXPECT_FALSE(server_->Sessions().Terminate(a));
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", {{"Pragma", "dssession=" + a}}).status, 403);
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", {{"Pragma", "dssession=" + b}}).status, 200);

    // A session the after-invoke hook closes sends no pragma for a dead id.
    const auto marked = Get("/datasnap/rest/TEcho/MarkClose", {{"Pragma", "dssession=" + b}});
    EXPECT_EQ(marked.status, 200);
    EXPECT_EQ(marked.Header("pragma"), std::nullopt);
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", {{"Pragma", "dssession=" + b}}).status, 403);

    EXPECT_EQ(server_->Sessions().TerminateAll(), 1u);
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x", {{"Pragma", "dssession=" + c}}).status, 403);
}

// Five requests in turn on one connection, none answered with Connection: close.
TEST_F(TransportTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    TestConnection connection(Port());
    for (int i = 0; i < 5; ++i) {
        const auto response =
            connection.Request("GET", "/datasnap/rest/TEcho/Text/" + std::to_string(i), AsAna());
        EXPECT_EQ(response.body, "{\"result\":[\"" + std::to_string(i) + "\"]}");
        EXPECT_NE(response.Header("connection").value_or(""), "close");
    }
}

// Requests sent back to back before any reply is read are answered one by one in their order,
// also when a reply is too large for the socket to take at once (its rest is written while the
// next requests wait) and when requests of several connections are served at the same time.
TEST_F(TransportTest, PipelinedRequestsAreAnsweredInTheirOrder) {
    // The body limit is raised so the 4 MiB POST fits. Its echoed reply is larger than the socket
    // takes at once, so the server must hold the later pipelined requests until that reply's rest
    // is written.
    auto settings = TestSettings();
    settings.maxBodyBytes = 8 * 1024 * 1024;
    Restart(settings);
    const std::string large(4 * 1024 * 1024, 'z');  // far more than a loopback socket takes at once
    const auto textRequest = [](const std::string& text) {
        return BuildRequest("GET", "/datasnap/rest/TEcho/Text/" + text, AsAna());
    };

    TestConnection bulky(Port());
    bulky.Send(textRequest("first") +
               BuildRequest("POST", "/datasnap/rest/TEcho/Two", AsAna(), '"' + large + '"') +
               textRequest("after") + textRequest("last"));
    std::this_thread::sleep_for(200ms);  // the large reply fills the socket before it is read
    const auto first = bulky.Read();
    // The large reply gets a 10 s read timeout.
    const auto two = bulky.Read(10000ms);
    const auto after = bulky.Read();
    const auto last = bulky.Read();
    ASSERT_TRUE(first && two && after && last);
    EXPECT_EQ(first->body, R"({"result":["first"]})");
    EXPECT_EQ(two->status, 200);
    EXPECT_EQ(Json(*two)["result"][0][0], large);
    EXPECT_EQ(after->body, R"({"result":["after"]})");
    EXPECT_EQ(last->body, R"({"result":["last"]})");

    // Six connections each send twenty bursts of five pipelined requests whose texts are
    // "c-round-i". Each client returns "" or a description of the first missing or misplaced
    // reply, which the main thread then checks.
    constexpr int kConnections = 6;
    constexpr int kRounds = 20;
    constexpr int kPipelined = 5;
    std::vector<std::future<std::string>> clients;
    for (int c = 0; c < kConnections; ++c) {
        clients.push_back(std::async(std::launch::async, [&, c]() -> std::string {
            TestConnection connection(Port());
            for (int round = 0; round < kRounds; ++round) {
                std::string burst;
                for (int i = 0; i < kPipelined; ++i)
                    burst += textRequest(std::to_string(c) + "-" + std::to_string(round) + "-" +
                                         std::to_string(i));
                connection.Send(burst);
                for (int i = 0; i < kPipelined; ++i) {
                    const auto expected =
                        std::to_string(c) + "-" + std::to_string(round) + "-" + std::to_string(i);
                    const auto reply = connection.Read();
                    if (!reply) return "no reply for " + expected;
                    if (reply->body != R"({"result":[")" + expected + R"("]})")
                        return expected + " answered by " + reply->body;
                }
            }
            return "";
        }));
    }
    for (auto& client : clients) EXPECT_EQ(client.get(), "");
}

// The bytes of the replies: status line, headers in their order, the connection header by the
// request's version and wish, the length, the body.
TEST_F(TransportTest, RepliesAreWrittenByteForByte) {
    // The credentials line is reused by the authenticated requests; the preflight and PATCH go
    // without it.
    const std::string auth = "Authorization: " + BasicAuth("ana", "pw") + "\r\n";
    struct Caso {
        const char* nome;
        std::string request;
        std::string reply;  // "{ID}" stands for the session id
    };
    const Caso casos[] = {
        {"HTTP/1.1 keep-alive", "GET /datasnap/rest/TEcho/Text/x HTTP/1.1\r\nHost: h\r\n" + auth + "\r\n",
         "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
         "Pragma: dssession={ID},dssessionexpires=50\r\nContent-Length: 16\r\n\r\n{\"result\":[\"x\"]}"},
        {"HTTP/1.1 close",
         "GET /datasnap/rest/TEcho/Text/x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n" + auth + "\r\n",
         "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
         "Pragma: dssession={ID},dssessionexpires=50\r\nConnection: close\r\nContent-Length: 16\r\n\r\n"
         "{\"result\":[\"x\"]}"},
        {"HTTP/1.0 keep-alive",
         "GET /datasnap/rest/TEcho/Text/x HTTP/1.0\r\nConnection: keep-alive\r\n" + auth + "\r\n",
         "HTTP/1.0 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
         "Pragma: dssession={ID},dssessionexpires=50\r\nConnection: keep-alive\r\nContent-Length: 16\r\n\r\n"
         "{\"result\":[\"x\"]}"},
        {"HTTP/1.0 close", "GET /datasnap/rest/TEcho/Text/x HTTP/1.0\r\n" + auth + "\r\n",
         "HTTP/1.0 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
         "Pragma: dssession={ID},dssessionexpires=50\r\nContent-Length: 16\r\n\r\n{\"result\":[\"x\"]}"},
        {"preflight", "OPTIONS /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Authorization, Content-Type, Pragma\r\nContent-Length: 0\r\n\r\n"},
        {"verb not allowed", "PATCH /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: "
         "application/json\r\n"
         "Allow: GET, POST, PUT, DELETE, OPTIONS\r\nContent-Length: 36\r\n\r\n"
         "{\"error\":\"Method PATCH not allowed\"}"},
    };
    for (const auto& c : casos) {
        TestConnection connection(Port());
        connection.Send(c.request);
        const auto response = connection.Read();
        ASSERT_TRUE(response.has_value()) << c.nome;
        std::string esperado = c.reply;
        // Each request opens a new session, so the id comes from the reply itself; only the first
        // "{ID}" is replaced.
        if (const auto at = esperado.find("{ID}"); at != std::string::npos) {
            esperado.replace(at, 4, SessionIdOf(*response));
        }
        EXPECT_EQ(response->raw, esperado) << c.nome;
    }
}

// A declared Content-Length over the limit is refused from the header alone. The chunked case's
// single chunk is 0x1388, which is 5000 bytes, and its total over the limit is refused as well. A
// 3000-byte header gives 431, and text that is not HTTP gives 400. Each refusal is followed by
// closing the connection.
TEST_F(TransportTest, OversizedRequestsAreRefusedAndTheConnectionClosed) {
    struct Case {
        std::string name;
        std::string raw;
        int status;
    };
    const std::vector<Case> cases = {
        {"declared body over the limit",
         "POST /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n", 413},
        {"chunked body over the limit",
         "POST /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" +
             std::string(5000, 'a') + "\r\n0\r\n\r\n",
         413},
        {"header over the limit",
         "GET /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(3000, 'h') + "\r\n\r\n",
         431},
        {"not HTTP", "HELLO\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestConnection connection(Port());
        connection.Send(c.raw);
        const auto response = connection.Read();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.status);
        EXPECT_TRUE(Json(*response).contains("error"));
        ExpectCors(*response);
        EXPECT_TRUE(connection.WaitClosed(2000ms));
    }
    // A body just inside the limit passes.
    TestConnection connection(Port());
    const auto fits =
        connection.Request("POST", "/datasnap/rest/TEcho/Text", AsAna(), std::string(4096, 'b'));
    EXPECT_EQ(fits.status, 200);
}

// With Expect: 100-continue the server must write before the body is sent; Readable only shows
// that bytes arrived, and the reply that follows echoes the body.
TEST_F(TransportTest, ContinueIsSentBeforeTheBodyWhenAsked) {
    TestConnection connection(Port());
    auto headers = AsAna();
    headers.emplace_back("Expect", "100-continue");
    headers.emplace_back("Content-Length", "5");
    connection.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", headers));
    ASSERT_TRUE(connection.Readable(2000ms));
    connection.Send("hello");
    const auto response = connection.Read();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, R"({"result":["hello"]})");
}

// With a 150 ms idle timeout, the server closes connections that send nothing, that stop
// mid-header, that send less body than declared, and a kept-alive one after its reply is read.
TEST_F(TransportTest, IdleAndSlowConnectionsAreClosed) {
    auto settings = TestSettings();
    settings.idleTimeout = 150ms;
    Restart(settings);
    {
        TestConnection idle(Port());
        EXPECT_TRUE(idle.WaitClosed(3000ms));
    }
    {
        TestConnection slow(Port());
        slow.Send("GET /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\n");  // never finishes the header
        EXPECT_TRUE(slow.WaitClosed(3000ms));
    }
    {
        TestConnection slowBody(Port());  // the header in full, the body never
        auto headers = AsAna();
        headers.emplace_back("Content-Length", "100");
        slowBody.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", headers, "12345"));
        EXPECT_TRUE(slowBody.WaitClosed(3000ms));
    }
    {
        TestConnection afterReply(Port());
        EXPECT_EQ(afterReply.Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);
        EXPECT_TRUE(afterReply.WaitClosed(3000ms));
    }
}

// One worker and a queue of one: Block holds the worker on the fixture's gate, so of the next two
// requests one is queued and the other gets 503. Which one is refused depends on arrival order, so
// the loop polls both until one becomes readable.
TEST_F(TransportTest, FullQueueIsRefusedWithServiceUnavailable) {
    auto settings = TestSettings();
    settings.workerThreads = 1;
    settings.queueCapacity = 1;
    Restart(settings);

    TestConnection running(Port());
    running.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Block", AsAna()));
    ASSERT_TRUE(gate_.WaitEntered(1, 3000ms));  // the only worker is held

    // One of the next two waits in the queue; the other finds it full.
    TestConnection second(Port());
    TestConnection third(Port());
    second.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/two", AsAna()));
    third.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/three", AsAna()));
    const auto deadline = std::chrono::steady_clock::now() + 3000ms;
    TestConnection* refusedConnection = nullptr;
    while (refusedConnection == nullptr && std::chrono::steady_clock::now() < deadline) {
        if (second.Readable(10ms))
            refusedConnection = &second;
        else if (third.Readable(10ms))
            refusedConnection = &third;
    }
    ASSERT_NE(refusedConnection, nullptr);
    const auto refused = refusedConnection->Read();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(Json(*refused).value("error", "").find("too many requests"), std::string::npos);
    ExpectCors(*refused);

    // Opening the gate lets Block answer "done" and the queued request be served.
    gate_.Open();
    auto& queuedConnection = refusedConnection == &second ? third : second;
    const auto queued = queuedConnection.Read();
    ASSERT_TRUE(queued.has_value());
    EXPECT_EQ(queued->status, 200);
    const auto held = running.Read();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->body, R"({"result":["done"]})");
}

TEST_F(TransportTest, StopLetsTheRequestInFlightFinish) {
    TestConnection inFlight(Port());
    inFlight.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Block", AsAna()));
    ASSERT_TRUE(gate_.WaitEntered(1, 3000ms));
    TestConnection idle(Port());
    const auto port = Port();

    // Stop runs on another thread because it waits for Block; the loop gives the listener up to 3
    // s to close.
    auto stopped = std::async(std::launch::async, [this] { server_->Stop(); });
    const auto deadline = std::chrono::steady_clock::now() + 3000ms;
    while (CanConnect(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(CanConnect(port)) << "still accepting while stopping";
    EXPECT_TRUE(idle.WaitClosed(2000ms)) << "idle connection kept open while stopping";
    EXPECT_EQ(stopped.wait_for(0ms), std::future_status::timeout) << "stop did not wait for the request";

    gate_.Open();
    const auto response = inFlight.Read();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"result":["done"]})");
    // The request that finishes during Stop is answered with Connection: close, and afterwards the
    // server reports not running and port 0.
    EXPECT_EQ(response->Header("connection").value_or(""), "close");
    EXPECT_EQ(stopped.wait_for(3000ms), std::future_status::ready);
    EXPECT_FALSE(server_->IsRunning());
    EXPECT_EQ(server_->Port(), 0);
}

// A method that calls Stop from inside a request gets a 500 instead of waiting on itself, and the
// server keeps running.
TEST_F(TransportTest, StopFromInsideARequestIsRefusedNotDeadlocked) {
    const auto response = Get("/datasnap/rest/TEcho/StopServer");
    EXPECT_EQ(response.status, 500);
    EXPECT_NE(Json(response).value("error", "").find("cannot be started or stopped"), std::string::npos);
    EXPECT_TRUE(server_->IsRunning());
}

TEST_F(TransportTest, ReconfigureMovesPortAndContextsAtRunTime) {
    const auto sessionId = SessionIdOf(Get("/datasnap/rest/TEcho/Text/x"));
    auto settings = TestSettings();
    settings.context = "/api";
    settings.restContext = "v1/";
    settings.sessionTimeout = 0ms;
    Restart(settings);
    ASSERT_TRUE(server_->IsRunning());
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/x").status, 404);
    const auto moved = Get("/api/v1/TEcho/Text/x");
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.Header("pragma").value_or(""), "dssession=" + SessionIdOf(moved));  // never expires
    // Sessions outlive a restart of the listener; an idle time-out of 0 keeps them.
    clock_.Advance(std::chrono::hours(48));
    EXPECT_EQ(Get("/api/v1/TEcho/Text/x", {{"Pragma", "dssession=" + sessionId}}).status, 200);

    server_->Stop();
    EXPECT_FALSE(server_->IsRunning());
    server_->Start();
    EXPECT_EQ(Get("/api/v1/TEcho/Text/x").status, 200);
}

// A second server on the fixture's port fails Start with runtime_error and stays stopped; the
// invalid bind address is then reported only at Start, as invalid_argument.
TEST_F(TransportTest, StartOnABusyPortFailsAndLeavesTheServerStopped) {
    auto settings = TestSettings();
    settings.port = Port();
    AppServer second(settings);
    EXPECT_THROW(second.Start(), std::runtime_error);
    EXPECT_FALSE(second.IsRunning());
    settings.bindAddress = "not-an-address";
    settings.port = 0;
    second.Reconfigure(settings);  // stopped: only stores the settings
    EXPECT_THROW(second.Start(), std::invalid_argument);
}

// MethodNames and DropClass find a class ignoring case, and MethodNames gives nullopt, not an
// empty list, for an unknown class. Methods come as Ping before Open. Dropping a dropped class
// returns false, and its addresses answer 404.
TEST_F(TransportTest, DroppedClassIsNotFoundUntilRegisteredAgain) {
    EXPECT_EQ(server_->ClassNames(), (std::vector<std::string>{"TEcho", "TRestricted"}));
    EXPECT_EQ(server_->MethodNames("trestricted"), (std::vector<std::string>{"Ping", "Open"}));
    EXPECT_EQ(server_->MethodNames("TNope"), std::nullopt);
    EXPECT_TRUE(server_->DropClass("TRESTRICTED"));
    EXPECT_EQ(Get("/datasnap/rest/TRestricted/Ping", AsRoot()).status, 404);
    EXPECT_FALSE(server_->DropClass("TRestricted"));
}

}  // namespace vorn::http::test
