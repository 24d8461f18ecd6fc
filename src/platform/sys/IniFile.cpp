/*
 * Loads ini text from disk within limits on file kind and size, and parses it into sections of
 * name-value pairs. Load opens without blocking, refuses anything but a regular file, reads at
 * most one byte past the limit and hands the bytes to Parse. Parse sorts the content into UTF-16,
 * binary or text, converts text that is not valid UTF-8 from Windows-1252, then walks it line by
 * line and records the numbers of lines it cannot use.
 */
#include "platform/sys/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/sys/Descritor.h"
#include "platform/sys/Encoding.h"

namespace vorn::sys {

namespace {

// Also drops CR, so each line of a CRLF file loses its CR.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Only a matching pair of the same quote is removed; a lone quote character or mismatched ends
// stay.
std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

// The line (from 1) of the first control character that no text file holds; 0 when there is none.
int FirstControlLine(std::string_view text) {
    // The counter moves on at each LF before the check, so a NUL on the third line returns 3.
    int line = 1;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') ++line;
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || u == 0x7F) return line;
    }
    return 0;
}

// What a file that is not a regular one is, for the line that refuses it.
const char* SpecialFileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "um FIFO (pipe nomeado)";
    if (S_ISCHR(mode)) return "um dispositivo de caracteres";
    if (S_ISBLK(mode)) return "um dispositivo de blocos";
    if (S_ISSOCK(mode)) return "um socket";
    return "um arquivo especial";
}

[[noreturn]] void FailReading(const std::string& path, int error) {
    throw std::runtime_error("Erro ao ler " + path + ": " + std::strerror(error));
}

// The file size is rounded up and the limit down: 1025 bytes against a 1024-byte limit reads as 2
// KB against 1 KB.
[[noreturn]] void FailSize(const std::string& path, std::uintmax_t bytes, std::size_t maxBytes) {
    throw std::runtime_error("Arquivo de configuração " + path + " tem " +
                             std::to_string((bytes + 1023) / 1024) + " KB; o limite é " +
                             std::to_string(maxBytes / 1024) + " KB.");
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    // A UTF-16 byte order mark in either order stops the parse with no sections.
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        ini.kind_ = Content::Utf16;
        return ini;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Old Windows editors end a text with Ctrl-Z.
    while (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
    if (const int line = FirstControlLine(text); line != 0) {
        ini.kind_ = Content::Binary;
        ini.firstBinaryLine_ = line;
        return ini;
    }
    // Declared outside the if because text then views it for the rest of the parse.
    std::string converted;
    if (!IsValidUtf8(text)) {
        converted = Cp1252ToUtf8(text);
        text = converted;
    }
    Section* current = nullptr;
    size_t pos = 0;
    int number = 0;
    // Using <= yields one more line after the final LF, so an empty text or a trailing LF ends
    // with an empty line that is skipped, and the numbers match editor lines.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++number;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // Text after the first ']' is ignored, and "[]" makes a section with an empty name.
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                ini.ignoredLines_.push_back(number);
                continue;
            }
            ini.sections_.push_back(Section{std::string(Trim(line.substr(1, close - 1))), {}});
            // push_back can move the sections, so current is pointed again at the newest one, the
            // only section that later pairs are appended to.
            current = &ini.sections_.back();
            continue;
        }
        // The first '=' splits the line, so "a=b=c" gives name a and value b=c.
        const size_t eq = line.find('=');
        if (current == nullptr || eq == std::string_view::npos || Trim(line.substr(0, eq)).empty()) {
            ini.ignoredLines_.push_back(number);
            continue;
        }
        current->values.emplace_back(std::string(Trim(line.substr(0, eq))),
                                     std::string(Unquote(Trim(line.substr(eq + 1)))));
    }
    return ini;
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& file, std::size_t maxBytes) {
    const std::string path = file.string();
    // Opening does not wait for a writer of a FIFO; reading starts only once the file is known to
    // be a regular one.
    const Descritor arquivo(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (arquivo.fd() < 0) {
        // A missing file or a path part that is not a folder means no file; any other error is
        // raised.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        FailReading(path, errno);
    }
    struct stat state {};
    if (::fstat(arquivo.fd(), &state) != 0) FailReading(path, errno);
    if (S_ISDIR(state.st_mode)) FailReading(path, EISDIR);
    if (!S_ISREG(state.st_mode)) {
        throw std::runtime_error("Arquivo de configuração " + path + " não é um arquivo comum: é " +
                                 SpecialFileKind(state.st_mode) + ".");
    }
    if (static_cast<std::uintmax_t>(state.st_size) > maxBytes) FailSize(path, state.st_size, maxBytes);
    // Room for the file as fstat saw it and one byte more, which shows a file that grew since; a
    // file that grew is read on up to one byte past the limit.
    std::string text(static_cast<std::size_t>(state.st_size) + 1, '\0');
    std::size_t read = 0;
    // A full buffer means the file grew after fstat, so the buffer jumps to maxBytes + 1. Limit
    // 1024, fstat 100, file now 2000 bytes: 101 bytes fill it, it grows to 1025, and reading stops
    // at 1025, which FailSize reports.
    while (read <= maxBytes) {
        if (read == text.size()) text.resize(maxBytes + 1);
        const ssize_t n = ::read(arquivo.fd(), text.data() + read, text.size() - read);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailReading(path, errno);
        if (n == 0) break;
        read += static_cast<std::size_t>(n);
    }
    if (read > maxBytes) FailSize(path, read, maxBytes);
    text.resize(read);
    return Parse(text);
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
    for (const auto& s : sections_) {
        if (EqualsIgnoreCaseAscii(s.name, Trim(section))) return &s;
    }
    return nullptr;
}

bool IniFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::optional<std::string> IniFile::FindValue(const Section& s, std::string_view name) {
    const std::string_view wanted = Trim(name);
    for (const auto& [key, value] : s.values) {
        if (EqualsIgnoreCaseAscii(key, wanted)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view name) const {
    // A section may appear more than once; the first occurrence of the name wins.
    for (const auto& s : sections_) {
        if (!EqualsIgnoreCaseAscii(s.name, Trim(section))) continue;
        // A name missing from one occurrence of the section is looked for in the next.
        if (auto v = FindValue(s, name)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::ReadNormalized(std::string_view section, std::string_view name,
                                                   std::string (*normalize)(std::string_view)) const {
    for (const auto& s : sections_) {
        // Only the file's section names pass through normalize, so the caller passes section
        // already normalized.
        if (!EqualsIgnoreCaseAscii(normalize(s.name), section)) continue;
        if (auto v = FindValue(s, name)) return v;
    }
    return std::nullopt;
}

}  // namespace vorn::sys
