// The real server executable against the cloud stand-in and the demo store's SQLite databases:
// readiness through the service manager's notification socket, a call over HTTP, the heartbeat at
// the stand-in, a clean stop on SIGTERM; and the start failures that end the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kStopLine = "Parada de serviço em andamento. Desativando servidor...";
const std::string kStartError = "Erro ao iniciar serviço: ";

// The service manager's side of sd_notify: a datagram socket whose path the server gets in
// NOTIFY_SOCKET.
class NotifySocket {
  public:
    explicit NotifySocket(const std::filesystem::path& path)
        : path_(path.string()), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd_.get() < 0 || path_.size() >= sizeof addr.sun_path) throw std::runtime_error("notify socket");
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot bind the notify socket");
        }
    }
    const std::string& Path() const { return path_; }

    // Waits for a datagram holding `state` (e.g. "READY=1"); false at the deadline.
    bool WaitFor(const std::string& state, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (received_.find(state) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            const auto n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n > 0) received_.append(buf, static_cast<std::size_t>(n)).append("\n");
        }
        return true;
    }
    const std::string& Received() const { return received_; }

  private:
    std::string path_;
    OwnedFd fd_;
    std::string received_;
};

// The server executable as a child process.
class ServerProcess {
  public:
    ServerProcess(const std::vector<std::string>& args, const std::string& notifySocket,
                  const std::filesystem::path& output) {
        std::vector<std::string> argv = {VORN_SERVER_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.emplace_back(*e);
        }
        env.push_back("NOTIFY_SOCKET=" + notifySocket);
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = output.string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the server");
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit status once the process ended within `limit`; nullopt when it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    pid_t pid_ = -1;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ServiceEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string setup = std::string(VORN_SOURCE_DIR) + "/tools/demo/setup-demo-data '" +
                                  data_.string() + "' > '" + (folder_.path() / "setup.out").string() +
                                  "' 2>&1";
        ASSERT_EQ(std::system(setup.c_str()), 0) << ReadFile(folder_.path() / "setup.out");
        port_ = ClosedPort();
        WriteIni(stub_.BaseUrl());
        nlohmann::ordered_json config = nlohmann::ordered_json::array(
            {{{"port", std::to_string(port_)},
              {"context", "datasnap/"},
              {"restcontext", "rest/"},
              {"hostname", "localhost"},
              {"session_timeout", "1200000"},
              {"flg_type", "S"},
              // One pass per web-methods cycle, so the first heartbeat goes out at once.
              {"SOptions", R"([CONFIGWEB]{"Tempo":"1","LiveInterval":"3600","UsarWebMethods":"NAO"})"}}});
        stub_.WriteAnswer("serverconfig", config.dump());
        stub_.WriteAnswer("serverroles",
                          R"([{"rolename":"admin","username":"admin","password":"admin","flg_cripto":"N"}])");
    }

    void WriteIni(const std::string& cloudBase) const {
        std::ofstream(data_ / "VornServer05.ini", std::ios::trunc)
            << "[CONFIG]\nVorn_URL=" << cloudBase << "getdadosfuncao/\nVorn_URL_JSON=" << cloudBase
            << "getdadosjson/\n";
    }

    std::unique_ptr<ServerProcess> StartServer(NotifySocket& notify) const {
        return std::make_unique<ServerProcess>(
            std::vector<std::string>{"--data-dir", data_.string(), "--bind", "127.0.0.1"}, notify.Path(),
            folder_.path() / "server.out");
    }

    // Every day log of the run, concatenated.
    std::string DayLogs() const {
        std::string all;
        const auto logs = data_ / "vornserver05" / "Logs";
        if (!std::filesystem::exists(logs)) return all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
            if (entry.is_regular_file() && entry.path().extension() == ".log") all += ReadFile(entry.path());
        }
        return all;
    }

    std::vector<std::string> DayLogLinesContaining(const std::string& text) const {
        std::vector<std::string> lines;
        std::istringstream in(DayLogs());
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find(text) != std::string::npos) lines.push_back(line.substr(line.find(" - ") + 3));
        }
        return lines;
    }

    bool HeartbeatArrived(std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        do {
            for (const auto& call : stub_.Calls()) {
                if (call["function"] == "postVersaoAppCliente") return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return false;
    }

    TempFolder folder_;
    std::filesystem::path data_ = folder_.path() / "data";
    CloudStubProcess stub_;
    int port_ = 0;
};

TEST_F(ServiceEndToEnd, StartsAnswersSendsTheHeartbeatAndStopsCleanly) {
    NotifySocket notify(folder_.path() / "notify");
    auto server = StartServer(notify);
    ASSERT_TRUE(notify.WaitFor("READY=1", std::chrono::seconds(20)))
        << ReadFile(folder_.path() / "server.out") << DayLogs();

    net::HttpRequest request;
    request.url =
        "http://127.0.0.1:" + std::to_string(port_) + "/datasnap/rest/TFacadePadrao/EchoString/ONLINE";
    request.basicAuth = net::BasicAuth{"admin", "admin"};
    request.timeout = std::chrono::seconds(10);
    const auto result = net::Perform(request);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, R"({"result":["ONLINE"]})");
    EXPECT_EQ(result.response.header("access-control-allow-origin").value_or(""), "*");

    EXPECT_TRUE(HeartbeatArrived(std::chrono::seconds(10)));

    const auto stopAsked = Clock::now();
    server->Signal(SIGTERM);
    const auto status = server->WaitExit(std::chrono::seconds(2));
    ASSERT_TRUE(status.has_value()) << "still running 2 s after SIGTERM";
    EXPECT_LT(Clock::now() - stopAsked, std::chrono::seconds(2));
    EXPECT_EQ(*status, 0) << ReadFile(folder_.path() / "server.out");
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", std::chrono::milliseconds(100)));
    EXPECT_EQ(DayLogLinesContaining(kStopLine).size(), 1u) << DayLogs();
    EXPECT_TRUE(DayLogLinesContaining(kStartError).empty()) << DayLogs();
}

TEST_F(ServiceEndToEnd, StartFailuresEndTheProcessWithOneLine) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string line;  // the whole line after the time stamp
    };
    const Case cases[] = {
        {"central database unreachable",
         [&] {
             std::string registry = ReadFile(data_ / "registry.ini");
             const std::string central = "\nbanco=BancoTarkoMatriz\n";
             registry.replace(registry.find(central), central.size(), "\nbanco=NaoExiste\n");
             std::ofstream(data_ / "registry.ini", std::ios::trunc) << registry;
         },
         kStartError + "Banco de dados não encontrado: " + (data_ / "db" / "NaoExiste.db").string()},
        {"cloud unreachable", [&] { WriteIni("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"); },
         kStartError + "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[1]: Falha ao buscar "
                       "configurações da nuvem."},
    };
    for (const auto& c : cases) {
        SetUp();
        std::filesystem::remove_all(data_ / "vornserver05");
        c.prepare();
        NotifySocket notify(folder_.path() / (std::string("notify-") + std::to_string(&c - cases)));
        auto server = StartServer(notify);
        const auto status = server->WaitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_NE(*status, 0) << c.name;
        EXPECT_EQ(notify.Received().find("READY=1"), std::string::npos) << c.name;
        const auto lines = DayLogLinesContaining(kStartError);
        ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << DayLogs();
        EXPECT_EQ(lines[0], c.line) << c.name;
    }
}

}  // namespace
}  // namespace vorn::testing
