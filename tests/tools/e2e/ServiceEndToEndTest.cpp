// The real server executable against the cloud stand-in and the demo store's SQLite databases:
// readiness through the service manager's notification socket, a call over HTTP, the heartbeat at
// the stand-in, a clean stop on SIGTERM; the start failures that end the process; readiness only
// once the tables exist; one server per data folder; signals during the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

// Texts the day log is matched against: a clean stop leaves kStopLine exactly once and
// kStoppedLine as the last line, and a failed start leaves exactly one line that begins with
// kStartError.
const std::string kStopLine = "Parada de serviço em andamento. Desativando servidor...";
const std::string kStoppedLine = "Serviço parado.";
const std::string kStartError = "Erro ao iniciar serviço: ";

// The service manager's side of sd_notify: a datagram socket whose path the server gets in
// NOTIFY_SOCKET.
class NotifySocket {
  public:
    // Binds a datagram socket at `path`. It throws when socket() failed or when the path and its
    // terminating NUL would not fit in sun_path. Binding fails if the path already exists, so
    // tests that start several servers in one folder give each NotifySocket its own file name.
    explicit NotifySocket(const std::filesystem::path& path)
        : path_(path.string()), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd_.get() < 0 || path_.size() >= sizeof addr.sun_path) throw std::runtime_error("notify socket");
        // The size + 1 bytes include the NUL; the size check above keeps them inside sun_path.
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot bind the notify socket");
        }
    }
    const std::string& Path() const { return path_; }

    // Waits for a datagram holding `state` (e.g. "READY=1"); false at the deadline.
    bool WaitFor(const std::string& state, std::chrono::milliseconds limit) {
        // The deadline is fixed once, and the time left is recomputed on each pass, so every poll
        // waits only for what remains of `limit`.
        const auto deadline = Clock::now() + limit;
        // The search covers everything received so far, so a state that came earlier returns true
        // at once without polling; after the server has exited, datagrams it sent are still queued
        // in the socket and are read here.
        while (received_.find(state) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_.get(), POLLIN, 0};
            // A poll that times out (0) or fails (-1, e.g. on EINTR) loops back, and the `left`
            // check then ends the wait at the deadline.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            const auto n = ::recv(fd_.get(), buf, sizeof buf, 0);
            // Each datagram is appended with a newline; one longer than 512 bytes is cut at 512,
            // and a failed recv (n <= 0) adds nothing.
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
        // argv[0] is the server binary, then the caller's arguments; cargv points into these
        // strings, which stay alive until posix_spawn has returned.
        std::vector<std::string> argv = {VORN_SERVER_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        std::vector<std::string> env;
        // The child inherits the test's environment, except that any NOTIFY_SOCKET is dropped (14
        // is the length of "NOTIFY_SOCKET=") and replaced with this test's socket, so readiness
        // reaches NotifySocket and not the manager that runs the tests.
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
        // The file actions run in order: stdout is opened and truncated on `output`, and stderr is
        // then made a copy of it, so both streams land in one file in the order they are written.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // posix_spawn returns an error number instead of setting errno; on failure pid_ keeps -1,
        // so the destructor signals nothing.
        const int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the server");
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // A test that stops early on a failed ASSERT still leaves no server running: it is killed and
    // reaped here. After WaitExit has reaped it, pid_ is -1 and this is skipped.
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    void Signal(int signal) const { ::kill(pid_, signal); }
    pid_t Pid() const { return pid_; }

    // The exit status once the process ended within `limit`; nullopt when it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // The process is reaped, so the destructor must not signal this pid again.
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

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ServiceEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The demo setup script fills data_; its output goes to setup.out so that a failing script
        // can be shown in the assertion message.
        const std::string setup = std::string(VORN_SOURCE_DIR) + "/tools/demo/setup-demo-data '" +
                                  data_.string() + "' > '" + (folder_.path() / "setup.out").string() +
                                  "' 2>&1";
        ASSERT_EQ(std::system(setup.c_str()), 0) << ReadFile(folder_.path() / "setup.out");
        port_ = ClosedPort();
        WriteIni(stub_.BaseUrl());
        // One server entry; "datasnap/" and "rest/" form the /datasnap/rest/ prefix of the URLs
        // the tests call.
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

    std::unique_ptr<ServerProcess> StartServer(NotifySocket& notify,
                                               const std::vector<std::string>& extra = {},
                                               const std::string& output = "server.out") const {
        std::vector<std::string> args{"--data-dir", data_.string(), "--bind", "127.0.0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(args, notify.Path(), folder_.path() / output);
    }

    // Waits until the day log holds a line with `text`; false at the deadline.
    bool WaitForLogLine(const std::string& text, std::chrono::milliseconds limit) const {
        // Rereads every day log every 2 ms until the text appears or the deadline passes.
        const auto deadline = Clock::now() + limit;
        while (DayLogLinesContaining(text).empty()) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // An EchoString call; the answer's body, empty when none came.
    std::string Echo() const {
        net::HttpRequest request;
        request.url =
            "http://127.0.0.1:" + std::to_string(port_) + "/datasnap/rest/TFacadePadrao/EchoString/ONLINE";
        request.basicAuth = net::BasicAuth{"admin", "admin"};
        request.timeout = std::chrono::seconds(10);
        const auto result = net::Perform(request);
        // Any failure (refused, timed out) gives an empty body, which is how the pause test sees
        // that the port is closed.
        return result.ok() ? result.response.body : std::string();
    }

    // Every day log of the run, concatenated.
    std::string DayLogs() const {
        std::string all;
        const auto logs = data_ / "vornserver05" / "Logs";
        // No Logs folder yet (a start that failed early) gives an empty string.
        if (!std::filesystem::exists(logs)) return all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
            if (entry.is_regular_file() && entry.path().extension() == ".log") all += ReadFile(entry.path());
        }
        return all;
    }

    // The last line of the day logs, without its time stamp.
    std::string LastDayLogLine() const {
        // Every line contains "", so this takes all lines and returns the last one.
        const auto lines = DayLogLinesContaining("");
        return lines.empty() ? std::string() : lines.back();
    }

    std::vector<std::string> DayLogLinesContaining(const std::string& text) const {
        std::vector<std::string> lines;
        std::istringstream in(DayLogs());
        std::string line;
        while (std::getline(in, line)) {
            // A trailing CR is dropped, so lines written with CRLF compare like the others.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only the text after the first " - " is kept: "<stamp> - Serviço parado." becomes
            // "Serviço parado.".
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

    // Members are built in declaration order: folder_ must exist before data_ is derived from its
    // path, and stub_ must be running before SetUp asks for its BaseUrl.
    TempFolder folder_;
    std::filesystem::path data_ = folder_.path() / "data";
    CloudStubProcess stub_;
    int port_ = 0;
};

TEST_F(ServiceEndToEnd, StartsAnswersSendsTheHeartbeatAndStopsCleanly) {
    NotifySocket notify(folder_.path() / "notify");
    auto server = StartServer(notify);
    // The start creates the service tables and fetches the cloud configuration, hence the 20 s
    // allowed for READY.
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
    // Every answer is expected to carry the CORS header with "*".
    EXPECT_EQ(result.response.header("access-control-allow-origin").value_or(""), "*");

    EXPECT_TRUE(HeartbeatArrived(std::chrono::seconds(10)));

    // The time is taken before the signal, so the 2 s bound covers the whole shutdown.
    const auto stopAsked = Clock::now();
    server->Signal(SIGTERM);
    const auto status = server->WaitExit(std::chrono::seconds(2));
    ASSERT_TRUE(status.has_value()) << "still running 2 s after SIGTERM";
    EXPECT_LT(Clock::now() - stopAsked, std::chrono::seconds(2));
    EXPECT_EQ(*status, 0) << ReadFile(folder_.path() / "server.out");
    // STOPPING=1 was sent before the exit, so it is either already in Received() or still queued
    // in the socket; 100 ms is enough either way.
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", std::chrono::milliseconds(100)));
    EXPECT_EQ(DayLogLinesContaining(kStopLine).size(), 1u) << DayLogs();
    EXPECT_TRUE(DayLogLinesContaining(kStartError).empty()) << DayLogs();
    // Nothing may be logged after "Serviço parado.".
    EXPECT_EQ(LastDayLogLine(), kStoppedLine) << DayLogs();
}

// SIGUSR1 closes the port with a line, SIGUSR2 opens it again with one; Ctrl-C (SIGINT) stops the
// server, whose last line says it has stopped.
TEST_F(ServiceEndToEnd, PauseContinueAndStopAreLogged) {
    NotifySocket notify(folder_.path() / "notify");
    auto server = StartServer(notify);
    ASSERT_TRUE(notify.WaitFor("READY=1", std::chrono::seconds(20)))
        << ReadFile(folder_.path() / "server.out") << DayLogs();

    // The pause must be logged and take effect before Echo can see the port closed.
    server->Signal(SIGUSR1);
    ASSERT_TRUE(WaitForLogLine("Servidor pausado.", std::chrono::seconds(10))) << DayLogs();
    EXPECT_EQ(Echo(), "") << "the port stays open during the pause";
    server->Signal(SIGUSR2);
    ASSERT_TRUE(WaitForLogLine("Servidor retomado.", std::chrono::seconds(10))) << DayLogs();
    // After SIGUSR2 the same call answers again as before the pause.
    EXPECT_EQ(Echo(), R"({"result":["ONLINE"]})");

    server->Signal(SIGINT);
    // Comparing with optional(0) fails both on a timeout (nullopt) and on a non-zero exit.
    EXPECT_EQ(server->WaitExit(std::chrono::seconds(10)), std::optional<int>(0));
    EXPECT_EQ(DayLogLinesContaining("Servidor pausado.").size(), 1u) << DayLogs();
    EXPECT_EQ(DayLogLinesContaining(kStopLine).size(), 1u) << DayLogs();
    EXPECT_EQ(LastDayLogLine(), kStoppedLine) << DayLogs();
}

// True when something accepts connections on 127.0.0.1:port.
bool PortAnswers(int port) {
    net::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    request.connectTimeout = std::chrono::seconds(2);
    request.timeout = std::chrono::seconds(2);
    // Anything but a refused connection counts as answering, including a timeout or an HTTP error,
    // so a silent listener on the port also counts.
    return net::Perform(request).failure != net::HttpFailure::Refused;
}

TEST_F(ServiceEndToEnd, StartFailuresEndTheProcessWithOneLine) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string line;  // the whole line after the time stamp
    };
    // The ini path each cloud failure line ends with, naming the file that holds the address.
    const std::string ini = (data_ / "VornServer05.ini").string();
    const std::string cloudFailure =
        kStartError +
        "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[1]: Falha ao buscar "
        "configurações da nuvem em ";
    // The cloud base used for the "refused" case is built from the port that ClosedPort returns.
    const std::string closedCloud = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const SilentListener silent;
    std::vector<Case> cases = {
        {"central database unreachable",
         [&] {
             // The registry's central database line is renamed to a file that does not exist. The
             // line must be there: if find returns npos, replace throws std::out_of_range.
             std::string registry = ReadFile(data_ / "registry.ini");
             const std::string central = "\nbanco=BancoTarkoMatriz\n";
             registry.replace(registry.find(central), central.size(), "\nbanco=NaoExiste\n");
             std::ofstream(data_ / "registry.ini", std::ios::trunc) << registry;
         },
         kStartError + "Banco de dados não encontrado: " + (data_ / "db" / "NaoExiste.db").string()},
        // The cloud's failures name the address called, why it failed (the REST client repeats a
        // failed call once) and the ini key that sets the address.
        {"cloud unreachable", [&] { WriteIni(closedCloud); },
         cloudFailure + closedCloud +
             "getdadosjson/serverconfig/: conexão recusada em 2 tentativas. Endereço definido por "
             "Vorn_URL_JSON "
             "em [CONFIG] de " +
             ini + "."},
        {"cloud silent (two attempts of 15 s)", [&] { WriteIni(silent.BaseUrl()); },
         cloudFailure + silent.BaseUrl() +
             "getdadosjson/serverconfig/: sem resposta em 2 tentativas de 15 s. Endereço definido por "
             "Vorn_URL_JSON em [CONFIG] de " +
             ini + "."},
    };
    // A store installed without the cloud's addresses: the built-in ones, the demo stand-in's, which
    // is not running (unless something answers on its port here).
    if (!PortAnswers(8095)) {
        // Only added when nothing answers on 8095, since otherwise the built-in address would
        // reach something and the expected line would not come.
        cases.push_back(
            {"built-in cloud address, no stand-in",
             [&] { std::ofstream(data_ / "VornServer05.ini", std::ios::trunc) << "[CONFIG]\n"; },
             cloudFailure +
                 "http://127.0.0.1:8095/getdadosjson/serverconfig/: conexão recusada em 2 tentativas. "
                 "É o endereço embutido, o do simulador de demonstração: defina Vorn_URL_JSON em "
                 "[CONFIG] de " +
                 ini + "."});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each case starts from a freshly built store, and the old day logs are removed so that
        // only this run's lines are counted.
        SetUp();
        std::filesystem::remove_all(data_ / "vornserver05");
        c.prepare();
        // Each case needs its own socket file, since binding a path that still exists fails.
        NotifySocket notify(folder_.path() / ("notify-" + std::to_string(i)));
        auto server = StartServer(notify);
        // 60 s covers the slowest case: two silent attempts of 15 s each.
        const auto status = server->WaitExit(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_NE(*status, 0) << c.name;
        // A failed start must never have reported readiness.
        EXPECT_EQ(notify.Received().find("READY=1"), std::string::npos) << c.name;
        const auto lines = DayLogLinesContaining(kStartError);
        ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << DayLogs();
        EXPECT_EQ(lines[0], c.line) << c.name;
        // The same line is the one the journal gets.
        EXPECT_NE(ReadFile(folder_.path() / "server.out").find("start failed: " + c.line + "\n"),
                  std::string::npos)
            << c.name << "\n"
            << ReadFile(folder_.path() / "server.out");
    }
}

// True when the SQLite database file holds the table (read without touching the server's use of it).
bool TableExists(const std::filesystem::path& database, const std::string& table) {
    sqlite3* db = nullptr;
    // Opened read-only. A handle may be allocated even when the open fails, so it is closed on
    // that path too (closing null is harmless).
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt,
                           nullptr) == SQLITE_OK) {
        // SQLITE_TRANSIENT makes SQLite copy the name, so it does not depend on `table` outliving
        // the statement.
        sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        // One row means the table exists; no row or any error gives false.
        found = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

// A kitchen-ticket client that polls from the moment the process is spawned: every answer it gets
// is one of a server whose tables exist. READY (and the "configured" line) come after the tables.
TEST_F(ServiceEndToEnd, AClientPollingFromTheStartNeverMeetsAMissingTable) {
    const auto central = data_ / "db" / "BancoTarkoMatriz.db";
    // This precondition makes the test meaningful: the server itself must create the table during
    // its start.
    ASSERT_FALSE(TableExists(central, "CMD_LISTA_IMPRESSAO_ITEM")) << "a fresh store has no service tables";
    // Flags shared with the client thread; `answers` is touched only by the client until join(),
    // which makes it safe to read afterwards.
    std::atomic<bool> done{false};
    std::atomic<int> afterReady{0};
    std::atomic<bool> ready{false};
    std::vector<std::string> answers;
    // Polls from before the spawn: failed calls (nothing listening yet) are retried after 1 ms,
    // and each answer is recorded with its status. The thread ends after 5 answers that follow
    // READY, or after 30 s.
    std::thread client([&] {
        net::HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(port_) +
                      "/datasnap/rest/TPreAtend/func_ImprimirCozinhaS05/M/0/99001/1";
        request.basicAuth = net::BasicAuth{"admin", "admin"};
        request.timeout = std::chrono::seconds(10);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done.load() && Clock::now() < deadline) {
            const auto result = net::Perform(request);
            if (!result.ok()) {  // not listening yet
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            answers.push_back(std::to_string(result.response.status) + " " + result.response.body);
            // afterReady counts only answers received once the main thread has set `ready`.
            if (ready.load() && ++afterReady >= 5) return;
        }
    });
    NotifySocket notify(folder_.path() / "notify");
    auto server = StartServer(notify);
    const bool readyCame = notify.WaitFor("READY=1", std::chrono::seconds(20));
    // What READY promises: the tables and the configured line are there.
    const bool tables = TableExists(central, "CMD_LISTA_IMPRESSAO_ITEM");
    const bool configured = !DayLogLinesContaining("Servidor configurado e inicializado.").empty();
    // The client can only finish once this is set; joining before it would wait out the client's
    // 30 s deadline.
    ready = true;
    client.join();
    done = true;
    ASSERT_TRUE(readyCame) << ReadFile(folder_.path() / "server.out") << DayLogs();
    EXPECT_TRUE(tables);
    EXPECT_TRUE(configured);
    // At least 5 answers after READY prove the server kept serving past readiness.
    ASSERT_GE(afterReady.load(), 5);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.find("no such table"), std::string::npos) << answer;
        // Every answer, including those before READY, must be the "nothing to print" error of a
        // working table, never a missing table.
        EXPECT_EQ(answer,
                  R"(200 {"result":["Erro ao imprimir cozinha: Nenhum item a imprimir neste documento."]})");
    }
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(std::chrono::seconds(10)), std::optional<int>(0));
}

