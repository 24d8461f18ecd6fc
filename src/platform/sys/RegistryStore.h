// Stand-in for the machine registry: an ini-style file whose sections are key paths under the
// local-machine root, e.g.
//
//   [SOFTWARE\Vorn\VornServer05]
//   Banco=bo_loja
//
// Read-only. Key paths and value names are matched ignoring case; "/" and "\" are both accepted
// as separators in a key path, and leading/trailing separators are ignored.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::sys {

class RegistryStore {
  public:
    explicit RegistryStore(std::filesystem::path file);

    // Largest registry file read: a store's keys fit many times over.
    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    // The string value `name` of key `key`. std::nullopt when the file, the key or the value is
    // missing. A file that exists but cannot be read, is not a regular file or holds more than
    // kMaxBytes raises std::runtime_error at once (IniFile::Load).
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;

    const std::filesystem::path& File() const { return file_; }

    // The canonical form of a key path: "\" separators, no leading or trailing separator.
    static std::string NormalizeKey(std::string_view key);

  private:
    std::filesystem::path file_;
};

}  // namespace vorn::sys
