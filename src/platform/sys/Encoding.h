// Text encodings used by the service: UTF-8 (every text in memory), UTF-16 code units
// (the scramblers work on them) and Windows-1252 (spool files, Base64 without UTF-8).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::sys {

// UTF-8 -> UTF-16 code units. Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 code units -> UTF-8. A lone surrogate becomes U+FFFD, so the result is always valid UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 -> Windows-1252 bytes; characters that code page cannot hold become '?'.
std::string Utf8ToCp1252(std::string_view text);

// Windows-1252 bytes -> UTF-8. The five bytes the code page leaves undefined map to the
// C1 control of the same value, as the Windows converter does.
std::string Cp1252ToUtf8(std::string_view bytes);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Upper / lower case of a UTF-8 text: ASCII, Latin-1 and Latin Extended-A letters
// (everything Portuguese needs); other characters are kept.
std::string ToUpperUtf8(std::string_view text);
std::string ToLowerUtf8(std::string_view text);

// ASCII-only case folding, for names and keys.
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

// `text` without the spaces and tabs at either end (a view into `text`).
std::string_view TrimSpacesTabs(std::string_view text);

inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters of a UTF-8 text: every byte but the continuation bytes counts (no validation).
std::size_t CountUtf8Characters(std::string_view text);

// Base64 of bytes (standard alphabet, "=" padding). With `charsPerLine` > 0 a CR LF follows
// every full line of that many characters, except at the very end.
std::string Base64Encode(std::string_view bytes, std::size_t charsPerLine = 0);

// How a Base64 text is read. Both readings refuse characters outside the standard alphabet,
// symbols after "=", more than two "=" and a last group of a single symbol; both accept a text
// without its padding.
enum class Base64Reading {
    kOneLine,  // nothing but symbols; short padding ("YQ=") is accepted
    kMime,     // CR, LF, space and tab are skipped; "=" padding must complete the last group of four
};

// The bytes of a Base64 text, or nothing when `text` is not Base64 under `reading`.
std::optional<std::string> Base64Decode(std::string_view text,
                                        Base64Reading reading = Base64Reading::kOneLine);

}  // namespace vorn::sys
