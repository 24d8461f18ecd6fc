// The application server container: the HTTP transport with its server classes, the users and
// roles, the configuration fetched from the cloud, the request pipeline (authentication, method
// name normalisation, pause switch, request log, trace), the administrative command queue and
// the server timer.
//
// Threads: SetConfiguration runs on the service start thread, on the timer thread (a queued
// "RESTART") or on the worker thread (ForceCommand); the hooks run on the transport's request
// threads; the timer on its own thread. The users are an immutable snapshot swapped under a lock;
// the command queue and the state fields have their own locks; two configurations never overlap.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/unConfig.h"
#include "core/unJSONUtils.h"
#include "platform/http/AppServer.h"
#include "platform/sys/DataHora.h"
#include "server/VisaoServidor.h"
#include "server/unLimiteSenhaFuncionario.h"
#include "server/unLimiteTentativas.h"

namespace vorn {

// One user of the application server: the role it gives, its name and its password.
struct TUsuarioServidor {
    std::string role;
    std::string user;
    std::string password;
    bool operator==(const TUsuarioServidor&) const = default;
};
using TListaUsuarios = std::vector<TUsuarioServidor>;

// The users that exist before the first configuration (settings; these are their defaults).
TListaUsuarios UsuariosIniciaisPadrao();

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
    bool TimerAtivo() const { return timerAtivo_.load(); }

    // Starts the server again after a pause or a stop, when a configuration has succeeded and the
    // container is not shutting down; the timer comes back on. False when nothing was started.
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
    // Reads the options sections of subsystems 2, 3 and 5; called by SetConfiguration before the
    // server starts (its exceptions are ignored there).
    virtual void ApplyOptions() {}
    // Called after each command but "RESTART" (exceptions ignored).
    virtual void AfterCommand() {}

  private:
    struct TItemComando {
        std::uint64_t Id = 0;
        std::string Texto;
    };

    void LoadServerConfig();
    void LoadRoles();
    void LoadDropClasses();
    void ExecutarConfiguracao();
    void AbrirServidor();
    template <class Passo>
    void ComoConfiguracao(Passo&& passo);
    bool EmEncerramento();
    void ExecuteCommand(const std::string& Comando);
    void ExecutarComandoDaFila();
    void RegistrarTodasClasses();
    void IniciarThreadTimer();
    void LoopTimer(std::stop_token parada);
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

    mutable std::mutex mutexRoles_;
    std::shared_ptr<const TListaUsuarios> roles_;

    mutable std::mutex mutexComandos_;
    std::deque<TItemComando> fila_;
    std::string comandoAtual_;
    std::uint64_t proximoIdComando_ = 1;

    std::mutex mutexExecucao_;  // one command at a time (timer and ForceCommand)

    mutable std::mutex mutexClasses_;
    std::vector<http::ClassDef> classes_;

    TLimiteTentativas limiteLogin_;
    TLimiteSenhaFuncionario limiteSenhas_;
    std::atomic<std::size_t> abandonadasAvisadas_{0};  // requests abandoned by stops, already reported

    std::atomic<bool> paused_{false};
    std::atomic<bool> timerAtivo_{false};
    std::atomic<bool> configurado_{false};  // the last configuration succeeded

    std::mutex mutexTimer_;
    std::condition_variable_any sinalTimer_;
    std::jthread threadTimer_;  // guarded by mutexTimer_
    bool encerrado_ = false;    // guarded by mutexTimer_

    http::AppServer servidor_;  // last: destroyed (stopped) before what its hooks use
};

// Reads one options section ("[NAME]" and one JSON object) from the server's options text, then
// from the client's, and hands each object read to `Aplicar` (so the client's keys are applied
// last). A missing or unreadable section is skipped; an exception ends the section.
void AplicarSecaoOpcoes(const std::string& OpcoesServidor, const std::string& OpcoesCliente,
                        std::string_view Secao, const std::function<void(const TJSONValor&)>& Aplicar);
// The value of a key of an options object (exact name); nullptr when absent.
const TJSONValor* ValorOpcao(const TJSONValor& Objeto, const char* Chave);

// Roles of a user by the container's rules: a "master" entry (user and password equal) gives the
// role of every entry; otherwise the roles of the entries with that user and password; nothing
// found, no user name and `SemUsuarioGanhaUser` gives "user".
std::vector<std::string> PapeisDoUsuario(const TListaUsuarios& Usuarios, const std::string& User,
                                         const std::string& Password, bool SemUsuarioGanhaUser);

// The method name as the server classes know it ("Class.Method"): verb prefix removed, the
// administrative class prefixes removed, "T" put in front, and the standard class's other
// spellings (any case of TFacadePadrao, TPadrao) rewritten in the class part.
std::string NormalizarNomeMetodo(std::string_view Verbo, std::string NomeMetodo);

// The lenient integer conversion of command arguments: leading blanks skipped, a sign, "$" or
// "0x" for hexadecimal; reading stops at the first character that does not belong; no digits
// give 0. Values beyond the int range are clamped.
int InteiroTolerante(std::string_view Texto);

}  // namespace vorn
