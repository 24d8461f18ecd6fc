#include "service/unService.h"

#include <algorithm>
#include <exception>
#include <sstream>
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
#include "platform/db/ConnectionText.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/ServiceHost.h"
#include "platform/sys/WorkLimit.h"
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

namespace {

constexpr const char* kMsgInicioInterrompido =
    "Início do serviço interrompido: parada pedida durante o início.";

// Where a connection's database is, for a message: the file of a SQLite database, the database and
// server of another.
std::string LocalBanco(const TConexaoBanco& Conexao) {
    try {
        const db::ConnectionParams parametros = db::parseConnectionText(Conexao.TextoConexao());
        if (db::engineOf(parametros.driver) == db::Engine::Sqlite) return db::sqliteFilePath(parametros);
        return parametros.database + " em " + parametros.server;
    } catch (const std::exception&) {
        return Conexao.Parametro("database");
    }
}

// The first findings of a check, on one line (SQLite words them on lines of their own, under a
// heading that names the schema).
std::string ResumoProblemas(const std::vector<std::string>& Problemas) {
    std::vector<std::string> linhas;
    for (const auto& problema : Problemas) {
        std::istringstream entrada(problema);
        std::string linha;
        while (std::getline(entrada, linha)) {
            if (!linha.empty() && !linha.starts_with("***")) linhas.push_back(linha);
        }
    }
    std::string resumo;
    for (std::size_t i = 0; i < std::min<std::size_t>(linhas.size(), 2); ++i) {
        resumo += (i > 0 ? "; " : "") + linhas[i];
    }
    if (linhas.size() > 2) resumo += "; ...";
    return resumo;
}

// SQLite's quick check of one store database. A damaged database raises (`Essencial`: the start
// stops) or is one line in the day log and the journal; a check that runs out of time is logged
// and the start goes on.
void VerificarBanco(TConexaoBanco& Conexao, std::chrono::milliseconds Limite, bool Essencial) {
    db::IntegrityReport relatorio;
    try {
        relatorio = Conexao.Banco()->quickCheck(Limite);
    } catch (const std::exception& e) {
        if (sys::WorkLimitReached()) throw;  // the start was interrupted
        const std::string mensagem =
            "Erro ao verificar o banco de dados " + LocalBanco(Conexao) + ": " + e.what();
        if (Essencial) throw std::runtime_error(mensagem);
        GravaLogJornal(mensagem);
        return;
    }
    switch (relatorio.outcome) {
        case db::IntegrityReport::Outcome::Damaged: {
            const std::string mensagem = "Banco de dados danificado: " + relatorio.file + " (" +
                                         ResumoProblemas(relatorio.problems) + ")";
            if (Essencial) throw std::runtime_error(mensagem);
            GravaLogJornal(mensagem);
            break;
        }
        case db::IntegrityReport::Outcome::Unfinished:
            GravaLog("Verificação do banco de dados " + relatorio.file + " interrompida após " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Limite).count()) +
                         " s; o início continua.",
                     0);
            break;
        case db::IntegrityReport::Outcome::Sound:
            GravaLog("Banco de dados verificado: " + relatorio.file, 1);
            break;
        case db::IntegrityReport::Outcome::NotAvailable:
            break;
    }
}

}  // namespace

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

void TVornS05::InterromperInicio() {
    interrompido_->store(true);
    if (rest_) rest_->Interromper();
}

void TVornS05::VerificarInterrupcao() const {
    if (interrompido_->load()) throw std::runtime_error(kMsgInicioInterrompido);
}

void TVornS05::ServiceStart() {
    // Every statement of the start stops once a stop has interrupted it.
    const sys::WorkLimitScope limite(sys::WorkLimit{sys::WorkLimit::Clock::time_point::max(), interrompido_});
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
        const std::string mensagem = interrompido_->load()
                                         ? std::string(kMsgInicioInterrompido)
                                         : std::string("Erro ao iniciar serviço: ") + e.what();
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
    // 6-8: central database, a check of the store's databases before anything writes to them, and
    // the store's identity.
    ConectarBancoCentral();
    VerificarInterrupcao();
    VerificarBancosLoja();
    LerIdentidadeLoja();
    VerificarInterrupcao();
    // 9: the application server's configuration from the cloud (users, options). The server stays
    // stopped until the steps that create the tables its operations need have run, so that no
    // client meets a missing table: its port opens at the end.
    servidor_->Configurar();
    // 10: turnstile.
    VerificarInterrupcao();
    if (LerConfig()->Config.UsaCatraca) {
        conexao_->ConectaBancoTerminal();
        PassoAdicional("catraca", passos_.Catraca);
    }
    // 11: printing. The schema runs whatever the printing switch says: it only adds, and the print
    // requests and the cloud orders need its tables.
    VerificarInterrupcao();
    conexao_->VerificarEstruturaImpressao();
    if (LerConfig()->Imp.Ativo) PassoAdicional("impressão", passos_.Impressao);
    // 12: cart schema.
    VerificarInterrupcao();
    PassoAdicional("estrutura de pedidos", passos_.EsquemaCarrinho);
    // 9, its end: the server starts and tests itself; "Servidor configurado e inicializado.".
    VerificarInterrupcao();
    servidor_->IniciarConfigurado();
}

