/*
 * Sends one HTTP request through a libcurl easy handle and gathers the answer into an
 * HttpResponse. Perform checks the method and User-Agent, builds the header list, and points
 * curl's body and header callbacks at one Collector. It then runs the transfer either directly or,
 * when a stop flag is given, through a multi handle that wakes every 100 ms to look at that flag.
 * After the transfer, the stop flag, the size limit and curl's code are checked in that order to
 * pick the error. The later helpers validate header text and escape a peer's text for logs.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/sys/Encoding.h"

namespace vorn::net {

namespace {

// curl_global_init must not run concurrently with other curl calls, so it runs once per process,
// on the first Perform, before any easy handle is created.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// How often a request that can be stopped looks at its stop flag.
constexpr int kStopPollMs = 100;

bool Stopped(const HttpRequest& request) {
    return request.stop && request.stop->load(std::memory_order_acquire);
}

// curl_easy_perform, except that the wait between transfers looks at the request's stop flag.
// `stopped` tells whether the request was given up for it.
CURLcode PerformStoppable(CURL* h, const HttpRequest& request, bool& stopped) {
    // The easy handle is driven by a private multi handle: curl_multi_perform advances the
    // transfer without blocking and curl_multi_poll waits at most kStopPollMs, so the stop flag is
    // read about every 100 ms while curl's own time-outs still apply.
    MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    // Declared after `multi`, so it is destroyed first: the easy handle leaves the multi handle
    // before curl_multi_cleanup runs, and stays usable for curl_easy_getinfo in Perform.
    struct Remove {
        CURLM* multi;
        CURL* easy;
        ~Remove() { curl_multi_remove_handle(multi, easy); }
    } remove{multi.get(), h};
    int running = 1;
    while (running > 0) {
        if (Stopped(request)) {
            stopped = true;
            // The transfer is abandoned mid-way; Perform turns `stopped` into HttpFailure::Stopped
            // and ignores this code.
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return CURLE_RECV_ERROR;
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr) != CURLM_OK)
            return CURLE_RECV_ERROR;
    }
    int left = 0;
    // Once nothing runs, the finished transfer's result is read from the multi handle's messages;
    // only the DONE message of this easy handle counts.
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) return message->data.result;
    }
    return CURLE_RECV_ERROR;
}

// The kind of a transport failure: a refused connection is told apart from the other failures to
// connect (no route, network down) by the system's own error.
HttpFailure FailureOf(CURL* h, CURLcode code) {
    // curl reports both the connect time-out and the total time-out with this one code.
    if (code == CURLE_OPERATION_TIMEDOUT) return HttpFailure::TimedOut;
    if (code == CURLE_COULDNT_CONNECT) {
        long osError = 0;
        if (curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError == ECONNREFUSED)
            return HttpFailure::Refused;
    }
    return HttpFailure::Other;
}

// A request that ended without an answer, of `failure`'s kind, said in `error`.
HttpResult Failed(std::string error, HttpFailure failure = HttpFailure::Other) {
    HttpResult result;
    result.error = std::move(error);
    result.failure = failure;
    return result;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends one line to a curl list; the list keeps its own copy of the text.
bool Append(Slist& list, const std::string& line) {
    // curl_slist_append returns the head of the grown list, or null with the old list untouched
    // and still owned by `list`.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

// Shared by OnBody and OnHeader through their user pointers: the size limit, whether it was
// passed, and the answer being built.
struct Collector {
    std::size_t limit = 0;
    bool overflow = false;
    HttpResponse response;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    const std::size_t n = size * count;
    // A body may reach exactly `limit` bytes; with limit 10 and 8 bytes held, a chunk of 3 gives
    // 11 and ends the transfer.
    if (c->response.body.size() + n > c->limit) {
        c->overflow = true;
        return 0;  // makes curl stop with a write error
    }
    c->response.body.append(data, n);
    return n;
}

// Strips spaces, tabs, CR and LF at both ends; all-blank text gives an empty string.
std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// curl passes one header line per call, CRLF included, for every answer it reads, interim and
// redirect answers among them.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer begins (after a redirect or an interim answer): keep only the last one.
        c->response.headers.clear();
        // For "HTTP/1.1 404 Not Found\r\n" the spaces sit at 8 and 12, so the reason is "Not
        // Found"; a status line with only one space leaves the reason empty.
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        c->response.reason = sp2 == std::string_view::npos ? std::string() : Trim(line.substr(sp2 + 1));
        return n;
    }
    // Lines without a colon, like the blank line that ends the headers, are skipped; the value
    // keeps any further colons, so "Host: a:80" gives "Host" and "a:80".
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        c->response.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return n;
}

bool IsKnownMethod(const std::string& m) {
    return m == "GET" || m == "POST" || m == "PUT" || m == "DELETE" || m == "PATCH";
}

// Clamps to at least 1 ms because curl reads 0 as no total time-out or as its default connect
// time-out; 0 ms or -5 ms both become 1 ms.
long Millis(std::chrono::milliseconds d) {
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, d.count()));
}

// Builds the header list; an empty optional when a header is refused.
std::optional<std::string> BuildHeaders(const HttpRequest& request, Slist& list) {
    // The Authorization line goes first, so the caller's headers follow it in their given order.
    if (request.basicAuth) {
        if (!Append(list, "Authorization: " +
                              BasicAuthorization(request.basicAuth->user, request.basicAuth->password)))
            return "out of memory";
    }
    for (const auto& [name, value] : request.headers) {
        if (!IsValidHeaderName(name)) return "invalid header name";
        if (!IsValidHeaderValue(value)) return "invalid value of header " + name;
        // "Name;" is curl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (!Append(list, line)) return "out of memory";
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    if (!Append(list, "Expect:")) return "out of memory";
    // No content type unless the caller gave one (curl would claim a form for every POST).
    const bool hasContentType =
        std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
            // Caller names are lowercased and compared with "content-type", so "Content-Type" and
            // "CONTENT-TYPE" both count.
            return h.first.size() == 12 &&
                   std::equal(h.first.begin(), h.first.end(), "content-type", [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == b;
                   });
        });
    // A header given with no value removes curl's own header of that name; here it drops the form
    // type curl adds for POST bodies.
    if (!hasContentType && !Append(list, "Content-Type:")) return "out of memory";
    return std::nullopt;
}

void SetMethodAndBody(CURL* h, const HttpRequest& request) {
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "POST") {
        // Methods other than GET and POST are sent by name while curl keeps its POST body
        // handling, so PUT, DELETE and PATCH carry the body too.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // curl keeps only the pointer to the body, not a copy, so request.body must stay alive and
        // unchanged until the transfer ends inside Perform.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        // A POST without a body gets an explicit empty one, so curl sends Content-Length: 0
        // instead of reading a body from its default read callback.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
}

}  // namespace

// Linear scan: the first header whose name matches under ASCII case folding wins, so a repeated
// header yields only its first value.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const auto same = [name](const std::string& candidate) {
        return candidate.size() == name.size() &&
               std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const auto& [n, v] : headers) {
        if (same(n)) return v;
    }
    return std::nullopt;
}

bool IsValidHeaderName(std::string_view name) {
    if (name.empty()) return false;
    // The HTTP separators; together with the range check this admits only token characters, so
    // "X-Request-Id" passes while "Bad Name" and "X:Y" fail.
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return std::all_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 32 && c < 127 && kSeparators.find(ch) == std::string_view::npos;
    });
}

bool IsValidHeaderValue(std::string_view value) {
    // Built with an explicit length of 3 because the literal's NUL would otherwise end the set of
    // characters.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts `text` (its code point in `cp`); 0 when
// none does (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
std::size_t Utf8SequenceAt(std::string_view text, char32_t& cp) {
    // Precondition: `text` is not empty, since byte 0 is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // "é" is C3 A9: cp starts as 0x03, then (0x03 << 6) | 0x29 = 0xE9, which meets the minimum
        // 0x80, so the length is 2.
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut by the end of `text` counts as invalid, so its first byte is escaped alone.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // The minimum rejects overlong forms such as C0 80 (cp 0 is below 0x80); leads F5 to F7 pass
    // the mask test but give cp above 0x10FFFF.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// How one character (or a byte that is none) is written in a quote.
std::string QuotedPiece(std::string_view text, std::size_t& used) {
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(text, cp);
    if (length == 0) {
        used = 1;
        // A lone 0xFF byte becomes the four characters \xFF.
        return fmt::format("\\x{:02X}", static_cast<unsigned char>(text[0]));
    }
    used = length;
    switch (cp) {
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\\':
            return "\\\\";
        default:
            break;
    }
    if (cp < 0x20 || cp == 0x7F) return fmt::format("\\x{:02X}", static_cast<unsigned>(cp));
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
        return fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
    // Anything else, multi-byte characters included, is copied unchanged.
    return std::string(text.substr(0, length));
}

}  // namespace

// Pieces are added whole until the next one would pass maxBytes, so the quote never ends inside a
// character or an escape; the length suffix comes on top of maxBytes.
std::string QuotePeerText(std::string_view text, std::size_t maxBytes, std::size_t fullLength) {
    std::string quoted;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t used = 0;
        const std::string piece = QuotedPiece(text.substr(position), used);
        if (quoted.size() + piece.size() > maxBytes) break;
        quoted += piece;
        position += used;
    }
    // 300 bytes of 'a' with maxBytes 200 give 200 a's and "... (300 bytes)"; text that fits whole
    // but has fullLength 5000 gets "... (5000 bytes)".
    if (position < text.size() || fullLength > text.size())
        quoted += fmt::format("... ({} bytes)", std::max(fullLength, text.size()));
    return quoted;
}

// User "a" and password "b" give "Basic " followed by the Base64 of "a:b".
std::string BasicAuthorization(std::string_view user, std::string_view password) {
    std::string credentials(user);
    credentials += ':';
    credentials += password;
    return "Basic " + sys::Base64Encode(credentials);
}

HttpResult Perform(const HttpRequest& request) {
    // These checks run before curl is touched, so bad input fails without creating a handle; the
    // User-Agent gets the same CR/LF/NUL test as header values.
    if (!IsKnownMethod(request.method)) return Failed("unsupported method " + request.method);
    if (request.userAgent.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return Failed("invalid User-Agent");
    GlobalInit();
    EasyHandle easy(curl_easy_init());
    if (!easy) return Failed("cannot create an HTTP handle");
    CURL* h = easy.get();

    Slist headers;
    // `headers`, `collector` and `errorBuffer` are locals that curl holds pointers to, so they
    // must outlive the transfer, which ends before this function returns.
    if (auto refused = BuildHeaders(request, headers)) return Failed(*refused);

    Collector collector;
    collector.limit = request.maxResponseBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only http and https are allowed, for the first URL and for each redirect, so a Location
    // header cannot switch to another scheme.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The path is sent as given, without curl folding "/../" or "/./" segments.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps curl from using signals for DNS time-outs, which matters when requests run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Millis(request.connectTimeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Millis(request.timeout));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every decoding curl supports
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (!request.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    SetMethodAndBody(h, request);

    // A flag already set skips the transfer altogether.
    if (Stopped(request)) return Failed(kStoppedError, HttpFailure::Stopped);
    bool stopped = false;
    // Without a stop flag, the plain blocking curl_easy_perform is used.
    const CURLcode code = request.stop ? PerformStoppable(h, request, stopped) : curl_easy_perform(h);
    if (stopped) return Failed(kStoppedError, HttpFailure::Stopped);
    // Checked before `code`: OnBody's refusal makes curl end with a write error, and the size
    // message replaces it.
    if (collector.overflow)
        return Failed("answer larger than " + std::to_string(request.maxResponseBytes) + " bytes");
    if (code != CURLE_OK)
        return Failed(
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code)),
            FailureOf(h, code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    HttpResult result;
    result.response = std::move(collector.response);
    result.response.status = static_cast<int>(status);
    return result;
}

}  // namespace vorn::net
