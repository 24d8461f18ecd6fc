/*
 * Turns the text and JSON that a request carries into the typed arguments a published method
 * declares, wraps method results into replies, and keeps the case-insensitive table of server
 * classes. ConvertArguments takes the path parameters first through FromText, then the POST or PUT
 * body through BodyValues and FromJson, and pads whatever is left with EmptyValue. Call hands the
 * converted values to a handler by index, and MethodResult turns the handler's outcome into a
 * Reply. ClassRegistry validates and indexes a ClassDef before taking its lock and hands out
 * shared pointers, so an entry that is replaced or dropped stays readable by whoever still holds
 * it.
 */
#include "platform/http/ServerClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/http/JsonReader.h"

namespace vorn::http {

namespace {

// Longest part of a refused value echoed in an error message; a 100-character value shows its
// first 64 characters followed by "..." inside the quotes.
constexpr std::size_t kQuotedValueLimit = 64;

std::string Quoted(std::string_view value) {
    if (value.size() > kQuotedValueLimit)
        return "'" + std::string(value.substr(0, kQuotedValueLimit)) + "...'";
    return "'" + std::string(value) + "'";
}

// Every type mismatch ends here as std::runtime_error naming the value, the expected kind and the
// parameter, e.g. 'abc' is not a valid integer value for parameter id.
[[noreturn]] void Refuse(const ParamDef& param, std::string_view value, std::string_view kind,
                         const std::string& reason = {}) {
    throw std::runtime_error(Quoted(value) + " is not a valid " + std::string(kind) +
                             " value for parameter " + param.name +
                             (reason.empty() ? std::string() : " (" + reason + ")"));
}

std::int64_t IntegerFromText(const ParamDef& param, std::string_view text) {
    std::int64_t value = 0;
    const auto* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading '+' or blank, so "+5" and " 5" fail; ptr != end refuses trailing
    // text such as "12ab", and an out-of-range value such as "9223372036854775808" sets ec.
    if (text.empty() || ec != std::errc() || ptr != end) Refuse(param, text, "integer");
    return value;
}

double DoubleFromText(const ParamDef& param, std::string_view text) {
    double value = 0;
    const auto* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts "inf" and "nan", so the finiteness test is what keeps them out.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        Refuse(param, text, "number");
    return value;
}

bool BooleanFromText(const ParamDef& param, std::string_view text) {
    // Words match in any case, digits only as exactly 1 or 0: "TRUE" is true, while "yes" and "01"
    // are refused.
    if (EqualsIgnoreCase(text, "true") || text == "1") return true;
    if (EqualsIgnoreCase(text, "false") || text == "0") return false;
    Refuse(param, text, "boolean");
}

// Used for path parameters and for JSON strings meant for a non-JSON parameter, so "42" in either
// place becomes the integer 42.
ParamValue FromText(const ParamDef& param, const std::string& text) {
    switch (param.type) {
        case ParamType::Text:
            return text;
        case ParamType::Integer:
            return IntegerFromText(param, text);
        case ParamType::Double:
            return DoubleFromText(param, text);
        case ParamType::Boolean:
            return BooleanFromText(param, text);
        case ParamType::Json: {
            std::string reason;
            // For a JSON parameter the text is parsed as a JSON document instead of being kept as
            // text, and a parse failure is answered with 400 rather than the runtime_error that
            // the other types raise.
            auto parsed = ReadJson(text, &reason);
            // The client sent something that is not JSON: its request is wrong, not the server.
            if (!parsed) {
                throw RequestError(400, Quoted(text) + " is not a valid JSON value for parameter " +
                                            param.name + " (" + reason + ")");
            }
            return std::move(*parsed);
        }
    }
    throw std::logic_error("unknown parameter type");
}

ParamValue FromJson(const ParamDef& param, nlohmann::ordered_json&& value) {
    // A JSON string stays a string for a JSON parameter; for any other type its content is read
    // like address text, so {"_parameters":["7"]} still fills an integer.
    if (value.is_string()) {
        if (param.type == ParamType::Json) return std::move(value);
        return FromText(param, value.get<std::string>());
    }
    switch (param.type) {
        case ParamType::Text:
            // A text parameter given a non-string value receives its compact JSON text: 5 becomes
            // the text 5, and an object becomes its serialised form.
            return DumpJson(value);
        case ParamType::Integer:
            if (value.is_number_integer()) {
                // A number above INT64_MAX is held as unsigned and does not fit int64_t, so
                // 9223372036854775808 is refused here.
                if (value.is_number_unsigned() &&
                    value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                    Refuse(param, DumpJson(value), "integer");
                }
                return value.get<std::int64_t>();
            }
            // Refuse never returns, so control never falls through into the next case.
            Refuse(param, DumpJson(value), "integer");
        case ParamType::Double:
            // Integers count as numbers here, so 3 fills a double parameter as 3.0.
            if (value.is_number()) return value.get<double>();
            Refuse(param, DumpJson(value), "number");
        case ParamType::Boolean:
            if (value.is_boolean()) return value.get<bool>();
            Refuse(param, DumpJson(value), "boolean");
        case ParamType::Json:
            return std::move(value);
    }
    throw std::logic_error("unknown parameter type");
}

ParamValue EmptyValue(ParamType type) {
    switch (type) {
        case ParamType::Text:
            return std::string();
        case ParamType::Integer:
            return std::int64_t{0};
        case ParamType::Double:
            return 0.0;
        case ParamType::Boolean:
            return false;
        case ParamType::Json:
            return nlohmann::ordered_json();
    }
    throw std::logic_error("unknown parameter type");
}

bool HasContent(std::string_view body) {
    // A body of only blanks, tabs and line breaks counts as no body, so those parameters get empty
    // values rather than a JSON error.
    return body.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

struct BodyArguments {
    std::vector<nlohmann::ordered_json> values;
    bool spread = false;  // {"_parameters":[...]}: one value per parameter
};

// The values the body carries for the parameters that follow the path ones.
BodyArguments BodyValues(const RequestContext& request, std::size_t remaining, const ParamDef& first) {
    BodyArguments body;
    // Only POST and PUT bodies are read; a GET or DELETE body is ignored even when parameters are
    // still unfilled.
    if (remaining == 0 || (request.verb != "POST" && request.verb != "PUT") || !HasContent(request.body)) {
        return body;
    }
    std::string reason;
    auto parsed = ReadJson(request.body, &reason);
    if (!parsed) {
        // A body that is not JSON is still accepted when the next parameter is text: it is passed
        // as a JSON string, which FromJson hands over unchanged.
        if (first.type == ParamType::Text) {
            body.values.emplace_back(request.body);
            return body;
        }
        throw RequestError(400, "The request body is not valid JSON (" + reason + ")");
    }
    if (parsed->is_object()) {
        const auto spread = parsed->find("_parameters");
        // The spread form applies when more than one parameter remains, or when _parameters is the
        // object's only key; with one parameter left, {"_parameters":[1],"x":2} is taken as a
        // single object value.
        if (spread != parsed->end() && spread->is_array() && (remaining > 1 || parsed->size() == 1)) {
            // The array's elements are moved out in order and fill the remaining parameters one
            // each, starting right after the path ones.
            body.values = std::move(spread->get_ref<nlohmann::ordered_json::array_t&>());
            body.spread = true;
            return body;
        }
    }
    body.values.push_back(std::move(*parsed));
    return body;
}

// The body, when it is one value, belongs to the first JSON-typed parameter: parameters before it
// travel in the address. A body that would land on one of those (the address lacks some) is
// refused instead of being taken for them.
void RefuseShiftedBody(const std::vector<ParamDef>& params, std::size_t fromPath) {
    // Trace: params (text a, JSON b) with an empty address gives fromPath 0; a is skipped as not
    // JSON, and b at index 1 differs from 0, so the call is refused with 0 given, 1 expected. With
    // no JSON parameter at all, the loop ends without refusing.
    for (std::size_t i = fromPath; i < params.size(); ++i) {
        if (params[i].type != ParamType::Json) continue;
        if (i == fromPath) return;
        throw RequestError(400, "Too few parameters in the request address: " + std::to_string(fromPath) +
                                    " given, " + std::to_string(i) + " expected before the body");
    }
}

}  // namespace

std::string DumpJson(const nlohmann::json& value) {
    // Compact output (indent -1) with non-ASCII characters kept as they are; invalid UTF-8 is
    // replaced instead of raising.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string DumpJson(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Reply ErrorReply(unsigned status, const std::string& message) {
    nlohmann::ordered_json body;
    body["error"] = message;
    return Reply{status, "application/json", DumpJson(body), {}};
}

MethodResult MethodResult::Value(nlohmann::ordered_json value) {
    MethodResult result;
    result.value_ = std::move(value);
    return result;
}

MethodResult MethodResult::Raw(unsigned status, std::string body, std::string contentType) {
    MethodResult result;
    result.raw_ = Reply{status, std::move(contentType), std::move(body), {}};
    return result;
}

Reply MethodResult::ToReply() const {
    // A raw reply wins over any value; otherwise the value is wrapped as {"result":[value]}, and
    // None gives {"result":[null]}.
    if (raw_) return *raw_;
    nlohmann::ordered_json envelope;
    envelope["result"] = nlohmann::ordered_json::array({value_ ? *value_ : nlohmann::ordered_json()});
    return Reply{200, "application/json", DumpJson(envelope), {}};
}

namespace {

template <class T>
const T& Typed(const std::vector<ParamValue>& args, std::size_t index) {
    // args.at throws std::out_of_range for an index past the last argument; get_if yields null
    // when the variant holds another type.
    const auto* value = std::get_if<T>(&args.at(index));
    if (value == nullptr) throw std::logic_error("parameter " + std::to_string(index) + " has another type");
    return *value;
}

}  // namespace

const std::string& Call::Text(std::size_t index) const {
    return Typed<std::string>(args_, index);
}
std::int64_t Call::Integer(std::size_t index) const {
    return Typed<std::int64_t>(args_, index);
}
double Call::Double(std::size_t index) const {
    return Typed<double>(args_, index);
}
bool Call::Boolean(std::size_t index) const {
    return Typed<bool>(args_, index);
}
const nlohmann::ordered_json& Call::Json(std::size_t index) const {
    return Typed<nlohmann::ordered_json>(args_, index);
}

std::vector<ParamValue> ConvertArguments(const std::vector<ParamDef>& params, const RequestContext& request) {
    std::vector<ParamValue> args;
    args.reserve(params.size());
    // Path segments beyond the declared parameters are dropped; with three parameters and five
    // segments, only the first three are used.
    const auto fromPath = std::min(params.size(), request.pathParams.size());
    for (std::size_t i = 0; i < fromPath; ++i) args.push_back(FromText(params[i], request.pathParams[i]));
    if (fromPath < params.size()) {
        auto body = BodyValues(request, params.size() - fromPath, params[fromPath]);
        // The shift check applies only to a single body value; a spread array is positional and
        // fills from fromPath regardless.
        if (!body.values.empty() && !body.spread) RefuseShiftedBody(params, fromPath);
        // Trace: params (integer id, JSON data), address segment "7", POST body {"x":1}: id
        // becomes 7, and the body is one value for data at index 1, the first JSON parameter,
        // giving [7, {"x":1}]. Body values beyond the parameter list are cut off by the
        // args.size() bound.
        for (std::size_t k = 0; k < body.values.size() && args.size() < params.size(); ++k) {
            args.push_back(FromJson(params[args.size()], std::move(body.values[k])));
        }
    }
    while (args.size() < params.size()) args.push_back(EmptyValue(params[args.size()].type));
    return args;
}

const MethodDef* RegisteredClass::FindMethod(std::string_view name) const {
    const auto found = methodIndex.find(ToLower(name));
    // methodIndex holds positions in def.methods; Register builds it in the same order before
    // moving def in, and the entry is const once published.
    return found == methodIndex.end() ? nullptr : &def.methods[found->second];
}

void ClassRegistry::Register(ClassDef def) {
    // The name is refused if it contains '.' or '/', the characters that separate class and method
    // in dsMethodName and in the address.
    if (def.name.empty() || def.name.find_first_of("./") != std::string::npos) {
        throw std::invalid_argument("server class needs a name without '.' or '/'");
    }
    if (!def.factory) throw std::invalid_argument("server class " + def.name + " has no factory");
    auto entry = std::make_shared<RegisteredClass>();
    for (std::size_t i = 0; i < def.methods.size(); ++i) {
        const auto& method = def.methods[i];
        if (method.name.empty() || !method.invoke) {
            throw std::invalid_argument("server class " + def.name + " has a method without name or handler");
        }
        // Method names are compared in lower case, so Echo and echo in one class count as a
        // duplicate.
        if (!entry->methodIndex.emplace(ToLower(method.name), i).second) {
            throw std::invalid_argument("server class " + def.name + " declares " + method.name + " twice");
        }
    }
    // All checks run before the lock is taken and before anything is published, so a rejected
    // ClassDef leaves the registry unchanged.
    entry->def = std::move(def);

    const std::lock_guard lock(mutex_);
    for (auto& existing : classes_) {
        // A name matching an existing class in any case replaces that class in its slot, keeping
        // registration order; holders of the old pointer keep the old definition, and
        // Session::Invoke builds a fresh instance on its next call.
        if (EqualsIgnoreCase(existing->def.name, entry->def.name)) {
            existing = std::move(entry);
            return;
        }
    }
    classes_.push_back(std::move(entry));
}

bool ClassRegistry::Drop(std::string_view name) {
    const std::lock_guard lock(mutex_);
    for (auto it = classes_.begin(); it != classes_.end(); ++it) {
        if (EqualsIgnoreCase((*it)->def.name, name)) {
            // Erasing only drops the table's reference; a call that already found the class keeps
            // using it.
            classes_.erase(it);
            return true;
        }
    }
    return false;
}

std::shared_ptr<const RegisteredClass> ClassRegistry::Find(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    for (const auto& entry : classes_) {
        if (EqualsIgnoreCase(entry->def.name, name)) return entry;
    }
    return nullptr;
}

std::vector<std::string> ClassRegistry::ClassNames() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : classes_) names.push_back(entry->def.name);
    return names;
}

std::optional<std::vector<std::string>> ClassRegistry::MethodNames(std::string_view name) const {
    // Reads the method list from the entry that Find returned, after the registry lock has been
    // released.
    const auto entry = Find(name);
    if (!entry) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& method : entry->def.methods) names.push_back(method.name);
    return names;
}

}  // namespace vorn::http
