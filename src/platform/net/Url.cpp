/*
 * Encodes and decodes percent escapes, adds a final slash, and strips the user part, query and
 * fragment from addresses before they are logged. The functions share only the hex table and keep
 * no state.
 */
#include "platform/net/Url.h"

#include <algorithm>

namespace vorn::net {

namespace {

// Indexed by a nibble value from 0 to 15, so escapes are always written with uppercase hex digits.
constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the high nibble and then the low one: a blank (0x20) becomes "%20" and byte 0xE9 becomes
// "%E9".
void AppendEncoded(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string PercentEncode(std::string_view text) {
    // Dots are escaped only when the text is made of nothing else: "." gives "%2E" and ".." gives
    // "%2E%2E", while "a.b" keeps its dot.
    const bool onlyDots =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '.'; });
    std::string out;
    // Each byte yields at most three characters, so one reservation covers the worst case.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) && !(onlyDots && c == '.')) {
            out += ch;
        } else {
            AppendEncoded(out, c);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both hex digits must lie inside the text. A "%" near the end or before non-hex
        // characters, as in "abc%4" or "%zz", is copied literally.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Decoded bytes skip the plus test below, so "%2B" stays "+" even with
                // plusAsSpace.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusAsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

std::string WithTrailingSlash(std::string url) {
    // Only a missing final slash is added: "" gives "/", while "a/" and "a//" come back unchanged.
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

std::string RedactUrl(std::string_view url) {
    std::string_view rest = url;
    // Query and fragment are cut first, so an "@" or "/" inside them is never taken as part of the
    // authority.
    const auto cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);

    std::string out;
    const auto scheme = rest.find("://");
    std::size_t authorityStart = 0;
    if (scheme != std::string_view::npos) {
        authorityStart = scheme + 3;
    }
    out.append(rest.substr(0, authorityStart));
    std::string_view afterScheme = rest.substr(authorityStart);
    const auto slash = afterScheme.find('/');
    const std::string_view authority = afterScheme.substr(0, slash);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.append(authority.substr(at + 1));
    } else {
        out.append(authority);
    }
    if (slash != std::string_view::npos) out.append(afterScheme.substr(slash));
    return out;
}

}  // namespace vorn::net
