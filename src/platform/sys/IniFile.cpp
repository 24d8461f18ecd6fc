#include "platform/sys/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/sys/Encoding.h"

namespace vorn::sys {

namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

// The line (from 1) of the first control character that no text file holds; 0 when there is none.
int FirstControlLine(std::string_view text) {
    int line = 1;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') ++line;
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || u == 0x7F) return line;
    }
    return 0;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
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
    std::string converted;
    if (!IsValidUtf8(text)) {
        converted = Cp1252ToUtf8(text);
        text = converted;
    }
    Section* current = nullptr;
    size_t pos = 0;
    int number = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++number;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                ini.ignoredLines_.push_back(number);
                continue;
            }
            ini.sections_.push_back(Section{std::string(Trim(line.substr(1, close - 1))), {}});
            current = &ini.sections_.back();
            continue;
        }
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

std::optional<IniFile> IniFile::Load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            throw std::runtime_error("Erro ao ler " + file.string() + ": " + ec.message());
        }
        return std::nullopt;
    }
    if (std::filesystem::is_directory(file, ec)) {
        throw std::runtime_error("Erro ao ler " + file.string() + ": " + std::strerror(EISDIR));
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int reason = errno != 0 ? errno : EIO;
        throw std::runtime_error("Erro ao ler " + file.string() + ": " + std::strerror(reason));
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        throw std::runtime_error("Erro ao ler " + file.string() + ": " + std::strerror(EIO));
    }
    return Parse(buffer.str());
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
        if (auto v = FindValue(s, name)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::ReadNormalized(std::string_view section, std::string_view name,
                                                   std::string (*normalize)(std::string_view)) const {
    for (const auto& s : sections_) {
        if (!EqualsIgnoreCaseAscii(normalize(s.name), section)) continue;
        if (auto v = FindValue(s, name)) return v;
    }
    return std::nullopt;
}

}  // namespace vorn::sys
