#include "server/unPadraoServerContainer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "cloud/unCloudContrato.h"
#include "cloud/unDMRest.h"
#include "core/FormatosBR.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "platform/http/RestUrl.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "platform/sys/ServiceHost.h"
#include "server/RegrasSessao.h"

namespace vorn {

namespace {

constexpr const char* MsgFuncoesAdministrador = "Use of administrator functions are not permitted.";
constexpr const char* MsgLoginInvalido = "Invalid login.";
constexpr const char* MsgServidorEncerrado = "Servidor em encerramento.";

// Replaces the first occurrence of `procura` (exact) by `novo`.
void TrocarPrimeiro(std::string& texto, std::string_view procura, std::string_view novo) {
    const auto pos = texto.find(procura);
    if (pos != std::string::npos) texto.replace(pos, procura.size(), novo);
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Replaces the first occurrence of `procura` ignoring case by `novo`.
void TrocarPrimeiroSemCaixa(std::string& texto, std::string_view procura, std::string_view novo) {
    for (std::size_t pos = 0; pos + procura.size() <= texto.size(); ++pos) {
        if (IguaisSemCaixa(std::string_view(texto).substr(pos, procura.size()), procura)) {
            texto.replace(pos, procura.size(), novo);
            return;
        }
    }
}

// The session of the method running on this thread (GetSessionData), set for each call.
thread_local const http::Session* tSessaoAtual = nullptr;

class EscopoSessaoAtual {
  public:
    explicit EscopoSessaoAtual(const http::Session& sessao)
        : sessaoAnterior_(tSessaoAtual), log_(sessao.Data("RemoteIP").value_or("")) {
        tSessaoAtual = &sessao;
    }
    ~EscopoSessaoAtual() { tSessaoAtual = sessaoAnterior_; }
    EscopoSessaoAtual(const EscopoSessaoAtual&) = delete;
    EscopoSessaoAtual& operator=(const EscopoSessaoAtual&) = delete;

  private:
    const http::Session* sessaoAnterior_;
    EscopoClienteLog log_;
};

std::string EnderecoCliente(const http::RequestContext& contexto) {
    if (contexto.session) {
        if (auto ip = contexto.session->Data("RemoteIP")) return *ip;
    }
    return contexto.remoteAddress;
}

// True when the name is one whose value the log must not show (passwords, tokens...).
bool NomeParametroSecreto(const std::string& nome) {
    const std::string amostra = nome + "=x";
    return MascararSegredos(amostra) != amostra;
}

std::string TextoParametrosConsulta(const http::QueryParams& parametros) {
    std::string texto;
    for (const auto& [nome, valor] : parametros) {
        texto += nome + "=" + (NomeParametroSecreto(nome) ? std::string("***") : valor) + "\r\n";
    }
    // outer blanks trimmed, as the platform's text of a list
    const auto inicio = texto.find_first_not_of(" \t\r\n");
    if (inicio == std::string::npos) return {};
    const auto fim = texto.find_last_not_of(" \t\r\n");
    return texto.substr(inicio, fim - inicio + 1);
}

// False when the REQUEST and QUERY PARAMS lines of the request would go nowhere: level 1 is not
// written and no part of them names an error (their parts are joined by characters that are not
// letters, so a name of an error cannot span two parts).
bool LinhasRequisicaoTemDestino(const http::RequestContext& contexto, const std::string& nome) {
    if (GravaLogTemDestino(1)) return true;
    const auto nomeiaErro = [](std::string_view parte) { return ContemErro(parte); };
    if (nomeiaErro(EnderecoCliente(contexto)) || nomeiaErro(nome)) return true;
    if (std::any_of(contexto.pathParams.begin(), contexto.pathParams.end(), nomeiaErro)) return true;
    return std::any_of(contexto.queryParams.begin(), contexto.queryParams.end(), [&](const auto& parametro) {
        return nomeiaErro(parametro.first) || nomeiaErro(parametro.second);
    });
}

bool EnderecoAdministrativo(const std::string& alvo) {
    const std::string maiusculo = sys::ToUpperAscii(alvo);
    return maiusculo.find("DSADMIN") != std::string::npos ||
           maiusculo.find("DSMETADATA") != std::string::npos;
}

std::string TextoOpcao(const TJSONValor& item, const char* chave) {
    return JSONValorTexto(item.is_object() ? ValorOpcao(item, chave) : nullptr);
}

int InteiroPar(const TJSONValor& item, const char* chave) {
    return JSONValorInteiro(item.is_object() ? ValorOpcao(item, chave) : nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free functions

TListaUsuarios UsuariosIniciaisPadrao() {
    return {{"admin", "admin", "qoxel"}, {"user", "user", "pemk"}};
}

void EncerrarProcessoAposParada(std::size_t) {
    std::_Exit(sys::ServiceHost::kExitStopFailed);
}

void AplicarSecaoOpcoes(const std::string& OpcoesServidor, const std::string& OpcoesCliente,
                        std::string_view Secao, const std::function<void(const TJSONValor&)>& Aplicar) {
    try {
        for (const std::string* texto : {&OpcoesServidor, &OpcoesCliente}) {
            const TJSONValor objeto = LerSecaoOpcoes(*texto, Secao, "object");
            if (!objeto.is_object() || objeto.empty()) continue;
            Aplicar(objeto);
        }
    } catch (...) {
        // A section that cannot be applied ends here; the next section follows.
    }
}

const TJSONValor* ValorOpcao(const TJSONValor& Objeto, const char* Chave) {
    if (!Objeto.is_object()) return nullptr;
    const auto it = Objeto.find(Chave);
    return it == Objeto.end() ? nullptr : &*it;
}

std::vector<std::string> PapeisDoUsuario(const TListaUsuarios& Usuarios, const std::string& User,
                                         const std::string& Password, bool SemUsuarioGanhaUser) {
    // A row without a user name names nobody: it never matches, not even a request without credentials.
    const auto confere = [&](const TUsuarioServidor& u) {
        return !u.user.empty() && u.user == User && u.password == Password;
    };
    const bool master = std::any_of(Usuarios.begin(), Usuarios.end(), [&](const TUsuarioServidor& u) {
        return confere(u) && IguaisSemCaixa(u.role, "master");
    });
    std::vector<std::string> papeis;
    for (const auto& u : Usuarios) {
        if (master || confere(u)) papeis.push_back(u.role);
    }
    if (papeis.empty() && User.empty() && SemUsuarioGanhaUser) papeis.push_back("user");
    return papeis;
}

std::string NormalizarNomeMetodo(std::string_view Verbo, std::string NomeMetodo) {
    if (Verbo == "PUT") {
        TrocarPrimeiro(NomeMetodo, ".accept", ".");
    } else if (Verbo == "POST") {
        TrocarPrimeiro(NomeMetodo, ".update", ".");
    } else if (Verbo == "DELETE") {
        TrocarPrimeiro(NomeMetodo, ".cancel", ".");
    }
    TrocarPrimeiro(NomeMetodo, "DSAdmin.", "");
    TrocarPrimeiro(NomeMetodo, "DSMetadata.", "");
    if (NomeMetodo.empty() || std::toupper(static_cast<unsigned char>(NomeMetodo[0])) != 'T') {
        NomeMetodo.insert(0, "T");
    }
    // The standard class answers under its other spellings; only the class part is rewritten.
    const auto ponto = NomeMetodo.find('.');
    std::string classe = NomeMetodo.substr(0, ponto);
    const std::string resto = ponto == std::string::npos ? std::string() : NomeMetodo.substr(ponto);
    TrocarPrimeiroSemCaixa(classe, NomeFacadePadrao, NomeFacadePadrao);
    TrocarPrimeiroSemCaixa(classe, "TPadrao", NomeFacadePadrao);
    return classe + resto;
}

int InteiroTolerante(std::string_view Texto) {
    std::size_t i = 0;
    while (i < Texto.size() && (Texto[i] == ' ' || Texto[i] == '\t')) ++i;
    bool negativo = false;
    if (i < Texto.size() && (Texto[i] == '-' || Texto[i] == '+')) {
        negativo = Texto[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < Texto.size() && Texto[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Texto.size() && Texto[i] == '0' && (Texto[i + 1] == 'x' || Texto[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::int64_t valor = 0;
    for (; i < Texto.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Texto[i]);
        int digito = -1;
        if (std::isdigit(c)) {
            digito = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digito = std::tolower(c) - 'a' + 10;
        }
        if (digito < 0) break;
        valor = valor * base + digito;
        if (valor > static_cast<std::int64_t>(INT_MAX) + 1) valor = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negativo) valor = -valor;
    return static_cast<int>(std::clamp<std::int64_t>(valor, INT_MIN, INT_MAX));
}

// ---------------------------------------------------------------------------------------------
// Creation

TServerPadrao::TServerPadrao(TOpcoesServidor Opcoes)
    : opcoes_(std::move(Opcoes)),
      roles_(std::make_shared<const TListaUsuarios>(opcoes_.UsuariosIniciais)),
      limiteLogin_(
          opcoes_.LimiteLogin, [](const std::string& linha) { GravaLog(linha, 0); }, opcoes_.RelogioLogin),
      limiteSenhas_(
          opcoes_.LimiteSenhas, [](const std::string& linha) { GravaLog(linha, 0); }, opcoes_.RelogioLogin),
      servidor_(opcoes_.Transporte, opcoes_.RelogioSessoes) {
    estado_.SERVER_STARTTIME = Agora();
    textoInicio_ = FormatarDataHoraBR(estado_.SERVER_STARTTIME);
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
    std::jthread timer;
    {
        const std::lock_guard lock(mutexTimer_);
        encerrado_ = true;
        if (threadTimer_.get_id() == std::this_thread::get_id()) {
            // Called by the timer itself: it cannot wait for itself, and it keeps using this object
            // until its tick ends. It stays with the object, whose next Encerrar (the destructor's,
            // from another thread) waits for it.
            threadTimer_.request_stop();
        } else {
            timer = std::move(threadTimer_);
        }
    }
    timerAtivo_ = false;
    configurado_ = false;
    if (timer.joinable()) {
        timer.request_stop();
        sinalTimer_.notify_all();
        timer.join();
    }
    try {
        servidor_.Stop();
    } catch (...) {
    }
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
// Server classes

void TServerPadrao::RegistrarClasse(http::ClassDef Classe) {
    for (auto& metodo : Classe.methods) {
        if (!metodo.invoke) continue;  // the transport refuses it below
        metodo.invoke = [interno = std::move(metodo.invoke)](http::ServerObject& objeto,
                                                             http::Call& chamada) {
            const EscopoSessaoAtual escopo(chamada.GetSession());
            return interno(objeto, chamada);
        };
    }
    servidor_.RegisterClass(Classe);
    const std::lock_guard lock(mutexClasses_);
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
    const std::lock_guard lock(mutexEstado_);
    return estado_;
}

std::string TServerPadrao::TextoInicio() const {
    const std::lock_guard lock(mutexEstado_);
    return textoInicio_;
}

std::shared_ptr<const TListaUsuarios> TServerPadrao::Usuarios() const {
    const std::lock_guard lock(mutexRoles_);
    return roles_;
}

void TServerPadrao::EnfileirarComando(const std::string& Comando) {
    const std::lock_guard lock(mutexComandos_);
    fila_.push_back(TItemComando{proximoIdComando_++, Comando});
}

std::vector<std::string> TServerPadrao::FilaComandos() const {
    const std::lock_guard lock(mutexComandos_);
    std::vector<std::string> textos;
    for (const auto& item : fila_) textos.push_back(item.Texto);
    return textos;
}

std::string TServerPadrao::ComandoAtual() const {
    const std::lock_guard lock(mutexComandos_);
    return comandoAtual_;
}

std::string TServerPadrao::GetSessionData(const std::string& data) const {
    if (tSessaoAtual == nullptr) return {};
    return tSessaoAtual->Data(data).value_or("");
}

// ---------------------------------------------------------------------------------------------
// Configuration

template <class Passo>
void TServerPadrao::ComoConfiguracao(Passo&& passo) {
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
    ComoConfiguracao([this] {
        ExecutarConfiguracao();
        AbrirServidor();
    });
}

void TServerPadrao::Configurar() {
    ComoConfiguracao([this] { ExecutarConfiguracao(); });
}

void TServerPadrao::IniciarConfigurado() {
    ComoConfiguracao([this] { AbrirServidor(); });
}

void TServerPadrao::ExecutarConfiguracao() {
    configuracaoPronta_ = false;
    if (EmEncerramento()) throw std::runtime_error(MsgServidorEncerrado);
    timerAtivo_ = false;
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
        estado_.SERVER_TYPE.clear();
        estado_.SERVER_OPTIONS.clear();
        estado_.SERVER_OPTIONS_CLI.clear();
    }
    {
        const std::lock_guard lock(mutexComandos_);
        fila_.clear();
        comandoAtual_.clear();
    }
    if (configuracao->Config.CNPJ.empty() || configuracao->Config.SiglaApp.empty()) {
        throw std::runtime_error("Servidor e CNPJ não definidos.");
    }

    LoadServerConfig();
    LoadRoles();
    LoadDropClasses();
    try {
        ApplyOptions();
    } catch (...) {
        // The store's options never fail the configuration.
    }

    Sessoes().TerminateAll();
    RegistrarTodasClasses();
    configuracaoPronta_ = true;
}

void TServerPadrao::AbrirServidor() {
    if (!std::exchange(configuracaoPronta_, false)) throw std::runtime_error("Servidor não configurado.");
    {
        // Under the timer lock, so that a shutdown either sees the server running (and stops it)
        // or has already refused the start.
        const std::lock_guard lock(mutexTimer_);
        if (encerrado_) throw std::runtime_error(MsgServidorEncerrado);
        servidor_.Start();
    }

    // Self-test: the standard class answers the first user over loopback.
    const auto usuarios = Usuarios();
    const auto ajustes = servidor_.Settings();
    const std::string url = "http://127.0.0.1:" + std::to_string(servidor_.Port()) +
                            http::RoutePrefix(ajustes.context, ajustes.restContext) + NomeFacadePadrao + "/";
    const bool online = !usuarios->empty() &&
                        ModuloREST()->ServerOnline(url, usuarios->front().user, usuarios->front().password);
    if (!online) throw std::runtime_error("Servidor não está online!");

    IniciarThreadTimer();
    timerAtivo_ = true;
    configurado_ = true;
    GravaLog("Servidor configurado e inicializado.", 0);
}

bool TServerPadrao::EmEncerramento() {
    const std::lock_guard lock(mutexTimer_);
    return encerrado_;
}

bool TServerPadrao::Retomar() {
    const std::lock_guard configuracao(mutexConfiguracao_);
    if (!configurado_.load()) return false;
    {
        const std::lock_guard lock(mutexTimer_);
        if (encerrado_) return false;
        if (!servidor_.IsRunning()) servidor_.Start();
    }
    IniciarThreadTimer();
    timerAtivo_ = true;
    GravaLog("Servidor retomado.", 0);
    return true;
}

void TServerPadrao::LoadServerConfig() {
    try {
        const auto rest = ModuloREST();
        const TEstadoServidor estado = Estado();
        const TJSONValor resposta = rest->ExecutaComandoRest(
            rest->LerConfigRest().Vorn_URL_JSON, std::string(nuvem::ServerConfig),
            ParametrosNuvem(nuvem::ServerConfig, {estado.SERVER_APP, estado.SERVER_CNPJ}), "", "", 10000);
        if (!TRestPadrao::IsValidResponse(resposta))
            throw std::runtime_error("Falha ao buscar configurações da nuvem.");
        if (resposta.empty()) throw std::runtime_error("Configurações não encontradas!");

        const TJSONValor& item = resposta[0];
        const int porta = InteiroPar(item, "port");
        const std::string contexto = TextoOpcao(item, "context");
        const std::string contextoRest = TextoOpcao(item, "restcontext");
        const std::string hostname = TextoOpcao(item, "hostname");
        // A port outside the TCP range is no port at all.
        if (hostname.empty() || porta <= 0 || porta > 65535)
            throw std::runtime_error("Configurações não encontradas!");

        auto ajustes = servidor_.Settings();
        ajustes.port = opcoes_.Porta.value_or(static_cast<std::uint16_t>(porta));
        ajustes.context = contexto;
        ajustes.restContext = contextoRest;
        ajustes.sessionTimeout = std::chrono::milliseconds(std::max(0, InteiroPar(item, "session_timeout")));
        servidor_.Reconfigure(ajustes);

        std::string opcoes;
        std::string opcoesCliente;
        {
            const std::lock_guard lock(mutexEstado_);
            estado_.SERVER_TYPE = TextoOpcao(item, "flg_type");
            estado_.ChannelQueueSize = InteiroPar(item, "channel_queue_size");
            estado_.ChannelTimeout = InteiroPar(item, "channel_timeout");
            if (ValorOpcao(item, "SOptions") != nullptr)
                estado_.SERVER_OPTIONS = TextoOpcao(item, "SOptions");
            if (ValorOpcao(item, "COptions") != nullptr)
                estado_.SERVER_OPTIONS_CLI = TextoOpcao(item, "COptions");
            estado_.SERVER_IP = hostname;
            estado_.SERVER_URL =
                "http://" + hostname + ":" + TextoOpcao(item, "port") + "/" + contexto + contextoRest;
            opcoes = estado_.SERVER_OPTIONS;
            opcoesCliente = estado_.SERVER_OPTIONS_CLI;
        }

        AplicarSecaoOpcoes(opcoes, opcoesCliente, "[CONFIGWEB]", [](const TJSONValor& o) {
            AlterarConfig([&](TConfiguracao& c) {
                if (const auto* v = ValorOpcao(o, "Tempo")) c.Web.Tempo = JSONValorInteiro(v);
                if (const auto* v = ValorOpcao(o, "LiveInterval")) c.Web.LiveInterval = JSONValorInteiro(v);
                if (const auto* v = ValorOpcao(o, "UsarWebMethods"))
                    c.Web.UsarWebMethods = ValorSim(JSONValorTexto(v));
            });
        });
        AplicarSecaoOpcoes(opcoes, opcoesCliente, "[CONFIG]", [](const TJSONValor& o) {
            AlterarConfig([&](TConfiguracao& c) {
                if (const auto* v = ValorOpcao(o, "LogExtenso"))
                    c.Config.LogExtenso = ValorSim(JSONValorTexto(v));
                if (const auto* v = ValorOpcao(o, "Weblog")) c.Config.Weblog = ValorSim(JSONValorTexto(v));
                if (const auto* v = ValorOpcao(o, "LogThreshold"))
                    c.Config.LogThreshold = JSONValorInteiro(v);
            });
        });
        AplicarSecaoOpcoes(opcoes, opcoesCliente, "[REST]", [&rest](const TJSONValor& o) {
            rest->AlterarConfigRest([&](TConfigRest& c) {
                if (const auto* v = ValorOpcao(o, "Timeout")) c.Timeout = JSONValorInteiro(v);
                if (const auto* v = ValorOpcao(o, "Retry")) c.Retry = JSONValorInteiro(v);
                if (const auto* v = ValorOpcao(o, "HostOverride")) c.HostOverride = JSONValorTexto(v);
            });
        });
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao configurar Servidor[1]: ") + e.what());
    }
}

void TServerPadrao::LoadRoles() {
    const auto publicar = [this](TListaUsuarios lista) {
        auto instantaneo = std::make_shared<const TListaUsuarios>(std::move(lista));
        const std::lock_guard lock(mutexRoles_);
        roles_ = std::move(instantaneo);
    };
    try {
        const auto rest = ModuloREST();
        const TEstadoServidor estado = Estado();
        TJSONValor resposta = rest->ExecutaComandoRest(
            rest->LerConfigRest().Vorn_URL_JSON, std::string(nuvem::ServerRoles),
            ParametrosNuvem(nuvem::ServerRoles, {estado.SERVER_APP, estado.SERVER_CNPJ}), "", "", 10000);
        if (!TRestPadrao::IsValidResponse(resposta)) {
            GravaLog("Falha ao buscar credenciais na nuvem.", 0);
            resposta = TJSONValor::array();
        }
        TListaUsuarios lista;
        for (const auto& item : resposta) {
            if (!item.is_object()) continue;
            TUsuarioServidor usuario{TextoOpcao(item, "rolename"), TextoOpcao(item, "username"),
                                     TextoOpcao(item, "password")};
            if (usuario.user.empty()) {
                GravaLog("Credencial sem usuário ignorada (papel " + usuario.role + ").", 0);
                continue;
            }
            const std::string cripto = TextoOpcao(item, "flg_cripto");
            if (cripto == "C") {
                usuario.password = Decifrar(usuario.password, usuario.role);
            } else if (cripto == "D") {
                usuario.password = Cifrar(usuario.password, usuario.role);
            }
            lista.push_back(std::move(usuario));
        }
        if (lista.empty()) throw std::runtime_error("Autenticações não encontradas!");
        publicar(std::move(lista));
    } catch (const std::exception& e) {
        publicar({});  // the earlier users are gone either way
        throw std::runtime_error(std::string("Erro ao configurar Servidor[2]: ") + e.what());
    }
}

void TServerPadrao::LoadDropClasses() {
    try {
        const TEstadoServidor estado = Estado();
        for (const std::string* texto : {&estado.SERVER_OPTIONS, &estado.SERVER_OPTIONS_CLI}) {
            const TJSONValor secao = LerSecaoOpcoes(*texto, "[DROPCLASS]", "object");
            if (!secao.is_object()) continue;
            for (const auto& par : secao.items())
                EnfileirarComando("DROPCLASS_" + JSONValorTexto(par.value()));
        }
    } catch (...) {
        // The rest of the list is skipped.
    }
}

// ---------------------------------------------------------------------------------------------
// Commands and timer

void TServerPadrao::Esperar(std::chrono::milliseconds tempo) const {
    if (opcoes_.Esperar) {
        opcoes_.Esperar(tempo);
    } else {
        std::this_thread::sleep_for(tempo);
    }
}

void TServerPadrao::ExecuteCommand(const std::string& Comando) {
    const std::string maiusculo = sys::ToUpperAscii(Comando);
    const auto argumento = [&](std::string_view prefixo) { return Comando.substr(prefixo.size()); };

    if (maiusculo == "STOP") {
        GravaLog("Desligando servidor...", 1);
        servidor_.Stop();
    }
    if (maiusculo == "PAUSE") {
        const bool pausar = !paused_.load();
        GravaLog(pausar ? "Pausando servidor..." : "Despausando servidor...", 1);
        paused_ = pausar;
    }
    if (maiusculo == "RESTART") {
        GravaLog("Reiniciando servidor...", 1);
        SetConfiguration();
        return;
    }
    if (maiusculo == "CLOSEALL") {
        Sessoes().TerminateAll();
        GravaLog("Sessões ociosas finalizadas.", 1);
    }
    if (maiusculo.starts_with("DROPCLASS_")) {
        const std::string nome = argumento("DROPCLASS_");
        if (sys::ToUpperAscii(nome) == "ALL") {
            for (const auto& classe : servidor_.ClassNames()) {
                if (classe != NomeFacadePadrao) servidor_.DropClass(classe);
            }
        } else {
            servidor_.DropClass(nome);
        }
    }
    if (maiusculo.starts_with("SAVELOG_")) {
        if (Comando == "SAVELOG_T" || Comando == "SAVELOG_F") {
            const bool ligado = Comando == "SAVELOG_T";
            AlterarConfig([&](TConfiguracao& c) { c.Config.Weblog = ligado; });
        }
    }
    if (maiusculo.starts_with("SENDLOG_")) {
        const TDateTime data = LerDataCurtaBR(argumento("SENDLOG_"), Agora());
        ModuloREST()->EnviaLogWeb(data, Estado().SERVER_CNPJ);
    }
    if (maiusculo.starts_with("EXTENDLOG_")) {
        if (Comando == "EXTENDLOG_T" || Comando == "EXTENDLOG_F") {
            const bool ligado = Comando == "EXTENDLOG_T";
            AlterarConfig([&](TConfiguracao& c) { c.Config.LogExtenso = ligado; });
        }
    }
    if (maiusculo.starts_with("LOGTHRESHOLD_")) {
        const int limite = InteiroTolerante(argumento("LOGTHRESHOLD_"));
        AlterarConfig([&](TConfiguracao& c) { c.Config.LogThreshold = limite; });
    }
    if (maiusculo.starts_with("TIMEOUT_")) {
        const int tempo = InteiroTolerante(argumento("TIMEOUT_"));
        ModuloREST()->AlterarConfigRest([&](TConfigRest& c) { c.Timeout = tempo; });
    }
    if (maiusculo.starts_with("RETRY_")) {
        const int repeticoes = InteiroTolerante(argumento("RETRY_"));
        ModuloREST()->AlterarConfigRest([&](TConfigRest& c) { c.Retry = repeticoes; });
    }
    if (maiusculo == "FORCECLOSEALL") {
        servidor_.Stop();
        Sessoes().TerminateAll();
        Esperar(std::chrono::milliseconds(2000));
        Sessoes().TerminateAll();
        servidor_.Start();
        GravaLog("Todas as sessões foram encerradas.", 1);
    }
    if (maiusculo == "VERLOGWEB") ModuloREST()->VerificaLogWeb();
    try {
        AfterCommand();
    } catch (...) {
    }
}

std::optional<std::string> TServerPadrao::ForceCommand(const std::string& CMD) {
    const std::lock_guard execucao(mutexExecucao_);
    {
        const std::lock_guard lock(mutexComandos_);
        comandoAtual_ = CMD;
    }
    std::optional<std::string> falha;
    try {
        ExecuteCommand(CMD);
    } catch (const std::exception& e) {
        falha = e.what();
        GravaLog(std::string("Falha ao executar comando: ") + e.what(), 1);
    }
    const std::lock_guard lock(mutexComandos_);
    comandoAtual_.clear();
    return falha;
}

void TServerPadrao::ExecutarComandoDaFila() {
    // The head is read under the execution lock, so a command dropped by a restart that ran
    // meanwhile is never executed.
    const std::lock_guard execucao(mutexExecucao_);
    TItemComando item;
    {
        const std::lock_guard lock(mutexComandos_);
        if (fila_.empty()) return;
        item = fila_.front();
        comandoAtual_ = item.Texto;
    }
    try {
        ExecuteCommand(item.Texto);
    } catch (const std::exception& e) {
        GravaLog(std::string("Falha ao executar comando: ") + e.what(), 1);
    }
    const std::lock_guard lock(mutexComandos_);
    comandoAtual_.clear();
    // A restart has emptied and refilled the queue meanwhile: then the head is another command.
    if (!fila_.empty() && fila_.front().Id == item.Id) fila_.pop_front();
}

void TServerPadrao::TickTimer() {
    if (!timerAtivo_.exchange(false)) return;
    if (!servidor_.IsRunning()) return;  // stays off until the next configuration
    struct Reativar {
        std::atomic<bool>& ativo;
        ~Reativar() { ativo = true; }
    } reativar{timerAtivo_};
    try {
        const TEstadoServidor estado = Estado();
        if (estado.SERVER_NAME.empty() || estado.SERVER_CNPJ.empty()) {
            servidor_.Stop();
            GravaLog("O Servidor não foi configurado.", 0);
            return;
        }
        if (Sessoes().Count() > opcoes_.LimiteSessoes) Sessoes().TerminateAll();
        limiteSenhas_.Varrer();  // the log line of a guessing episode that has ended
        ExecutarComandoDaFila();
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro no timer do servidor: ") + e.what(), 0);
    } catch (...) {
        GravaLog("Erro no timer do servidor.", 0);
    }
}

void TServerPadrao::IniciarThreadTimer() {
    if (!opcoes_.TimerProprio) return;
    const std::lock_guard lock(mutexTimer_);
    if (encerrado_ || threadTimer_.joinable()) return;
    threadTimer_ = std::jthread([this](std::stop_token parada) { LoopTimer(std::move(parada)); });
}

void TServerPadrao::LoopTimer(std::stop_token parada) {
    while (!parada.stop_requested()) {
        {
            std::unique_lock lock(mutexTimer_);
            sinalTimer_.wait_for(lock, parada, opcoes_.IntervaloTimer, [] { return false; });
        }
        if (parada.stop_requested()) break;
        TickTimer();
    }
}

// ---------------------------------------------------------------------------------------------
// Request pipeline

http::AuthResult TServerPadrao::Autenticar(const std::string& user, const std::string& password,
                                           http::Session& session) {
    try {
        const std::string endereco = session.Data("RemoteIP").value_or("");
        const EscopoClienteLog escopo(endereco);
        // A request without credentials guesses nothing; it is not counted.
        const bool credenciais = !user.empty() || !password.empty();
        const std::string conta = "usuário " + user;
        if (credenciais) {
            if (const auto espera = limiteLogin_.Espera(endereco, conta)) {
                auto recusa =
                    http::ErrorReply(429, "Muitas tentativas de login com falha; tente novamente em " +
                                              std::to_string(espera->count()) + " s.");
                recusa.headers.emplace_back("Retry-After", std::to_string(espera->count()));
                return http::AuthResult{false, {}, std::move(recusa)};
            }
        }
        auto papeis = PapeisDoUsuario(*Usuarios(), user, password, NoAuthGivesUserRole.load());
        const bool valido = !papeis.empty();
        if (credenciais) {
            if (valido) {
                limiteLogin_.Acertou(endereco, conta);
            } else {
                limiteLogin_.Falhou(endereco, conta);
            }
        }
        return http::AuthResult{valido, std::move(papeis), std::nullopt};
    } catch (const std::exception& e) {
        const std::string mensagem = std::string("DSUserAuthenticate Error: ") + e.what();
        GravaLog(mensagem, 0);
        throw std::runtime_error(mensagem);
    }
}

void TServerPadrao::AnalisarRequisicao(http::RequestContext& contexto) {
    const EscopoClienteLog escopo(EnderecoCliente(contexto));
    // Administrative addresses are refused before anything runs.
    if (contexto.session && EnderecoAdministrativo(contexto.target) && !EhAdministrador(*contexto.session)) {
        throw std::runtime_error(MsgFuncoesAdministrador);
    }
    try {
        std::string nome = NormalizarNomeMetodo(contexto.verb, contexto.dsMethodName);
        if (contexto.session) {
            contexto.session->SetData("ServerStarttime", TextoInicio());
        }
        if (paused_.load() && sys::ToUpperAscii(nome).find("PAUSESERVER") == std::string::npos) nome.clear();
        contexto.dsMethodName = nome;

        if (LinhasRequisicaoTemDestino(contexto, nome)) {
            std::string linha = "REQUEST(" + EnderecoCliente(contexto) + "): " + nome + "/";
            for (const auto& parametro : contexto.pathParams) linha += parametro + "/";
            GravaLog(linha, 1);
            GravaLog("QUERY PARAMS: " + TextoParametrosConsulta(contexto.queryParams) + "\r\n", 1);
        }
    } catch (const std::exception& e) {
        const std::string mensagem = std::string("ParseRequest Error: ") + e.what();
        GravaLog(mensagem, 0);
        throw std::runtime_error(mensagem);
    }
}

void TServerPadrao::RastrearResposta(http::RequestContext& contexto, http::Reply& resposta) {
    if (!contexto.session) return;
    try {
        http::Session& sessao = *contexto.session;
        if (!sessao.HasAnyRole()) {
            resposta.body = MsgLoginInvalido;
            resposta.contentType = "text/plain; charset=utf-8";
        } else if (EnderecoAdministrativo(contexto.target) && !EhAdministrador(sessao)) {
            resposta.status = 403;
            resposta.body = MsgFuncoesAdministrador;
            resposta.contentType = "text/plain; charset=utf-8";
        }
        if (const auto comando = sessao.Data("@command")) {
            EnfileirarComando(*comando);
            sessao.RemoveData("@command");
        }
        if (CloseSessionAfterInvocationActive.load()) {
            // A call that never reached its method (unknown method, refused role, arguments that
            // do not fit) closes its session as a call that ran would have.
            const bool marcada = sessao.Data("@close").has_value() ||
                                 (!contexto.methodInvoked && (!CloseSessionAfterInvocationSingle.load() ||
                                                              SessaoDuplicada(Sessoes(), sessao)));
            if (marcada) Sessoes().Terminate(sessao.Id());
        }
    } catch (const std::exception& e) {
        const std::string mensagem = std::string("HTTP Trace Error: ") + e.what();
        GravaLog(mensagem, 0);
        throw std::runtime_error(mensagem);
    }
}

}  // namespace vorn
