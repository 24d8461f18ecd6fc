/*
 * Runs the application server container. The constructor wires the two login throttles and the
 * transport's hooks. Configuration runs under mutexConfiguracao_ through ComoConfiguracao:
 * ExecutarConfiguracao stops the timer and server, reloads state, users, queued drop commands and
 * options from the cloud, then marks configuracaoPronta_. AbrirServidor consumes that mark, starts
 * the transport behind the timer's shutdown mark, tests it over loopback and only then starts the
 * timer. Encerrar closes the timer first, so any later start is refused, and reports each
 * abandoned request once.
 */
#include "server/unPadraoServerContainer.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "cloud/unDMRest.h"
#include "core/FormatosBR.h"
#include "core/unArquivos.h"
#include "platform/http/RestUrl.h"
#include "platform/sys/ServiceHost.h"
#include "server/RegrasSessao.h"

namespace vorn {

namespace {

// Raised when the timer's shutdown mark already refuses a start, either at configuration or at
// opening.
constexpr const char* MsgServidorEncerrado = "Servidor em encerramento.";

}  // namespace

// std::_Exit ends the process at once without running destructors or atexit handlers, using the
// host's stop-failure status.
void EncerrarProcessoAposParada(std::size_t) {
    std::_Exit(sys::ServiceHost::kExitStopFailed);
}

// ---------------------------------------------------------------------------------------------
// Creation and shutdown

TServerPadrao::TServerPadrao(TOpcoesServidor Opcoes)
    : opcoes_(std::move(Opcoes)),
      usuarios_(opcoes_.UsuariosIniciais),
      limiteLogin_(
          opcoes_.LimiteLogin, [](const std::string& linha) { GravaLog(linha, 0); }, opcoes_.RelogioLogin),
      limiteSenhas_(
          opcoes_.LimiteSenhas, [](const std::string& linha) { GravaLog(linha, 0); }, opcoes_.RelogioLogin),
      timer_(opcoes_.IntervaloTimer, opcoes_.TimerProprio, [this] { TickTimer(); }),
      servidor_(opcoes_.Transporte, opcoes_.RelogioSessoes) {
    // Gives the state a start time before any configuration. ExecutarConfiguracao resets it.
    estado_.SERVER_STARTTIME = Agora();
    textoInicio_ = FormatarDataHoraBR(estado_.SERVER_STARTTIME);
    // Each hook forwards to a member, so the transport's request threads run through this object.
    http::Hooks hooks;
    hooks.authenticate = [this](const std::string& user, const std::string& password,
                                http::Session& session) { return Autenticar(user, password, session); };
    hooks.beforeInvoke = [this](http::RequestContext& contexto) { AnalisarRequisicao(contexto); };
    hooks.afterInvoke = [this](http::RequestContext& contexto, http::Reply& resposta) {
        RastrearResposta(contexto, resposta);
    };
    hooks.log = [](int nivel, const std::string& mensagem) { GravaLog(mensagem, nivel); };
    servidor_.SetHooks(std::move(hooks));
}

TServerPadrao::~TServerPadrao() {
    Encerrar();
}

void TServerPadrao::Encerrar() noexcept {
    // The timer is closed first, so no tick or Retomar can start the server while it stops.
    // Clearing configurado_ also makes Retomar refuse.
    timer_.Encerrar();
    configurado_ = false;
    try {
        servidor_.Stop();
    } catch (...) {
    }
    // AbandonedRequests is a running total. Exchanging it with the count already reported yields
    // only the new ones. For example, a total of 3 reports 3 once, and a second call sees 0 and
    // returns.
    const auto total = servidor_.AbandonedRequests();
    const auto abandonadas = total - abandonadasAvisadas_.exchange(total);
    if (abandonadas == 0) return;
    GravaLog("Parada do servidor: " + std::to_string(abandonadas) +
                 " requisição(ões) ainda em execução após o prazo de parada foram abandonadas.",
             0);
    if (opcoes_.AoAbandonarRequisicoes) {
        try {
            opcoes_.AoAbandonarRequisicoes(abandonadas);
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration

template <class Passo>
void TServerPadrao::ComoConfiguracao(Passo&& passo) {
    // The lock serializes every configuration step. A std::exception clears the ready mark, so
    // IniciarConfigurado refuses, and is raised again with the "[0]" prefix after a log line.
    const std::lock_guard lock(mutexConfiguracao_);
    try {
        passo();
    } catch (const std::exception& e) {
        configuracaoPronta_ = false;
        const std::string mensagem = std::string("Erro ao configurar Servidor[0]: ") + e.what();
        GravaLog(mensagem, 0);
        throw std::runtime_error(mensagem);
    }
}

void TServerPadrao::SetConfiguration() {
    // Both halves run under one lock, so no other configuration can run between them.
    ComoConfiguracao([this] {
        ExecutarConfiguracao();
        AbrirServidor();
    });
}

void TServerPadrao::Configurar() {
    // Leaves the server stopped, so the start thread can prepare its tables before
    // IniciarConfigurado opens the port.
    ComoConfiguracao([this] { ExecutarConfiguracao(); });
}

void TServerPadrao::IniciarConfigurado() {
    ComoConfiguracao([this] { AbrirServidor(); });
}

void TServerPadrao::ExecutarConfiguracao() {
    // Cleared first, so a failure at any later step leaves nothing marked ready.
    configuracaoPronta_ = false;
    if (timer_.Encerrado()) throw std::runtime_error(MsgServidorEncerrado);
    // The timer is switched off and the transport stopped before anything is reloaded.
    timer_.Desligar();
    configurado_ = false;
    servidor_.Stop();

    const auto configuracao = LerConfig();
    {
        const std::lock_guard lock(mutexEstado_);
        estado_.SERVER_NAME = configuracao->Config.Appname;
        estado_.SERVER_APP = configuracao->Config.SiglaApp;
        estado_.SERVER_CNPJ = configuracao->Config.CNPJ;
        estado_.SERVER_STARTTIME = Agora();
        textoInicio_ = FormatarDataHoraBR(estado_.SERVER_STARTTIME);
        // The cloud's type and options are cleared, so a failed LoadServerConfig leaves none from
        // the previous configuration.
        estado_.SERVER_TYPE.clear();
        estado_.SERVER_OPTIONS.clear();
        estado_.SERVER_OPTIONS_CLI.clear();
    }
    comandos_.Esvaziar();
    // This check runs after the state is written, so Estado shows what was read even when it
    // fails.
    if (configuracao->Config.CNPJ.empty() || configuracao->Config.SiglaApp.empty()) {
        throw std::runtime_error("Servidor e CNPJ não definidos.");
    }

    // The order matters. LoadServerConfig and LoadRoles read the app and CNPJ written above, and
    // LoadDropClasses reads the options LoadServerConfig writes.
    LoadServerConfig();
    LoadRoles();
    LoadDropClasses();
    try {
        ApplyOptions();
    } catch (...) {
        // The store's options never fail the configuration.
    }

    // Every open session is ended. The stored classes are then registered again, which brings back
    // any class dropped since.
    Sessoes().TerminateAll();
    RegistrarTodasClasses();
    configuracaoPronta_ = true;
}

void TServerPadrao::AbrirServidor() {
    // Exchanging consumes the ready mark, so each successful Configurar allows one start and a
    // repeated IniciarConfigurado raises.
    if (!std::exchange(configuracaoPronta_, false)) throw std::runtime_error("Servidor não configurado.");
    // Behind the timer's shutdown mark, so that a shutdown either sees the server running (and
    // stops it) or has already refused the start.
    if (!timer_.AntesDoEncerramento([this] { servidor_.Start(); })) {
        throw std::runtime_error(MsgServidorEncerrado);
    }

    // Self-test: the standard class answers the first user over loopback.
    const auto usuarios = Usuarios();
    const auto ajustes = servidor_.Settings();
    const std::string url = "http://127.0.0.1:" + std::to_string(servidor_.Port()) +
                            http::RoutePrefix(ajustes.context, ajustes.restContext) + NomeFacadePadrao + "/";
    // An empty user list counts as offline. On failure the timer is not started and configurado_
    // stays false.
    const bool online = !usuarios->empty() &&
                        ModuloREST()->ServerOnline(url, usuarios->front().user, usuarios->front().password);
    if (!online) throw std::runtime_error("Servidor não está online!");

    // The timer starts only after the self-test passes. configurado_ then lets Retomar restart the
    // server after a pause.
    timer_.Iniciar();
    timer_.Ligar();
    configurado_ = true;
    GravaLog("Servidor configurado e inicializado.", 0);
}

void TServerPadrao::Pausar() {
    const bool ativo = servidor_.IsRunning();
    // configurado_ is left unchanged, so Retomar can start the server again.
    servidor_.Stop();
    GravaLog(ativo ? "Servidor pausado." : "Pausa sem servidor em execução: nada a pausar.", 0);
}

bool TServerPadrao::Retomar() {
    // Holds the configuration lock, so a resume never overlaps a configuration.
    const std::lock_guard configuracao(mutexConfiguracao_);
    if (!configurado_.load()) return false;
    const bool iniciado = timer_.AntesDoEncerramento([this] {
        // The running check keeps a resume without a prior pause from starting the transport
        // twice.
        if (!servidor_.IsRunning()) servidor_.Start();
    });
    if (!iniciado) return false;
    timer_.Iniciar();
    timer_.Ligar();
    GravaLog("Servidor retomado.", 0);
    return true;
}

void TServerPadrao::LoadServerConfig() {
    try {
        const auto rest = ModuloREST();
        const TEstadoServidor estado = Estado();
        const TConfiguracaoNuvem nuvem = LerConfiguracaoNuvem(*rest, estado.SERVER_APP, estado.SERVER_CNPJ);

        auto ajustes = servidor_.Settings();
        // The creation-time port wins over the cloud's port.
        ajustes.port = opcoes_.Porta.value_or(static_cast<std::uint16_t>(nuvem.Porta));
        ajustes.context = nuvem.Contexto;
        ajustes.restContext = nuvem.ContextoRest;
        ajustes.sessionTimeout = nuvem.TempoSessao;
        servidor_.Reconfigure(ajustes);

        std::string opcoes;
        std::string opcoesCliente;
        {
            // The options are copied under the lock and applied after it is released, so
            // AplicarOpcoesNucleo runs without mutexEstado_ held.
            const std::lock_guard lock(mutexEstado_);
            estado_.SERVER_TYPE = nuvem.Tipo;
            estado_.ChannelQueueSize = nuvem.ChannelQueueSize;
            estado_.ChannelTimeout = nuvem.ChannelTimeout;
            if (nuvem.OpcoesServidor) estado_.SERVER_OPTIONS = *nuvem.OpcoesServidor;
            if (nuvem.OpcoesCliente) estado_.SERVER_OPTIONS_CLI = *nuvem.OpcoesCliente;
            estado_.SERVER_IP = nuvem.Hostname;
            estado_.SERVER_URL = nuvem.URL;
            opcoes = estado_.SERVER_OPTIONS;
            opcoesCliente = estado_.SERVER_OPTIONS_CLI;
        }
        AplicarOpcoesNucleo(*rest, opcoes, opcoesCliente);
    } catch (const std::exception& e) {
        // ComoConfiguracao wraps this message again, giving "Erro ao configurar Servidor[0]: Erro
        // ao configurar Servidor[1]: …".
        throw std::runtime_error(std::string("Erro ao configurar Servidor[1]: ") + e.what());
    }
}

void TServerPadrao::LoadRoles() {
    try {
        const auto rest = ModuloREST();
        const TEstadoServidor estado = Estado();
        // Publicar replaces the whole user snapshot at once.
        usuarios_.Publicar(LerUsuariosNuvem(*rest, estado.SERVER_APP, estado.SERVER_CNPJ));
    } catch (const std::exception& e) {
        usuarios_.Publicar({});  // the earlier users are gone either way
        throw std::runtime_error(std::string("Erro ao configurar Servidor[2]: ") + e.what());
    }
}

void TServerPadrao::LoadDropClasses() {
    try {
        const TEstadoServidor estado = Estado();
        // Each drop command from the options goes to the queue emptied earlier. A failure here
        // never fails the configuration.
        for (const auto& comando : ComandosDropClass(estado.SERVER_OPTIONS, estado.SERVER_OPTIONS_CLI)) {
            comandos_.Enfileirar(comando);
        }
    } catch (...) {
        // The rest of the list is skipped.
    }
}

// ---------------------------------------------------------------------------------------------
// Server classes

void TServerPadrao::RegistrarClasse(http::ClassDef Classe) {
    // The class is registered on the transport at once and kept, so every configuration registers
    // it again.
    Classe = ComSessaoAtual(std::move(Classe));
    servidor_.RegisterClass(Classe);
    const std::lock_guard lock(mutexClasses_);
    // A class with the same name, ignoring case, is replaced instead of added, so repeated
    // registrations keep one entry.
    const auto existente = std::find_if(classes_.begin(), classes_.end(), [&](const http::ClassDef& c) {
        return http::EqualsIgnoreCase(c.name, Classe.name);
    });
    if (existente != classes_.end()) {
        *existente = std::move(Classe);
    } else {
        classes_.push_back(std::move(Classe));
    }
}

void TServerPadrao::RegistrarTodasClasses() {
    std::vector<http::ClassDef> classes;
    {
        const std::lock_guard lock(mutexClasses_);
        // The list is copied under the lock, and registration runs after the lock is released.
        classes = classes_;
    }
    for (auto& classe : classes) servidor_.RegisterClass(std::move(classe));
}

std::vector<std::string> TServerPadrao::NomesClasses() const {
    return servidor_.ClassNames();
}

std::optional<std::vector<std::string>> TServerPadrao::NomesMetodos(std::string_view Classe) const {
    return servidor_.MethodNames(Classe);
}

// ---------------------------------------------------------------------------------------------
// State

TEstadoServidor TServerPadrao::Estado() const {
    // Returns a copy, so callers read a consistent state without holding the lock.
    const std::lock_guard lock(mutexEstado_);
    return estado_;
}

std::string TServerPadrao::TextoInicio() const {
    const std::lock_guard lock(mutexEstado_);
    return textoInicio_;
}

std::shared_ptr<const TListaUsuarios> TServerPadrao::Usuarios() const {
    return usuarios_.Atual();
}

std::string TServerPadrao::GetSessionData(const std::string& data) const {
    // There is no session outside a request thread. A missing key also gives an empty string.
    const http::Session* sessao = SessaoDaChamadaAtual();
    if (sessao == nullptr) return {};
    return sessao->Data(data).value_or("");
}

}  // namespace vorn
