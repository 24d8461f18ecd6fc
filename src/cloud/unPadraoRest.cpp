/*
 * Sends the service's HTTP calls and shapes every answer into a JSON array. Each
 * ExecutaComandoRest form builds a Preparador that turns the current TConfigRest into a TPedido;
 * ExecutarComRepeticao runs it through ExecutarUmaVez, which holds the USING_REST flag so only one
 * such request is in progress, and repeats while the result carries the transport-failure mark.
 * Failures are not thrown but folded into an answer text "error: (<label>) ...|", which
 * ModelarRespostaRest and ResultadoRespostaRest turn into [{"result": ...}], so callers judge
 * answers with IsValidResponse and GetResult. The cloud operations build their arguments from the
 * stored configuration; Interromper wakes every wait and hands the stop flag to requests in
 * flight.
 */
#include "cloud/unPadraoRest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

#include "cloud/unCloudContrato.h"
#include "core/FormatosBR.h"
#include "core/unConfig.h"
#include "core/unJSONUtils.h"
#include "platform/net/Url.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

using namespace std::chrono_literals;

// The first Accept/charset pair goes with Basic credentials when no header object is given; the
// second goes with a caller's header object.
constexpr const char* kAccept1 = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr const char* kCharset1 = "UTF-8, *;q=0.8";
constexpr const char* kAccept2 = "application/json;q=0.9,text/plain;q=0.9,text/html";
constexpr const char* kCharset2 = "UTF-8";
// FalhouTransporte searches the lowered answer for the lowered form of this text to decide on a
// repeat, so the two constants must stay the same text apart from case.
constexpr const char* kFalhaTransporte = "REST Request Failed: ";
constexpr std::string_view kMarcaFalhaMinuscula = "rest request failed:";
// Milliseconds, used when neither the call nor the configuration gives a positive time limit.
constexpr int kTimeoutPadrao = 30000;
// Waits are counted in steps of 100 ms: a waiting of 10000 ms becomes 100 steps for the busy flag.
constexpr auto kPasso = 100ms;
constexpr auto kEsperaRepeticao = 1000ms;

// Set while this thread sends a web-log message, so that a log line written meanwhile does not
// go to the web log again.
thread_local bool tlsEnviandoLogWeb = false;

// Only the outermost scope on a thread owns the flag: a nested one finds it set, reports Ativo
// false and leaves it set on destruction, so a log line written while a web-log call runs is
// dropped instead of calling the web log again.
class EscopoLogWeb {
  public:
    EscopoLogWeb() : ativo_(!tlsEnviandoLogWeb) { tlsEnviandoLogWeb = true; }
    ~EscopoLogWeb() {
        if (ativo_) tlsEnviandoLogWeb = false;
    }
    EscopoLogWeb(const EscopoLogWeb&) = delete;
    EscopoLogWeb& operator=(const EscopoLogWeb&) = delete;
    bool Ativo() const { return ativo_; }

  private:
    bool ativo_;
};

std::string Json(const TJSONValor& v) {
    // No indentation, non-ASCII kept as is, and invalid UTF-8 replaced by U+FFFD instead of
    // raising.
    return v.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
}

