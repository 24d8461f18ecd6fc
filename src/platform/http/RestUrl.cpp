#include "platform/http/RestUrl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "platform/sys/Encoding.h"

namespace vorn::http {

namespace {

// -1 marks a character that is not a hex digit, which PercentDecode refuses.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only spaces and tabs are trimmed, the blanks HTTP allows around header values.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Any number of slashes go on each side: "//app/" gives "app".
std::string_view TrimSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

// In path segments '+' stays itself; only the query reads it as a space.
std::string DecodeSegment(std::string_view segment) {
    auto decoded = PercentDecode(segment, false);
    if (!decoded) throw RequestError(400, "Malformed escape in request address");
    return std::move(*decoded);
}

// Empty pieces are kept and there is always at least one: "a,,b" gives "a", "", "b", and "" gives
// one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

// Compares byte by byte after tolower in the current C locale, so the sizes must match first.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Joins the two contexts, slashes trimmed, each followed by '/': "/app/" and "rest" give
// "/app/rest/", and two empty contexts give "/".
std::string RoutePrefix(std::string_view context, std::string_view restContext) {
    std::string prefix = "/";
    for (const auto part : {TrimSlashes(context), TrimSlashes(restContext)}) {
        if (part.empty()) continue;
        prefix.append(part);
        prefix.push_back('/');
    }
    return prefix;
}

// Each %XY becomes one byte of any value, NUL included, with no UTF-8 check: "a%2Fb" gives "a/b".
// A '%' without two hex digits after it refuses the whole text.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;  // fewer than two characters follow
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Keeps order and repeated names. Only the first '=' splits, a piece without '=' gets an empty
// value and empty pieces are skipped: "a=1&&b" gives (a, "1") and (b, "").
QueryParams ParseQuery(std::string_view query) {
    QueryParams params;
    if (query.empty()) return params;
    for (const auto piece : Split(query, '&')) {
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        const auto rawName = piece.substr(0, equals);
        const auto rawValue =
            equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        auto name = PercentDecode(rawName, true);
        auto value = PercentDecode(rawValue, true);
        if (!name || !value) throw RequestError(400, "Malformed escape in query string");
        params.emplace_back(std::move(*name), std::move(*value));
    }
    return params;
}

// The prefix is compared case-sensitively. Splitting comes before decoding, so an escaped slash
// stays inside its segment. Example, prefix "/app/rest/": "/app/rest/Cls/Get/1/x%20y/?q=2" gives
// class Cls, method Get, path parameters "1" and "x y", and query q=2.
RestTarget ParseRestTarget(std::string_view target, std::string_view routePrefix) {
    const auto question = target.find('?');
    const auto path = target.substr(0, question);
    const auto query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

    if (path.size() < routePrefix.size() || path.substr(0, routePrefix.size()) != routePrefix) {
        throw RequestError(404, "Resource not found: " + std::string(path));
    }
    const auto rest = path.substr(routePrefix.size());
    RestTarget result;

    const auto firstSlash = rest.find('/');
    result.className = DecodeSegment(rest.substr(0, firstSlash));
    if (result.className.empty()) throw RequestError(404, "Server class not named in request address");
    // Only CloseSession, in any case, may come without a method. "CloseSession" or "CloseSession/"
    // closes the session, while "CloseSession/X" is read as a class with method X.
    if (firstSlash == std::string_view::npos) {
        if (!EqualsIgnoreCase(result.className, "CloseSession")) {
            throw RequestError(404, "Server method not named in request address");
        }
    }
    const auto afterClass =
        firstSlash == std::string_view::npos ? std::string_view{} : rest.substr(firstSlash + 1);
    if (EqualsIgnoreCase(result.className, "CloseSession") && afterClass.empty()) {
        result.closeSession = true;
        result.queryParams = ParseQuery(query);
        return result;
    }

    const auto secondSlash = afterClass.find('/');
    result.methodName = DecodeSegment(afterClass.substr(0, secondSlash));
    if (result.methodName.empty()) throw RequestError(404, "Server method not named in request address");
    if (secondSlash != std::string_view::npos) {
        const auto params = afterClass.substr(secondSlash + 1);
        // Empty middle segments stay as empty parameters: "a//" yields "a" and "" once the
        // trailing one is dropped.
        if (!params.empty()) {
            auto pieces = Split(params, '/');
            if (pieces.back().empty()) pieces.pop_back();  // one trailing "/" closes the list
            for (const auto piece : pieces) result.pathParams.push_back(DecodeSegment(piece));
        }
    }
    result.queryParams = ParseQuery(query);
    return result;
}

// The scheme is matched case-insensitively and must be followed by a space or tab. The credentials
// split at the first colon, so a password may hold colons and a user name cannot.
std::optional<BasicCredentials> DecodeBasicAuthorization(std::string_view header) {
    header = Trim(header);
    constexpr std::string_view scheme = "basic";
    if (header.size() <= scheme.size() || !EqualsIgnoreCase(header.substr(0, scheme.size()), scheme) ||
        (header[scheme.size()] != ' ' && header[scheme.size()] != '\t')) {
        return std::nullopt;
    }
    const auto decoded = sys::Base64Decode(Trim(header.substr(scheme.size())));
    if (!decoded) return std::nullopt;
    const auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

// Returns the value of the first dssession directive, name matched case-insensitively, whose value
// is not empty: "no-cache, dssession=abc" gives "abc".
std::optional<std::string> PragmaSessionId(std::string_view pragma) {
    constexpr std::string_view key = "dssession";
    for (auto directive : Split(pragma, ',')) {
        directive = Trim(directive);
        const auto equals = directive.find('=');
        if (equals == std::string_view::npos) continue;
        if (!EqualsIgnoreCase(Trim(directive.substr(0, equals)), key)) continue;
        const auto value = Trim(directive.substr(equals + 1));
        if (!value.empty()) return std::string(value);
    }
    return std::nullopt;
}

// No field means no Transfer-Encoding and nothing to refuse. Codings of all fields are gathered
// and tested in order. None at all is 400, and any coding other than chunked is 501 with its name
// cut to 32 characters. Chunked more than once is 400, as is a version below 11. "gzip, chunked"
// gives 501 naming gzip.
std::optional<FramingRefusal> RefuseTransferCoding(const std::vector<std::string_view>& fields,
                                                   unsigned version) {
    constexpr std::size_t kShownLimit = 32;
    if (fields.empty()) return std::nullopt;
    std::vector<std::string_view> codings;
    for (const auto field : fields) {
        for (const auto item : Split(field, ',')) {
            const auto coding = Trim(item);
            if (!coding.empty()) codings.push_back(coding);
        }
    }
    if (codings.empty()) return FramingRefusal{400, "Empty Transfer-Encoding"};
    for (const auto coding : codings) {
        if (!EqualsIgnoreCase(coding, "chunked")) {
            const auto shown = coding.size() > kShownLimit
                                   ? std::string(coding.substr(0, kShownLimit)) + "..."
                                   : std::string(coding);
            return FramingRefusal{
                501, "Transfer coding '" + shown + "' not implemented: only chunked is accepted"};
        }
    }
    if (codings.size() > 1) return FramingRefusal{400, "Transfer coding chunked applied more than once"};
    if (version < 11) return FramingRefusal{400, "Transfer-Encoding in an HTTP/1.0 request"};
    return std::nullopt;
}

// Matches exact, case-sensitive verbs only; any other verb, GET among them, gives an empty view.
std::string_view VerbPrefix(std::string_view verb) {
    if (verb == "PUT") return "accept";
    if (verb == "POST") return "update";
    if (verb == "DELETE") return "cancel";
    return {};
}

}  // namespace vorn::http
