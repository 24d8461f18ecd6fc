// The application server container TServerPadrao: the HTTP transport with its server classes,
// and the jobs around it, each in a file of its own:
//
//   host             this file and unPadraoServerContainer.cpp: creation, configuration (the
//                    cloud's entry, users and options applied, then the server started and tested
//                    over loopback), pause and resume, shutdown, the registered classes, the state
//   users and roles  UsuariosServidor.h: the user list and the roles of a login
//   cloud            ConfiguracaoNuvem.h: reading the cloud's configuration and options sections
//   requests         PipelineRequisicao.h / .cpp: the transport's hooks (login, parse, trace)
//   commands         ComandosServidor.h / .cpp: the administrative commands, their queue and the
//                    timer's tick
//   timer            TimerServidor.h: the timer's thread and switch, and the shutdown mark
//
// The server classes see the container only through IVisaoServidor (VisaoServidor.h).
//
// Threads: SetConfiguration runs on the service start thread, on the timer thread (a queued
// "RESTART") or on the worker thread (ForceCommand); the hooks run on the transport's request
// threads; the timer on its own thread. The users are an immutable snapshot swapped under a lock;
// the command queue and the state fields have their own locks; two configurations never overlap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unConfig.h"
#include "platform/http/AppServer.h"
#include "platform/sys/DataHora.h"
#include "server/ComandosServidor.h"
#include "server/ConfiguracaoNuvem.h"
#include "server/PipelineRequisicao.h"
#include "server/TimerServidor.h"
#include "server/UsuariosServidor.h"
#include "server/VisaoServidor.h"
#include "server/unLimiteSenhaFuncionario.h"
#include "server/unLimiteTentativas.h"

namespace vorn {

// Ends the process at once (status 3, no destructors): for a stop that left requests running.
[[noreturn]] void EncerrarProcessoAposParada(std::size_t Abandonadas);

// Settings of the container, fixed at creation.
struct TOpcoesServidor {
    // Bind address and limits of the transport; port, contexts and session time-out come from
    // the cloud configuration.
    http::ServerSettings Transporte;
    // Replaces the port of the cloud configuration (run command, tests; 0 = any free port).
    std::optional<std::uint16_t> Porta;
    TListaUsuarios UsuariosIniciais = UsuariosIniciaisPadrao();
    // The server timer: one tick per interval on its own thread, started by the first
    // configuration. Without its own thread the timer ticks only through TickTimer().
    std::chrono::milliseconds IntervaloTimer{1000};
    bool TimerProprio = true;
    // More open sessions than this at a tick terminates them all.
    std::size_t LimiteSessoes = 100;
    // The pause of "FORCECLOSEALL" (default: sleeps the calling thread).
    std::function<void(std::chrono::milliseconds)> Esperar;
    // The clock sessions expire by (default: the steady clock).
    http::SteadyNow RelogioSessoes;
    // Throttling of failed HTTP Basic logins.
    TOpcoesLimiteTentativas LimiteLogin;
    // Throttling of the employee password checks of the client classes (apart from the Basic
    // login's, so that mistyped employee passwords never refuse an app's own login).
    TOpcoesLimiteSenhas LimiteSenhas;
    // The clock that both throttles count by (default: the steady clock).
    TLimiteTentativas::Relogio RelogioLogin;
    // Called by Encerrar when the transport's stop left requests running (their count): what they
    // still use is about to go, so the default ends the process at once (exit status 3, after the
    // log line). Tests may replace it.
    std::function<void(std::size_t Abandonadas)> AoAbandonarRequisicoes = EncerrarProcessoAposParada;
};

// Values of the last configuration.
struct TEstadoServidor {
    std::string SERVER_NAME;
    std::string SERVER_APP;
    std::string SERVER_CNPJ;
    std::string SERVER_TYPE;
    std::string SERVER_URL;
    std::string SERVER_IP;
    std::string SERVER_OPTIONS;
    std::string SERVER_OPTIONS_CLI;
    TDateTime SERVER_STARTTIME = SemDataHora;
    // Handed over by the cloud; the transport has no callback channels to apply them to.
    int ChannelQueueSize = 0;
    int ChannelTimeout = 0;
};

class TServerPadrao : public IVisaoServidor {
  public:
    explicit TServerPadrao(TOpcoesServidor Opcoes = {});
    // A derived class must call Encerrar() in its own destructor (the timer calls its overrides).
    virtual ~TServerPadrao();
    TServerPadrao(const TServerPadrao&) = delete;
    TServerPadrao& operator=(const TServerPadrao&) = delete;

    // Fetches configuration, users and roles from the cloud, applies the options, starts the
    // server and tests it. Raises std::runtime_error "Erro ao configurar Servidor[0]: " + reason.
    void SetConfiguration();
    // SetConfiguration in two halves, for the service start, which creates the tables the
    // operations need in between so that the port opens only when they can be served: Configurar
    // fetches configuration, users and roles and applies the options, leaving the server stopped;
    // IniciarConfigurado then starts the server, tests it and starts the timer (it refuses to run
    // without a successful Configurar since the last configuration). Each raises like
    // SetConfiguration.
    void Configurar();
    void IniciarConfigurado();

    // Runs one administrative command at once; a failure is logged, never raised. Returns the
    // failure's message so that a caller that answers for the command can report it.
    std::optional<std::string> ForceCommand(const std::string& CMD);

    // One tick of the server timer (the timer thread calls it; tests may call it directly).
    void TickTimer();
    bool TimerAtivo() const { return timer_.Ligado(); }

