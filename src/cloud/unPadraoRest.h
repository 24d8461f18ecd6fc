// The REST client through which the service reaches every web service: the maker's cloud
// functions, the cloud menu API, the terminal API and the back office's promotions relay.
//
// Three forms of ExecutaComandoRest: a cloud function with path parameters, a cloud function with
// a JSON body, and a call to a full address. All run one at a time (a caller waits in 100 ms steps
// up to its waiting time, then gets an empty array without calling), shape every answer into a
// JSON array, and repeat a call whose transport failed. They never raise.
//
// Every transport failure carries the text "REST Request Failed:"; the answer of a failed call is
// [{"result": "error: (<function or address>) REST Request Failed: ...|"}]. Addresses in error
// texts never carry user, password or query string.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unArquivos.h"
#include "core/unJSONUtils.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/DataHora.h"

namespace vorn {

// Built-in base addresses of the cloud functions (the ini keys "Vorn_URL" and "Vorn_URL_JSON"
// replace them). They point at the local cloud stand-in.
inline constexpr const char* VornURLPadrao = "http://127.0.0.1:8095/getdadosfuncao/";
inline constexpr const char* VornURLJSONPadrao = "http://127.0.0.1:8095/getdadosjson/";

// Method codes of the full-address form.
enum TMetodoRest : int { rmGET = 0, rmPOST = 1, rmPUT = 2, rmDELETE = 3, rmPATCH = 4 };

// Settings of the module; written by the start handler, the ini file, the options and commands
// while calls run. A call reads them once, at its start.
struct TConfigRest {
    int Timeout = 30000;  // milliseconds
    int Retry = 1;        // repetitions after a transport failure
    std::string HostOverride;
    std::string RESTUser;
    std::string RESTPass;  // never logged
    std::string RESTClass;
    std::string Vorn_URL = VornURLPadrao;
    std::string Vorn_URL_JSON = VornURLJSONPadrao;
};

// What the module needs from its surroundings; tests replace the waits and the clock.
struct TAmbienteRest {
    std::function<void(std::chrono::milliseconds)> Dormir;  // default: sleep the calling thread
    std::function<TDateTime()> Agora;                       // default: vorn::Agora()
};

// One answer being shaped: its text (or error text) and the answer as an array, when it was one.
struct TRespostaRest {
    std::string STRRESP;
    TJSONValor JSONRESP = TJSONValor::array();
};

// What happened to a call, for a caller that must say why it gave no usable answer: where it
// went, how many attempts were sent, and how the last one ended (a transport failure, or the
// answer's HTTP status).
struct TDesfechoRest {
    std::string Endereco;  // of the last attempt, without user, password or query string
    int Tentativas = 0;    // attempts sent; 0 when the module stayed busy and nothing was sent
    std::chrono::milliseconds TempoLimite{0};  // of each attempt
    net::HttpFailure Falha = net::HttpFailure::None;
    std::string TextoFalha;  // the transport's words for it
    int Status = 0;          // HTTP status of the answer; 0 when none came
    std::string TextoStatus;
};

// Why a call gave `Resposta` (an answer IsValidResponse refuses, or none), in a few words for a
// log line: "conexão recusada", "sem resposta em 2 tentativas de 15 s", "HTTP 404 Not Found",
// "resposta vazia", "resposta recusada: ...". The peer's texts are quoted (CitarTexto).
std::string MotivoDesfecho(const TDesfechoRest& Desfecho, const TJSONValor& Resposta);

// The shaping of an answer text (run after every execution).
TRespostaRest ModelarRespostaRest(const std::string& Texto);
// The array a call returns for a shaped answer.
TJSONValor ResultadoRespostaRest(const TRespostaRest& Resposta);

class TRestPadrao : public ILogNuvem {
  public:
    explicit TRestPadrao(TAmbienteRest Ambiente = {});
    ~TRestPadrao() override = default;
    TRestPadrao(const TRestPadrao&) = delete;
    TRestPadrao& operator=(const TRestPadrao&) = delete;

    // The service is stopping: the call in progress ends at once as a transport failure (no
    // repetition), and every later call fails the same way without calling. For good.
    void Interromper();
    bool Interrompido() const { return interrompido_->load(); }

    TConfigRest LerConfigRest() const;
    void AlterarConfigRest(const std::function<void(TConfigRest&)>& Alteracao);
    // The ini values: a non-empty "Vorn_URL" / "Vorn_URL_JSON" replaces the built-in address.
    void AplicarURLsIni(const std::string& Vorn_URL, const std::string& Vorn_URL_JSON);

    // Cloud function with path parameters (always GET). Each parameter is percent-encoded, so it
    // stays one path segment. `joHeader` null: no extra headers, basic authentication with
    // `username`/`password` (also when both are empty). pTimeout 0 and pRetry -1: the module's.
    TJSONValor ExecutaComandoRest(const std::string& URL, const std::string& funcao,
                                  const std::vector<std::string>& params, const std::string& username,
                                  const std::string& password, int waiting,
                                  const TJSONValor& joHeader = nullptr, int pTimeout = 0, int pRetry = -1);

