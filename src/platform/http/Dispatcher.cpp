#include "platform/http/Dispatcher.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace vorn::http {

// Holds the session a request uses, so that it cannot expire meanwhile, and
// gives it back when the request is done.
class Dispatcher::SessionUse {
  public:
    explicit SessionUse(SessionManager& sessions) : sessions_(sessions) {}
    // Release runs only when Hold was called: a request refused before it acquired or opened a
    // session gives nothing back.
    ~SessionUse() {
        if (session_) sessions_.Release(*session_);
    }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;

    void Hold(std::shared_ptr<Session> session) { session_ = std::move(session); }

  private:
    SessionManager& sessions_;
    std::shared_ptr<Session> session_;
};

namespace {

// Fixed 403 with the SessionExpired JSON body and no extra headers; used for unknown, expired or
// terminated session ids.
Reply SessionExpiredReply() {
    return Reply{403, "application/json", kSessionExpiredBody, {}};
}

std::optional<std::string> RequestedSessionId(const HttpRequest& request) {
    for (const auto& pragma : request.pragmas) {
        if (auto id = PragmaSessionId(pragma)) return id;
    }
    return std::nullopt;
}

// Log failures are swallowed, so the callers in catch blocks and in Finish never throw from here.
void Log(const Hooks* hooks, int level, const std::string& message) {
    if (hooks == nullptr || !hooks->log) return;
    try {
        hooks->log(level, message);
    } catch (...) {
        // A failing log must not fail the request.
    }
}

// A method's own role list replaces the class's even when empty: class roles {"admin"} with method
// roles set to {} lets any session call it. An empty list in effect means no role is needed.
bool MayCall(const Session& session, const RegisteredClass& serverClass, const MethodDef& method) {
    const auto& allowed = method.roles ? *method.roles : serverClass.def.roles;
    if (allowed.empty()) return true;
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const auto& role) { return session.HasRole(role); });
}

}  // namespace

Dispatcher::Dispatcher(ClassRegistry& registry, SessionManager& sessions, HooksSource hooks,
                       std::string routePrefix)
    : registry_(registry),
      sessions_(sessions),
      hooks_(std::move(hooks)),
      routePrefix_(std::move(routePrefix)) {}

namespace {

// An empty or throwing source gives no hooks, and without an authenticate hook every new login is
// refused.
std::shared_ptr<const Hooks> HooksNow(const Dispatcher::HooksSource& source) {
    try {
        if (source) return source();
    } catch (...) {
    }
    return nullptr;
}

// Copies only what the hooks see up front; session, user and class/method names are filled in
// later by Serve and Authenticate.
RequestContext ContextOf(const HttpRequest& request) {
    RequestContext context;
    context.verb = request.verb;
    context.target = request.target;
    context.body = request.body;
    context.remoteAddress = request.remoteAddress;
    return context;
}

}  // namespace

Reply Dispatcher::Handle(const HttpRequest& request, bool* loggedIn) const {
    const auto hooks = HooksNow(hooks_);
    auto context = ContextOf(request);

    SessionUse use(sessions_);
    Reply reply;
    try {
        reply = Serve(request, context, hooks.get(), use);
    } catch (const RequestError& e) {
        reply = ErrorReply(e.Status(), e.what());
    } catch (const std::exception& e) {
        reply = ErrorReply(500, e.what());
    } catch (...) {
        reply = ErrorReply(500, "Unknown error");
    }
    // Read before Finish; HasAnyRole means a valid login that was given no roles does not count as
    // logged in.
    if (loggedIn != nullptr) *loggedIn = context.session && context.session->HasAnyRole();
    Finish(context, hooks.get(), reply);
    return reply;
}

// A named session only has to exist (Find, not Acquire), so it is not held and may still expire
// before Handle, which then answers 403. Hook exceptions are already turned into 401 inside
// Authenticate.
std::optional<Reply> Dispatcher::CheckLogin(const HttpRequest& request) const {
    const auto hooks = HooksNow(hooks_);
    auto context = ContextOf(request);
    Reply reply;
    try {
        if (const auto id = RequestedSessionId(request)) {
            if (sessions_.Find(*id)) return std::nullopt;
            reply = SessionExpiredReply();
        } else {
            // The session of the check is never opened: the request opens its own when handled.
            auto session = sessions_.Create();
            session->SetData("RemoteIP", request.remoteAddress);
            session->SetData("RemoteAppName", request.userAgent);
            session->SetData("CommunicationProtocol", "http");
            // Set so that afterInvoke sees the refused request's session; AddSessionPragma skips
            // it because it was never opened.
            context.session = session;
            auto refusal = Authenticate(request, hooks.get(), *session, context.userName);
            if (!refusal) return std::nullopt;
            reply = std::move(*refusal);
        }
    } catch (const std::exception& e) {
        reply = ErrorReply(500, e.what());
    } catch (...) {
        reply = ErrorReply(500, "Unknown error");
    }
    Finish(context, hooks.get(), reply);
    return reply;
}

void Dispatcher::Finish(RequestContext& context, const Hooks* hooks, Reply& reply) const {
    if (hooks && hooks->afterInvoke) {
        try {
            hooks->afterInvoke(context, reply);
        } catch (const std::exception& e) {
            Log(hooks, 0, std::string("After-invoke hook failed: ") + e.what());
            reply = ErrorReply(500, e.what());
        } catch (...) {
            Log(hooks, 0, "After-invoke hook failed");
            reply = ErrorReply(500, "Unknown error");
        }
    }
    try {
        AddSessionPragma(context, reply);
    } catch (...) {
    }
}

