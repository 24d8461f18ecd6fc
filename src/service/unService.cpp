#include "service/unService.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "cloud/unDMRest.h"
#include "cloud/unFuncoesWebMethods_Server.h"
#include "connections/unDMConexao.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/ServiceHost.h"
#include "server/unServerComandas.h"
#include "sql/Servico.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------

TPassosTrabalhador::TPassosTrabalhador(TAcoesTrabalhador Acoes) : acoes_(std::move(Acoes)) {}

TDateTime TPassosTrabalhador::Agora() const {
    return acoes_.Agora ? acoes_.Agora() : vorn::Agora();
}

void TPassosTrabalhador::ExecutarPasso() noexcept {
    try {
        Passo();
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro na thread principal: ") + e.what(), 0);
    } catch (...) {
        GravaLog("Erro na thread principal: erro desconhecido", 0);
    }
}

void TPassosTrabalhador::Passo() {
    ++contadorWeb_;
    ++contadorImpressao_;
    ++contadorCardapio_;
    ++contadorMontagem_;

    if (contadorWeb_ >= LerConfig()->Web.Tempo) {
        CicloWebMethods();
    }
    if (contadorImpressao_ >= LerConfig()->Imp.Tempo) {
        contadorImpressao_ = 0;
    }
    const auto config = LerConfig();
    if (contadorCardapio_ >= config->Cardapio.Tempo) {
        contadorCardapio_ = 0;
        if (config->Cardapio.Ativo && acoes_.BuscarPedidosCardapioWeb) acoes_.BuscarPedidosCardapioWeb();
    }
    CicloMontagemCardapio();
    VerificarMemoria();
}

void TPassosTrabalhador::CicloWebMethods() {
    GravaLog("(TH) Executando WebMethods...", 1);
    contadorWeb_ = 0;
    const auto config = LerConfig();
    const TDateTime agora = Agora();
    if (LiveVencido(config->Web.UltimoLive, config->Web.LiveInterval, agora)) {
        const auto marcarLive = [agora] {
            AlterarConfig([agora](TConfiguracao& c) { c.Web.UltimoLive = agora; });
        };
        try {
            if (acoes_.EnviarHeartbeat) acoes_.EnviarHeartbeat();
        } catch (...) {
            marcarLive();  // whatever the outcome, the next heartbeat waits a full interval
            throw;
        }
        marcarLive();
    }
    if (LerConfig()->Web.UsarWebMethods && acoes_.ExecutarWebMethods) {
        acoes_.ExecutarWebMethods();
    }
}

void TPassosTrabalhador::CicloMontagemCardapio() {
    const auto config = LerConfig();
    if (contadorMontagem_ < config->MontagemCardapio.Tempo) return;
    contadorMontagem_ = 0;
    if (!config->MontagemCardapio.Ativo) return;
    // The flag goes down before the call, so a failed first download is not repeated as complete.
    const bool completo = std::exchange(downloadCompleto_, false);
    if (acoes_.BaixarMontagemCardapioWeb) {
        acoes_.BaixarMontagemCardapioWeb("T", completo ? "T" : "F", "MontagemCardapioWeb");
    }
}

void TPassosTrabalhador::VerificarMemoria() {
    const std::uint64_t mb = acoes_.MemoriaProcessoMB ? acoes_.MemoriaProcessoMB() : 0;
    const int limite = LerConfig()->Config.MaxMemory;
    if (limite < 0 || mb > static_cast<std::uint64_t>(limite)) {
        GravaLog("Liberando memória...", 1);
        if (acoes_.LiberarMemoria) acoes_.LiberarMemoria();
    }
}

// ---------------------------------------------------------------------------------------------

TMyServiceThread::TMyServiceThread(TAcoesTrabalhador Acoes, std::chrono::milliseconds Intervalo)
    : passos_(std::move(Acoes)), intervalo_(Intervalo) {}

TMyServiceThread::~TMyServiceThread() {
    Terminate();
    WaitFor();
}

void TMyServiceThread::Resume() {
    const std::lock_guard<std::mutex> trava(mutex_);
    if (thread_.joinable() || terminado_) return;
    thread_ = std::thread([this] { Execute(); });
}

void TMyServiceThread::Terminate() {
    {
        const std::lock_guard<std::mutex> trava(mutex_);
        terminado_ = true;
    }
    acordar_.notify_all();
}

void TMyServiceThread::WaitFor() {
    std::thread executando;
    {
        const std::lock_guard<std::mutex> trava(mutex_);
        executando = std::move(thread_);
    }
    if (executando.joinable() && executando.get_id() != std::this_thread::get_id())
        executando.join();
    else if (executando.joinable())
        executando.detach();
}

bool TMyServiceThread::Terminated() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return terminado_;
}

void TMyServiceThread::Execute() {
    for (;;) {
        if (Terminated()) return;
        passos_.ExecutarPasso();
        std::unique_lock<std::mutex> trava(mutex_);
        if (acordar_.wait_for(trava, intervalo_, [this] { return terminado_; })) return;
    }
}

}  // namespace vorn

