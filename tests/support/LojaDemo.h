// The real server executable on a fresh copy of the demo store (tools/demo) with the cloud
// stand-in (tools/cloud/demo), for end-to-end tests: start once per suite, call over HTTP as the
// apps do, read the store's SQLite databases. The demo users are admin/admin, pelto/pelto,
// kelda/kelda; employee 1 of the store has the password "1234" (Base64 "MTIzNA==").
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "support/CloudStubProcess.h"
#include "support/SqliteApoio.h"

namespace vorn::testes {

inline const std::string kServidorBinario = std::string(VORN_BINARY_DIR) + "/vornserver05";
// Base64 of "1234" as a query value: the password of employee 1 of the demo store.
inline constexpr const char* kSenhaDemo = "MTIzNA%3D%3D";

// An order of the main app for the demo store (a burger and a soda, paid in cash) under the id `id`,
// as TPelto/func_ReceberPedido takes it.
inline std::string PedidoDemo(const std::string& id) {
    nlohmann::ordered_json p = nlohmann::ordered_json::parse(R"({
      "pedido": {"cod_fun": "1", "numero": 0, "total_itens": 32.40, "valor_desconto": 0},
      "itens": [{"codigo": "1", "quantidade": 1, "valor_unitario": 25.90},
                {"codigo": "2", "quantidade": 1, "valor_unitario": 6.50}],
      "forma_pag": [{"id_forma": 1, "valor_forma": 32.40}]})");
    p["pedido"]["id"] = id;
    return p.dump();
}

// A child process with its output in a file. Ended with SIGTERM (then SIGKILL) when destroyed.
// It gets this process's environment, with `ambienteExtra` ("NOME=valor") in place of the variables
// of the same names, except LD_PRELOAD: the libraries it names in `ambienteExtra` come before the
// ones this process was started with, which the child keeps.
class ProcessoServidor {
  public:
    ProcessoServidor(std::vector<std::string> argumentos, const std::filesystem::path& saida,
                     const std::vector<std::string>& ambienteExtra = {}) {
        argumentos.insert(argumentos.begin(), kServidorBinario);
        std::vector<char*> argv;
        for (auto& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto substituida = [&](std::string_view variavel) {
            for (const auto& extra : ambienteExtra) {
                const auto igual = extra.find('=');
                if (igual != std::string::npos && variavel.rfind(extra.substr(0, igual + 1), 0) == 0)
                    return true;
            }
            return false;
        };
        std::vector<std::string> ambiente;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).rfind("NOTIFY_SOCKET=", 0) != 0 && !substituida(*e))
                ambiente.emplace_back(*e);
        }
        const char* preloadHerdado = std::getenv("LD_PRELOAD");
        for (const auto& extra : ambienteExtra) {
            const bool preload = extra.rfind("LD_PRELOAD=", 0) == 0;
            if (preload && preloadHerdado != nullptr && *preloadHerdado != '\0')
                ambiente.push_back(extra + ":" + preloadHerdado);
            else
                ambiente.push_back(extra);
        }
        std::vector<char*> envp;
        for (auto& e : ambiente) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&acoes);
        if (rc != 0) throw std::runtime_error("não foi possível iniciar " + kServidorBinario);
    }
    ~ProcessoServidor() { Terminar(); }
    ProcessoServidor(const ProcessoServidor&) = delete;
    ProcessoServidor& operator=(const ProcessoServidor&) = delete;

    bool Vivo() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    pid_t Pid() const { return pid_; }
    void Sinal(int sinal) const {
        if (pid_ > 0) ::kill(pid_, sinal);
    }
    // SIGTERM, up to two seconds for the exit, then SIGKILL.
    void Terminar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!EsperarFim(std::chrono::seconds(2))) Matar();
    }
    // The exit status (128 + the signal when a signal ended it) once the process ended within
    // `limite`; nullopt when it still runs.
    std::optional<int> EsperarFim(std::chrono::milliseconds limite) {
        const auto prazo = std::chrono::steady_clock::now() + limite;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= prazo) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    void Matar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

class LojaDemo {
  public:
    // Prepares the demo data and the stand-in; the server's ini file is the one scripts/run writes
    // (tools/demo/write-demo-ini) for this stand-in, with `IniExtra` appended to its [CONFIG]
    // section. Call Iniciar to start the server. Failures are in Falha().
    explicit LojaDemo(const std::string& IniExtra = "") : iniExtra_(IniExtra) {
        if (!std::filesystem::exists(kServidorBinario) ||
            !std::filesystem::exists(vorn::testing::CloudStubBinary())) {
            falha_ = "build vornserver05 and vorn_cloud_stub first";
            return;
        }
        const std::string preparar = std::string(VORN_SOURCE_DIR) + "/tools/demo/setup-demo-data '" +
                                     dados_.string() + "' > '" + (pasta_.path() / "setup.out").string() +
                                     "' 2>&1";
        if (std::system(preparar.c_str()) != 0) {
            falha_ = "setup-demo-data: " + LerArquivoTexto(pasta_.path() / "setup.out");
            return;
        }
        // The stand-in serves the server configuration with this port. Both ports come from the
        // system's ephemeral range: a stand-in that got the very port chosen for the server would
        // answer the server's calls, so the server's port is then chosen again.
        for (int tentativa = 0; tentativa < 5 && (!nuvem_ || nuvem_->Port() == porta_); ++tentativa) {
            if (nuvem_) porta_ = vorn::testing::ClosedPort();
            nuvem_.reset();
            ::setenv("VORN_SERVER_PORT", std::to_string(porta_).c_str(), 1);
            nuvem_ = std::make_unique<vorn::testing::CloudStubProcess>(
                std::vector<std::string>{"--data", std::string(VORN_SOURCE_DIR) + "/tools/cloud/demo"},
                false);
        }
    }