Reply Dispatcher::Serve(const HttpRequest& request, RequestContext& context, const Hooks* hooks,
                        SessionUse& use) const {
    auto target = ParseRestTarget(request.target, routePrefix_);
    context.className = std::move(target.className);
    context.methodName = std::move(target.methodName);
    context.pathParams = std::move(target.pathParams);
    context.queryParams = std::move(target.queryParams);
    // Closing a session is decided before any session is acquired or authenticated.
    if (target.closeSession) return CloseSession(request);

    if (const auto id = RequestedSessionId(request)) {
        // Acquire holds the session against expiry until SessionUse releases it at the end of
        // Handle.
        auto session = sessions_.Acquire(*id);
        if (!session) return SessionExpiredReply();
        use.Hold(session);
        context.userName = session->UserName();
        context.session = std::move(session);
    } else {
        auto session = sessions_.Create();
        session->SetData("RemoteIP", request.remoteAddress);
        session->SetData("RemoteAppName", request.userAgent);
        session->SetData("CommunicationProtocol", "http");
        context.session = session;
        // A refused login keeps its session for the hooks of this request only.
        if (auto refusal = Authenticate(request, hooks, *session, context.userName))
            return std::move(*refusal);
        // Authentication comes before Open, so refused logins never take a session slot.
        if (!sessions_.Open(session)) return ErrorReply(503, "Too many open sessions");
        use.Hold(std::move(session));
    }
    return Invoke(context, hooks);
}

// With no Authorization header the hook gets empty user and password. A header that does not
// decode is 401 without asking the hook. userName is set before the hook runs, so the refusal's
// afterInvoke and later 403 messages can name the user.
std::optional<Reply> Dispatcher::Authenticate(const HttpRequest& request, const Hooks* hooks,
                                              Session& session, std::string& userName) const {
    const auto invalid = [] { return ErrorReply(401, "Invalid login"); };
    BasicCredentials credentials;
    if (!request.authorization.empty()) {
        auto decoded = DecodeBasicAuthorization(request.authorization);
        if (!decoded) return invalid();  // unreadable credentials are no anonymous login
        credentials = std::move(*decoded);
    }
    userName = credentials.user;
    if (hooks == nullptr || !hooks->authenticate) return invalid();
    try {
        auto result = hooks->authenticate(credentials.user, credentials.password, session);
        // The hook's own refusal reply, such as a 429, takes the place of the plain 401.
        if (!result.valid) return result.refusal ? std::move(*result.refusal) : invalid();
        session.SetLogin(credentials.user, std::move(result.roles));
        return std::nullopt;
    } catch (const std::exception& e) {
        Log(hooks, 0, std::string("Authentication failed: ") + e.what());
    } catch (...) {
        Log(hooks, 0, "Authentication failed");
    }
    return invalid();
}

Reply Dispatcher::Invoke(RequestContext& context, const Hooks* hooks) const {
    context.dsMethodName =
        context.className + "." + std::string(VerbPrefix(context.verb)) + context.methodName;
    if (hooks && hooks->beforeInvoke) {
        try {
            hooks->beforeInvoke(context);
        } catch (const std::exception& e) {
            return ErrorReply(500, e.what());
        } catch (...) {
            return ErrorReply(500, "Unknown error");
        }
    }

    // The name is split at its first dot after beforeInvoke may have rewritten it: "A.B.C" looks
    // up class "A" and method "B.C". A name without a dot has an empty method name and gets 404.
    const auto dot = context.dsMethodName.find('.');
    const auto className = context.dsMethodName.substr(0, dot);
    const auto methodName = dot == std::string::npos ? std::string() : context.dsMethodName.substr(dot + 1);
    const auto serverClass = registry_.Find(className);
    if (!serverClass) return ErrorReply(404, "Server class " + className + " not found");
    const auto* method = serverClass->FindMethod(methodName);
    if (method == nullptr) {
        return ErrorReply(404, "Server method " + serverClass->def.name + "." + methodName + " not found");
    }
    auto& session = *context.session;
    if (!MayCall(session, *serverClass, *method)) {
        return ErrorReply(403, "User " + context.userName + " is not authorized to call " +
                                   serverClass->def.name + "." + method->name);
    }

    // ConvertArguments is outside the try below: if it throws, methodInvoked stays false and
    // Handle's catch forms the reply.
    Call call(context, session, ConvertArguments(method->params, context));
    context.methodInvoked = true;
    try {
        return session.Invoke(serverClass, *method, call).ToReply();
    } catch (const RequestError& e) {
        return ErrorReply(e.Status(), e.what());
    } catch (const std::exception& e) {
        return ErrorReply(500, e.what());
    } catch (...) {
        return ErrorReply(500, "Unknown error");
    }
}

Reply Dispatcher::CloseSession(const HttpRequest& request) const {
    const auto id = RequestedSessionId(request);
    if (!id) return MethodResult::Value(false).ToReply();
    if (!sessions_.Terminate(*id)) return SessionExpiredReply();
    return MethodResult::Value(true).ToReply();
}

void Dispatcher::AddSessionPragma(const RequestContext& context, Reply& reply) const {
    // A session closed by this request's own close call is no longer open, so its id is not sent
    // back.
    if (!context.session || !context.session->IsOpen()) return;  // none, refused, or closed by this request
    std::string value = "dssession=" + context.session->Id();
    const auto timeout = sessions_.Timeout();
    // The expiry is left out when the timeout is zero.
    if (timeout.count() > 0) value += ",dssessionexpires=" + std::to_string(timeout.count());
    reply.headers.emplace_back("Pragma", std::move(value));
}

}  // namespace vorn::http
