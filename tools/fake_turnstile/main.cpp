// vorn_fake_turnstile: an HRY turnstile for the end-to-end tests (see README.md). One thread: a poll
// loop over standard input, the listening socket and the service's connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Wraps a payload as STX, 16-bit length low byte then high byte, payload, an XOR checksum over
// both length bytes and every payload byte, then ETX. For payload "AB" that gives 02 02 00 41 42
// 01 03, since 02^00^41^42 is 01.
std::string Frame(const std::string& payload) {
    const auto low = static_cast<unsigned char>(payload.size() & 0xFF);
    const auto high = static_cast<unsigned char>((payload.size() >> 8) & 0xFF);
    unsigned char sum = low ^ high;
    for (const char c : payload) sum ^= static_cast<unsigned char>(c);
    std::string frame;
    frame += '\x02';
    frame += static_cast<char>(low);
    frame += static_cast<char>(high);
    frame += payload;
    frame += static_cast<char>(sum);
    frame += '\x03';
    return frame;
}

std::string Hex(const std::string& bytes) {
    std::string text;
    char part[4];
    for (const char c : bytes) {
        std::snprintf(part, sizeof part, "%02X", static_cast<unsigned char>(c));
        text += part;
    }
    return text;
}

// Backslash is escaped like the control bytes, so a literal "\x41" in the payload can never be
// confused with an escaped byte.
std::string Printable(const std::string& bytes) {
    std::string text;
    char part[8];
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += c;
        } else {
            std::snprintf(part, sizeof part, "\\x%02X", b);
            text += part;
        }
    }
    return text;
}

// Keeps only hex digits, so spaces or other separators are allowed. A trailing odd digit is
// dropped: "02 4A 3" yields bytes 02 and 4A.
std::string FromHex(const std::string& hex) {
    std::string digits;
    for (const char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

void Say(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test reads line by line
}

class FakeTurnstile {
  public:
    explicit FakeTurnstile(int listener) : listener_(listener) {}

    // Returns 0 when standard input ends or on QUIT. The poll has no timeout and is simply retried
    // on failure, and the connection is only polled while one is open.
    int Run() {
        std::string input;
        for (;;) {
            pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}};
            const int count = client_ >= 0 ? 3 : 2;
            if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) continue;
            if (fds[0].revents != 0) {
                char buffer[4096];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0) return 0;
                input.append(buffer, static_cast<std::size_t>(n));
                // Input may arrive in partial reads, so only complete lines are taken, and the
                // unfinished tail stays in input for the next read.
                for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
                    std::string line = input.substr(0, end);
                    input.erase(0, end + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (!Command(line)) return 0;
                }
            }
            if (fds[1].revents != 0) Accept();
            if (count == 3 && fds[2].revents != 0) Receive();
        }
    }

  private:
    // The verbs are checked independently and unknown verbs are ignored. Sending verbs do nothing
    // while no service is connected, because Send drops the bytes.
    bool Command(const std::string& line) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "QUIT") return false;
        if (verb == "FRAME") Send(Frame(rest));
        if (verb == "RAW") Send(FromHex(rest));
        // "SPLIT 10 payload" sends the framed payload one byte at a time, 10 ms apart, so the
        // receiver sees a frame spread over many reads.
        if (verb == "SPLIT") {
            const auto blank = rest.find(' ');
            const int ms = std::stoi(rest.substr(0, blank));
            const std::string frame =
                Frame(blank == std::string::npos ? std::string() : rest.substr(blank + 1));
            for (const char c : frame) {
                Send(std::string(1, c));
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        }
        if (verb == "DROP") Close();
        if (verb == "CLOCK") clock_ = rest == "ON";
        return true;
    }

    // A new connection replaces the current one, which is closed first and reported as
    // DISCONNECTED. pending_ is cleared so bytes from the old connection cannot join a frame from
    // the new one.
    void Accept() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (client_ >= 0) Close();
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        client_ = fd;
        pending_.clear();
        Say("CONNECTED " + std::to_string(++connections_));
    }

    void Receive() {
        char buffer[4096];
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        // Zero means the peer closed and a negative value means an error, and both end the
        // connection.
        if (n <= 0) {
            Close();
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        Parse();
    }

    // Resynchronises on each STX and reports any bytes before it as BAD outside. The loop waits
    // for the 3-byte header, then for length plus 5 bytes.
    void Parse() {
        for (;;) {
            const auto start = pending_.find('\x02');
            if (start == std::string::npos) {
                if (!pending_.empty()) Say("BAD outside " + Hex(pending_));
                pending_.clear();
                return;
            }
            if (start > 0) {
                Say("BAD outside " + Hex(pending_.substr(0, start)));
                pending_.erase(0, start);
            }
            if (pending_.size() < 3) return;
            const std::size_t size = static_cast<unsigned char>(pending_[1]) |
                                     static_cast<std::size_t>(static_cast<unsigned char>(pending_[2])) << 8;
            if (pending_.size() < size + 5) return;
            const std::string frame = pending_.substr(0, size + 5);
            pending_.erase(0, size + 5);
            const std::string payload = frame.substr(3, size);
            // Rebuilding the frame from its payload checks the STX, the checksum and the ETX in
            // one comparison. A mismatch discards all length plus 5 bytes and parsing continues
            // after them.
            if (frame != Frame(payload)) {
                Say("BAD frame " + Hex(frame));
                continue;
            }
            Say("RECEIVED " + Printable(payload));
            // Only that exact payload gets an automatic reply, and only while clock_ is on, which
            // is the default until "CLOCK OFF".
            if (payload == "95+RH+00" && clock_) Send(Frame("95+RH+000+" + Now() + "]1]"));
        }
    }

    static std::string Now() {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        // Formats the local time as day/month/two-digit year, then hours:minutes:seconds.
        std::strftime(text, sizeof text, "%d/%m/%y %H:%M:%S", &local);
        return text;
    }

    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    // The result is not checked.
    void Send(const std::string& bytes) {
        if (client_ < 0) return;
        ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Does nothing when no connection is open, so a repeated DROP prints no second DISCONNECTED.
    void Close() {
        if (client_ < 0) return;
        ::close(client_);
        client_ = -1;
        Say("DISCONNECTED");
    }

    int listener_;
    // -1 means no service is connected.
    int client_ = -1;
    // Counts accepted connections, which gives the number printed after CONNECTED.
    int connections_ = 0;
    bool clock_ = true;
    // Holds the received bytes that do not yet form a whole frame.
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 0;
    // Options are read in name-value pairs. Unknown names are ignored, and so is a trailing name
    // without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port") port = std::stoi(argv[i + 1]);
        if (option == "--bind") bind = argv[i + 1];
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // SO_REUSEADDR lets a test restart the turnstile on the same port right after a previous run.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listener < 0 || ::inet_pton(AF_INET, bind.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::cerr << "vorn_fake_turnstile: cannot listen on " << bind << ":" << port << "\n";
        return 1;
    }
    // With the default port 0 the system picks a free port, so the port actually bound is read
    // back and printed.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Say("LISTENING " + std::to_string(ntohs(address.sin_port)));
    return FakeTurnstile(listener).Run();
}
