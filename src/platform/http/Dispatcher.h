// Request handling of the app server, independent of the socket layer: the
// session, authentication, the server's hooks, class and method lookup, role
// check, argument conversion, the call and the reply.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/ServerClass.h"
#include "platform/http/Session.h"

namespace vorn::http {

struct AuthResult {
    bool valid = false;
    std::vector<std::string> roles;  // kept in the session when valid
    // For a refused login: the reply instead of 401 "Invalid login" (a client held back after
    // failed logins gets 429 with Retry-After).
    std::optional<Reply> refusal;
};

// Points where the server takes part in request handling. Every member is optional.
struct Hooks {
    // Checks the HTTP Basic user and password of a request that opens a session
    // (both empty when the request sent none). Without this hook every login is
    // refused. An exception counts as a refusal.
    std::function<AuthResult(const std::string& user, const std::string& password, Session& session)>
        authenticate;
    // Runs before the method is looked up; may rewrite context.dsMethodName (an
    // empty name finds no method). An exception refuses the call: status 500 and
    // {"error": its message}.
    std::function<void(RequestContext& context)> beforeInvoke;
    // Runs for every reply the request handling forms, also refusals, and may
    // change it. An exception turns the reply into status 500 and {"error": message}.
    std::function<void(RequestContext& context, Reply& reply)> afterInvoke;
    // Transport errors and hook failures (level 0 = error, 1 = information).
    std::function<void(int level, const std::string& message)> log;
};

// A request as read from the connection.
struct HttpRequest {
    std::string verb;
    std::string target;
    std::string body;
    std::string authorization;         // Authorization header, empty when absent
    std::vector<std::string> pragmas;  // every Pragma header
    std::string userAgent;
    std::string remoteAddress;
};

inline constexpr const char* kSessionExpiredBody = R"({"SessionExpired":"Session has expired"})";

class Dispatcher {
  public:
    using HooksSource = std::function<std::shared_ptr<const Hooks>()>;

    // routePrefix as made by RoutePrefix(context, restContext).
    Dispatcher(ClassRegistry& registry, SessionManager& sessions, HooksSource hooks, std::string routePrefix);

    // Never throws: every failure becomes a reply. `loggedIn`, when given, tells whether the
    // request was served on a valid login (a session that holds roles).
    Reply Handle(const HttpRequest& request, bool* loggedIn = nullptr) const;

    // Checks the login of a request before its body is read (the body is not looked at): nullopt
    // when it names an open session or its credentials are valid (the authentication hook is
    // asked, and asked again when the request is handled); otherwise the reply that the request
    // would get, run through the after-invoke hook as any refused login is. Never throws.
    std::optional<Reply> CheckLogin(const HttpRequest& request) const;

  private:
    class SessionUse;

    // The hooks' last word on a reply, and the session pragma.
    void Finish(RequestContext& context, const Hooks* hooks, Reply& reply) const;

    Reply Serve(const HttpRequest& request, RequestContext& context, const Hooks* hooks,
                SessionUse& use) const;
    Reply Invoke(RequestContext& context, const Hooks* hooks) const;
    Reply CloseSession(const HttpRequest& request) const;
    // Nullopt when the login is valid; otherwise the refusal's reply.
    std::optional<Reply> Authenticate(const HttpRequest& request, const Hooks* hooks, Session& session,
                                      std::string& userName) const;
    void AddSessionPragma(const RequestContext& context, Reply& reply) const;

    ClassRegistry& registry_;
    SessionManager& sessions_;
    HooksSource hooks_;
    std::string routePrefix_;
};

}  // namespace vorn::http
