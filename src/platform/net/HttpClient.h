// A plain HTTP client (libcurl): one request, one answer.
//
// Every request has a connection time-out and a total time-out, follows redirects (http and
// https only), verifies TLS certificates and host names for https, and accepts compressed
// answers (gzip, deflate). Header names and values that carry CR, LF or NUL are refused before
// anything is sent. A failure of the transport (no connection, time-out, answer too large, a
// refused header) is reported in HttpResult::error; any HTTP status, 500 included, is an answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct BasicAuth {
    std::string user;
    std::string password;
};

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE, PATCH (upper case)
    std::string url;
    HeaderList headers;  // sent in this order, after Authorization
    std::optional<std::string> body;
    // Sent as "Authorization: Basic ..." (also when both texts are empty).
    std::optional<BasicAuth> basicAuth;
    std::string userAgent;  // empty: no User-Agent header
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds timeout{60000};  // the whole exchange
    bool followRedirects = true;
    std::size_t maxResponseBytes = 64u * 1024u * 1024u;
    // When set and true (now or while the request runs), the request ends within about 100 ms
    // with the error kStoppedError: the process is stopping and waits for nobody.
    std::shared_ptr<const std::atomic<bool>> stop;
};

inline constexpr const char* kStoppedError = "interrupted: the service is stopping";

struct HttpResponse {
    int status = 0;
    std::string reason;  // the status line's text ("OK", "Internal Server Error")
    HeaderList headers;  // of the last answer when redirects were followed
    std::string body;    // decoded when the server compressed it

    // Value of the first header with that name (ignoring case).
    std::optional<std::string> header(std::string_view name) const;
};

// What kind of transport failure ended a request, for a caller that must say why in its own words.
enum class HttpFailure {
    None,      // an answer arrived
    Refused,   // the peer refused the connection: nothing listens on that port
    TimedOut,  // no connection or no whole answer within the time-outs
    Stopped,   // the request's stop flag (kStoppedError)
    Other,     // anything else: see the error text
};

struct HttpResult {
    std::string error;  // empty when an answer arrived
    HttpFailure failure = HttpFailure::None;
    HttpResponse response;

    bool ok() const { return error.empty(); }
};

// Sends the request and waits for the answer. Thread-safe; never throws for transport problems.
HttpResult Perform(const HttpRequest& request);

// True when the text may be sent as a header name (an HTTP token) / header value (no CR, LF, NUL).
bool IsValidHeaderName(std::string_view name);
bool IsValidHeaderValue(std::string_view value);

// "Basic " + Base64 of "user:password".
std::string BasicAuthorization(std::string_view user, std::string_view password);

// A peer's text (an answer body, a status text) as it may go into a log line or a reply: at most
// about `maxBytes` bytes of it, escaped so that nothing of it is binary or breaks a line (valid
// UTF-8 kept; control characters, the Unicode line separators, backslashes and bytes that are not
// UTF-8 written as \n, \r, \t, \\, \xNN or \uNNNN); a text cut short is followed by
// "... (<its length> bytes)". Never cuts inside a character or an escape. `fullLength`: the length
// of the whole text when `text` is only its beginning.
inline constexpr std::size_t kQuotedPeerBytes = 200;
std::string QuotePeerText(std::string_view text, std::size_t maxBytes = kQuotedPeerBytes,
                          std::size_t fullLength = 0);

}  // namespace vorn::net
