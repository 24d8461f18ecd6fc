// Test helpers: the cloud stand-in as a child process on an ephemeral loopback port, with its own
// temporary data folder, and a loopback listener that never answers.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"

extern char** environ;

namespace vorn::testing {

inline std::string CloudStubBinary() {
    return std::string(VORN_BINARY_DIR) + "/tools/cloud/vorn_cloud_stub";
}

// A file descriptor that closes itself.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    // The source is left at -1, so only one object ever closes the descriptor.
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) {
            // The descriptor held until now is closed rather than leaked; the self-move check
            // keeps it from closing the one it is about to take.
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { Reset(); }
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// A temporary folder removed with its contents.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so after the call the buffer holds the
        // path of the folder it created.
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code form keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class CloudStubProcess {
  public:
    CloudStubProcess() : CloudStubProcess(std::vector<std::string>{}) {}

    // Extra arguments go after --port 0 --data <temp folder>.
    explicit CloudStubProcess(const std::vector<std::string>& extraArgs, bool useTempData = true) {
        // out brings the child's standard output (its port line) back; in becomes its standard
        // input, whose write end stays open in stdin_ for the object's life and closes when the
        // object or the test process goes away.
        int out[2];
        int in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe failed");
        // Each end is owned at once, so every one is closed if anything below throws.
        OwnedFd outRead(out[0]), outWrite(out[1]), inRead(in[0]);
        stdin_ = OwnedFd(in[1]);
        ::fcntl(stdin_.get(), F_SETFD, FD_CLOEXEC);
        ::fcntl(outRead.get(), F_SETFD, FD_CLOEXEC);

        std::vector<std::string> args = {CloudStubBinary(), "--port", "0", "--exit-on-stdin-eof"};
        if (useTempData) {
            args.push_back("--data");
            args.push_back(data_.path().string());
        }
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        // argv points into args, which must outlive posix_spawn; the list ends with a null pointer
        // as execve requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These dup2 actions run in the child only, placing the pipe ends as its stdin and stdout.
        posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
        // The parent drops its copies of the child's ends; with outWrite still open here, ReadPort
        // would never read 0 bytes when the child dies early.
        outWrite.Reset();
        inRead.Reset();
        port_ = ReadPort(outRead.get());
    }

    CloudStubProcess(const CloudStubProcess&) = delete;
    CloudStubProcess& operator=(const CloudStubProcess&) = delete;

    // SIGTERM, then waitpid reaps the child; members are destroyed after this body, so stdin_
    // closes and the data folder is removed only after the child has ended.
    ~CloudStubProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::filesystem::path& DataFolder() const { return data_.path(); }

    // The answer file of a function ("/" in the name becomes ".").
    void WriteAnswer(std::string function, const std::string& text) const {
        for (auto& c : function) {
            if (c == '/') c = '.';
        }
        // Example: function "orders/list" is written as "orders.list.json" in the data folder,
        // replacing any earlier answer.
        std::ofstream(data_.path() / (function + ".json"), std::ios::binary | std::ios::trunc) << text;
    }

    // nlohmann's parse throws when the body is not JSON.
    nlohmann::ordered_json Calls() const {
        const auto r = Control("GET", "__calls", std::nullopt);
        return nlohmann::ordered_json::parse(r.response.body);
    }
    void ClearCalls() const { Control("DELETE", "__calls", std::nullopt); }
    void SetBehaviour(const std::string& function, const std::string& mode, int count = 1, int ms = 0) const {
        // ordered_json keeps the keys in this order in the body sent.
        const nlohmann::ordered_json wanted = {
            {"function", function}, {"mode", mode}, {"count", count}, {"ms", ms}};
        const auto r = Control("POST", "__behaviour", wanted.dump());
        if (r.response.status != 200) throw std::runtime_error("behaviour refused: " + r.response.body);
    }
    void ClearBehaviours() const { Control("DELETE", "__behaviour", std::nullopt); }

    // Only a failed transport throws here; a reply with any status is returned as it came, and
    // just SetBehaviour checks for 200.
    net::HttpResult Control(const std::string& method, const std::string& path,
                            std::optional<std::string> body) const {
        net::HttpRequest request;
        request.method = method;
        request.url = BaseUrl() + path;
        request.body = std::move(body);
        request.timeout = std::chrono::seconds(10);
        auto result = net::Perform(request);
        if (!result.ok()) throw std::runtime_error("stand-in control call failed: " + result.error);
        return result;
    }

  private:
    // Reads until the first newline or 15 seconds. Example: "LISTENING 40123\n" gives 40123, as
    // stoi stops at the newline.
    static int ReadPort(int fd) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("the stand-in did not report its port");
            pollfd p{fd, POLLIN, 0};
            // The time left is recomputed each turn, so a poll that times out or is interrupted
            // loops back to the deadline check instead of waiting again in full.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[128];
            const auto n = ::read(fd, buf, sizeof buf);
            // A read of 0 bytes means every write end is closed, that is, the child exited.
            if (n <= 0) throw std::runtime_error("the stand-in ended before reporting its port");
            line.append(buf, static_cast<std::size_t>(n));
        }
        const std::string prefix = "LISTENING ";
        if (line.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected first line: " + line);
        return std::stoi(line.substr(prefix.size()));
    }

    TempFolder data_;
    OwnedFd stdin_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port that accepts connections (the kernel completes them) but never answers.
class SilentListener {
  public:
    // SOCK_CLOEXEC keeps spawned children from inheriting the socket. Nothing ever calls accept,
    // so up to the backlog of 16 connections complete their handshake and then wait unanswered.
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (fd_.get() < 0 || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_.get(), 16) != 0) {
            throw std::runtime_error("cannot open a silent listener");
        }
        // Port 0 asked the kernel for a free port; getsockname reads which one it gave.
        socklen_t len = sizeof addr;
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    OwnedFd fd_;
    int port_ = 0;
};

// A loopback port with nothing listening (connections are refused).
inline int ClosedPort() {
    // Binding to port 0 reserves a free port only while fd is open; once it closes nothing listens
    // there, so a connect is refused.
    OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);  // closed when fd goes out of scope
}

}  // namespace vorn::testing
