// The real server executable driving a turnstile on loopback (vorn_fake_turnstile) with the cloud
// stand-in and the demo store's SQLite databases: greeting and clock, access requests released and
// denied by the tab's state, frames merged and split, a damaged frame, the link dropped by the
// turnstile and restored by the service; the partner's class over HTTP; a clean stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads a file as raw bytes; used to put process output and logs into failure messages.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process; with `pipes` its standard input and output are ours, otherwise its output goes to
// a file. Killed at the end unless it exited.
class Child {
  public:
    // With pipes, both pipe ends are opened with O_CLOEXEC so the child keeps only the ends dup2
    // places on its stdin and stdout. Without pipes, stdout is truncated into the output file and
    // stderr joins it. argv[0] must be a path, because posix_spawn does not search PATH.
    Child(std::vector<std::string> args, bool pipes, const std::filesystem::path& output = {}) {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipes) {
            if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        } else {
            const std::string file = output.string();
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // File actions run in order, so stderr is duplicated from the already opened stdout.
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Passing environ lets the child inherit this process's environment.
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's pipe ends so that reads see end-of-file once the child
        // exits.
        if (pipes) {
            ::close(in[0]);
            ::close(out[1]);
            stdin_ = in[1];
            stdout_ = out[0];
        }
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // stdin is closed before the kill so the child sees end-of-file, and waitpid reaps the killed
    // child; stdout is closed last.
    ~Child() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // Polls every 5 ms without blocking, and sets pid_ to -1 so the destructor does not kill an
    // already reaped pid. A child killed by a signal reports 128 plus the signal, so SIGTERM gives
    // 143.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

    void Write(const std::string& line) const {
        const std::string text = line + "\n";
        // A short write throws; nothing is retried.
        if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write to child");
    }

    // The next output line; nullopt at the deadline.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            // A line already buffered is returned before reading more, and any bytes after it stay
            // in buffer_ for the next call.
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            // A poll time-out or error loops back to check the deadline again.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[1024];
            const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            // End-of-file or a read error ends the wait early with nullopt.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    // Bytes read past the last line returned.
    std::string buffer_;
};

// Builds a frame as hex text: 02, the payload length's low byte, its high byte, the payload bytes,
// the checksum, then 03. The checksum XORs both length bytes with every payload byte: for "AB",
// 02^00=02, ^41=43, ^42=01, giving "02020041420103".
std::string Frame(const std::string& payload) {
    unsigned char sum =
        static_cast<unsigned char>(payload.size() & 0xFF) ^ static_cast<unsigned char>(payload.size() >> 8);
    std::string hex;
    char part[4];
    const auto add = [&](unsigned char b) {
        std::snprintf(part, sizeof part, "%02X", b);
        hex += part;
    };
    add(0x02);
    add(static_cast<unsigned char>(payload.size() & 0xFF));
    add(static_cast<unsigned char>(payload.size() >> 8));
    for (const char c : payload) {
        add(static_cast<unsigned char>(c));
        sum ^= static_cast<unsigned char>(c);
    }
    add(sum);
    add(0x03);
    return hex;
}

class CatracaEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The setup script's output goes to setup.out, which is shown if the script fails.
        const std::string setup = std::string(VORN_SOURCE_DIR) + "/tools/demo/setup-demo-data '" +
                                  data_.string() + "' > '" + (folder_.path() / "setup.out").string() +
                                  "' 2>&1";
        ASSERT_EQ(std::system(setup.c_str()), 0) << ReadWholeFile(folder_.path() / "setup.out");
        // Tab 123 is open (CHK_BAIXA 'F') and tab 124 is settled ('T'), which is what later makes
        // the answers a denial and a release.
        const std::string tabs =
            "sqlite3 '" + (data_ / "db" / "BancoTarkoTerminal.db").string() +
            "' \"INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (123, 'F'), (124, 'T');\"";
        ASSERT_EQ(std::system(tabs.c_str()), 0);

        // With port 0 the fake turnstile announces its chosen port as "LISTENING <port>";
        // substr(10) removes the prefix.
        turnstile_ = std::make_unique<Child>(
            std::vector<std::string>{
                std::string(VORN_BINARY_DIR) + "/tools/fake_turnstile/vorn_fake_turnstile", "--port", "0"},
            true);
        const auto listening = turnstile_->ReadLine(10s);
        ASSERT_TRUE(listening && listening->rfind("LISTENING ", 0) == 0);
        const std::string turnstilePort = listening->substr(10);