    // Stops the server for a pause of the service (the timer and the worker thread go on) and logs
    // "Servidor pausado.", or that there was nothing to pause.
    void Pausar();
    // Starts the server again after a pause or a stop, when a configuration has succeeded and the
    // container is not shutting down; the timer comes back on; logs "Servidor retomado.". False
    // when nothing was started.
    bool Retomar();

    // Stops the timer thread and the server; afterwards no configuration starts the server again.
    // Idempotent. Called on the timer thread, it leaves that thread to be waited for by the next
    // call from another thread (the destructor's); the object must not be destroyed on it.
    // The server's stop is bounded (the transport's stop grace); when it had to leave requests
    // running, AoAbandonarRequisicoes runs after a log line.
    void Encerrar() noexcept;

    // The value of a data key of the session served by the current thread; empty when none.
    std::string GetSessionData(const std::string& data) const;

    // Server classes: registered now and again at every configuration (so a dropped class
    // comes back). Every method runs with the session as the thread's current session. The
    // container registers none itself (TServerComandas registers the standard class first).
    void RegistrarClasse(http::ClassDef Classe);
    std::vector<std::string> NomesClasses() const;
    std::optional<std::vector<std::string>> NomesMetodos(std::string_view Classe) const;

    // Command queue (oldest first) and the command being executed.
    void EnfileirarComando(const std::string& Comando);
    std::vector<std::string> FilaComandos() const;
    std::string ComandoAtual() const;

    TEstadoServidor Estado() const;
    std::shared_ptr<const TListaUsuarios> Usuarios() const;
    bool Pausado() const { return paused_.load(); }

    // The failed-login throttle of the HTTP Basic login.
    TLimiteTentativas& LimiteLogin() { return limiteLogin_; }
    // The throttle of employee passwords (the client classes' employee checks).
    TLimiteSenhaFuncionario& LimiteSenhas() { return limiteSenhas_; }

    http::AppServer& ServidorHTTP() { return servidor_; }
    http::SessionManager& Sessoes() { return servidor_.Sessions(); }
    bool Ativo() const { return servidor_.IsRunning(); }

    // Public switches (ini file).
    std::atomic<bool> NoAuthGivesUserRole{false};
    // Fills the configuration text's values of modules outside the core (printing). Set once,
    // before the server starts; empty: the options' values only.
    std::function<void(TValoresExternosConfig&)> ValoresExternos;
    std::atomic<bool> CloseSessionAfterInvocationActive{true};
    std::atomic<bool> CloseSessionAfterInvocationSingle{false};

    // The view of the server classes (IVisaoServidor).
    http::SessionManager& SessoesAbertas() override { return Sessoes(); }
    std::vector<std::string> ClassesRegistradas() const override { return NomesClasses(); }
    std::optional<std::vector<std::string>> MetodosDaClasse(std::string_view Classe) const override {
        return NomesMetodos(Classe);
    }
    TLimiteSenhaFuncionario& LimiteSenhasFuncionario() override { return LimiteSenhas(); }
    bool FechaSessaoAposChamada() const override { return CloseSessionAfterInvocationActive.load(); }
    bool FechaSomenteSessaoDuplicada() const override { return CloseSessionAfterInvocationSingle.load(); }
    void PreencherValoresExternos(TValoresExternosConfig& Externos) const override {
        if (ValoresExternos) ValoresExternos(Externos);
    }

  protected:
    // Reads the options sections of the store's modules; called by SetConfiguration before the
    // server starts (its exceptions are ignored there).
    virtual void ApplyOptions() {}
    // Called after each command but "RESTART" (exceptions ignored).
    virtual void AfterCommand() {}

  private:
    void LoadServerConfig();
    void LoadRoles();
    void LoadDropClasses();
    void ExecutarConfiguracao();
    void AbrirServidor();
    template <class Passo>
    void ComoConfiguracao(Passo&& passo);
    void ExecuteCommand(const std::string& Comando);
    void RegistrarTodasClasses();
    void Esperar(std::chrono::milliseconds tempo) const;
    std::string TextoInicio() const;

    // Hooks of the transport.
    http::AuthResult Autenticar(const std::string& user, const std::string& password, http::Session& session);
    void AnalisarRequisicao(http::RequestContext& contexto);
    void RastrearResposta(http::RequestContext& contexto, http::Reply& resposta);

    const TOpcoesServidor opcoes_;

    std::mutex mutexConfiguracao_;     // one configuration at a time
    bool configuracaoPronta_ = false;  // guarded by mutexConfiguracao_: configured, not yet started

    mutable std::mutex mutexEstado_;
    TEstadoServidor estado_;
    std::string textoInicio_;  // SERVER_STARTTIME as "dd/mm/yyyy hh:mm:ss"

    TUsuariosServidor usuarios_;
    TFilaComandos comandos_;

    mutable std::mutex mutexClasses_;
    std::vector<http::ClassDef> classes_;

    TLimiteTentativas limiteLogin_;
    TLimiteSenhaFuncionario limiteSenhas_;
    std::atomic<std::size_t> abandonadasAvisadas_{0};  // requests abandoned by stops, already reported

    std::atomic<bool> paused_{false};
    std::atomic<bool> configurado_{false};  // the last configuration succeeded

    TTimerServidor timer_;      // its shutdown mark also closes the server's start
    http::AppServer servidor_;  // last: destroyed (stopped) before what its hooks use
};

}  // namespace vorn
