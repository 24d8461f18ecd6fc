#include "platform/http/TransportFixture.h"

#include <sys/resource.h>

#include <stdexcept>
#include <thread>

#include "platform/http/RequestBudget.h"

namespace vorn::http::test {

namespace {

struct EchoObject : ServerObject {
    int calls = 0;
};

void StripVerbPrefix(RequestContext& context) {
    std::string prefix(1, '.');
    prefix += VerbPrefix(context.verb);
    if (prefix.size() == 1) return;
    const auto at = context.dsMethodName.find(prefix);
    if (at != std::string::npos) context.dsMethodName.replace(at, prefix.size(), ".");
}

MethodDef Method(std::string name, std::vector<ParamDef> params, MethodHandler handler) {
    return MethodDef{std::move(name), std::move(params), std::nullopt, std::move(handler)};
}

MethodHandler Plain(std::function<MethodResult(Call&)> handler) {
    return [handler = std::move(handler)](ServerObject&, Call& call) { return handler(call); };
}

}  // namespace

KeptConnections::KeptConnections(std::uint16_t port, Shape shape, OnOpen opened, Step step)
    : port_(port),
      shape_(std::move(shape)),
      onOpened_(std::move(opened)),
      step_(std::move(step)),
      thread_([this] { Run(); }) {}

KeptConnections::~KeptConnections() {
    stop_ = true;
    thread_.join();
}

void KeptConnections::Run() {
    std::vector<std::vector<Member>> open(static_cast<std::size_t>(shape_.addresses));
    while (!stop_) {
        const auto now = std::chrono::steady_clock::now();
        for (int a = 0; a < shape_.addresses && !stop_; ++a) {
            auto& list = open[static_cast<std::size_t>(a)];
            std::erase_if(list, [&](Member& member) {
                try {
                    return !step_(member, now);
                } catch (const std::exception&) {
                    return true;
                }
            });
            while (list.size() < static_cast<std::size_t>(shape_.perAddress) && !stop_) {
                try {
                    Member member;
                    member.connection = std::make_unique<TestConnection>(port_, shape_.address(a));
                    if (onOpened_) onOpened_(member);
                    list.push_back(std::move(member));
                    ++opened_;
                } catch (const std::exception&) {
                    break;
                }
            }
        }
        std::this_thread::sleep_for(shape_.pause);
    }
}

void Gate::Enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

bool Gate::WaitEntered(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_ >= count; });
}

void Gate::Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

ServerSettings TransportTest::TestSettings() {
    ServerSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    settings.sessionTimeout = std::chrono::milliseconds(50);
    settings.maxBodyBytes = 4096;
    settings.maxHeaderBytes = 2048;
    settings.idleTimeout = std::chrono::milliseconds(2000);
    settings.ioThreads = 2;
    settings.workerThreads = 4;
    settings.queueCapacity = 16;
    return settings;
}

