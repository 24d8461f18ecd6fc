// TDMCatraca, the turnstile module: its own database link to the terminal database (where the tabs
// live) with the turnstile tables, the turnstile configuration (row of ctr_cfg or the cloud's), the
// TCP link to an HRY turnstile with its framed messages, the status timer with the reachability
// check and the cloud status, the ticket pool of a KLD turnstile, and the data operations behind the
// Kelda turnstile's and the partner's HTTP requests.
//
// One instance, owned by the service and published as TModuloProcesso<TDMCatraca> (LerCatraca).
//
// Threads: the start sequence and the status tick run on timers of the module's clock; socket
// receipts (access requests) on the link's reader thread; the Kelda and partner operations on the
// HTTP threads. One lock of the module (recursive) serialises every use of the database link and of
// the statements, and is held for the whole database work of an operation, so that two entrance
// requests never receive the same ticket. The link, the status times and the timers have small
// locks of their own; no lock is held while the module waits for the turnstile or calls the cloud.
//
// Errors: the operations log their failures as their messages say and do not raise, except where a
// comment says otherwise (the configuration reads raise to the start sequence, which logs them and
// tries again later).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "core/unConfig.h"
#include "core/unJSONUtils.h"
#include "platform/net/Reachability.h"
#include "platform/net/TcpClient.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Temporizador.h"
#include "turnstile/QuadroCatraca.h"

namespace vorn {

// Settings of the module. The defaults are the turnstile's own values; the service reads the ini
// section "CATRACA" into them (OpcoesCatracaIni).
struct TOpcoesCatraca {
    // Where the timers run (null: the process's real clock).
    sys::IRelogioTarefas* Relogio = nullptr;
    std::chrono::milliseconds TempoInicio{10000};  // tmIni: start sequence after the service start
    std::chrono::milliseconds TempoStatus{60000};  // tmStatus: status tick after this long without traffic
    // The start sequence tries again after this long when the database cannot be reached.
    std::chrono::milliseconds TempoNovaTentativa{60000};
    std::chrono::milliseconds TempoConexaoCatraca{5000};  // connect time-out of the turnstile link
    std::chrono::milliseconds PausaConexao{1000};         // between greeting, clock and message
    std::chrono::milliseconds EsperaRelogio{3000};        // the clock query's wait for an answer
    // Whether the turnstile's host answers (null: ICMP echo, four requests).
    std::shared_ptr<net::HostReachability> Alcance;
    std::function<TDateTime()> Agora;  // null: vorn::Agora
    // The database link when the start gives empty values.
    std::string BancoPadrao = "TarkoECF";
    std::string InstanciaPadrao = ".\\Tarko";
    std::string UsuarioPadrao = "TarkoEcf";
    std::string SenhaPadrao = "5098460";  // a setting ("SenhaBancoPadrao"); never logged
};

// The settings with the keys of section "CATRACA" of the service's ini file applied: "TempoInicio",
// "TempoStatus", "TempoNovaTentativa", "TempoConexao" (milliseconds) and "SenhaBancoPadrao".
TOpcoesCatraca OpcoesCatracaIni(const std::string& ArquivoIni = ArquivoIniServico);

// The status times of the module (date-times, 0 = never).
struct TStatusCatraca {
    TDateTime StatusBanco = SemDataHora;    // last query of the turnstile logic (column sts_bco)
    TDateTime StatusCatraca = SemDataHora;  // last time the turnstile was heard from (column sts_ctr)
    TDateTime SalvoBanco = SemDataHora;     // the values last written to ctr_cfg
    TDateTime SalvoCatraca = SemDataHora;
    int UltimaHoraStatus = 0;  // hour of the last cloud status
};

class TDMCatraca {
  public:
    explicit TDMCatraca(TOpcoesCatraca Opcoes = {});
    ~TDMCatraca();
    TDMCatraca(const TDMCatraca&) = delete;
    TDMCatraca& operator=(const TDMCatraca&) = delete;

    const char* Nome() const { return "catraca"; }
    // Stops the timers, the turnstile link and the database link. Safe to call again; never raises.
    void Parar() noexcept;

    // ---- Configuration and database link

    // The service start's turnstile step: the database link from the terminal connection's
    // values, turnstile number 1, and the start sequence armed.
    void IniciarCatraca(const TConexaoBanco& Terminal);

    // Config.StringCmd := the connection text of the four values (each empty one takes its
    // default) on `Driver` (empty: MSSQL). Raises std::invalid_argument for a value holding ";".
    void LeConfiguracaoBanco(const std::string& StrBanco, const std::string& StrInstancia,
                             const std::string& StrUser, const std::string& StrPass,
                             const std::string& Driver = {});
    // Closes and opens the link with its text (the built-in values when none was ever given); a
    // failure is logged and the text kept. True when connected.
    bool ConectaBanco();
    // The letters and digits of the turnstile database's store CNPJ. Raises.
    std::string CnpjBanco();
    // Creates the turnstile tables and columns that are missing; failures are logged.
    void VerificaEstrutura();
    // Loads the store's row of ctr_cfg into Config (true when there is one) and configures the
    // link, MAC address and folder whatever the result. Raises on a database error.
    bool CarregaConfiguracaoBanco();
    // ConfigCatraca := the cloud's configuration of the store; false when the cloud has none.
    // Raises when the store's CNPJ cannot be read.
    bool ImportarConfiguracaoNuvem();
    // Stores ConfigCatraca as the store's row of ctr_cfg; failures are logged.
    void GravaConfiguracao();
    // Takes the current prefix for the TEC list.
    void ConfiguraSQLTec();
    // The open tabs marked for the turnstile, as the TEC codes. Raises on a database error.
    std::vector<std::string> ComandasTec();

