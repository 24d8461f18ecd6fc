// Parsing of the pieces of an app-server request: the REST address, the query
// string, HTTP Basic credentials and the session pragma.
//
// Address form: "/" + context + REST context + class + "/" + method + "/" +
// path parameters separated by "/", each percent-decoded; "//" is an empty
// parameter and one trailing "/" ends the list without adding a parameter.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::http {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// A request that cannot be served as addressed; carries the HTTP status to answer.
class RequestError : public std::runtime_error {
  public:
    RequestError(unsigned status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    unsigned Status() const { return status_; }

  private:
    unsigned status_;
};

// The address prefix of the REST calls, "/" + context + REST context, each
// given with or without surrounding slashes ("datasnap/" and "/datasnap" alike).
std::string RoutePrefix(std::string_view context, std::string_view restContext);

// Percent-decoding; '+' becomes a blank only when plusIsSpace. Empty optional
// for a malformed escape ("%G1", "%4").
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=x+y&c" -> {a,1},{b,"x y"},{c,""}, in order, repeats kept. Throws
// RequestError(400) for a malformed escape.
QueryParams ParseQuery(std::string_view query);

struct RestTarget {
    bool closeSession = false;  // ".../CloseSession/" of the caller's session
    std::string className;
    std::string methodName;
    std::vector<std::string> pathParams;
    QueryParams queryParams;
};

// Splits a request target (path and query). Throws RequestError: 404 for an
// address outside the prefix or without class and method, 400 for a malformed escape.
RestTarget ParseRestTarget(std::string_view target, std::string_view routePrefix);

struct BasicCredentials {
    std::string user;
    std::string password;
};

// Value of an Authorization header: empty optional when it is not a readable
// "Basic" credential.
std::optional<BasicCredentials> DecodeBasicAuthorization(std::string_view header);

// The session id named by a Pragma header ("dssession=<id>", possibly among
// other comma-separated directives); empty optional when there is none.
std::optional<std::string> PragmaSessionId(std::string_view pragma);

// A request whose body length its framing leaves unknown: the status (400, 501) and the reason.
struct FramingRefusal {
    unsigned status = 400;
    std::string message;
};

// Checks the Transfer-Encoding fields of a request (each field's value, in order): only chunked,
// applied once, in HTTP/1.1 (version 11) is understood. Nullopt when there is no such field or it
// says plain chunked.
std::optional<FramingRefusal> RefuseTransferCoding(const std::vector<std::string_view>& fields,
                                                   unsigned version);

// "accept", "update", "cancel" for PUT, POST, DELETE; empty otherwise.
std::string_view VerbPrefix(std::string_view verb);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view text);

}  // namespace vorn::http