void TransportTest::SetUp() {
    server_ = std::make_unique<AppServer>(TestSettings(), [this] { return clock_.Now(); });

    Hooks hooks;
    hooks.authenticate = [this](const std::string& user, const std::string& password, Session&) {
        ++authCalls_;
        if (user == "ana" && password == "pw") return AuthResult{true, {"user"}, std::nullopt};
        if (user == "root" && password == "adm") return AuthResult{true, {"admin"}, std::nullopt};
        if (user == "held") {
            auto refusal = ErrorReply(429, "wait");
            refusal.headers.emplace_back("Retry-After", "7");
            return AuthResult{false, {}, std::move(refusal)};
        }
        return AuthResult{};
    };
    hooks.log = [this](int, const std::string& line) {
        const std::lock_guard lock(seenMutex_);
        logLines_.push_back(line);
    };
    hooks.beforeInvoke = [this](RequestContext& context) {
        {
            const std::lock_guard lock(seenMutex_);
            dsMethodNamesSeen_.push_back(context.dsMethodName);
        }
        StripVerbPrefix(context);
    };
    hooks.afterInvoke = [this](RequestContext& context, Reply&) {
        {
            const std::lock_guard lock(seenMutex_);
            afterInvokeSawRoles_.push_back(context.session && context.session->HasAnyRole());
            methodInvokedSeen_.push_back(context.methodInvoked);
        }
        if (context.session && context.session->Data("@close") == "true") {
            server_->Sessions().Terminate(context.session->Id());
        }
    };
    server_->SetHooks(std::move(hooks));

    ClassDef echo;
    echo.name = "TEcho";
    echo.factory = [this] {
        ++instancesCreated_;
        return std::make_unique<EchoObject>();
    };
    const ParamDef text{"t", ParamType::Text};
    echo.methods.push_back(Method("Params", {{"a"}, {"b"}, {"c"}}, Plain([](Call& call) {
                                      const auto& request = call.Request();
                                      nlohmann::json query = nlohmann::json::array();
                                      for (const auto& [name, value] : request.queryParams)
                                          query.push_back({name, value});
                                      const nlohmann::json body = {{"class", request.className},
                                                                   {"method", request.methodName},
                                                                   {"params", request.pathParams},
                                                                   {"query", query}};
                                      return MethodResult::Raw(200, body.dump());
                                  })));
    echo.methods.push_back(Method(
        "Typed",
        {{"i", ParamType::Integer},
         {"d", ParamType::Double},
         {"b", ParamType::Boolean},
         {"j", ParamType::Json}},
        Plain([](Call& call) {
            return MethodResult::Value({call.Integer(0), call.Double(1), call.Boolean(2), call.Json(3)});
        })));
    echo.methods.push_back(Method("Nothing", {}, Plain([](Call&) { return MethodResult::None(); })));
    echo.methods.push_back(
        Method("Text", {text}, Plain([](Call& call) { return MethodResult::Text(call.Text(0)); })));
    echo.methods.push_back(
        Method("Fail", {}, Plain([](Call&) -> MethodResult { throw std::runtime_error("boom"); })));
    echo.methods.push_back(
        Method("RawArray", {}, Plain([](Call&) { return MethodResult::Raw(200, R"([{"a":1}])"); })));
    echo.methods.push_back(Method("Body", {text, {"j", ParamType::Json}}, Plain([](Call& call) {
                                      return MethodResult::Value({call.Text(0), call.Json(1)});
                                  })));
    echo.methods.push_back(
        Method("Two", {{"j1", ParamType::Json}, {"j2", ParamType::Json}, text}, Plain([](Call& call) {
                   return MethodResult::Value({call.Json(0), call.Json(1), call.Text(2)});
               })));
    echo.methods.push_back(MethodDef{"Admin", {}, std::vector<std::string>{"admin"}, Plain([](Call&) {
                                         return MethodResult::Text("ok");
                                     })});
    echo.methods.push_back(Method("Block", {}, Plain([this](Call&) {
                                      gate_.Enter();
                                      return MethodResult::Text("done");
                                  })));
    // A reply of `bytes` characters, built after taking `reserve` bytes of the memory budget (as a
    // read of many pictures does).
    echo.methods.push_back(
        Method("Big", {{"bytes", ParamType::Integer}, {"reserve", ParamType::Integer}}, Plain([](Call& call) {
                   ReserveRequestMemory(static_cast<std::size_t>(call.Integer(1)));
                   return MethodResult::Text(std::string(static_cast<std::size_t>(call.Integer(0)), 'b'));
               })));
    echo.methods.push_back(Method("SetData", {{"k"}, {"v"}}, Plain([](Call& call) {
                                      call.GetSession().SetData(call.Text(0), call.Text(1));
                                      return MethodResult::Text("ok");
                                  })));
    echo.methods.push_back(Method("GetData", {{"k"}}, Plain([](Call& call) {
                                      const auto value = call.GetSession().Data(call.Text(0));
                                      return value ? MethodResult::Text(*value) : MethodResult::None();
                                  })));
    echo.methods.push_back(Method("MarkClose", {}, Plain([](Call& call) {
                                      call.GetSession().SetData("@close", "true");
                                      return MethodResult::Text("closing");
                                  })));
    echo.methods.push_back(Method("StopServer", {}, Plain([this](Call&) {
                                      server_->Stop();
                                      return MethodResult::Text("stopped");
                                  })));
    echo.methods.push_back(Method("Instance", {}, On<EchoObject>([](EchoObject& self, Call&) {
                                      return MethodResult::Value(++self.calls);
                                  })));
    server_->RegisterClass(std::move(echo));

    ClassDef restricted;
    restricted.name = "TRestricted";
    restricted.roles = {"admin"};
    restricted.factory = [] { return std::make_unique<EchoObject>(); };
    restricted.methods.push_back(Method("Ping", {}, Plain([](Call&) { return MethodResult::Text("pong"); })));
    restricted.methods.push_back(MethodDef{"Open", {}, std::vector<std::string>{"user"}, Plain([](Call&) {
                                               return MethodResult::Text("open");
                                           })});
    server_->RegisterClass(std::move(restricted));

    server_->Start();
}

void TransportTest::TearDown() {
    gate_.Open();
    server_.reset();
}

void TransportTest::Restart(const ServerSettings& settings) {
    server_->Reconfigure(settings);
}

HttpResponse TransportTest::Get(const std::string& target, Headers headers) {
    TestConnection connection(Port());
    return connection.Request("GET", target, headers);
}

std::string TransportTest::SessionIdOf(const HttpResponse& response) {
    const auto pragma = response.Header("pragma");
    if (!pragma) return {};
    return PragmaSessionId(*pragma).value_or("");
}

std::vector<std::string> TransportTest::LogLinesWith(const std::string& text) {
    const std::lock_guard lock(seenMutex_);
    std::vector<std::string> found;
    for (const auto& line : logLines_) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

bool TransportTest::LoggedWithin(const std::string& text, std::size_t count,
                                 std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (LogLinesWith(text).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TransportTest::RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t TransportTest::AfterInvokeCalls() {
    const std::lock_guard lock(seenMutex_);
    return afterInvokeSawRoles_.size();
}

nlohmann::json TransportTest::Json(const HttpResponse& response) {
    auto parsed = nlohmann::json::parse(response.body, nullptr, false);
    if (parsed.is_discarded()) ADD_FAILURE() << "reply is not JSON: " << response.body;
    return parsed;
}

}  // namespace vorn::http::test
