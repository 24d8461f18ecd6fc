// Small helpers for URL texts.
#pragma once

#include <string>
#include <string_view>

namespace vorn::net {

// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~), so that the
// text stays one path segment or one query value ("/" "?" "#" "%" blanks and "." segments too).
// A segment made only of dots is encoded as well, so that it cannot climb a folder.
std::string PercentEncode(std::string_view text);

// Decodes %XX sequences; with plusAsSpace, "+" becomes a blank (query strings). Invalid
// sequences are kept as they are.
std::string PercentDecode(std::string_view text, bool plusAsSpace = false);

// The address without what must not reach a log: the user and password part
// ("user:pass@"), the query string and the fragment.
std::string RedactUrl(std::string_view url);

// The address with one "/" at its end (an empty address becomes "/").
std::string WithTrailingSlash(std::string url);

}  // namespace vorn::net
