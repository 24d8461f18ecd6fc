/*
 * Implements the container's three transport hooks and the helpers they share. Autenticar turns
 * credentials into roles under the failed-login throttle. AnalisarRequisicao checks the target,
 * rewrites the method name the transport will dispatch, and builds the request log lines only when
 * they would be written. RastrearResposta rewrites the reply and may end the session. Around every
 * wrapped method, a thread-local pointer names the call's session, and a scope object sets and
 * restores it.
 */
#include "server/PipelineRequisicao.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/unArquivos.h"
#include "platform/http/RestUrl.h"
#include "platform/sys/Encoding.h"
#include "server/RegrasSessao.h"
#include "server/unPadraoServerContainer.h"

namespace vorn {

namespace {

// The same text is thrown by AnalisarRequisicao and written as the 403 body by RastrearResposta.
constexpr const char* MsgFuncoesAdministrador = "Use of administrator functions are not permitted.";
// Written as the body for a session with no role; the reply's status is left as the transport set
// it.
constexpr const char* MsgLoginInvalido = "Invalid login.";

// Replaces the first occurrence of `procura` (exact) by `novo`.
void TrocarPrimeiro(std::string& texto, std::string_view procura, std::string_view novo) {
    const auto pos = texto.find(procura);
    if (pos != std::string::npos) texto.replace(pos, procura.size(), novo);
}

// Replaces the first occurrence of `procura` ignoring case by `novo`.
void TrocarPrimeiroSemCaixa(std::string& texto, std::string_view procura, std::string_view novo) {
    // Tries every start where the pattern still fits; when the pattern is longer than the text the
    // loop never runs.
    for (std::size_t pos = 0; pos + procura.size() <= texto.size(); ++pos) {
        if (http::EqualsIgnoreCase(std::string_view(texto).substr(pos, procura.size()), procura)) {
            // Returning here limits the rewrite to the first match.
            texto.replace(pos, procura.size(), novo);
            return;
        }
    }
}

// The session of the method running on this thread, set for each call.
thread_local const http::Session* tSessaoAtual = nullptr;

// Sets the thread-local to the call's session and opens a log client scope with its "RemoteIP".
// The destructor restores the previous pointer, so a nested call on the same thread hands the
// outer session back.
class EscopoSessaoAtual {
  public:
    explicit EscopoSessaoAtual(const http::Session& sessao)
        : sessaoAnterior_(tSessaoAtual), log_(sessao.Data("RemoteIP").value_or("")) {
        tSessaoAtual = &sessao;
    }
    ~EscopoSessaoAtual() { tSessaoAtual = sessaoAnterior_; }
    // A copy's destructor would restore the thread-local a second time.
    EscopoSessaoAtual(const EscopoSessaoAtual&) = delete;
    EscopoSessaoAtual& operator=(const EscopoSessaoAtual&) = delete;

  private:
    const http::Session* sessaoAnterior_;
    EscopoClienteLog log_;
};

// The session's recorded address wins; the transport's remoteAddress is used when there is no
// session or no "RemoteIP".
std::string EnderecoCliente(const http::RequestContext& contexto) {
    if (contexto.session) {
        if (auto ip = contexto.session->Data("RemoteIP")) return *ip;
    }
    return contexto.remoteAddress;
}

// True when the name is one whose value the log must not show (passwords, tokens...).
bool NomeParametroSecreto(const std::string& nome) {
    // Asks MascararSegredos whether it would hide the value of a "name=x" pair; a changed text
    // marks the name secret, so this test follows exactly the names that masking covers.
    const std::string amostra = nome + "=x";
    return MascararSegredos(amostra) != amostra;
}

std::string TextoParametrosConsulta(const http::QueryParams& parametros) {
    std::string texto;
    for (const auto& [nome, valor] : parametros) {
        // One CRLF-ended line per pair.
        texto += nome + "=" + (NomeParametroSecreto(nome) ? std::string("***") : valor) + "\r\n";
    }
    // outer blanks trimmed, as the platform's text of a list
    const auto inicio = texto.find_first_not_of(" \t\r\n");
    // An empty list gives an empty text.
    if (inicio == std::string::npos) return {};
    const auto fim = texto.find_last_not_of(" \t\r\n");
    // For example "a=1\r\nb=2\r\n" becomes "a=1\r\nb=2".
    return texto.substr(inicio, fim - inicio + 1);
}

// False when the REQUEST and QUERY PARAMS lines of the request would go nowhere: level 1 is not
// written and no part of them names an error (their parts are joined by characters that are not
// letters, so a name of an error cannot span two parts).
bool LinhasRequisicaoTemDestino(const http::RequestContext& contexto, const std::string& nome) {
    if (GravaLogTemDestino(1)) return true;
    const auto nomeiaErro = [](std::string_view parte) { return ContemErro(parte); };
    // Each part is tested alone with ContemErro; any hit keeps the lines even when level 1 is not
    // written.
    if (nomeiaErro(EnderecoCliente(contexto)) || nomeiaErro(nome)) return true;
    if (std::any_of(contexto.pathParams.begin(), contexto.pathParams.end(), nomeiaErro)) return true;
    return std::any_of(contexto.queryParams.begin(), contexto.queryParams.end(), [&](const auto& parametro) {
        return nomeiaErro(parametro.first) || nomeiaErro(parametro.second);
    });
}

bool EnderecoAdministrativo(const std::string& alvo) {
    // Case-insensitive substring test anywhere in the target, so "/x/DSAdmin/y" matches.
    const std::string maiusculo = sys::ToUpperAscii(alvo);
    return maiusculo.find("DSADMIN") != std::string::npos ||
           maiusculo.find("DSMETADATA") != std::string::npos;
}

}  // namespace

// Example: POST "Padrao.updateSalvar" loses ".update" to become "Padrao.Salvar". It then gets "T"
// for "TPadrao.Salvar", and its class is rewritten to give "TFacadePadrao.Salvar".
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
    // The check ignores case, so "tX" keeps its lowercase t. An empty name becomes "T".
    if (NomeMetodo.empty() || std::toupper(static_cast<unsigned char>(NomeMetodo[0])) != 'T') {
        NomeMetodo.insert(0, "T");
    }
    // The standard class answers under its other spellings; only the class part is rewritten.
    const auto ponto = NomeMetodo.find('.');
    // Without a dot the whole name is the class and `resto` is empty.
    std::string classe = NomeMetodo.substr(0, ponto);
    const std::string resto = ponto == std::string::npos ? std::string() : NomeMetodo.substr(ponto);
    // Replacing the name by itself only fixes its case, for example "TFACADEPADRAO" becomes
    // "TFacadePadrao". Both rewrites match substrings, so "TPadraoX" becomes "TFacadePadraoX".
    TrocarPrimeiroSemCaixa(classe, NomeFacadePadrao, NomeFacadePadrao);
    TrocarPrimeiroSemCaixa(classe, "TPadrao", NomeFacadePadrao);
    return classe + resto;
}

