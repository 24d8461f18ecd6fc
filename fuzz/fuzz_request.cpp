// Fuzz target: one raw HTTP request through what the transport does with it short of the socket:
// Beast's parser with the server's limits, the framing check, then the request handling (address,
// Basic credentials, session pragma, class and method, argument conversion with the JSON reader,
// the call and its reply). Every reply must be JSON that the reader reads back.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/Dispatcher.h"
#include "platform/http/JsonReader.h"
#include "platform/http/RestUrl.h"
#include "platform/http/ServerClass.h"
#include "platform/http/Session.h"

namespace {

namespace bhttp = boost::beast::http;
using namespace vorn::http;

// The TEcho factory returns this empty object. No method body reads it, since each works only on
// the call.
struct Object : ServerObject {};

// Wraps a body that needs only the call into a MethodDef, dropping the object argument. The third
// field is nullopt here; Admin instead sets it to {"admin"}.
MethodDef Method(std::string name, std::vector<ParamDef> params, std::function<MethodResult(Call&)> body) {
    return MethodDef{std::move(name), std::move(params), std::nullopt,
                     [body = std::move(body)](ServerObject&, Call& call) { return body(call); }};
}

ClassRegistry& Registry() {
    // The registry is built once on first use and kept for the whole run, so every input is
    // dispatched against the same class.
    static ClassRegistry* registry = [] {
        auto* r = new ClassRegistry();
        ClassDef echo;
        echo.name = "TEcho";
        echo.factory = [] { return std::make_unique<Object>(); };
        // These two parameters are shared by several methods, so text and JSON conversion are
        // reached at several argument positions.
        const ParamDef text{"t", ParamType::Text};
        const ParamDef json{"j", ParamType::Json};
        echo.methods.push_back(Method("Text", {text}, [](Call& c) { return MethodResult::Text(c.Text(0)); }));
        // One argument of each type, so that every conversion the dispatcher performs is reached.
        echo.methods.push_back(Method(
            "Typed", {{"i", ParamType::Integer}, {"d", ParamType::Double}, {"b", ParamType::Boolean}, json},
            [](Call& c) {
                return MethodResult::Value({c.Integer(0), c.Double(1), c.Boolean(2), c.Json(3)});
            }));
        echo.methods.push_back(Method("Body", {text, json}, [](Call& c) {
            return MethodResult::Value({c.Text(0), c.Json(1)});
        }));
        echo.methods.push_back(Method("Two", {json, json, text}, [](Call& c) {
            return MethodResult::Value({c.Json(0), c.Json(1), c.Text(2)});
        }));
        echo.methods.push_back(Method("Many", {text, text, text, text}, [](Call& c) {
            return MethodResult::Value({c.Text(0), c.Text(1), c.Text(2), c.Text(3)});
        }));
        // Of the credentials below, only root/adm yields the role "admin".
        echo.methods.push_back(
            MethodDef{"Admin", {}, std::vector<std::string>{"admin"}, [](ServerObject&, Call&) {
                          return MethodResult::Text("ok");
                      }});
        echo.methods.push_back(Method("Close", {}, [](Call& c) {
            // Even with no value returned, the reply must still pass the JSON read-back at the
            // end.
            c.GetSession().SetData("@close", "true");
            return MethodResult::None();
        }));
        r->Register(std::move(echo));
        return r;
    }();
    return *registry;
}

std::shared_ptr<const Hooks> TestHooks() {
    // Built once; each call of the dispatcher's hook getter returns the same shared instance.
    static const auto hooks = [] {
        Hooks h;
        h.authenticate = [](const std::string& user, const std::string& password, Session&) {
            if (user == "ana" && password == "pw") return AuthResult{true, {"user"}, std::nullopt};
            if (user == "root" && password == "adm") return AuthResult{true, {"admin"}, std::nullopt};
            // "held" is refused with a 429 reply whatever the password. Any other pair falls
            // through to a default AuthResult.
            if (user == "held") return AuthResult{false, {}, ErrorReply(429, "wait")};
            return AuthResult{};
        };
        // Strips the verb prefix after the dot. With prefix p, the first ".p" in the method name
        // becomes ".", so "TEcho.pText" turns into "TEcho.Text".
        h.beforeInvoke = [](RequestContext& context) {
            const std::string prefix = "." + std::string(VerbPrefix(context.verb));
            const auto at = context.dsMethodName.find(prefix);
            // An empty VerbPrefix leaves prefix as just ".", so the replacement is skipped.
            if (prefix.size() > 1 && at != std::string::npos)
                context.dsMethodName.replace(at, prefix.size(), ".");
        };
        return std::make_shared<const Hooks>(std::move(h));
    }();
    return hooks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bhttp::request_parser<bhttp::string_body> parser;
    // Eager parsing lets one put run on into the body. Headers over 8 KiB or bodies over 64 KiB
    // end in an error, and the input is dropped.
    parser.eager(true);
    parser.body_limit(64 * 1024);
    parser.header_limit(8 * 1024);
    boost::system::error_code ec;
    const char* next = reinterpret_cast<const char*>(data);
    std::size_t left = size;
    // A put may consume only part of the buffer, for example just the header, so the loop advances
    // by `used`. If the input stops mid-message, need_more is returned. A zero count with no error
    // would otherwise loop forever.
    while (left > 0 && !parser.is_done()) {
        const auto used = parser.put(boost::asio::buffer(next, left), ec);
        if (ec == bhttp::error::need_more) return 0;
        if (ec || used == 0) return 0;
        next += used;
        left -= used;
    }
    // The framing check needs only the header, so it also runs on a request whose body was cut
    // short.
    if (!parser.is_header_done()) return 0;
    const auto& header = parser.get();
    std::vector<std::string_view> codings;
    for (auto [it, end] = header.equal_range(bhttp::field::transfer_encoding); it != end; ++it) {
        codings.emplace_back(it->value().data(), it->value().size());
    }
    // A refused coding must come with 400 or 501; any other status aborts.
    if (const auto refusal = RefuseTransferCoding(codings, header.version())) {
        if (refusal->status != 400 && refusal->status != 501) std::abort();
        return 0;
    }
    // Only a complete message goes on to the handling.
    if (!parser.is_done()) return 0;

    auto request = parser.release();
    HttpRequest plain;
    plain.verb = std::string(request.method_string());
    plain.target = std::string(request.target());
    // Indexing a field that is absent yields an empty value, so these strings stay empty.
    plain.authorization = std::string(request[bhttp::field::authorization]);
    for (auto [it, end] = request.equal_range(bhttp::field::pragma); it != end; ++it) {
        plain.pragmas.emplace_back(it->value());
    }
    plain.userAgent = std::string(request[bhttp::field::user_agent]);
    plain.remoteAddress = "127.0.0.1";
    plain.body = std::move(request.body());

    // A fresh session manager for each input, so no session carries over from one input to the
    // next.
    SessionManager sessions(std::chrono::minutes(1), 100);
    const Dispatcher dispatcher(
        Registry(), sessions, [] { return TestHooks(); }, RoutePrefix("datasnap/", "rest/"));
    const Reply reply = dispatcher.Handle(plain);
    // Every reply must have a status from 200 to 599.
    if (reply.status < 200 || reply.status > 599) std::abort();
    // Every reply the handling forms is JSON the server itself can read back.
    if (!ReadJson(reply.body, nullptr, kJsonMaxDepth + 8)) std::abort();
    return 0;
}
