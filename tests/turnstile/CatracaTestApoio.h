// Test surroundings of the turnstile module: a terminal database made from the back-office fixture
// in a temporary folder, the data root and log there, a module on a manual clock with a controllable
// "now" and reachability answer, and a turnstile on loopback that speaks the frame protocol.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cloud/unDMRest.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/net/Reachability.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Temporizador.h"
#include "support/CloudStubProcess.h"
#include "support/PastaTemporaria.h"
#include "support/SqliteApoio.h"
#include "turnstile/QuadroCatraca.h"
#include "turnstile/unDMCatraca.h"

namespace vorn::testes {

using namespace std::chrono_literals;

// A reachability answer the test sets.
struct AlcanceFalso : net::HostReachability {
    std::atomic<bool> responde{true};
    std::atomic<int> perguntas{0};
    bool Answers(const std::string&) override {
        ++perguntas;
        return responde;
    }
};

inline constexpr const char* kCnpjLoja = "11222333000181";

// A turnstile on 127.0.0.1: accepts the service's connection, collects the payloads of the frames
// it receives and sends what the test tells it. It answers the clock query while `responderRelogio`.
class CatracaFalsa {
  public:
    CatracaFalsa() : escuta_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int sim = 1;
        ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
        if (::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
            ::listen(escuta_, 4) != 0) {
            throw std::runtime_error("catraca falsa: bind/listen");
        }
        socklen_t tamanho = sizeof endereco;
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
        porta_ = ntohs(endereco.sin_port);
        thread_ = std::thread([this] { Executar(); });
    }
    ~CatracaFalsa() {
        fim_ = true;
        ::shutdown(escuta_, SHUT_RDWR);
        Derrubar();
        thread_.join();
        ::close(escuta_);
    }
    CatracaFalsa(const CatracaFalsa&) = delete;
    CatracaFalsa& operator=(const CatracaFalsa&) = delete;

    int Porta() const { return porta_; }
    int Conexoes() const { return conexoes_; }

    // Waits for the n-th connection.
    bool AguardarConexoes(int n, std::chrono::milliseconds limite = 5s) {
        std::unique_lock<std::mutex> trava(mutex_);
        return mudou_.wait_for(trava, limite, [&] { return conexoes_ >= n; });
    }

