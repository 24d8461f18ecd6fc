// The service: TVornS05 (start, stop, pause and continue of the store server under the service
// host) and its worker thread TMyServiceThread, the service's own clock. One pass per second runs
// the cloud web-methods cycle with the heartbeat, the cloud menu orders cycle, the menu-assembly
// download and the memory check; each cycle counts passes and acts when its counter reaches its
// interval.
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
#include <thread>
#include <vector>

#include "core/unModulos.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn {

// What a pass calls. An empty function does nothing (the memory reader then gives 0 and the clock
// is vorn::Agora).
struct TAcoesTrabalhador {
    std::function<void()> EnviarHeartbeat;  // PostVersaoAppCliente(computer name, device token, 0)
    std::function<void()> ExecutarWebMethods;
    std::function<void()> BuscarPedidosCardapioWeb;
    // (database code, complete flag "T"/"F", pooled-connection key)
    std::function<void(const std::string& Banco, const std::string& Completo, const std::string& Chave)>
        BaixarMontagemCardapioWeb;
    std::function<std::uint64_t()> MemoriaProcessoMB;
    std::function<void()> LiberarMemoria;
    std::function<TDateTime()> Agora;
};

// The passes of the worker: their counters and the complete-download flag. Used by one thread.
class TPassosTrabalhador {
  public:
    explicit TPassosTrabalhador(TAcoesTrabalhador Acoes);

    // One pass. A failure is logged ("Erro na thread principal: ") and ends the pass; it never
    // leaves this call.
    void ExecutarPasso() noexcept;

  private:
    void Passo();
    void CicloWebMethods();
    void CicloMontagemCardapio();
    void VerificarMemoria();
    TDateTime Agora() const;

    const TAcoesTrabalhador acoes_;
    int contadorWeb_ = 0;
    int contadorImpressao_ = 0;
    int contadorCardapio_ = 0;
    int contadorMontagem_ = 0;
    bool downloadCompleto_ = true;
};

// The worker thread. Created suspended; Resume starts it. Terminate asks it to end: a pass in
// progress runs to its end, a sleep is cut short. The destructor terminates and joins it.
class TMyServiceThread {
  public:
    explicit TMyServiceThread(TAcoesTrabalhador Acoes,
                              std::chrono::milliseconds Intervalo = std::chrono::milliseconds(1000));
    ~TMyServiceThread();
    TMyServiceThread(const TMyServiceThread&) = delete;
    TMyServiceThread& operator=(const TMyServiceThread&) = delete;

    void Resume();
    void Terminate();
    // Waits until the thread has ended (after Terminate). Safe to call more than once.
    void WaitFor();
    bool Terminated() const;

  private:
    void Execute();

    TPassosTrabalhador passos_;
    const std::chrono::milliseconds intervalo_;
    mutable std::mutex mutex_;
    std::condition_variable acordar_;
    bool terminado_ = false;  // guarded by mutex_
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// The service

class TDMRest;
class TDMConexao;
class TServerComandas;
struct TValoresExternosConfig;

// Settings of one run of the service.
struct TOpcoesServico {
    // The service's ini file; a name without a folder is taken in the data root.
    std::string ArquivoIni = "VornServer05.ini";
    // Replaces the port of the cloud configuration (0: any free port).
    std::optional<std::uint16_t> Porta;
    // The address the application server listens on.
    std::string EnderecoEscuta = "0.0.0.0";
    // How the central database is connected (default: TConexaoPadrao::ConectaBancoMatriz); tests
    // put a database here that answers only to some accounts.
    std::function<bool(TDMConexao&)> ConectarBancoCentral;
    // How long the check of each store database at start may take; a check that runs out is
    // logged and the start goes on.
    std::chrono::milliseconds LimiteVerificacaoBanco{10000};
};

// The modules outside the core, their start steps and their worker cycles. Each step logs its own
// failure; a step that still raises is logged here and the start goes on.
struct TPassosServico {
    // Created by the service's constructor in this order, after the core modules (REST client,
    // connection module, server container); stopped in the reverse order after the server stops.
    std::vector<TFabricaModuloServico> Modulos;
    std::function<void()> Catraca;    // after the terminal connection, when Config.UsaCatraca
    std::function<void()> Impressao;  // after the printing schema, when Imp.Ativo
    // Fills the printing module's values of the configuration text (folders, default printer,
    // queued jobs).
    std::function<void(TValoresExternosConfig&)> ValoresImpressao;
    std::function<void()> EsquemaCarrinho;  // the cart schema
    std::function<void()> BuscarPedidosCardapioWeb;
    std::function<void(const std::string& Banco, const std::string& Completo, const std::string& Chave)>
        BaixarMontagemCardapioWeb;
};

// Ini settings of the service's own database account (section "CONFIG"; never logged).
inline constexpr const char* kUsuarioBancoServicoPadrao = "VornServerAdm";
inline constexpr const char* kChaveSenhaBancoServicoPadrao = "VornServer05";

// The service: creates the modules in their order and runs the start, stop, pause and continue
// handlers of the service host.
class TVornS05 {
  public:
    explicit TVornS05(TOpcoesServico Opcoes = {}, TPassosServico Passos = {});
    ~TVornS05();
    TVornS05(const TVornS05&) = delete;
    TVornS05& operator=(const TVornS05&) = delete;

    // The start sequence. Raises when the start failed; whatever it had started is stopped then.
    // The port opens only after the steps that create the tables the operations need.
    void ServiceStart();
    // A stop arrived during the start: the start ends as soon as it can (a cloud call or a
    // database check in progress is cut short) and raises. Thread-safe; returns at once.
    void InterromperInicio();
    // Ends the worker thread (its pass in progress runs to its end), then stops the application
    // server and closes the database connections; "Serviço parado." is the last line.
    void ServiceStop();
    // Stops the application server ("Servidor pausado."); the worker thread goes on.
    void ServicePause();
    // Starts the application server again when it is configured and stopped (after a pause).
    void ServiceContinue();

    // Runs the service under the service host until a stop; the exit code.
    int Executar();

    TDMRest& REST() { return *rest_; }
    TDMConexao& Conexao() { return *conexao_; }
    TServerComandas& Servidor() { return *servidor_; }
    // True while the worker thread exists.
    bool TrabalhadorAtivo() const { return MainThread != nullptr; }

  private:
    void PassosProtegidos();
    void ConectarBancoCentral();
    void LerIdentidadeLoja();
    void VerificarBancosLoja();
    void VerificarInterrupcao() const;
    void PassoAdicional(const char* nome, const std::function<void()>& passo) const;
    void IniciarTrabalhador();
    void PararTudo() noexcept;
    void PararModulos() noexcept;

    const TOpcoesServico opcoes_;
    const TPassosServico passos_;
    // Set by InterromperInicio; the start's work limit, so its statements stop too.
    const std::shared_ptr<std::atomic<bool>> interrompido_ = std::make_shared<std::atomic<bool>>(false);
    // Modules, in creation order.
    std::shared_ptr<TDMRest> rest_;
    std::shared_ptr<TDMConexao> conexao_;
    std::shared_ptr<TServerComandas> servidor_;
    std::vector<std::shared_ptr<IModuloServico>> modulos_;
    std::unique_ptr<TMyServiceThread> MainThread;
};

}  // namespace vorn