// The platform's written form: strings in double quotes with only the double quotes inside
// escaped; objects and arrays without blanks.
void Escrever(const TJSONValor& v, std::string& out) {
    // Only double quotes are escaped inside strings: {"a":"x\"y"} is written back the same, while
    // a backslash or newline is written raw. Numbers, booleans and null use Json.
    if (v.is_string()) {
        out += '"';
        for (const char c : v.get_ref<const std::string&>()) {
            if (c == '"') out += '\\';
            out += c;
        }
        out += '"';
    } else if (v.is_object()) {
        out += '{';
        bool primeiro = true;
        for (const auto& [chave, valor] : v.items()) {
            if (!primeiro) out += ',';
            primeiro = false;
            Escrever(TJSONValor(chave), out);
            out += ':';
            Escrever(valor, out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool primeiro = true;
        for (const auto& item : v) {
            if (!primeiro) out += ',';
            primeiro = false;
            Escrever(item, out);
        }
        out += ']';
    } else {
        out += Json(v);
    }
}

std::string FormaEscrita(const TJSONValor& v) {
    std::string out;
    Escrever(v, out);
    return out;
}

std::string ComEsquema(std::string url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) url = "http://" + url;
    return url;
}

std::string SemBarraFinal(std::string texto) {
    // Only one trailing slash goes: "a//" becomes "a/".
    if (!texto.empty() && texto.back() == '/') texto.pop_back();
    return texto;
}

// Sets a header, replacing one of the same name (ignoring case).
void DefinirCabecalho(net::HeaderList& lista, const std::string& nome, const std::string& valor) {
    // The first header of the same name gets the new value and keeps its original spelling;
    // otherwise the header is appended.
    const auto mesmo = std::find_if(lista.begin(), lista.end(),
                                    [&](const auto& h) { return sys::EqualsIgnoreCaseAscii(h.first, nome); });
    if (mesmo != lista.end()) {
        mesmo->second = valor;
    } else {
        lista.emplace_back(nome, valor);
    }
}

std::string NomeVisivel(std::string nome) {
    // Control characters become blanks, so a refused name holding CR or LF still shows on one log
    // line.
    std::replace_if(
        nome.begin(), nome.end(), [](unsigned char c) { return c < 32; }, ' ');
    return nome;
}

// Adds the headers of a header object. With `chaveValor`, an object with non-empty "key" and
// "value" texts gives the one header they name. Returns the refusal text of a header that cannot
// be sent (CR, LF or NUL inside, or not a header name), empty when all are fine.
std::string AdicionarCabecalhos(const TJSONValor& objeto, bool chaveValor, net::HeaderList& lista) {
    // A non-object gives no headers and no refusal.
    if (!objeto.is_object()) return {};
    std::vector<std::pair<std::string, std::string>> pares;
    const auto chave = objeto.find("key");
    const auto valor = objeto.find("value");
    // {"key":"Authorization","value":"Bearer x"} gives the single header Authorization; when
    // either text is empty, or chaveValor is false, every pair of the object is a header, so "key"
    // and "value" themselves are sent.
    if (chaveValor && chave != objeto.end() && valor != objeto.end() && !JSONTextoProprio(*chave).empty() &&
        !JSONTextoProprio(*valor).empty()) {
        pares.emplace_back(JSONTextoProprio(*chave), JSONTextoProprio(*valor));
    } else {
        for (const auto& [nome, v] : objeto.items()) pares.emplace_back(nome, JSONTextoProprio(v));
    }
    for (const auto& [nome, v] : pares) {
        // Stops at the first bad pair; pairs already added stay in the list, but the refusal keeps
        // the request from being sent.
        if (!net::IsValidHeaderName(nome) || !net::IsValidHeaderValue(v)) {
            return "Cabeçalho inválido: " + NomeVisivel(nome);
        }
        DefinirCabecalho(lista, nome, v);
    }
    return {};
}

std::string FormularioURL(const TJSONValor& objeto) {
    std::string corpo;
    // Names and values are both percent-encoded and joined with '&' in the object's iteration
    // order.
    for (const auto& [nome, v] : objeto.items()) {
        if (!corpo.empty()) corpo += '&';
        corpo += net::PercentEncode(nome) + "=" + net::PercentEncode(JSONTextoProprio(v));
    }
    return corpo;
}

std::string TipoDoCorpo(const std::string& tipo) {
    if (tipo == "XML") return "application/xml";
    if (tipo == "TEXT_PLAIN") return "text/plain";
    if (tipo == "URLENCODED") return "application/x-www-form-urlencoded";
    // Any other or empty type sends JSON.
    return "application/json";
}

std::string MetodoDoCodigo(int codigo) {
    switch (codigo) {
        case rmPOST:
            return "POST";
        case rmPUT:
            return "PUT";
        case rmDELETE:
            return "DELETE";
        case rmPATCH:
            return "PATCH";
        default:
            // Unknown codes fall back to GET.
            return "GET";
    }
}

bool FalhouTransporte(const TJSONValor& resultado) {
    // The whole answer is written as JSON and lowered, so the mark is also found inside a result
    // text.
    return sys::ToLowerUtf8(Json(resultado)).find(kMarcaFalhaMinuscula) != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Answer shaping

TRespostaRest ModelarRespostaRest(const std::string& Texto) {
    // "" or non-JSON keeps the raw text with JSONRESP empty; "[1,2]" becomes JSONRESP;
    // {"result":["ok"]} leaves JSONRESP empty; {"result":[[{...}]]} gives the inner array; {"a":1}
    // gives [{"a":1}]. A JSON scalar such as 5 only sets STRRESP.
    TRespostaRest r;
    const std::optional<TJSONValor> lido = Texto.empty() ? std::nullopt : AnalisarJSON(Texto);
    if (!lido) {
        r.STRRESP = Texto;
        return r;
    }
    const TJSONValor& valor = *lido;
    // STRRESP holds the platform's written form, which ResultadoRespostaRest later cuts as text.
    r.STRRESP = FormaEscrita(valor);
    if (valor.is_array()) {
        r.JSONRESP = valor;
    } else if (valor.is_object()) {
        const auto result = valor.find("result");
        const bool soResult =
            valor.size() == 1 && result != valor.end() && result->is_array() && !result->empty();
        if (soResult && result->front().is_string()) {
            // Stays empty: the call answers {"result": <the texts of the array>}.
        } else if (soResult && result->front().is_array()) {
            r.JSONRESP = result->front();
        } else {
            // The object itself, as a one-element array (taken as parsed, not read back from text).
            r.JSONRESP = TJSONValor::array({valor});
        }
    }
    return r;
}

// {"result":["ok"]} has STRRESP {"result":["ok"]}; the text between ":[" and the last ']' is "ok"
// in quotes, the quotes go, and the answer is [{"result":"ok"}]. An error text such as "error: (f)
// x|" does not start with '{' and is wrapped unchanged.
TJSONValor ResultadoRespostaRest(const TRespostaRest& Resposta) {
    const std::string& s = Resposta.STRRESP;
    // An empty body, "[]" and "{}" all give an empty array, which callers such as LIVE take as
    // success.
    if (s.empty() || s == "[]" || s == "{}") return TJSONValor::array();
    if (Resposta.JSONRESP.is_array() && !Resposta.JSONRESP.empty()) return Resposta.JSONRESP;
    std::string texto = s;
    const auto abre = s.find(":[");
    if (!s.empty() && s.front() == '{' && abre != std::string::npos) {
        const auto fecha = s.rfind(']');
        // With no ']' after the "[", for example {"a":[ cut short, the result text is empty.
        texto = (fecha == std::string::npos || fecha < abre + 2) ? std::string()
                                                                 : s.substr(abre + 2, fecha - abre - 2);
        // Every double quote goes, also those inside texts: ["a","b"] leaves a,b.
        texto.erase(std::remove(texto.begin(), texto.end(), '"'), texto.end());
    }
    return TJSONValor::array({TJSONValor{{"result", texto}}});
}

// ---------------------------------------------------------------------------------------------
// Requests

namespace {

// A time limit as the log lines show it: "15 s", "0.3 s".
std::string TextoTempoLimite(std::chrono::milliseconds tempo) {
    // 15000 ms gives "15 s", 300 ms gives "0.3 s", 1500 ms gives "1.5 s".
    if (tempo.count() % 1000 == 0) return std::to_string(tempo.count() / 1000) + " s";
    return fmt::format("{:.1f} s", static_cast<double>(tempo.count()) / 1000.0);
}

}  // namespace

// A transport failure is described first; with none, zero attempts means the busy flag stopped the
// call before sending, then a status outside 200–299, then an empty or refused answer. A timeout
// on the third attempt at 15000 ms reads "sem resposta em 3 tentativas de 15 s".
std::string MotivoDesfecho(const TDesfechoRest& Desfecho, const TJSONValor& Resposta) {
    const int tentativas = Desfecho.Tentativas;
    const std::string vezes = tentativas > 1 ? " em " + std::to_string(tentativas) + " tentativas" : "";
    switch (Desfecho.Falha) {
        case net::HttpFailure::Refused:
            return "conexão recusada" + vezes;
        case net::HttpFailure::TimedOut:
            return tentativas > 1 ? fmt::format("sem resposta em {} tentativas de {}", tentativas,
                                                TextoTempoLimite(Desfecho.TempoLimite))
                                  : "sem resposta em " + TextoTempoLimite(Desfecho.TempoLimite);
        case net::HttpFailure::Stopped:
            return "chamada interrompida pela parada do serviço";
        case net::HttpFailure::Other:
            return TRestPadrao::CitarTexto(Desfecho.TextoFalha) + vezes;
        case net::HttpFailure::None:
            break;
    }
    if (tentativas == 0) return "o cliente REST esteve ocupado com outra chamada; nada foi enviado";
    if (Desfecho.Status < 200 || Desfecho.Status >= 300) {
        const std::string texto = TRestPadrao::CitarTexto(Desfecho.TextoStatus);
        return "HTTP " + std::to_string(Desfecho.Status) + (texto.empty() ? "" : " " + texto);
    }
    if (!Resposta.is_array() || Resposta.empty()) return "resposta vazia";
    return "resposta recusada: " + TRestPadrao::MotivoResposta(Resposta);
}

// A non-empty Recusa means nothing is sent and the answer carries the refusal text.
struct TRestPadrao::TPedido {
    std::string Metodo = "GET";
    std::string Endereco;
    std::string Rotulo;  // function name or address (without secrets), for the error text
    net::HeaderList Cabecalhos;
    std::optional<std::string> Corpo;
    std::optional<net::BasicAuth> Autenticacao;
    std::string Recusa;  // the request cannot be sent: the reason
};

TRestPadrao::TRestPadrao(TAmbienteRest Ambiente) : ambiente_(std::move(Ambiente)) {}

TConfigRest TRestPadrao::LerConfigRest() const {
    // Returns a copy taken under the lock, so callers read a consistent snapshot.
    std::lock_guard lock(mutexConfig_);
    return config_;
}

// The change is made on a copy and swapped in, so an Alteracao that raises leaves config_ as it
// was.
void TRestPadrao::AlterarConfigRest(const std::function<void(TConfigRest&)>& Alteracao) {
    std::lock_guard lock(mutexConfig_);
    TConfigRest copia = config_;
    Alteracao(copia);
    config_ = std::move(copia);
}

void TRestPadrao::AplicarURLsIni(const std::string& Vorn_URL, const std::string& Vorn_URL_JSON) {
    AlterarConfigRest([&](TConfigRest& c) {
        // An empty argument keeps the current address.
        if (!Vorn_URL.empty()) c.Vorn_URL = Vorn_URL;
        if (!Vorn_URL_JSON.empty()) c.Vorn_URL_JSON = Vorn_URL_JSON;
    });
}

// The flag is set under mutexEspera_ so a Dormir between checking its predicate and waiting cannot
// miss the wake-up; the same flag is the stop flag of requests in flight.
void TRestPadrao::Interromper() {
    {
        const std::lock_guard lock(mutexEspera_);
        interrompido_->store(true);
    }
    esperaInterrompida_.notify_all();
}

void TRestPadrao::Dormir(std::chrono::milliseconds tempo) const {
    // An injected sleeper replaces the wait and is not cut short by Interromper; the default wait
    // returns early once interrupted.
    if (ambiente_.Dormir) {
        ambiente_.Dormir(tempo);
    } else {
        std::unique_lock lock(mutexEspera_);
        esperaInterrompida_.wait_for(lock, tempo, [this] { return Interrompido(); });
    }
}

TDateTime TRestPadrao::Agora() const {
    return ambiente_.Agora ? ambiente_.Agora() : vorn::Agora();
}

TJSONValor TRestPadrao::ExecutarUmaVez(const Preparador& preparar, int passosEspera, int passosResposta,
                                       int pTimeout, TDesfechoRest* desfecho) {
    // Waits up to passosEspera steps for another call to finish.
    for (int i = 0; i < passosEspera && USING_REST.test() && !Interrompido(); ++i) Dormir(kPasso);
    // Still busy after the wait: nothing is sent, an empty array comes back and desfecho is not
    // touched, so its attempt count stays as it was. Liberar clears the flag on every exit,
    // exceptions included.
    if (USING_REST.test_and_set()) return TJSONValor::array();
    struct Liberar {
        std::atomic_flag& marca;
        ~Liberar() { marca.clear(); }
    } liberar{USING_REST};

    const TConfigRest config = LerConfigRest();
    TRespostaRest resposta;
    std::string rotulo;
    try {
        // Preparing runs inside the try, so a preparer that raises becomes an error text with an
        // empty label.
        const TPedido pedido = preparar(config);
        rotulo = pedido.Rotulo;
        if (!pedido.Recusa.empty()) {
            // A refused request fills desfecho but does not count an attempt.
            resposta.STRRESP = "error: (" + rotulo + ") " + pedido.Recusa + "|";
            if (desfecho != nullptr) {
                desfecho->Endereco = net::RedactUrl(pedido.Endereco);
                desfecho->Falha = net::HttpFailure::Other;
                desfecho->TextoFalha = pedido.Recusa;
            }
        } else {
            net::HttpRequest http;
            http.method = pedido.Metodo;
            http.url = pedido.Endereco;
            http.headers = pedido.Cabecalhos;
            http.body = pedido.Corpo;
            http.basicAuth = pedido.Autenticacao;
            http.userAgent = LerConfig()->Config.AgentUser;
            // The call's positive pTimeout wins, then a positive configured Timeout, then 30000
            // ms: configuration 5000 with pTimeout 0 gives 5000. The same limit applies to
            // connecting and to the whole request.
            int timeout = config.Timeout > 0 ? config.Timeout : 0;
            if (pTimeout > 0) timeout = pTimeout;
            if (timeout <= 0) timeout = kTimeoutPadrao;
            http.connectTimeout = std::chrono::milliseconds(timeout);
            http.timeout = std::chrono::milliseconds(timeout);
            http.stop = interrompido_;
            const net::HttpResult r = net::Perform(http);
            // Tentativas adds to the count already in desfecho, so repeats of one call count up 1,
            // 2, 3.
            if (desfecho != nullptr) {
                *desfecho = TDesfechoRest{net::RedactUrl(pedido.Endereco),
                                          desfecho->Tentativas + 1,
                                          std::chrono::milliseconds(timeout),
                                          r.failure,
                                          r.error,
                                          r.response.status,
                                          r.response.reason};
            }
            if (!r.ok()) {
                // The transport mark lets ExecutarComRepeticao recognise this failure and repeat.
                resposta.STRRESP = "error: (" + rotulo + ") " + kFalhaTransporte + r.error + "|";
            } else {
                try {
                    resposta = ModelarRespostaRest(r.response.body);
                } catch (const std::exception& e) {
                    resposta.STRRESP = "error: (" + rotulo + ") " + e.what() + "|" + resposta.STRRESP;
                }
            }
        }
    } catch (const std::exception& e) {
        resposta.STRRESP = "error: (" + rotulo + ") " + e.what() + "|";
    }
    // Only an empty answer text waits passosResposta steps before returning; error texts and
    // filled answers return at once.
    if (resposta.STRRESP.empty()) {
        for (int i = 0; i < passosResposta && !Interrompido(); ++i) Dormir(kPasso);
    }
    return ResultadoRespostaRest(resposta);
}

TJSONValor TRestPadrao::ExecutarComRepeticao(const Preparador& preparar, int passosEspera, int passosResposta,
                                             int pTimeout, int pRetry, const Preparador& prepararRepeticao,
                                             TDesfechoRest* desfecho) {
    // A negative pRetry takes the configured Retry, at least 0: with -1 and Retry 2 there are up
    // to three attempts.
    int restantes = pRetry;
    if (restantes < 0) restantes = std::max(0, LerConfigRest().Retry);
    TJSONValor resultado = ExecutarUmaVez(preparar, passosEspera, passosResposta, pTimeout, desfecho);
    // Only transport failures repeat; HTTP errors, refusals and a busy flag return at once, and
    // each repeat waits 1 s unless interrupted.
    while (restantes > 0 && FalhouTransporte(resultado) && !Interrompido()) {
        Dormir(kEsperaRepeticao);
        --restantes;
        resultado = ExecutarUmaVez(prepararRepeticao, passosEspera, passosResposta, pTimeout, desfecho);
    }
    return resultado;
}

TJSONValor TRestPadrao::ExecutaComandoRest(const std::string& URL, const std::string& funcao,
                                           const std::vector<std::string>& params,
                                           const std::string& username, const std::string& password,
                                           int waiting, const TJSONValor& joHeader, int pTimeout,
                                           int pRetry) {
    const Preparador preparar = [&](const TConfigRest&) {
        TPedido p;
        p.Rotulo = funcao;
        p.Endereco = SemBarraFinal(ComEsquema(URL)) + "/" + SemBarraFinal(funcao) + "/";
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (i > 0) p.Endereco += '/';
            p.Endereco += net::PercentEncode(params[i]);
        }
        // Without a header object Basic credentials are sent; with one, no credentials, only its
        // headers.
        if (joHeader.is_null()) {
            p.Cabecalhos = {{"Accept", kAccept1}, {"Accept-Charset", kCharset1}};
            p.Autenticacao = net::BasicAuth{username, password};
        } else {
            p.Cabecalhos = {{"Accept", kAccept2}, {"Accept-Charset", kCharset2}};
            p.Recusa = AdicionarCabecalhos(joHeader, true, p.Cabecalhos);
        }
        return p;
    };
    // waiting is in milliseconds: 10000 gives 100 busy steps and 50 steps after an empty answer.
    // Repeats use the same preparer.
    return ExecutarComRepeticao(preparar, waiting / 100, waiting / 200, pTimeout, pRetry, preparar);
}

TRestPadrao::Preparador TRestPadrao::PreparadorJSON(const std::string& URL, const std::string& funcao,
                                                    const TJSONValor& params, const std::string& username,
                                                    const std::string& password, const TJSONValor& joHeader,
                                                    const std::string& pMethod) {
    return [&](const TConfigRest&) {
        TPedido p;
        p.Rotulo = funcao;
        p.Endereco = SemBarraFinal(ComEsquema(URL)) + "/" + SemBarraFinal(funcao) + "/";
        const std::string metodo = sys::ToUpperAscii(pMethod);
        // PUT and DELETE are taken in any case, GET only with a header object, anything else, ""
        // included, becomes POST: "get" without headers is sent as POST with a body.
        p.Metodo = (metodo == "PUT" || metodo == "DELETE" || (metodo == "GET" && !joHeader.is_null()))
                       ? metodo
                       : "POST";
        if (joHeader.is_null()) {
            p.Cabecalhos = {{"Accept", kAccept1}, {"Accept-Charset", kCharset1}};
            p.Autenticacao = net::BasicAuth{username, password};
        } else {
            p.Cabecalhos = {{"Accept", kAccept2}, {"Accept-Charset", kCharset2}};
            p.Recusa = AdicionarCabecalhos(joHeader, true, p.Cabecalhos);
        }
        if (!params.is_null() && p.Metodo != "GET") {  // a GET carries no body
            p.Corpo = Json(params);
            DefinirCabecalho(p.Cabecalhos, "Content-Type", "application/json");
        }
        return p;
    };
}

TJSONValor TRestPadrao::ExecutaComandoRest(const std::string& URL, const std::string& funcao,
                                           const TJSONValor& params, const std::string& username,
                                           const std::string& password, int waiting,
                                           const TJSONValor& joHeader, int pTimeout, int pRetry,
                                           const std::string& pMethod) {
    // The preparer runs again for each attempt and reads the call's arguments then.
    const Preparador preparar = PreparadorJSON(URL, funcao, params, username, password, joHeader, pMethod);
    return ExecutarComRepeticao(preparar, waiting / 100, waiting / 200, pTimeout, pRetry, preparar);
}

TJSONValor TRestPadrao::ExecutaComandoRest(const std::string& URL, const std::string& funcao,
                                           const TJSONValor& params, int waiting, TDesfechoRest& Desfecho) {
    // Desfecho is cleared first and given the redacted address before sending, so a busy or
    // refused call still reports where it would have gone.
    Desfecho = {};
    const TJSONValor semCabecalhos = nullptr;
    const std::string semCredencial;
    const std::string metodo = "POST";
    const Preparador preparar =
        PreparadorJSON(URL, funcao, params, semCredencial, semCredencial, semCabecalhos, metodo);
    Desfecho.Endereco = net::RedactUrl(preparar(LerConfigRest()).Endereco);  // also when nothing is sent
    // No credentials or headers, the configured timeout (pTimeout 0) and the configured retry
    // count (-1).
    return ExecutarComRepeticao(preparar, waiting / 100, waiting / 200, 0, -1, preparar, &Desfecho);
}

TJSONValor TRestPadrao::ExecutaComandoRest(int pMETHOD, const std::string& pURL, const TJSONValor& pHEADER,
                                           const TJSONValor& pBODY, const std::string& pBODY_TYPE,
                                           int pTIMEOUT, int pRETRY) {
    // The first attempt uses pURL as given; repeats use the normalised address with a scheme and
    // no trailing slash, which is also the redacted label.
    const std::string normalizado = SemBarraFinal(ComEsquema(pURL));
    const auto montar = [&](const std::string& endereco) {
        return Preparador([&, endereco](const TConfigRest&) {
            TPedido p;
            p.Rotulo = net::RedactUrl(normalizado);
            p.Endereco = endereco;
            p.Metodo = MetodoDoCodigo(pMETHOD);
            if (pHEADER.is_null()) {
                p.Cabecalhos = {{"Accept", kAccept1}, {"Accept-Charset", kCharset1}};
            } else {
                p.Cabecalhos = {{"Accept", kAccept2}, {"Accept-Charset", kCharset2}};
                // Header objects here are read pair by pair, without the key/value form.
                p.Recusa = AdicionarCabecalhos(pHEADER, false, p.Cabecalhos);
            }
            if (!pBODY.is_null() && p.Metodo != "GET") {  // a GET carries no body
                p.Corpo =
                    (pBODY_TYPE == "URLENCODED" && pBODY.is_object()) ? FormularioURL(pBODY) : Json(pBODY);
                DefinirCabecalho(p.Cabecalhos, "Content-Type", TipoDoCorpo(pBODY_TYPE));
            }
            return p;
        });
    };
    // Fixed waits regardless of the caller: 100 busy steps (10 s) and 50 steps (5 s) after an
    // empty answer.
    return ExecutarComRepeticao(montar(pURL), 100, 50, pTIMEOUT, pRETRY, montar(normalizado));
}

// ---------------------------------------------------------------------------------------------
// Answers

std::string TRestPadrao::GetResult(const TJSONValor& ja) {
    // [{"result":"ok"}] gives "ok"; a result whose own text is empty gives its written form; any
    // other array gives compact JSON; a non-array or empty one gives "". Only the first key of a
    // single object is checked, and any exception gives "".
    try {
        if (!ja.is_array() || ja.empty()) return {};
        if (ja.size() == 1 && ja[0].is_object() && !ja[0].empty() && ja[0].begin().key() == "result") {
            const TJSONValor& valor = ja[0].begin().value();
            const std::string proprio = JSONTextoProprio(valor);
            return proprio.empty() ? JSONTextoEscrito(valor) : proprio;
        }
        return Json(ja);
    } catch (const std::exception&) {
        return {};
    }
}

std::string TRestPadrao::CitarTexto(std::string_view texto) {
    // Secrets are masked before the text is cut (a cut pair would no longer be recognised), on a
    // beginning long enough for any pair the quote can show.
    constexpr std::size_t kInicioMascarado = 4096;
    const std::string_view inicio = texto.substr(0, kInicioMascarado);
    // The original length is passed with the masked beginning.
    return net::QuotePeerText(MascararSegredos(inicio), net::kQuotedPeerBytes, texto.size());
}

std::string TRestPadrao::CitarResposta(const TJSONValor& ja) {
    return CitarTexto(Json(ja));
}

std::string TRestPadrao::MotivoResposta(const TJSONValor& ja) {
    return CitarTexto(GetResult(ja));
}

// [] is invalid; [1,2] or several objects are valid unchecked; [{"erro":"x"}] is invalid and
// logged; [{"result":""}] and a result starting "error:" in any case are invalid; [{"id":1}] is
// valid. Only the first key of a lone object decides; error key names ignore case, "result" does
// not.
bool TRestPadrao::IsValidResponse(const TJSONValor& ja) {
    try {
        if (!ja.is_array() || ja.empty()) return false;
        if (ja.size() > 1 || !ja[0].is_object()) return true;
        const TJSONValor& primeiro = ja[0];
        // An empty object is logged as an error and judged invalid by the handler below.
        if (primeiro.empty()) throw std::runtime_error("objeto sem pares");
        const std::string nome = primeiro.begin().key();
        const std::string texto = JSONTextoProprio(primeiro.begin().value());
        bool valida = true;
        const std::string nomeMinusculo = sys::ToLowerUtf8(nome);
        if (nomeMinusculo == "erro" || nomeMinusculo == "erros" || nomeMinusculo == "error") {
            valida = false;
        } else if (nome == "result") {
            valida = !texto.empty() && !sys::ToLowerUtf8(texto).starts_with("error:");
        }
        if (!valida) GravaLog("Resposta inválida do servidor: (" + CitarTexto(texto) + ")", 0);
        return valida;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao validar resposta do servidor: ") + e.what(), 0);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Cloud operations

TJSONValor TRestPadrao::ChamarFuncaoJSON(std::string_view funcao, const std::vector<std::string>& valores,
                                         int waiting) {
    // JSON-body functions always go to Vorn_URL_JSON without credentials; ParametrosNuvem raises
    // on a wrong argument count before any request.
    return ExecutaComandoRest(LerConfigRest().Vorn_URL_JSON, std::string(funcao),
                              ParametrosNuvem(funcao, valores), "", "", waiting);
}

void TRestPadrao::VerificaLogWeb() {
    // Both switches go off before asking, so any failure or an empty answer leaves them off.
    AlterarConfig([](TConfiguracao& c) {
        c.Config.Weblog = false;
        c.Config.LogExtenso = false;
    });
    try {
        const auto config = LerConfig();
        const TJSONValor resposta =
            ChamarFuncaoJSON(nuvem::WebLogConfig, {config->Config.CNPJ, config->Config.SiglaApp}, 10000);
        if (resposta.empty()) return;
        // Only the first object's flags count, and only an exact "T" switches one on.
        const bool weblog = JSONTextoPar(resposta[0], "chk_ativo") == "T";
        const bool extenso = JSONTextoPar(resposta[0], "chk_log_ext") == "T";
        AlterarConfig([&](TConfiguracao& c) {
            c.Config.Weblog = weblog;
            c.Config.LogExtenso = extenso;
        });
    } catch (const std::exception&) {
        // Both switches stay off.
    }
}

void TRestPadrao::GravaLogWeb(const std::string& msg) {
    const EscopoLogWeb escopo;
    // Returns at once when this thread is already inside a web-log call.
    if (!escopo.Ativo()) return;
    try {
        const auto config = LerConfig();
        // Nothing is sent until VerificaLogWeb has switched the web log on.
        if (!config->Config.Weblog) return;
        const TDateTime agora = Agora();
        const std::string linha = FormatarDataHoraBR(agora) + " - " + msg + "\r\n";
        // The body is standard JSON, whose writer escapes the backslashes itself; the text is
        // therefore escaped without doubling them once more.
        ChamarFuncaoJSON(nuvem::WebLog,
                         {config->Config.CNPJ, config->Config.SiglaApp, DataHoraParaTextoSQL(false, agora),
                          EscaparTextoSQL(linha, false, false)},
                         0);
    } catch (const std::exception&) {
        // Dropped without a log line.
    }
}

// Unlike GravaLogWeb, error reports are sent whatever the Weblog switch says.
void TRestPadrao::GravaLogWebErro(const std::string& msg, int num_ocorrencias) {
    const EscopoLogWeb escopo;
    if (!escopo.Ativo()) return;
    try {
        const auto config = LerConfig();
        const TDateTime agora = Agora();
        ChamarFuncaoJSON(
            nuvem::WebLogErro,
            {DataParaTextoSQL(false, agora), DataHoraParaTextoSQL(false, agora), config->Config.CNPJ,
             config->Config.SiglaApp, EscaparTextoSQL(msg, false, false), std::to_string(num_ocorrencias)},
            0);
    } catch (const std::exception&) {
        // Ignored.
    }
}

void TRestPadrao::EnviaLogWeb(TDateTime data, const std::string& CNPJ) {
    try {
        const auto config = LerConfig();
        const std::string log = LerLogData(data);
        ChamarFuncaoJSON(nuvem::WebLogDia,
                         {CNPJ.empty() ? config->Config.CNPJ : CNPJ, config->Config.SiglaApp,
                          DataHoraParaTextoSQL(false, data), EscaparTextoSQL(log, false, false)},
                         10000);
        // The web log goes off after any answer, an error answer included; only an exception
        // leaves it as it was.
        AlterarConfig([](TConfiguracao& c) { c.Config.Weblog = false; });
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao enviar log: ") + e.what(), 0);
    }
}

TJSONValor TRestPadrao::GetWebMethods(const std::string& CNPJ) {
    try {
        const auto config = LerConfig();
        TJSONValor resposta =
            ChamarFuncaoJSON(nuvem::GetWebMethods,
                             {CNPJ.empty() ? config->Config.CNPJ : CNPJ, config->Config.SiglaApp}, 10000);
        // An invalid or error answer gives an empty array, so the poll sees no commands.
        return IsValidResponse(resposta) ? resposta : TJSONValor::array();
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao buscar Web Methods: ") + e.what(), 0);
        return TJSONValor::array();
    }
}

TJSONValor TRestPadrao::PostWebMethods(int ID, const std::string& Resp, const std::string& CNPJ,
                                       bool FormataString) {
    try {
        // Escaped as SQL only when FormataString is set; LIVE sends its text as built.
        const std::string resposta = FormataString ? EscaparTextoSQL(Resp, false, false) : Resp;
        return ChamarFuncaoJSON(nuvem::PostWebMethods, {CNPJ, resposta, std::to_string(ID)}, 10000);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao responder Web Methods: ") + e.what(), 0);
        return TJSONValor::array();
    }
}

TJSONValor TRestPadrao::UpdWebMethods(int ID, const std::string& OldResp, const std::string& NewResp,
                                      const std::string& /*CNPJ: not sent*/, bool FormataString) {
    try {
        const std::string antiga = FormataString ? EscaparTextoSQL(OldResp, false, false) : OldResp;
        const std::string nova = FormataString ? EscaparTextoSQL(NewResp, false, false) : NewResp;
        // Only the old text, the new text and the ID are sent.
        return ChamarFuncaoJSON(nuvem::UpdWebMethods, {antiga, nova, std::to_string(ID)}, 10000);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao responder Web Methods: ") + e.what(), 0);
        return TJSONValor::array();
    }
}

void TRestPadrao::PostVersaoAppCliente(const std::string& NomeDisp, const std::string& TokenDisp,
                                       int id_reg) {
    try {
        const auto config = LerConfig();
        const TConfig& c = config->Config;
        // Nothing is sent while the CNPJ or app acronym is empty or the version is not positive.
        if (c.CNPJ.empty() || c.SiglaApp.empty() || c.VerApp <= 0) return;
        ChamarFuncaoJSON(
            nuvem::PostVersaoAppCliente,
            {c.CNPJ, c.SiglaApp, TokenDisp, std::to_string(c.VerApp), std::to_string(id_reg), NomeDisp},
            10000);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao atualizar VersaoApp: ") + e.what(), 0);
    }
}

bool TRestPadrao::ServerOnline(const std::string& url, const std::string& user, const std::string& password) {
    if (url.empty()) return false;
    try {
        const TJSONValor resposta =
            ExecutaComandoRest(url, "EchoString", std::vector<std::string>{"ONLINE"}, user, password, 10000);
        if (GetResult(resposta).find("ONLINE") != std::string::npos) return true;
        GravaLog("Não foi possível se conectar ao servidor. Resposta: " + CitarResposta(resposta), 0);
        return false;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao conectar-se no servidor: ") + e.what(), 0);
        return false;
    }
}

std::optional<TJSONValor> TRestPadrao::GetVersaoApp(const std::string& sigla_app) {
    try {
        const TJSONValor resposta =
            ExecutaComandoRest(LerConfigRest().Vorn_URL, std::string(nuvem::TarkoVersaoApp),
                               std::vector<std::string>{sigla_app}, "", "", 10000);
        // Gives the first element of a valid answer; every failure ends as nullopt without a log
        // line.
        if (IsValidResponse(resposta)) return resposta[0];
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string TRestPadrao::GetServerHost(const std::string& sigla_app, const std::string& servercnpj) {
    try {
        const TConfigRest config = LerConfigRest();
        // Without all three REST settings no lookup is made, and the log records the reason.
        if (config.RESTUser.empty() || config.RESTPass.empty() || config.RESTClass.empty()) {
            throw std::runtime_error("Credenciais não informadas.");
        }
        const TJSONValor resposta = ChamarFuncaoJSON(nuvem::ServerConfig, {sigla_app, servercnpj}, 10000);
        if (resposta.empty()) return {};
        const TJSONValor& item = resposta[0];
        const auto montar = [&](const std::string& host) {
            return "http://" + host + ":" + JSONTextoPar(item, "port") + "/" + JSONTextoPar(item, "context") +
                   JSONTextoPar(item, "restcontext") + config.RESTClass + "/";
        };
        const std::string host =
            !config.HostOverride.empty() ? config.HostOverride : JSONTextoPar(item, "hostname");
        std::string endereco = montar(host);
        const std::string local = JSONTextoPar(item, "localname");
        // The local name is tried only without an override and only when the external address
        // fails the EchoString check, which costs one extra call.
        if (!local.empty() && config.HostOverride.empty()) {
            try {
                if (!ServerOnline(endereco, config.RESTUser, config.RESTPass)) {
                    endereco = montar(local);
                    GravaLog("Servidor: falha ao conectar externamente. Usando endereço local...", 0);
                }
            } catch (const std::exception&) {
            }
        }
        return endereco;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao obter endereço do servidor: ") + e.what(), 0);
        return {};
    }
}

std::string TRestPadrao::ExecuteRestRequest(const std::string& AURL, const std::string& AMethod,
                                            const std::string& AParams, const net::HeaderList& AHeaders) {
    // Works outside the USING_REST flag and without repeats, and raises instead of folding
    // failures into the answer text.
    const std::string metodo = sys::ToUpperAscii(AMethod);
    if (metodo != "GET" && metodo != "POST" && metodo != "PUT" && metodo != "DELETE") {
        throw std::runtime_error("Método HTTP não suportado: " + AMethod);
    }
    net::HttpRequest http;
    http.method = metodo;
    http.url = AURL;
    http.connectTimeout = 30000ms;
    http.timeout = 60000ms;
    // The form content type is used only when no headers are given.
    http.headers =
        AHeaders.empty() ? net::HeaderList{{"Content-Type", "application/x-www-form-urlencoded"}} : AHeaders;
    // A body goes only with POST or PUT.
    if (!AParams.empty() && (metodo == "POST" || metodo == "PUT")) http.body = AParams;
    for (const auto& [nome, valor] : http.headers) {
        if (!net::IsValidHeaderName(nome) || !net::IsValidHeaderValue(valor)) {
            throw std::runtime_error("Cabeçalho inválido: " + NomeVisivel(nome));
        }
    }
    const net::HttpResult r = net::Perform(http);
    if (!r.ok()) throw std::runtime_error(std::string(kFalhaTransporte) + r.error);
    // Any status from 300 up raises with the quoted reason.
    if (r.response.status >= 300) {
        throw std::runtime_error(
            fmt::format("Erro HTTP {}: {}", r.response.status, net::QuotePeerText(r.response.reason)));
    }
    return r.response.body;
}

}  // namespace vorn