    // Starts (or restarts) the server on the data and waits until it answers; false on failure.
    bool Iniciar() {
        if (!falha_.empty()) return false;
        servidor_.reset();
        // The ini file scripts/run writes on a first run, for this stand-in (a file left by an
        // earlier start would be kept); its [CONFIG] section comes last.
        std::filesystem::remove(dados_ / "VornServer05.ini");
        const std::string ini = std::string(VORN_SOURCE_DIR) + "/tools/demo/write-demo-ini '" +
                                dados_.string() + "' " + std::to_string(nuvem_->Port()) + " > '" +
                                (pasta_.path() / "ini.out").string() + "' 2>&1";
        if (std::system(ini.c_str()) != 0) {
            falha_ = "write-demo-ini: " + LerArquivoTexto(pasta_.path() / "ini.out");
            return false;
        }
        std::ofstream(dados_ / "VornServer05.ini", std::ios::app) << iniExtra_;
        servidor_ = std::make_unique<ProcessoServidor>(
            std::vector<std::string>{"--data-dir", dados_.string(), "--bind", "127.0.0.1"},
            pasta_.path() / "server.out", ambiente_);
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limite && servidor_->Vivo()) {
            if (Chamar("GET", "TFacadePadrao/EchoString/ONLINE", "", "admin", "admin").body ==
                R"({"result":["ONLINE"]})") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        falha_ = "the server did not become ready: " + LerArquivoTexto(pasta_.path() / "server.out");
        return false;
    }

    // Variables ("NOME=valor") the server gets in its environment from its next start on.
    void AmbienteServidor(std::vector<std::string> variaveis) { ambiente_ = std::move(variaveis); }

    // Why the store could not start ("" when it runs).
    const std::string& Falha() const { return falha_; }
    // What the server wrote to standard output and standard error (the journal under systemd).
    std::string Saida() const { return LerArquivoTexto(pasta_.path() / "server.out"); }
    ProcessoServidor& Servidor() { return *servidor_; }
    vorn::testing::CloudStubProcess& Nuvem() { return *nuvem_; }
    const std::filesystem::path& Dados() const { return dados_; }
    int Porta() const { return porta_; }
    std::filesystem::path BancoMatriz() const { return dados_ / "db" / "BancoTarkoMatriz.db"; }
    std::filesystem::path BancoTerminal() const { return dados_ / "db" / "BancoTarkoTerminal.db"; }

    // One call as the apps make it: `caminho` after "/datasnap/rest/", Basic authentication; an
    // empty response when the transport fails.
    net::HttpResponse Chamar(const std::string& metodo, const std::string& caminho,
                             const std::string& corpo = "", const std::string& usuario = "pelto",
                             const std::string& senha = "pelto") const {
        const net::HttpResult r = Requisitar(metodo, caminho, corpo, usuario, senha);
        return r.ok() ? r.response : net::HttpResponse{};
    }

    // The same call with the transport's outcome (a failure when the server is gone).
    net::HttpResult Requisitar(const std::string& metodo, const std::string& caminho,
                               const std::string& corpo = "", const std::string& usuario = "pelto",
                               const std::string& senha = "pelto") const {
        net::HttpRequest pedido;
        pedido.method = metodo;
        pedido.url = "http://127.0.0.1:" + std::to_string(porta_) + "/datasnap/rest/" + caminho;
        pedido.basicAuth = net::BasicAuth{usuario, senha};
        pedido.connectTimeout = std::chrono::milliseconds(2000);
        pedido.timeout = std::chrono::milliseconds(30000);
        if (!corpo.empty()) pedido.body = corpo;
        return net::Perform(pedido);
    }

    // The first column of the first row of a query on the central database ("<null>", "<none>").
    std::string Valor(const std::string& sql) const {
        return ConsultarSqlite(BancoMatriz(), sql, "<null>", "<none>");
    }
    void Sql(const std::string& sql) const { ExecutarSqlite(BancoMatriz(), sql); }

    // Every line of the day logs so far.
    std::string Log() const {
        std::string texto;
        for (const auto& item : std::filesystem::recursive_directory_iterator(dados_)) {
            if (item.is_regular_file() && item.path().extension() == ".log")
                texto += LerArquivoTexto(item.path());
        }
        return texto;
    }

  private:
    vorn::testing::TempFolder pasta_;
    std::filesystem::path dados_ = pasta_.path() / "var";
    int porta_ = vorn::testing::ClosedPort();
    std::string iniExtra_;
    std::vector<std::string> ambiente_;
    std::string falha_;
    std::unique_ptr<vorn::testing::CloudStubProcess> nuvem_;
    std::unique_ptr<ProcessoServidor> servidor_;
};

// The text of a text reply ("<no envelope> <body>" when the body is not one).
inline std::string TextoResposta(const net::HttpResponse& r) {
    const auto json = nlohmann::json::parse(r.body, nullptr, false);
    if (json.is_object() && json.contains("result") && json["result"].is_array() &&
        json["result"].size() == 1 && json["result"][0].is_string()) {
        return json["result"][0].get<std::string>();
    }
    return "<no envelope> " + r.body;
}

// "<classe>/<operacao>/" and the path parameters, each percent-encoded and followed by "/".
inline std::string CaminhoOperacao(const std::string& classe, const std::string& operacao,
                                   const std::vector<std::string>& params) {
    std::string caminho = classe + "/" + operacao + "/";
    for (const auto& p : params) caminho += net::PercentEncode(p) + "/";
    return caminho;
}

}  // namespace vorn::testes
