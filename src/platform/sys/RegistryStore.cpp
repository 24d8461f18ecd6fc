#include "platform/sys/RegistryStore.h"

#include <utility>

#include "platform/sys/IniFile.h"

namespace vorn::sys {

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

std::string RegistryStore::NormalizeKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (const char c : key) {
        const char sep = (c == '/') ? '\\' : c;
        if (sep == '\\' && (out.empty() || out.back() == '\\')) continue;  // leading or doubled
        out.push_back(sep);
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::optional<std::string> RegistryStore::ReadString(std::string_view key, std::string_view name) const {
    const auto ini = IniFile::Load(file_, kMaxBytes);
    if (!ini) return std::nullopt;
    // Section names in the file are normalised the same way as the key asked for.
    const std::string wanted = NormalizeKey(key);
    return ini->ReadNormalized(wanted, name, NormalizeKey);
}

}  // namespace vorn::sys