        port_ = ClosedPort();
        std::ofstream(data_ / "VornServer05.ini", std::ios::trunc)
            << "[CONFIG]\nVorn_URL=" << stub_.BaseUrl()
            << "getdadosfuncao/\nVorn_URL_JSON=" << stub_.BaseUrl()
            << "getdadosjson/\n[CATRACA]\nTempoInicio=200\nTempoStatus=1500\nTempoConexao=2000\n";
        // serverconfig gives the server its HTTP port, which Post uses, and turns on the turnstile
        // through SOptions.
        const nlohmann::ordered_json config =
            nlohmann::ordered_json::array({{{"port", std::to_string(port_)},
                                            {"context", "datasnap/"},
                                            {"restcontext", "rest/"},
                                            {"hostname", "localhost"},
                                            {"session_timeout", "1200000"},
                                            {"flg_type", "S"},
                                            {"SOptions", R"([CONFIG]{"UsaCatraca":"SIM"})"}}});
        stub_.WriteAnswer("serverconfig", config.dump());
        // The parceiro role's ravex/rvx credentials are the ones Post sends.
        stub_.WriteAnswer("serverroles",
                          R"([{"rolename":"admin","username":"admin","password":"admin","flg_cripto":"N"},)"
                          R"({"rolename":"parceiro","username":"ravex","password":"rvx","flg_cripto":"N"}])");
        // The turnstile configuration points the HRY model at the fake turnstile's port; the test
        // later finds its cnpj and model in ctr_cfg.
        const nlohmann::ordered_json turnstileConfig =
            nlohmann::ordered_json::array({{{"cnpj", "11222333000181"},
                                            {"modelo_catraca", "HRY"},
                                            {"ip_catraca", "127.0.0.1"},
                                            {"porta_catraca", turnstilePort},
                                            {"tempo_giro", "5"},
                                            {"mensagem_padrao", "Volte sempre"},
                                            {"pasta_xml", "C:\\xml"},
                                            {"prefixo", ""},
                                            {"tempo_evento", "0"},
                                            {"digitos_comanda", "0"},
                                            {"state", "0"}}});
        stub_.WriteAnswer("ctrimportacfg", turnstileConfig.dump());
    }

    // The server's stdout and stderr both go to server.out.
    void StartServer() {
        server_ = std::make_unique<Child>(
            std::vector<std::string>{VORN_SERVER_BINARY, "--data-dir", data_.string(), "--bind", "127.0.0.1"},
            false, folder_.path() / "server.out");
    }

    // The next line of the turnstile that is not the service's clock query (the status tick asks for
    // the clock whenever the link was quiet for a while).
    std::string Next(std::chrono::milliseconds limit = 15s) {
        // Clock queries are skipped; on time-out the day's logs are returned with the marker, so a
        // failed comparison shows them.
        for (;;) {
            const auto line = turnstile_->ReadLine(limit);
            if (!line) return "(nothing) " + DayLogs();
            if (*line != "RECEIVED 95+RH+00") return *line;
        }
    }

    // Joins every .log file under the logs folder, at any depth; the text is empty if the folder
    // does not exist yet.
    std::string DayLogs() const {
        std::string all;
        const auto logs = data_ / "vornserver05" / "Logs";
        if (!std::filesystem::exists(logs)) return all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
            if (entry.is_regular_file() && entry.path().extension() == ".log")
                all += ReadWholeFile(entry.path());
        }
        return all;
    }

    // Uses the partner's basic credentials; a transport failure throws, which fails the test with
    // its error.
    net::HttpResponse Post(const std::string& path, const std::string& body) const {
        net::HttpRequest request;
        request.method = "POST";
        request.url = "http://127.0.0.1:" + std::to_string(port_) + "/datasnap/rest/" + path;
        request.basicAuth = net::BasicAuth{"ravex", "rvx"};
        request.body = body;
        request.timeout = 10s;
        auto result = net::Perform(request);
        if (!result.ok()) throw std::runtime_error(result.error);
        return result.response;
    }

    // The greeting, in order: a first message line, the clock with two zeroed dates, then the
    // configured mensagem_padrao.
    void ExpectGreeting() {
        EXPECT_EQ(Next(), "RECEIVED 07+EC+00+MSG_LINHA1[Sorvanta");
        const std::string clock = Next();
        EXPECT_TRUE(std::regex_match(
            clock, std::regex(R"(RECEIVED 05\+EH\+00\+\d\d/\d\d/\d\d \d\d:\d\d:\d\d\]00/00/00\]00/00/00)")))
            << clock;
        EXPECT_EQ(Next(), "RECEIVED 07+EC+00+MSG_LINHA1[Volte sempre");
    }

    TempFolder folder_;
    std::filesystem::path data_ = folder_.path() / "data";
    CloudStubProcess stub_;
    std::unique_ptr<Child> turnstile_;
    std::unique_ptr<Child> server_;
    int port_ = 0;
};

