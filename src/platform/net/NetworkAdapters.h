// The machine's network adapters as the system lists them (/sys/class/net), for the hardware
// address the turnstile module shows in its log. Never raises.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vorn::net {

using HardwareAddress = std::array<std::uint8_t, 6>;

// The address of the first adapter, by name, that has a six-byte address other than all zeros
// (the loopback adapter has none); nullopt when the list cannot be read or holds none.
std::optional<HardwareAddress> FirstHardwareAddress();

}  // namespace vorn::net
