/*
 * Finds the machine's first real hardware address by reading each adapter's "address" file under
 * /sys/class/net in name order. It returns the first one that parses as six hex bytes other than
 * all zeros; any filesystem error ends the search with nullopt.
 */
#include "platform/net/NetworkAdapters.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vorn::net {

namespace {

std::optional<HardwareAddress> Parse(const std::string& text) {
    HardwareAddress address{};
    unsigned parts[6] = {};
    char extra = 0;
    // The trailing %c matches only when text follows the sixth byte, making the count 7, so
    // "00:1a:2b:3c:4d:5e" passes and "00:1a:2b:3c:4d:5e:ff" fails.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5], &extra) != 6) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 6; ++i) address[i] = static_cast<std::uint8_t>(parts[i]);
    if (std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; }))
        return std::nullopt;
    return address;
}

}  // namespace

std::optional<HardwareAddress> FirstHardwareAddress() {
    try {
        std::vector<std::filesystem::path> adapters;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
            adapters.push_back(entry.path());
        }
        std::sort(adapters.begin(), adapters.end());
        for (const auto& adapter : adapters) {
            std::ifstream in(adapter / "address");
            std::string line;
            if (!std::getline(in, line)) continue;
            if (auto address = Parse(line)) return address;
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace vorn::net