    // The next payload received (UTF-8), in order.
    std::optional<std::string> Proxima(std::chrono::milliseconds limite = 5s) {
        std::unique_lock<std::mutex> trava(mutex_);
        if (!mudou_.wait_for(trava, limite, [&] { return !recebidas_.empty(); })) return std::nullopt;
        std::string carga = recebidas_.front();
        recebidas_.pop_front();
        return carga;
    }
    void EnviarBytes(const std::string& bytes) {
        const std::lock_guard<std::mutex> trava(mutexEnvio_);
        if (cliente_ >= 0) ::send(cliente_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Enviar(const std::string& carga) { EnviarBytes(MontarQuadroCatraca(carga)); }

    // Closes the service's connection (the turnstile dropped the link).
    void Derrubar() {
        const std::lock_guard<std::mutex> trava(mutexEnvio_);
        if (cliente_ >= 0) ::shutdown(cliente_, SHUT_RDWR);
    }

    std::atomic<bool> responderRelogio{true};

  private:
    void Executar() {
        while (!fim_) {
            const int cliente = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
            if (cliente < 0) return;
            {
                const std::lock_guard<std::mutex> trava(mutexEnvio_);
                cliente_ = cliente;
            }
            {
                const std::lock_guard<std::mutex> trava(mutex_);
                ++conexoes_;
            }
            mudou_.notify_all();
            Ler(cliente);
            {
                const std::lock_guard<std::mutex> trava(mutexEnvio_);
                cliente_ = -1;
            }
            ::close(cliente);
        }
    }

    void Ler(int cliente) {
        TMontadorQuadros montador;
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::recv(cliente, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            for (const auto& quadro :
                 montador.Acrescentar(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                const std::string carga = quadro.Valido ? quadro.Carga : "INVALIDO:" + quadro.Motivo;
                if (carga == "95+RH+00" && responderRelogio) Enviar("95+RH+000+15/05/24 10:20:30]1]");
                {
                    const std::lock_guard<std::mutex> trava(mutex_);
                    recebidas_.push_back(carga);
                }
                mudou_.notify_all();
            }
        }
    }

    int escuta_;
    int porta_ = 0;
    std::atomic<bool> fim_{false};
    std::mutex mutexEnvio_;
    int cliente_ = -1;
    std::mutex mutex_;
    std::condition_variable mudou_;
    std::deque<std::string> recebidas_;
    int conexoes_ = 0;
    std::thread thread_;
};

// A date-time the test moves.
struct RelogioData {
    std::atomic<TDateTime> agora{SemDataHora};
    std::function<TDateTime()> Funcao() {
        return [this] { return agora.load(); };
    }
};

class AmbienteCatraca : public ::testing::Test {
  protected:
    void SetUp() override {
        DefinirDiretorioAplicacao(pasta.Texto());
        DefinirRelogioLog(nullptr);
        RedefinirConfig();
        AplicarPadroesInicio();
        AlterarConfig([](TConfiguracao& c) {
            c.Config.CNPJ = "99888777000166";  // the store's identity (central database)
            c.Config.LogExtenso = true;
            c.Config.LogThreshold = -1;
        });
        std::filesystem::create_directories(pastaBancos());
        // One transaction: a statement at a time would wait for the disk once per table.
        ExecutarSqlite(
            Banco(), "BEGIN;" + LerArquivoTexto(std::string(VORN_FIXTURES) + "/backoffice.sql") + ";COMMIT;");
        ExecutarSqlite(
            Banco(),
            "INSERT INTO LOJA (COD_LOJA, CNPJ, RAZAO_SOCIAL) VALUES (1, '11.222.333/0001-81', 'Loja');");
        data.agora = CodificarData(2024, 5, 15) + CodificarHora(10, 0, 0);
        // No cloud unless a test brings one: calls fail at once.
        auto rest = std::make_shared<TDMRest>();
        const std::string nenhuma = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/";
        rest->AlterarConfigRest([&](TConfigRest& c) {
            c.Timeout = 2000;
            c.Retry = 0;
            c.Vorn_URL = nenhuma + "getdadosfuncao/";
            c.Vorn_URL_JSON = nenhuma + "getdadosjson/";
        });
        DefinirModuloREST(rest);
    }

    void TearDown() override {
        modulo.reset();
        DefinirModuloREST(nullptr);
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }

    std::filesystem::path pastaBancos() const { return pasta.Caminho() / "db"; }
    std::filesystem::path Banco() const { return pastaBancos() / "terminal.db"; }

    TOpcoesCatraca Opcoes() {
        TOpcoesCatraca opcoes;
        opcoes.Relogio = &relogio;
        opcoes.Alcance = alcance;
        opcoes.Agora = data.Funcao();
        opcoes.PausaConexao = 0ms;
        opcoes.EsperaRelogio = 2000ms;
        opcoes.TempoConexaoCatraca = 2000ms;
        return opcoes;
    }

    // A module whose link points at the terminal database (not yet connected).
    TDMCatraca& Criar(TOpcoesCatraca opcoes) {
        modulo = std::make_unique<TDMCatraca>(std::move(opcoes));
        modulo->LeConfiguracaoBanco("terminal", pastaBancos().string(), "", "", "SQLite");
        modulo->Conexao().DefinirTextoConexao(LerConfig()->Config.StringCmd);
        return *modulo;
    }
    TDMCatraca& Criar() { return Criar(Opcoes()); }

    // Runs SQL on the terminal database / reads one value back.
    void Sql(const std::string& sql) const { ExecutarSqlite(Banco(), sql); }
    std::string Valor(const std::string& sql) const {
        return ConsultarSqlite(Banco(), sql, "NULL", "NENHUMA");
    }

    static std::string Log() {
        try {
            return LerLogData(Agora());
        } catch (const std::exception&) {
            return {};
        }
    }
    static int Ocorrencias(const std::string& trecho) { return ContarOcorrencias(trecho, Log()); }

    PastaTemporaria pasta;
    sys::TRelogioTarefasManual relogio;
    std::shared_ptr<AlcanceFalso> alcance = std::make_shared<AlcanceFalso>();
    RelogioData data;
    std::unique_ptr<TDMCatraca> modulo;
};

}  // namespace vorn::testes