http::ClassDef ComSessaoAtual(http::ClassDef Classe) {
    for (auto& metodo : Classe.methods) {
        if (!metodo.invoke) continue;  // the transport refuses it
        // The original invoke moves into the wrapper. The scope lives for the call and is restored
        // even when the method throws.
        metodo.invoke = [interno = std::move(metodo.invoke)](http::ServerObject& objeto,
                                                             http::Call& chamada) {
            const EscopoSessaoAtual escopo(chamada.GetSession());
            return interno(objeto, chamada);
        };
    }
    return Classe;
}

// nullptr outside a wrapped method.
const http::Session* SessaoDaChamadaAtual() {
    return tSessaoAtual;
}

// ---------------------------------------------------------------------------------------------
// The container's hooks of the transport

http::AuthResult TServerPadrao::Autenticar(const std::string& user, const std::string& password,
                                           http::Session& session) {
    try {
        // The address serves both as the log scope and, with the account text, as the throttle
        // key.
        const std::string endereco = session.Data("RemoteIP").value_or("");
        const EscopoClienteLog escopo(endereco);
        // A request without credentials guesses nothing; it is not counted.
        const bool credenciais = !user.empty() || !password.empty();
        const std::string conta = "usuário " + user;
        if (credenciais) {
            // While a wait is pending, the password is not checked at all. The wait's seconds go
            // into both the message and Retry-After.
            if (const auto espera = limiteLogin_.Espera(endereco, conta)) {
                auto recusa =
                    http::ErrorReply(429, "Muitas tentativas de login com falha; tente novamente em " +
                                              std::to_string(espera->count()) + " s.");
                recusa.headers.emplace_back("Retry-After", std::to_string(espera->count()));
                return http::AuthResult{false, {}, std::move(recusa)};
            }
        }
        // The flag is read once per login; an empty user may get "user" from it.
        auto papeis = PapeisDoUsuario(*Usuarios(), user, password, NoAuthGivesUserRole.load());
        // Valid means at least one role came back.
        const bool valido = !papeis.empty();
        // Only requests with credentials report an outcome, so anonymous requests neither count as
        // failures nor clear them.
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
        // A substring test on the normalised name, so "TFacadePadrao.PauseServer" still passes
        // while paused.
        if (paused_.load() && sys::ToUpperAscii(nome).find("PAUSESERVER") == std::string::npos) nome.clear();
        // Written back so the transport dispatches the normalised (or emptied) name.
        contexto.dsMethodName = nome;

        // Joining the parts and testing secret names only happen when the lines have somewhere to
        // go.
        if (LinhasRequisicaoTemDestino(contexto, nome)) {
            // With path parameters a and b this gives "REQUEST(address):
            // TFacadePadrao.Salvar/a/b/".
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
    // Replies without a session are left untouched.
    if (!contexto.session) return;
    try {
        http::Session& sessao = *contexto.session;
        // A roleless session gets only its body replaced, never the 403.
        if (!sessao.HasAnyRole()) {
            resposta.body = MsgLoginInvalido;
            resposta.contentType = "text/plain; charset=utf-8";
        } else if (EnderecoAdministrativo(contexto.target) && !EhAdministrador(sessao)) {
            resposta.status = 403;
            resposta.body = MsgFuncoesAdministrador;
            resposta.contentType = "text/plain; charset=utf-8";
        }
        // Removed after queueing so a later reply on the same session does not queue it again.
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
        // Same pattern as the other hooks: logged at level 0, rethrown with the prefix.
        const std::string mensagem = std::string("HTTP Trace Error: ") + e.what();
        GravaLog(mensagem, 0);
        throw std::runtime_error(mensagem);
    }
}

}  // namespace vorn
