// Read-only access to ini-style files ("[section]" lines and "name=value" lines).
// Section and name lookup ignores ASCII case; the first occurrence of a section or a name wins.
// Lines starting with ';' or '#' are comments. Blanks around names and values are trimmed, and one
// pair of matching quotes around a value is removed. A UTF-8 byte order mark is skipped; a file
// that is not valid UTF-8 is read as Windows-1252. What the parse could not take (lines that are no
// section and no pair, a text that is no text) is kept for a reader that reports it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::sys {

class IniFile {
  public:
    // Parses the text of an ini file.
    static IniFile Parse(std::string_view text);

    // Loads a file of at most `maxBytes`. std::nullopt when the file does not exist. Raises
    // std::runtime_error naming the path and the reason, at once, when it cannot be read ("Erro ao
    // ler <path>: <reason>", a folder too), is not a regular file ("Arquivo de configuração <path>
    // não é um arquivo comum: é um FIFO (pipe nomeado)."; a device or a FIFO would never end or
    // never begin) or holds more than maxBytes ("Arquivo de configuração <path> tem 20480 KB; o
    // limite é 256 KB."). Never waits for a writer.
    static std::optional<IniFile> Load(const std::filesystem::path& file, std::size_t maxBytes);

    std::optional<std::string> Read(std::string_view section, std::string_view name) const;

    // As Read, with the section names of the file passed through `normalize` before they are
    // compared (ignoring case) with `section`.
    std::optional<std::string> ReadNormalized(std::string_view section, std::string_view name,
                                              std::string (*normalize)(std::string_view)) const;

    bool HasSection(std::string_view section) const;
    bool HasSections() const { return !sections_.empty(); }

    // What kind of text the file held: a text, a UTF-16 text (byte order mark), or bytes that are
    // no text (control characters other than tab, CR, LF and form feed). Only a text is parsed.
    enum class Content { Text, Utf16, Binary };
    Content Kind() const { return kind_; }
    // For Binary: the line (from 1) of the first control character.
    int FirstBinaryLine() const { return firstBinaryLine_; }
    // Lines (from 1) that are not blank, a comment, a "[section]" line or a "name=value" pair
    // inside a section.
    const std::vector<int>& IgnoredLines() const { return ignoredLines_; }

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Section* FindSection(std::string_view section) const;
    static std::optional<std::string> FindValue(const Section& s, std::string_view name);

    std::vector<Section> sections_;
    Content kind_ = Content::Text;
    int firstBinaryLine_ = 0;
    std::vector<int> ignoredLines_;
};

}  // namespace vorn::sys