// ---------------------------------------------------------------------------------------------
// The service

namespace vorn {

namespace {}  // namespace

TVornS05::TVornS05(TOpcoesServico Opcoes, TPassosServico Passos)
    : opcoes_(std::move(Opcoes)), passos_(std::move(Passos)) {
    rest_ = std::make_shared<TDMRest>();
    DefinirModuloREST(rest_);
    conexao_ = std::make_shared<TDMConexao>();
    DefinirConexao(conexao_);
    TOpcoesServidor opcoesServidor;
    opcoesServidor.Porta = opcoes_.Porta;
    opcoesServidor.Transporte.bindAddress = opcoes_.EnderecoEscuta;
    servidor_ = std::make_shared<TServerComandas>(std::move(opcoesServidor));
    servidor_->ValoresExternos = passos_.ValoresImpressao;
    for (const TFabricaModuloServico& fabrica : passos_.Modulos) modulos_.push_back(fabrica());
}

TVornS05::~TVornS05() {
    PararTudo();
    PararModulos();
    servidor_.reset();
    DefinirConexao(nullptr);
    conexao_.reset();
    DefinirModuloREST(nullptr);
    rest_.reset();
}

void TVornS05::ServiceStart() {
    // 1-3: identity, version and the defaults of every record.
    AplicarPadroesInicio();
    rest_->AlterarConfigRest([](TConfigRest& c) {
        c.Timeout = 15000;
        c.Retry = 1;
    });
    // 4: first log line, then the ini file.
    GravaLog("Iniciando serviço (TH). Versão: " + std::to_string(LerConfig()->Config.VerApp), 0);
    const TValoresIniServico ini = LerIniServico(opcoes_.ArquivoIni);
    rest_->AplicarURLsIni(ini.Vorn_URL, ini.Vorn_URL_JSON);
    servidor_->NoAuthGivesUserRole = ini.NoAuthAllowed;
    servidor_->CloseSessionAfterInvocationActive = ini.CloseSessionAfterInvocationActive;
    servidor_->CloseSessionAfterInvocationSingle = ini.CloseSessionAfterInvocationSingle;

    try {
        PassosProtegidos();
    } catch (const std::exception& e) {
        const std::string mensagem = std::string("Erro ao iniciar serviço: ") + e.what();
        GravaLog(mensagem, 0);
        PararTudo();
        throw std::runtime_error(mensagem);
    }
    IniciarTrabalhador();
}

void TVornS05::PassosProtegidos() {
    // 5: the service's own database account.
    const std::string arquivo = opcoes_.ArquivoIni;
    const std::string usuario = LerIni(arquivo, "CONFIG", "UsuarioBanco", kUsuarioBancoServicoPadrao);
    const std::string senhaCifrada = LerIni(arquivo, "CONFIG", "SenhaBancoCifrada", "");
    std::string chave = LerIni(arquivo, "CONFIG", "ChaveSenhaBanco", kChaveSenhaBancoServicoPadrao);
    if (chave.empty()) chave = kChaveSenhaBancoServicoPadrao;
    const std::string senha = senhaCifrada.empty() ? std::string() : Decifrar(senhaCifrada, chave);
    AlterarConfig([&](TConfiguracao& c) {
        c.UsuarioBanco = usuario;
        c.SenhaBanco = senha;
    });
    // 6-8: central database and the store's identity.
    ConectarBancoCentral();
    LerIdentidadeLoja();
    // 9: the application server.
    servidor_->SetConfiguration();
    // 10: turnstile.
    if (LerConfig()->Config.UsaCatraca) {
        conexao_->ConectaBancoTerminal();
        PassoAdicional("catraca", passos_.Catraca);
    }
    // 11: printing. The schema runs whatever the printing switch says: it only adds, and the print
    // requests and the cloud orders need its tables.
    conexao_->VerificarEstruturaImpressao();
    if (LerConfig()->Imp.Ativo) PassoAdicional("impressão", passos_.Impressao);
    // 12: cart schema.
    PassoAdicional("estrutura de pedidos", passos_.EsquemaCarrinho);
}

void TVornS05::ConectarBancoCentral() {
    const auto conectar = [this] {
        return opcoes_.ConectarBancoCentral ? opcoes_.ConectarBancoCentral(*conexao_)
                                            : conexao_->ConectaBancoMatriz();
    };
    if (conectar()) return;
    // The fallback account; a connection that still fails makes the identity query raise.
    AlterarConfig([](TConfiguracao& c) {
        c.UsuarioBanco = c.UsuarioBancoPadrao;
        c.SenhaBanco = c.SenhaBancoPadrao;
    });
    conectar();
}

void TVornS05::LerIdentidadeLoja() {
    const std::string banco = conexao_->FDConexaoMatriz.Parametro("database");
    const std::string instancia = conexao_->FDConexaoMatriz.Parametro("server");
    // A connection that is still closed is opened here, so that the failure carries the
    // database's own reason.
    if (!conexao_->FDConexaoMatriz.Conectado()) conexao_->FDConexaoMatriz.Conectar();
    const db::Result loja = conexao_->FDConexaoMatriz.Consultar(sql::servico::Loja);
    std::string cnpj, razao, fantasia;
    if (!loja.empty()) {
        cnpj = SomenteAlfanumericos(loja.at(0, "cnpj").toText());
        razao = loja.at(0, "razao_social").toText();
        fantasia = loja.at(0, "nome_reduzido").toText();
    }
    const std::string versao = RetornaVersaoArquivo();
    AlterarConfig([&](TConfiguracao& c) {
        c.Config.Banco = banco;
        c.Config.Instancia = instancia;
        c.Config.CNPJ = cnpj;
        c.Config.RazaoSocial = razao;
        c.Config.NomeFantasia = fantasia;
        c.Config.AgentUser = c.Config.Appname + " " + versao + " - " + fantasia;
    });
}

void TVornS05::PassoAdicional(const char* nome, const std::function<void()>& passo) const {
    if (!passo) return;
    try {
        passo();
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro na etapa de início (") + nome + "): " + e.what(), 0);
    }
}

void TVornS05::IniciarTrabalhador() {
    TAcoesTrabalhador acoes;
    const auto rest = rest_;
    acoes.EnviarHeartbeat = [rest] {
        rest->PostVersaoAppCliente(RetornaNomeComputador(), RetornaTokenDispositivo(), 0);
    };
    TAmbienteWebMethods ambiente;
    ambiente.REST = rest_;
    ambiente.Conexao = conexao_;
    const std::weak_ptr<TServerComandas> servidor = servidor_;
    ambiente.ExecutarComando = [servidor](const std::string& comando) {
        const auto s = servidor.lock();
        if (!s) throw std::runtime_error("Servidor de aplicação não disponível.");
        if (const auto falha = s->ForceCommand(comando)) throw std::runtime_error(*falha);
    };
    ambiente.ValoresExternos = [rest, valoresImpressao = passos_.ValoresImpressao] {
        TValoresExternosConfig externos;
        const TConfigRest configRest = rest->LerConfigRest();
        externos.Timeout = configRest.Timeout;
        externos.Retry = configRest.Retry;
        const TImp impressao = LerConfig()->Imp;
        externos.PathPDF = impressao.PathPDF.value_or("");
        externos.PathImp = impressao.PathImp.value_or("");
        externos.ImpressoraPadrao = impressao.ImpressoraPadrao.value_or("");
        if (valoresImpressao) valoresImpressao(externos);
        return externos;
    };
    acoes.ExecutarWebMethods = [ambiente] { ExecutarWebMethods(ambiente); };
    acoes.BuscarPedidosCardapioWeb = passos_.BuscarPedidosCardapioWeb;
    acoes.BaixarMontagemCardapioWeb = passos_.BaixarMontagemCardapioWeb;
    acoes.MemoriaProcessoMB = [] { return RetornaMemoriaProcesso("MB"); };
    acoes.LiberarMemoria = [] { vorn::LiberarMemoria(); };
    MainThread = std::make_unique<TMyServiceThread>(std::move(acoes));
    MainThread->Resume();
}

void TVornS05::ServiceStop() {
    if (MainThread) MainThread->Terminate();
    GravaLog("Parada de serviço em andamento. Desativando servidor...", 0);
    PararTudo();
    PararModulos();
}

void TVornS05::ServicePause() {
    servidor_->ServidorHTTP().Stop();
}

void TVornS05::ServiceContinue() {
    if (servidor_->Ativo()) return;
    if (!servidor_->Retomar()) GravaLog("Continuação sem servidor configurado: nada a retomar.", 0);
}

void TVornS05::PararTudo() noexcept {
    // The worker goes first: a command it runs (a remote restart) could otherwise start the server
    // again after it was stopped.
    if (MainThread) {
        MainThread->Terminate();
        MainThread->WaitFor();
        MainThread.reset();
    }
    if (servidor_) servidor_->Encerrar();
    if (conexao_) {
        try {
            conexao_->FechaConexoes();
        } catch (...) {
        }
    }
}

void TVornS05::PararModulos() noexcept {
    for (auto it = modulos_.rbegin(); it != modulos_.rend(); ++it) (*it)->Parar();
    modulos_.clear();
}

int TVornS05::Executar() {
    sys::ServiceHandlers handlers;
    handlers.start = [this] { ServiceStart(); };
    handlers.stop = [this] { ServiceStop(); };
    handlers.pause = [this] { ServicePause(); };
    handlers.resume = [this] { ServiceContinue(); };
    sys::ServiceHost host(std::move(handlers));
    return host.Run();
}

}  // namespace vorn