// A second server on the same data folder refuses at once with one line naming the folder and the
// first one's pid; SIGHUP leaves the first one serving; its lock goes with it when it is killed.
TEST_F(ServiceEndToEnd, OneServerPerDataFolderAndSighupIsIgnored) {
    NotifySocket notify(folder_.path() / "notify");
    auto first = StartServer(notify);
    ASSERT_TRUE(notify.WaitFor("READY=1", std::chrono::seconds(20)))
        << ReadFile(folder_.path() / "server.out") << DayLogs();

    NotifySocket notifySecond(folder_.path() / "notify-second");
    // A port of its own for the second server, so that the only thing it shares with the first is
    // the data folder.
    auto second = StartServer(notifySecond, {"--port", std::to_string(ClosedPort())}, "second.out");
    // It exits with 1 within 10 s, having written only the lock line.
    EXPECT_EQ(second->WaitExit(std::chrono::seconds(10)), std::optional<int>(1));
    EXPECT_EQ(ReadFile(folder_.path() / "second.out"),
              "vornserver05: the data folder " + data_.string() + "/ is in use by another server (pid " +
                  std::to_string(first->Pid()) + ", lock file vornserver05.lock)\n");
    EXPECT_EQ(notifySecond.Received(), "");
    // The one "Iniciando serviço" line is the first server's: the second one wrote no day log.
    EXPECT_EQ(DayLogLinesContaining("Iniciando serviço").size(), 1u) << "the second one wrote nothing";

    first->Signal(SIGHUP);
    EXPECT_TRUE(WaitForLogLine("Sinal SIGHUP recebido e ignorado.", std::chrono::seconds(10))) << DayLogs();
    // A 200 ms wait that still finds the process running shows SIGHUP did not end it.
    EXPECT_EQ(first->WaitExit(std::chrono::milliseconds(200)), std::nullopt) << "SIGHUP ended the server";
    EXPECT_EQ(Echo(), R"({"result":["ONLINE"]})");

    // SIGKILL gives the server no chance to clean up; the third server reaching READY shows the
    // lock does not outlive the process.
    first->Signal(SIGKILL);
    ASSERT_TRUE(first->WaitExit(std::chrono::seconds(10)).has_value());
    NotifySocket notifyThird(folder_.path() / "notify-third");
    auto third = StartServer(notifyThird, {}, "third.out");
    ASSERT_TRUE(notifyThird.WaitFor("READY=1", std::chrono::seconds(20)))
        << ReadFile(folder_.path() / "third.out") << DayLogs();
    third->Signal(SIGTERM);
    EXPECT_EQ(third->WaitExit(std::chrono::seconds(10)), std::optional<int>(0));
}

