/*
 * Converts text between UTF-8, UTF-16 code units and Windows-1252, changes letter case, and
 * encodes and decodes Base64. All UTF-8 reading here goes through DecodeOne, which yields one code
 * point and advances an index, and all UTF-8 writing goes through AppendUtf8, so bad input becomes
 * U+FFFD the same way in every converter. MapUtf8 joins the two around a per-code-point case
 * function, the Windows-1252 table serves both directions of that code page, and the Base64
 * decoder holds a bit accumulator that releases a byte whenever eight bits are waiting.
 */
#include "platform/sys/Encoding.h"

#include <array>
#include <cstdint>

namespace vorn::sys {

namespace {

// IsValidUtf8 tells a real U+FFFD from an error marker by the three bytes a real one takes.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 marks the bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one code point at `i` (advancing it); invalid sequences give U+FFFD and advance one byte.
char32_t DecodeOne(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The lead byte sets the length and keeps its payload bits. C0 and C1 are refused because they
    // only start overlong two-byte forms, 0x80..0xBF are continuation bytes, and F5 and up would
    // pass U+10FFFF. Example: C3 A9 gives len 2 and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text advances one byte only, so each continuation byte
    // left over later becomes its own U+FFFD.
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh on
        // the next call.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Picks one to four bytes by the size of cp. For 0xE9: 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 =
// 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Latin-1 lowercase letters sit 32 above their capitals. The exceptions are 0xF7, which is no
// letter, 0xFF, whose capital is in Latin Extended-A, and 0xB5, whose capital is Greek.
char32_t UpperOf(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    if (c == 0x131) return 'I';
    // Latin Extended-A: pairs upper/lower, except the ranges with odd upper letters.
    if (c >= 0x100 && c <= 0x137) return (c % 2 == 1) ? c - 1 : c;
    if (c >= 0x139 && c <= 0x148) return (c % 2 == 0) ? c - 1 : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 1) ? c - 1 : c;
    if (c == 0x17A || c == 0x17C || c == 0x17E) return c - 1;
    return c;
}

// The inverse of UpperOf for the same letters. 0xD7 is no letter, and 0x130 goes to ASCII 'i' just
// as UpperOf sends 0x131 to 'I'.
char32_t LowerOf(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c == 0x130) return 'i';
    if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
    if (c == 0x179 || c == 0x17B || c == 0x17D) return c + 1;
    return c;
}

// The reserve is only a starting size: an invalid byte grows into a three-byte U+FFFD.
template <typename F>
std::string MapUtf8(std::string_view text, F f) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        AppendUtf8(out, f(DecodeOne(text, i)));
    }
    return out;
}

}  // namespace

// Code points above U+FFFF become a surrogate pair. For U+1F600, v is 0xF600, giving 0xD800 + 0x3D
// = 0xD83D and then 0xDC00 + 0x200 = 0xDE00.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = DecodeOne(text, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate counts only when a low one follows. For example, 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the loop then skips the second unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t cp =
                0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = DecodeOne(text, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // Any other code point, including a C1 control whose byte the table gives to a character,
        // is searched in the table and becomes '?' when it is not found.
        char mapped = '?';
        for (size_t k = 0; k < kCp1252High.size(); ++k) {
            const char16_t table = kCp1252High[k];
            // Undefined bytes round-trip through their C1 control.
            if ((table != 0 && table == cp) || (table == 0 && cp == 0x80 + k)) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

// Each byte becomes one to three UTF-8 bytes, so the reserve of two per byte is only a hint.
std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F) {
            const char16_t mapped = kCp1252High[b - 0x80];
            AppendUtf8(out, mapped != 0 ? mapped : b);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t before = i;
        const char32_t cp = DecodeOne(text, i);
        if (cp == kReplacement) {
            // A real U+FFFD is three bytes long; an invalid sequence advanced one byte.
            if (i - before != 3) return false;
        }
    }
    return true;
}

std::string ToUpperUtf8(std::string_view text) {
    return MapUtf8(text, UpperOf);
}
std::string ToLowerUtf8(std::string_view text) {
    return MapUtf8(text, LowerOf);
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

// Only ASCII letters are folded; every other byte, including each byte of a UTF-8 sequence, must
// match exactly.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The result views the caller's text, which must outlive it.
std::string_view TrimSpacesTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Counts bytes that are not of the form 10xxxxxx. 'é' (C3 A9) counts once, and a stray
// continuation byte counts not at all.
std::size_t CountUtf8Characters(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes, std::size_t charsPerLine) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + (charsPerLine != 0 ? bytes.size() / charsPerLine * 2 : 0));
    std::size_t onLine = 0;
    // The break is written before a symbol that would overflow the line, not after a full line, so
    // the output never ends in CR LF.
    const auto emit = [&](char c) {
        if (charsPerLine != 0 && onLine == charsPerLine) {
            out += "\r\n";
            onLine = 0;
        }
        out.push_back(c);
        ++onLine;
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // A last group of one or two bytes is zero-filled and padded. For 'a' (0x61), v >> 18 is
        // 24 ('Y') and (v >> 12) & 63 is 16 ('Q'), then "==" follows, giving "YQ==".
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        emit(kAlphabet[(v >> 18) & 63]);
        emit(kAlphabet[(v >> 12) & 63]);
        emit(left > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        emit(left > 2 ? kAlphabet[v & 63] : '=');
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text, Base64Reading reading) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    std::size_t dataSymbols = 0;
    std::size_t padding = 0;
    const bool mime = reading == Base64Reading::kMime;
    // Each symbol adds six bits, and once eight are waiting the top eight leave as a byte. For
    // "YQ==", 24 << 6 | 16 = 1552 with 12 bits; 1552 >> 4 = 97 ('a'), and the last 4 bits are
    // dropped.
    for (const char c : text) {
        if (mime && (c == '\r' || c == '\n' || c == ' ' || c == '\t')) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padding > 0) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        ++dataSymbols;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    // A last group of one symbol cannot carry a byte.
    if (padding > 2 || dataSymbols % 4 == 1) return std::nullopt;
    // When MIME padding is present it must complete the group: "YQ==" gives 2 + 2 = 4 and passes,
    // while "YQ=" gives 3 and is refused.
    if (mime && padding > 0 && (dataSymbols + padding) % 4 != 0) return std::nullopt;
    return out;
}

}  // namespace vorn::sys