    // Cloud function with a JSON body (`params` null: no body). Method by `pMethod`: "PUT",
    // "DELETE", with headers also "GET"; anything else POST.
    TJSONValor ExecutaComandoRest(const std::string& URL, const std::string& funcao, const TJSONValor& params,
                                  const std::string& username, const std::string& password, int waiting,
                                  const TJSONValor& joHeader = nullptr, int pTimeout = 0, int pRetry = -1,
                                  const std::string& pMethod = "POST");

    // The JSON-body form with no user and password, no extra headers and the module's time-out and
    // repetitions, for a caller that must say why a call failed: `Desfecho` tells what happened.
    TJSONValor ExecutaComandoRest(const std::string& URL, const std::string& funcao, const TJSONValor& params,
                                  int waiting, TDesfechoRest& Desfecho);

    // Call to a full address. pMETHOD: TMetodoRest. pBODY_TYPE: "JSON", "XML", "TEXT_PLAIN",
    // "URLENCODED" (an object body becomes form fields); anything else JSON.
    TJSONValor ExecutaComandoRest(int pMETHOD, const std::string& pURL, const TJSONValor& pHEADER,
                                  const TJSONValor& pBODY, const std::string& pBODY_TYPE, int pTIMEOUT = 0,
                                  int pRETRY = -1);

    static std::string GetResult(const TJSONValor& ja);
    // A peer's answer as it may go into a log line or an error reply: its written form
    // (CitarResposta), its result text (MotivoResposta, GetResult) or a text of it (CitarTexto),
    // with secrets masked and at most about 200 escaped bytes of it (net::QuotePeerText), followed
    // by its length when cut.
    static std::string CitarResposta(const TJSONValor& ja);
    static std::string CitarTexto(std::string_view texto);
    static std::string MotivoResposta(const TJSONValor& ja);
    // Logs refused answers at level 0.
    static bool IsValidResponse(const TJSONValor& ja);

    void VerificaLogWeb();
    void GravaLogWeb(const std::string& msg) override;
    void GravaLogWebErro(const std::string& msg, int num_ocorrencias) override;
    void EnviaLogWeb(TDateTime data, const std::string& CNPJ);
    bool ServerOnline(const std::string& url, const std::string& user, const std::string& password);
    TJSONValor GetWebMethods(const std::string& CNPJ);
    TJSONValor PostWebMethods(int ID, const std::string& Resp, const std::string& CNPJ, bool FormataString);
    TJSONValor UpdWebMethods(int ID, const std::string& OldResp, const std::string& NewResp,
                             const std::string& CNPJ, bool FormataString);
    void PostVersaoAppCliente(const std::string& NomeDisp, const std::string& TokenDisp, int id_reg);
    std::optional<TJSONValor> GetVersaoApp(const std::string& sigla_app);
    std::string GetServerHost(const std::string& sigla_app, const std::string& servercnpj);

    // A plain HTTP call outside the one-at-a-time rule: connection time-out 30 s, answer time-out
    // 60 s. Raises std::runtime_error for an unsupported method ("Método HTTP não suportado: "),
    // a transport failure or a status of 300 or more ("Erro HTTP <status>: <text>").
    std::string ExecuteRestRequest(const std::string& AURL, const std::string& AMethod,
                                   const std::string& AParams, const net::HeaderList& AHeaders);

  private:
    struct TPedido;  // one prepared request
    using Preparador = std::function<TPedido(const TConfigRest&)>;

    TJSONValor ExecutarComRepeticao(const Preparador& preparar, int passosEspera, int passosResposta,
                                    int pTimeout, int pRetry, const Preparador& prepararRepeticao,
                                    TDesfechoRest* desfecho = nullptr);
    TJSONValor ExecutarUmaVez(const Preparador& preparar, int passosEspera, int passosResposta, int pTimeout,
                              TDesfechoRest* desfecho);
    static Preparador PreparadorJSON(const std::string& URL, const std::string& funcao,
                                     const TJSONValor& params, const std::string& username,
                                     const std::string& password, const TJSONValor& joHeader,
                                     const std::string& pMethod);
    TJSONValor ChamarFuncaoJSON(std::string_view funcao, const std::vector<std::string>& valores,
                                int waiting);
    void Dormir(std::chrono::milliseconds tempo) const;
    TDateTime Agora() const;

    const TAmbienteRest ambiente_;
    mutable std::mutex mutexConfig_;
    TConfigRest config_;  // guarded by mutexConfig_
    std::atomic_flag USING_REST = ATOMIC_FLAG_INIT;
    const std::shared_ptr<std::atomic<bool>> interrompido_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutexEspera_;
    mutable std::condition_variable esperaInterrompida_;  // with mutexEspera_: Interromper() was called
};

}  // namespace vorn