// SIGTERM at any point of the start (counted from the start's first log line) ends the process
// cleanly and soon: a start in progress is interrupted, one that has finished is stopped. With a
// cloud that never answers, the start would otherwise wait two attempts of 15 s.
TEST_F(ServiceEndToEnd, SigtermAtAnyPointOfTheStartEndsItSoon) {
    const SilentListener silent;
    struct Case {
        const char* name;
        int delayMs;
        bool silentCloud;
    };
    const Case cases[] = {
        {"at once", 0, false},  {"10 ms", 10, false},   {"40 ms", 40, false},
        {"150 ms", 150, false}, {"400 ms", 400, false}, {"silent cloud", 500, true},
    };
    for (const auto& c : cases) {
        SetUp();
        std::filesystem::remove_all(data_ / "vornserver05");
        if (c.silentCloud) WriteIni(silent.BaseUrl());
        // `&c - cases` is the case's index, which gives each case its own socket file.
        NotifySocket notify(folder_.path() / (std::string("notify-") + std::to_string(&c - cases)));
        auto server = StartServer(notify);
        // The delay is counted from the start's first log line, not from the spawn.
        ASSERT_TRUE(WaitForLogLine("Iniciando serviço", std::chrono::seconds(20))) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        const auto stopAsked = Clock::now();
        server->Signal(SIGTERM);
        const auto status = server->WaitExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << c.name << ": still running 10 s after SIGTERM";
        // Bounded by the 10 s wait; the silent cloud case would otherwise take two attempts of 15
        // s.
        EXPECT_LT(Clock::now() - stopAsked, std::chrono::seconds(10)) << c.name;
        EXPECT_EQ(*status, 0) << c.name << "\n" << ReadFile(folder_.path() / "server.out");
        // 500 ms covers a STOPPING=1 that is still queued after the exit.
        EXPECT_TRUE(notify.WaitFor("STOPPING=1", std::chrono::milliseconds(500))) << c.name;
        EXPECT_TRUE(DayLogLinesContaining(kStartError).empty()) << c.name << "\n" << DayLogs();
        const bool interrupted =
            DayLogLinesContaining("Início do serviço interrompido: parada pedida durante o início.").size() ==
            1;
        const bool stopped = DayLogLinesContaining(kStopLine).size() == 1;
        // Exactly one of the two lines: a start either ended as interrupted or finished and was
        // then stopped.
        EXPECT_NE(interrupted, stopped) << c.name << "\n" << DayLogs();
        // With a silent cloud at 500 ms the start is still waiting for the cloud, so it must be
        // interrupted and never report READY.
        if (c.silentCloud) {
            EXPECT_TRUE(interrupted) << DayLogs();
            EXPECT_EQ(notify.Received().find("READY=1"), std::string::npos);
        }
    }
}

