/*
 * Checks whether an IPv4 host answers ICMP echo requests. Answers resolves the host and opens a
 * ping socket, falling back to a raw socket. It then sends `echoes_` numbered echo requests one
 * after another, each waiting up to `timeout_` for a matching reply, and only the last result
 * decides. When no ICMP socket can be opened, the host counts as answering.
 */
#include "platform/net/Reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vorn::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPayload = 32;

// Takes the first IPv4 address only; the datagram hint keeps getaddrinfo from listing each address
// once per socket type.
std::optional<sockaddr_in> Resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    return address;
}

// The Internet checksum: 16-bit big-endian words are summed, an odd last byte is padded with zero,
// carries are folded back in, then the sum is inverted; a sum of 0x1FFFE folds to 0xFFFF and gives
// 0.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An open ICMP socket and whether it is a raw one (its replies then carry the IP header).
struct IcmpSocket {
    int fd = -1;
    bool raw = false;
    ~IcmpSocket() {
        if (fd >= 0) ::close(fd);
    }
};

bool Open(IcmpSocket& s) {
    // The unprivileged ping socket is tried first; its replies arrive without the IP header, so
    // `raw` stays false.
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd >= 0) return true;
    s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    s.raw = s.fd >= 0;
    return s.raw;
}

// One echo request and its reply (matched by sequence number and payload).
bool Echo(const IcmpSocket& s, const sockaddr_in& to, std::uint16_t sequence,
          std::chrono::milliseconds timeout) {
    std::array<std::uint8_t, sizeof(icmphdr) + kPayload> request{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(static_cast<std::uint16_t>(::getpid()));
    header.un.echo.sequence = htons(sequence);
    std::memcpy(request.data(), &header, sizeof header);
    // The payload is the letters a to z followed by a to f, 32 bytes that the reply must repeat.
    for (std::size_t i = 0; i < kPayload; ++i)
        request[sizeof header + i] = static_cast<std::uint8_t>('a' + i % 26);
    // Computed while the checksum field is still zero, then stored big-endian in bytes 2 and 3.
    const std::uint16_t sum = Checksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum & 0xFF);
    if (::sendto(s.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
        0)
        return false;

    const auto deadline = Clock::now() + timeout;
    std::array<std::uint8_t, 1500> reply{};
    for (;;) {
        // The wait is measured against one deadline, so unrelated packets read in between do not
        // extend it beyond `timeout`.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{s.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(s.fd, reply.data(), reply.size(), 0);
        if (n <= 0) continue;
        std::size_t offset = 0;
        // The IHL nibble counts 32-bit words, so 0x45 gives a 20-byte header to skip.
        if (s.raw) offset = static_cast<std::size_t>(reply[0] & 0x0F) * 4;  // the IP header
        if (static_cast<std::size_t>(n) < offset + sizeof(icmphdr) + kPayload) continue;
        icmphdr answer{};
        std::memcpy(&answer, reply.data() + offset, sizeof answer);
        // Replies are matched on sequence and payload only; the identifier is not compared.
        if (answer.type != ICMP_ECHOREPLY || ntohs(answer.un.echo.sequence) != sequence) continue;
        if (std::memcmp(reply.data() + offset + sizeof answer, request.data() + sizeof header, kPayload) != 0)
            continue;
        return true;
    }
}

}  // namespace

IcmpReachability::IcmpReachability(int echoes, std::chrono::milliseconds timeout)
    : echoes_(echoes < 1 ? 1 : echoes), timeout_(timeout) {}

bool IcmpReachability::Answers(const std::string& host) {
    try {
        const auto to = Resolve(host);
        if (!to) return false;
        IcmpSocket s;
        if (!Open(s)) return true;  // cannot be tested here: the connection attempt decides
        bool last = false;
        // Sequence numbers start at 1, and every echo runs even after an answer; with 4 echoes,
        // three answered and the fourth lost give false.
        for (int i = 0; i < echoes_; ++i) last = Echo(s, *to, static_cast<std::uint16_t>(i + 1), timeout_);
        return last;
    } catch (...) {
        return false;
    }
}

}  // namespace vorn::net
