// Server classes of the app server: tables of published methods with typed
// parameters and role lists, the call a method receives, the result it gives,
// and the registry the transport looks classes up in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/http/RestUrl.h"

namespace vorn::http {

class Session;

enum class ParamType { Text, Integer, Double, Boolean, Json };

struct ParamDef {
    std::string name;
    ParamType type = ParamType::Text;
};

// JSON arguments keep the key order the client sent.
using ParamValue = std::variant<std::string, std::int64_t, double, bool, nlohmann::ordered_json>;

// What the transport knows about one request; hooks may rewrite dsMethodName.
struct RequestContext {
    std::string verb;        // "GET", "POST", "PUT", "DELETE"
    std::string target;      // the request target as received (path and query, not decoded)
    std::string className;   // as sent, decoded
    std::string methodName;  // as sent, decoded
    // Class + "." + verb prefix + method ("TFacadePadrao.acceptEchoString" for a
    // PUT). The method looked up is what this holds after the before-invoke hook.
    std::string dsMethodName;
    std::vector<std::string> pathParams;
    QueryParams queryParams;
    std::string body;
    std::string remoteAddress;
    std::string userName;
    std::shared_ptr<Session> session;  // null when the request has none
    bool methodInvoked = false;        // the method was called (its arguments fitted)
};

// The HTTP reply of a request; the after-invoke hook may change any of it.
struct Reply {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers
};

// Serialises JSON for a reply; text that is not valid UTF-8 is replaced, never thrown on.
std::string DumpJson(const nlohmann::json& value);
std::string DumpJson(const nlohmann::ordered_json& value);
Reply ErrorReply(unsigned status, const std::string& message);  // {"error": message}

// The result of a method: a value sent in the result envelope
// {"result":[value]} (null when none), or a reply the method writes itself.
class MethodResult {
  public:
    static MethodResult None() { return MethodResult(); }
    static MethodResult Value(nlohmann::ordered_json value);
    static MethodResult Text(std::string text) { return Value(nlohmann::ordered_json(std::move(text))); }
    static MethodResult Raw(unsigned status, std::string body, std::string contentType = "application/json");

    bool IsRaw() const { return raw_.has_value(); }
    const std::optional<nlohmann::ordered_json>& Result() const { return value_; }
    // The reply this result makes: the envelope or the raw reply.
    Reply ToReply() const;

  private:
    MethodResult() = default;
    std::optional<nlohmann::ordered_json> value_;
    std::optional<Reply> raw_;
};

// The instance of a server class that lives in one session.
class ServerObject {
  public:
    virtual ~ServerObject() = default;
};

// The call a method receives: its converted arguments, the request and the session.
class Call {
  public:
    Call(RequestContext& request, Session& session, std::vector<ParamValue> args)
        : request_(request), session_(session), args_(std::move(args)) {}

    RequestContext& Request() const { return request_; }
    Session& GetSession() const { return session_; }
    std::size_t Count() const { return args_.size(); }
    const ParamValue& Arg(std::size_t index) const { return args_.at(index); }
    // Typed access; throws std::logic_error when the parameter has another type.
    const std::string& Text(std::size_t index) const;
    std::int64_t Integer(std::size_t index) const;
    double Double(std::size_t index) const;
    bool Boolean(std::size_t index) const;
    const nlohmann::ordered_json& Json(std::size_t index) const;

  private:
    RequestContext& request_;
    Session& session_;
    std::vector<ParamValue> args_;
};

using MethodHandler = std::function<MethodResult(ServerObject&, Call&)>;

struct MethodDef {
    std::string name;
    std::vector<ParamDef> params;
    std::optional<std::vector<std::string>> roles;  // when set, replaces the class's list
    MethodHandler invoke;
};

struct ClassDef {
    std::string name;
    std::vector<std::string> roles;  // empty: any authenticated session
    std::function<std::unique_ptr<ServerObject>()> factory;
    std::vector<MethodDef> methods;
};

// Adapts a member-style handler of a concrete server class T to MethodHandler.
template <class T, class F>
MethodHandler On(F handler) {
    return [handler = std::move(handler)](ServerObject& object, Call& call) -> MethodResult {
        return handler(dynamic_cast<T&>(object), call);
    };
}

// Converts the path and body arguments of a call to the declared parameter
// types. Path parameters fill the list first; for POST and PUT the body fills
// the rest: one parameter is the body itself, several come as
// {"_parameters":[...]}. A body that is one value belongs to the first
// JSON-typed parameter: when the address lacks parameters before that one, the
// call is refused (RequestError 400) rather than the body taken for them.
// Missing trailing parameters get empty values (text "", 0, false, JSON null);
// extra ones are ignored. JSON is read by ReadJson (a name given twice in one
// object is refused, nesting limit). Throws std::runtime_error with the reason
// when a value does not fit its type.
std::vector<ParamValue> ConvertArguments(const std::vector<ParamDef>& params, const RequestContext& request);

// A registered class with its methods indexed by lower-case name.
struct RegisteredClass {
    ClassDef def;
    std::map<std::string, std::size_t> methodIndex;

    const MethodDef* FindMethod(std::string_view name) const;  // ignoring case
};

// Thread-safe table of server classes; lookups ignore case.
class ClassRegistry {
  public:
    // Adds a class or replaces the one of the same name. Throws
    // std::invalid_argument for a nameless class, a missing factory or handler,
    // or two methods of the same name.
    void Register(ClassDef def);
    bool Drop(std::string_view name);
    std::shared_ptr<const RegisteredClass> Find(std::string_view name) const;
    std::vector<std::string> ClassNames() const;                                       // registration order
    std::optional<std::vector<std::string>> MethodNames(std::string_view name) const;  // declaration order

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const RegisteredClass>> classes_;
};

}  // namespace vorn::http