const std::string kRelease = "RECEIVED 15+REON+00+6]5]ACESSO LIBERADO]";
const std::string kDenial = "RECEIVED 35+REON+00+30]5]ACESSO NEGADO]";

// An access request with the tab number in its second field.
std::string Request(const std::string& tab) {
    return "01+REON+000+0]" + tab + "]15/05/2024 10:00:00]1]0]";
}

TEST_F(CatracaEndToEnd, TheServiceDrivesTheTurnstileOverItsLink) {
    StartServer();
    // The first connection is numbered 1; 30 s covers the server's startup.
    ASSERT_EQ(Next(30s), "CONNECTED 1") << ReadWholeFile(folder_.path() / "server.out");
    ExpectGreeting();

    // Access requests: an open tab is denied, a settled tab or an unknown number released, an
    // unreadable number denied.
    turnstile_->Write("FRAME " + Request("123"));
    EXPECT_EQ(Next(), kDenial);
    turnstile_->Write("FRAME " + Request("124"));
    EXPECT_EQ(Next(), kRelease);
    turnstile_->Write("FRAME " + Request("777"));
    EXPECT_EQ(Next(), kRelease);
    turnstile_->Write("FRAME " + Request("7x7"));
    EXPECT_EQ(Next(), kDenial);

    // Two frames in one write, and one frame a byte at a time.
    turnstile_->Write("RAW " + Frame(Request("124")) + Frame(Request("123")));
    EXPECT_EQ(Next(), kRelease);
    EXPECT_EQ(Next(), kDenial);
    turnstile_->Write("SPLIT 10 " + Request("124"));
    EXPECT_EQ(Next(), kRelease);

    // A damaged checksum is not answered; the frame after it is.
    std::string damaged = Frame(Request("124"));
    // The checksum is the two hex digits before the final "03"; changing it means the 124 request
    // gets no answer, and the next line is 123's denial.
    const std::string sum = damaged.substr(damaged.size() - 4, 2);
    damaged.replace(damaged.size() - 4, 2, sum == "00" ? "FF" : "00");
    turnstile_->Write("RAW " + damaged + Frame(Request("123")));
    EXPECT_EQ(Next(), kDenial);

    // The turnstile drops the link: the status tick connects again and greets it.
    turnstile_->Write("DROP");
    // The reconnection is numbered 2, and the greeting is sent again before requests are served.
    EXPECT_EQ(Next(), "DISCONNECTED");
    EXPECT_EQ(Next(), "CONNECTED 2");
    ExpectGreeting();
    turnstile_->Write("FRAME " + Request("124"));
    EXPECT_EQ(Next(), kRelease);

    // The partner's class in the same process, on the same database.
    EXPECT_EQ(Post("TRavex/Verifica_Comanda", R"({"numero":123})").body, R"({"libera":false,"ok":true})");
    EXPECT_EQ(Post("TRavex/Verifica_Comanda", R"({"numero":124})").body, R"({"libera":true,"ok":true})");

    // SIGTERM must end the server with status 0 within 5 s, and the turnstile must then see the
    // link close.
    server_->Signal(SIGTERM);
    const auto status = server_->WaitExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM";
    EXPECT_EQ(*status, 0) << ReadWholeFile(folder_.path() / "server.out");
    EXPECT_EQ(Next(5s), "DISCONNECTED");

    const std::string logs = DayLogs();
    EXPECT_NE(logs.find("Catraca: Henry"), std::string::npos) << logs;
    EXPECT_NE(logs.find("Dados da catraca descartados (checksum inválido)"), std::string::npos);
    EXPECT_NE(logs.find("Desconectado!"), std::string::npos);
    EXPECT_EQ(logs.find("Erro ao iniciar serviço"), std::string::npos);
    // The configuration was stored under the turnstile database's store.
    const std::string row = "sqlite3 '" + (data_ / "db" / "BancoTarkoTerminal.db").string() +
                            "' \"SELECT cnpj || '|' || modelo_catraca FROM ctr_cfg\" > '" +
                            (folder_.path() / "row.out").string() + "'";
    ASSERT_EQ(std::system(row.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(folder_.path() / "row.out"), "11222333000181|HRY\n");
}

}  // namespace
}  // namespace vorn::testing