    // The link itself (tests look at it; every use outside the module takes Travar()).
    TConexaoBanco& Conexao() { return conexao_; }
    std::unique_lock<std::recursive_mutex> Travar() const {
        return std::unique_lock<std::recursive_mutex>(trava_);
    }

    // ---- HRY turnstile link

    // Closes the link and opens it to the configured host and port, then greets the turnstile, sets
    // its clock and shows the store's message. Raises std::runtime_error when it cannot connect.
    void AbrirCatraca();
    bool CatracaConectada() const { return socket_.IsOpen(); }
    void EnviarMensagemCatraca(const std::string& Texto);
    void MostrarMensagemCatraca(const std::string& Texto);
    void AcertarRelogioCatraca();
    // The turnstile's clock, or 0 when no message carrying it arrived in time.
    TDateTime ConsultarRelogioCatraca();
    // Answers an access request: release when the tab has no open document, denial otherwise and
    // whenever the tab cannot be read or checked.
    void TratarEventoCatraca(const std::string& Carga);

    // ---- Status and tickets

    void ReconectarCatraca();
    bool ServerOnLine(const std::string& pHost);
    // Writes the status times into the store's row of ctr_cfg (null for "never"); false on failure.
    bool UpdateStatus();
    void EnviarStatusCatraca();
    void PrepararTickets();
    TStatusCatraca Status() const;

    // ---- Kelda turnstile (no object: no reply)

    std::optional<TJSONValor> KELDA_CaracterBipaFicha();
    std::optional<TJSONValor> KELDA_ProximoCodigo();
    std::optional<TJSONValor> KELDA_PodeSair(const std::string& Codigo);
    std::optional<TJSONValor> KELDA_Checkout(const std::string& Codigo);

    // ---- Partner

    TJSONValor RAVEX_VerificaComanda(const TJSONValor& Pedido);
    TJSONValor RAVEX_VerificaVenda(const TJSONValor& Pedido);

  private:
    TDateTime Agora() const;
    void Pausar(std::chrono::milliseconds Tempo);

    // Timers.
    void ArmarInicio(std::chrono::milliseconds Tempo);
    void ArmarStatus(bool FimDoTick);
    void ReiniciarStatus();
    void DispararStatus(std::uint64_t Geracao);
    void SequenciaInicio();
    void TickStatus();

    // Database.
    bool GarantirConexao();
    std::int64_t Executar(std::string_view Texto, const db::Params& Parametros);
    void PreencherTickets(int Inicio, int Fim);
    void RearmarTickets(int ResetTickets);

    // Link events.
    void AoReceber(std::string_view Bytes);
    void AoConectar();
    void AoDesconectar(int Erro);

    // Bad data from the turnstile: counted while it keeps arriving and logged as one line when the
    // burst ends (a valid frame, the link's end, or a status tick: a quiet minute).
    void Descartar(const TQuadroRecebido& Descartado);
    void RegistrarDescartes();
    // The link ended: the partial frame left counts as dropped and the burst is logged. Only while
    // no reader runs, or on the reader thread itself.
    void EncerrarDescartes() noexcept;

    void MarcarStatus(bool Banco, bool Catraca);

    const TOpcoesCatraca opcoes_;
    sys::IRelogioTarefas& relogio_;
    const std::shared_ptr<net::HostReachability> alcance_;

    // The module's lock: the database link, the statements and the TEC prefix.
    mutable std::recursive_mutex trava_;
    TConexaoBanco conexao_{"Conexao"};
    std::string prefixoTec_;

    // The turnstile link. montador_ is used by the reader thread only (and reset while no reader runs).
    net::TcpClient socket_;
    TMontadorQuadros montador_;
    std::mutex mutexDescarte_;
    TDescarteQuadros descarte_;  // the current burst of dropped bytes
    std::mutex mutexResposta_;
    std::condition_variable respostaMudou_;
    std::string respostaCatraca_;  // RespostaCatraca: payloads since the last send
    // Clock answers received (a payload whose characters 11 to 27 are a date and time): how many, the
    // last one and its text.
    std::uint64_t relogiosRecebidos_ = 0;
    TDateTime ultimoRelogio_ = SemDataHora;
    std::string textoRelogio_;

    mutable std::mutex mutexStatus_;
    TStatusCatraca status_;

    // Timers: tmIni (one shot) and tmStatus (one shot re-armed at the end of each tick and by each
    // receipt; a stale generation does nothing).
    std::mutex mutexTimers_;
    bool parado_ = false;
    bool emTick_ = false;
    std::uint64_t geracaoStatus_ = 0;
    sys::TTemporizador tmIni_;
    sys::TTemporizador tmStatus_;

    // The start sequence and the status tick run one at a time, as on one message loop.
    std::mutex mutexLaco_;

    std::atomic<bool> parando_{false};
    std::mutex mutexPausa_;
    std::condition_variable pausa_;
};

// The process's turnstile module; nullptr when the service has none.
std::shared_ptr<TDMCatraca> LerCatraca();

}  // namespace vorn
