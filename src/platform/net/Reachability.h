// Whether a host on the network answers: the check the turnstile module makes before it reconnects
// a turnstile. Behind an interface so that tests give their own answer.
//
// IcmpReachability sends ICMP echo requests through the unprivileged ping socket of Linux (or a raw
// socket when the process may open one). Where neither may be opened (net.ipv4.ping_group_range
// excludes the process and it lacks CAP_NET_RAW) the host cannot be tested and counts as answering,
// so that the connection attempt itself decides. Thread-safe; never raises.
#pragma once

#include <chrono>
#include <string>

namespace vorn::net {

class HostReachability {
  public:
    virtual ~HostReachability() = default;
    virtual bool Answers(const std::string& host) = 0;
};

class IcmpReachability final : public HostReachability {
  public:
    // `echoes` requests one after the other, each waiting up to `timeout` for its reply; the host
    // answers when the last one was answered.
    explicit IcmpReachability(int echoes = 4, std::chrono::milliseconds timeout = std::chrono::seconds(1));
    bool Answers(const std::string& host) override;

  private:
    const int echoes_;
    const std::chrono::milliseconds timeout_;
};

}  // namespace vorn::net
