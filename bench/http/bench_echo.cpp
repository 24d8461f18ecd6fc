// The application server answering TFacadePadrao.EchoString, for load tests next to the bare
// Beast server (bench_bare_http): the same reply bytes, {"result":["ONLINE"]}, through the whole
// request pipeline (Basic login, session, hooks, method table, close mark).
//
// The server takes its configuration and users from the local cloud stand-in, which this program
// starts on a free loopback port with a temporary data folder. The user is "bench", password
// "bench" (Authorization: Basic YmVuY2g6YmVuY2g=).
//
// Usage: bench_echo [--port N] [--threads N] [--workers N] [--keep-sessions]
//   --keep-sessions  sessions stay open after each call (clients then reuse them by Pragma)
// Prints "listening on <port>" once ready; SIGINT or SIGTERM ends it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/unDMRest.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "server/unServerComandas.h"

extern char** environ;

#ifndef VORN_CLOUD_STUB_PATH
#error "bench_echo needs the path of the cloud stand-in (VORN_CLOUD_STUB_PATH)"
#endif

namespace {

// The cloud stand-in as a child process; ended with the program.
class CloudStub {
  public:
    explicit CloudStub(const std::filesystem::path& data) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {VORN_CLOUD_STUB_PATH, "--port", "0", "--data", data.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child must not inherit our blocked stop signals, or it could not be ended.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        const int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        port_ = ReadPort(out[0]);
        ::close(out[0]);
    }
    ~CloudStub() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    CloudStub(const CloudStub&) = delete;
    CloudStub& operator=(const CloudStub&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    static int ReadPort(int fd) {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 15000) <= 0) throw std::runtime_error("the cloud stand-in did not start");
            char buf[128];
            const auto n = ::read(fd, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("the cloud stand-in ended");
            line.append(buf, static_cast<std::size_t>(n));
        }
        return std::stoi(line.substr(line.find(' ') + 1));
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned port = 0;
    unsigned threads = 2;
    unsigned workers = 32;
    bool keepSessions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--port" && hasValue) {
            port = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (option == "--threads" && hasValue) {
            threads = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[++i], nullptr, 10)));
        } else if (option == "--workers" && hasValue) {
            workers = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[++i], nullptr, 10)));
        } else if (option == "--keep-sessions") {
            keepSessions = true;
        } else {
            std::cerr << "usage: bench_echo [--port N] [--threads N] [--workers N] [--keep-sessions]\n";
            return 2;
        }
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        TempFolder folder;
        const auto cloudData = folder.path() / "cloud";
        std::filesystem::create_directories(cloudData);
        Write(cloudData / "serverconfig.json",
              R"([{"port":"8080","context":"datasnap/","restcontext":"rest/","hostname":"localhost",)"
              R"("session_timeout":"60000","flg_type":"S"}])");
        Write(cloudData / "serverroles.json",
              R"([{"rolename":"admin","username":"bench","password":"bench","flg_cripto":"N"}])");
        CloudStub cloud(cloudData);

        vorn::DefinirDiretorioAplicacao(folder.path().string() + "/");
        vorn::AplicarPadroesInicio();
        vorn::AlterarConfig([](vorn::TConfiguracao& c) { c.Config.CNPJ = "12345678000190"; });
        const std::string base = cloud.BaseUrl();
        vorn::ModuloREST()->AlterarConfigRest([&](vorn::TConfigRest& c) {
            c.Vorn_URL = base + "getdadosfuncao/";
            c.Vorn_URL_JSON = base + "getdadosjson/";
        });

        vorn::TOpcoesServidor options;
        options.Transporte.bindAddress = "127.0.0.1";
        options.Transporte.ioThreads = threads;
        options.Transporte.workerThreads = workers;
        options.Transporte.queueCapacity = 4096;
        options.Porta = static_cast<std::uint16_t>(port);
        vorn::TServerComandas server(options);
        server.CloseSessionAfterInvocationActive = !keepSessions;
        server.SetConfiguration();
        std::cout << "listening on " << server.ServidorHTTP().Port() << std::endl;

        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Encerrar();
    } catch (const std::exception& e) {
        std::cerr << "bench_echo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