// Failures found before the day log exists, or reported by the start: one line on standard error
// naming the file or folder, and a failing exit code.
TEST_F(ServiceEndToEnd, StartFailuresNameTheFileOnOneLine) {
    const auto missingFolder = folder_.path() / "nao-existe";
    const auto missingRegistry = folder_.path() / "registro-que-falta.ini";
    const auto central = data_ / "db" / "BancoTarkoMatriz.db";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void()> prepare;
        std::string line;
    };
    // The first case is refused before any day log exists; the other two fail in the start and
    // reach stderr prefixed with "start failed: ".
    const Case cases[] = {
        {"data folder missing",
         {"--data-dir", missingFolder.string()},
         [] {},
         "vornserver05: the data folder " + missingFolder.string() + " (--data-dir) does not exist"},
        {"registry file missing",
         {"--registry", missingRegistry.string()},
         [] {},
         "start failed: Erro ao iniciar serviço: Erro ao conectar no banco principal: Arquivo de registro "
         "não "
         "encontrado: " +
             missingRegistry.string()},
        {"central database is no database",
         {},
         [&] { std::ofstream(central, std::ios::trunc) << "texto\n"; },
         "start failed: Erro ao iniciar serviço: Erro ao abrir o banco de dados " + central.string() +
             ": file is not a database"},
    };
    for (const auto& c : cases) {
        // SetUp rebuilds the store, restoring the central database that the third case overwrites
        // with text.
        SetUp();
        c.prepare();
        // The "notify-f" prefix keeps these socket names apart from the other tests' "notify-"
        // ones.
        NotifySocket notify(folder_.path() / (std::string("notify-f") + std::to_string(&c - cases)));
        auto server = StartServer(notify, c.args, "failure.out");
        const auto status = server->WaitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(*status, 1) << c.name;
        // The whole output must be exactly that one line.
        EXPECT_EQ(ReadFile(folder_.path() / "failure.out"), c.line + "\n") << c.name;
        EXPECT_EQ(notify.Received().find("READY=1"), std::string::npos) << c.name;
    }
}