void TVornS05::VerificarBancosLoja() {
    TConexaoBanco& central = conexao_->FDConexaoMatriz;
    // Only SQLite files are checked here; a central database that is not open is reported by the
    // identity step.
    if (!central.Conectado() || central.Motor() != db::Engine::Sqlite) return;
    VerificarBanco(central, opcoes_.LimiteVerificacaoBanco, true);
    // The other databases the registry names, each file once, on a connection of its own. The
    // store runs without them (as at their other connects, a failing one is reported and the start
    // goes on): one that cannot be opened or is damaged is one line in the day log and the journal.
    const struct {
        const char* instancia;
        const char* banco;
        bool (TConexaoPadrao::*conectar)(TConexaoBanco&);
    } outros[] = {{"instancia_terminal", "banco_terminal", &TConexaoPadrao::ConectaBancoTerminal},
                  {"instancia", "banco_aux", &TConexaoPadrao::ConectaBancoAuxiliar},
                  {"instancia_caixa", "banco_caixa", &TConexaoPadrao::ConectaBancoCaixa}};
    std::vector<std::string> verificados{LocalBanco(central)};
    for (const auto& outro : outros) {
        VerificarInterrupcao();
        if (!MotivoRegistroSemBanco(outro.instancia, outro.banco).empty()) continue;  // not named
        TConexaoBanco banco("VerificacaoBanco");
        const bool aberto = ((*conexao_).*outro.conectar)(banco);
        if (banco.TextoConexao().empty()) continue;  // the connect operation said why
        const std::string local = LocalBanco(banco);
        if (std::find(verificados.begin(), verificados.end(), local) != verificados.end()) continue;
        verificados.push_back(local);
        if (aberto) {
            VerificarBanco(banco, opcoes_.LimiteVerificacaoBanco, false);
        } else {
            // The connect operation gave its reason to the day log only: the journal gets it too,
            // unless the open failed because the start was interrupted.
            VerificarInterrupcao();
            const TFalhaConexao falha = banco.UltimaFalha();
            if (!falha.Mensagem.empty()) GravaLogJornal(falha.Mensagem);
        }
        banco.Fechar();
    }
}

void TVornS05::ConectarBancoCentral() {
    const auto conectar = [this] {
        return opcoes_.ConectarBancoCentral ? opcoes_.ConectarBancoCentral(*conexao_)
                                            : conexao_->ConectaBancoMatriz();
    };
    if (conectar()) return;
    // A server that did not answer within the connection time limit would not answer the fallback
    // account either: the start fails with that attempt's reason, after one time limit.
    if (conexao_->FDConexaoMatriz.UltimaFalha().SemResposta) return;
    // The fallback account; a connection that still fails makes the identity query raise.
    AlterarConfig([](TConfiguracao& c) {
        c.UsuarioBanco = c.UsuarioBancoPadrao;
        c.SenhaBanco = c.SenhaBancoPadrao;
    });
    conectar();
}

void TVornS05::LerIdentidadeLoja() {
    TConexaoBanco& central = conexao_->FDConexaoMatriz;
    if (!central.Conectado() && central.TextoConexao().empty()) {
        // Nothing told where the central database is: say which file and which values lack.
        std::string motivo = MotivoRegistroSemBanco("instancia", "banco");
        if (motivo.empty()) {
            motivo = "os valores do arquivo de registro " + RetornaArquivoRegistro() +
                     " não formam uma conexão (veja a linha anterior do log).";
        }
        throw std::runtime_error("Erro ao conectar no banco principal: " + motivo);
    }
    const std::string banco = central.Parametro("database");
    const std::string instancia = central.Parametro("server");
    // A connection that is still closed is opened here, so that the failure carries the
    // database's own reason; one whose server did not answer is not waited for again.
    if (!central.Conectado()) {
        const TFalhaConexao falha = central.UltimaFalha();
        if (falha.SemResposta) throw std::runtime_error(falha.Mensagem);
        central.Conectar();
    }
    db::Result loja;
    try {
        loja = central.Consultar(sql::servico::Loja);
    } catch (const std::exception& e) {
        throw std::runtime_error("Erro ao ler a tabela loja do banco principal " + LocalBanco(central) +
                                 ": " + e.what());
    }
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
    // A cloud call in progress (the worker's, a request's) would hold the stop up to its time-out.
    rest_->Interromper();
    GravaLog("Parada de serviço em andamento. Desativando servidor...", 0);
    PararTudo();
    PararModulos();
    GravaLog("Serviço parado.", 0);
}

void TVornS05::ServicePause() {
    servidor_->Pausar();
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
    handlers.abortStart = [this] { InterromperInicio(); };
    // The log is opened for each line: there is nothing to reopen.
    handlers.hangup = [] { GravaLog("Sinal SIGHUP recebido e ignorado.", 0); };
    sys::ServiceHost host(std::move(handlers));
    return host.Run();
}

}  // namespace vorn