// A full disk at start (a tmpfs of the test's own, in a mount namespace of its own; skipped where
// the test may not mount one): the failure names the database it could not open.
TEST_F(ServiceEndToEnd, AFullDiskAtStartNamesTheDatabase) {
    const auto mountPoint = folder_.path() / "cheio";
    std::filesystem::create_directory(mountPoint);
    // Inside its own mount namespace the script mounts an 8 MB tmpfs (exit 99 if it may not),
    // copies the store there (exit 98 on failure), rewrites the registry's paths to the mount
    // point, fills the rest with dd, then execs the server so that its exit code is the script's.
    const std::string script = "mount -t tmpfs -o size=8m tmpfs '" + mountPoint.string() +
                               "' 2>/dev/null || exit 99\n"
                               "cp -a '" +
                               data_.string() + "/.' '" + mountPoint.string() +
                               "/' || exit 98\n"
                               "sed -i 's|" +
                               data_.string() + "|" + mountPoint.string() + "|g' '" + mountPoint.string() +
                               "/registry.ini'\n"
                               "dd if=/dev/zero of='" +
                               mountPoint.string() +
                               "/enche' bs=4k 2>/dev/null\n"
                               "exec '" VORN_SERVER_BINARY "' --data-dir '" +
                               mountPoint.string() + "' --bind 127.0.0.1\n";
    std::ofstream(folder_.path() / "cheio.sh") << script;
    const std::string command = "unshare -m sh '" + (folder_.path() / "cheio.sh").string() + "' > '" +
                                (folder_.path() / "cheio.out").string() + "' 2>&1";
    // std::system returns a wait status; only a normal exit yields a code, and anything else gives
    // -1.
    const int status = std::system(command.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A failing unshare also ends with code 1, as the server does, so the two are told apart by
    // "unshare" appearing in the output.
    const bool noNamespace =
        code == 1 && ReadFile(folder_.path() / "cheio.out").find("unshare") != std::string::npos;
    if (code == 99 || noNamespace) {
        GTEST_SKIP() << "no tmpfs of our own here: " << ReadFile(folder_.path() / "cheio.out");
    }
    EXPECT_EQ(code, 1);
    // The day log cannot be written either, so its lines reach stderr too (each saying so first);
    // the failure of the start is the last line.
    const std::string saida = ReadFile(folder_.path() / "cheio.out");
    const std::string falha = "start failed: Erro ao iniciar serviço: Erro ao abrir o banco de dados " +
                              mountPoint.string() + "/db/BancoTarkoMatriz.db: database or disk is full\n";
    // The failure must be the last thing written; the size check keeps substr in range.
    ASSERT_GE(saida.size(), falha.size()) << saida;
    EXPECT_EQ(saida.substr(saida.size() - falha.size()), falha) << saida;
    // The day log could not be written either, so its lines come to stderr prefixed with this
    // message naming the mount point.
    EXPECT_NE(saida.find("Erro ao gravar o log " + mountPoint.string()), std::string::npos) << saida;
}

}  // namespace
}  // namespace vorn::testing
