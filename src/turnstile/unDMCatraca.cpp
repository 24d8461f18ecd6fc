// TDMCatraca: composition, timers, configuration, database link and start sequence.
#include "turnstile/unDMCatraca.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "cloud/unCloudContrato.h"
#include "cloud/unDMRest.h"
#include "connections/unDMConexao.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unModulos.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "sql/Catraca.h"
#include "sql/CatracaSchema.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn {

namespace {

// A time in milliseconds of section "CATRACA"; absent or empty: `padrao`. A value that is not a
// whole number above zero is said in one line naming the file, the key and the value used instead.
std::chrono::milliseconds TempoIni(const std::string& arquivo, const char* chave,
                                   std::chrono::milliseconds padrao) {
    // The empty default makes an absent key and an empty one the same case.
    const std::string texto = LerIni(arquivo, "CATRACA", chave, "");
    // Only spaces and tabs also count as absent, and they are not logged.
    if (sys::TrimSpacesTabs(texto).empty()) return padrao;
    // Only a whole number read by InteiroIni and above zero is taken; "0", "-5" and "abc" fall
    // through to the log line.
    const std::optional<long long> valor = InteiroIni(texto);
    if (valor && *valor > 0) return std::chrono::milliseconds(*valor);
    GravaLog(fmt::format("Arquivo de configuração {}: [CATRACA] {}={} não é um número inteiro de "
                         "milissegundos maior que zero: usando {}.",
                         CaminhoArquivoIni(arquivo), chave, texto, padrao.count()),
             0);
    return padrao;
}

// A text of at most `limite` characters (the size of its configuration field).
std::string Limitar(const std::string& texto, std::size_t limite) {
    // Counts UTF-8 characters, not bytes: each step passes one lead byte and then its continuation
    // bytes (10xxxxxx). For "ção" with limite 2, i goes 1, then 3 (past the two bytes of "ç"), and
    // "cç" is kept. A multibyte character is never cut, and limite 0 gives "".
    std::size_t i = 0;
    std::size_t contados = 0;
    while (i < texto.size() && contados < limite) {
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
        ++contados;
    }
    return texto.substr(0, i);
}

// Reads row 0 only; callers check that the result has a row.
std::string Texto(const db::Result& r, std::string_view coluna) {
    return r.at(0, coluna).toText();
}

int InteiroColuna(const db::Result& r, std::string_view coluna) {
    // A null or non-integer column gives 0.
    return static_cast<int>(r.at(0, coluna).toInt64().value_or(0));
}

std::string TextoNuvem(const TJSONValor& linha, std::string_view campo, std::size_t limite) {
    return Limitar(JSONValorTexto(JSONGetValorCI(linha, campo)), limite);
}

int InteiroNuvem(const TJSONValor& linha, std::string_view campo) {
    return JSONValorInteiro(JSONGetValorCI(linha, campo));
}

}  // namespace

// Each time key starts from the struct's own default, which TempoIni returns when the key is blank
// or invalid; for example "TempoStatus=abc" leaves 60000 ms and logs one line.
TOpcoesCatraca OpcoesCatracaIni(const std::string& ArquivoIni) {
    TOpcoesCatraca opcoes;
    opcoes.TempoInicio = TempoIni(ArquivoIni, "TempoInicio", opcoes.TempoInicio);
    opcoes.TempoStatus = TempoIni(ArquivoIni, "TempoStatus", opcoes.TempoStatus);
    opcoes.TempoNovaTentativa = TempoIni(ArquivoIni, "TempoNovaTentativa", opcoes.TempoNovaTentativa);
    opcoes.TempoConexaoCatraca = TempoIni(ArquivoIni, "TempoConexao", opcoes.TempoConexaoCatraca);
    // The password replaces the default only when the key holds text; it is never logged.
    const std::string senha = LerIni(ArquivoIni, "CATRACA", "SenhaBancoPadrao", "");
    if (!senha.empty()) opcoes.SenhaPadrao = senha;
    return opcoes;
}

// ---------------------------------------------------------------------------------------------
// Composition

TDMCatraca::TDMCatraca(TOpcoesCatraca Opcoes)
    : opcoes_(std::move(Opcoes)),
      relogio_(opcoes_.Relogio != nullptr ? *opcoes_.Relogio : sys::RelogioTarefasReal()),
      alcance_(opcoes_.Alcance ? opcoes_.Alcance : std::make_shared<net::IcmpReachability>()),
      socket_(net::TcpClientEvents{[this](std::string_view bytes) { AoReceber(bytes); },
                                   [this](int erro) { AoDesconectar(erro); }}) {
    // tmStatus runs only once the socket and the other members are built, so an early tick finds
    // them ready.
    ArmarStatus(false);  // tmStatus runs from the module's creation
}

TDMCatraca::~TDMCatraca() {
    // Stops the timers and the socket before the members they call into are destroyed.
    Parar();
}

void TDMCatraca::Parar() noexcept {
    sys::TTemporizador ini;
    sys::TTemporizador status;
    {
        // parado_ is set under the timers' lock, so no ArmarInicio, ArmarStatus or DispararStatus
        // can arm a timer after this point. The timers are moved out and stopped outside the lock,
        // where a tick ending in ArmarStatus can still take it.
        const std::lock_guard<std::mutex> trava(mutexTimers_);
        parado_ = true;
        ini = std::move(tmIni_);
        status = std::move(tmStatus_);
    }
    parando_ = true;
    { const std::lock_guard<std::mutex> trava(mutexPausa_); }
    pausa_.notify_all();
    { const std::lock_guard<std::mutex> trava(mutexResposta_); }
    respostaMudou_.notify_all();
    // Stopping a timer waits for a run in progress, so no start sequence or tick outlives this
    // call.
    ini.Parar();
    status.Parar();
    // The socket is closed before the partial frame is counted, because EncerrarDescartes may only
    // run while no reader runs.
    socket_.Close();
    EncerrarDescartes();
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    conexao_.Fechar();
}

TDateTime TDMCatraca::Agora() const {
    // A clock given in the options replaces the real one for every time the module reads.
    return opcoes_.Agora ? opcoes_.Agora() : vorn::Agora();
}

void TDMCatraca::Pausar(std::chrono::milliseconds Tempo) {
    // Zero or negative means no wait.
    if (Tempo.count() <= 0) return;
    std::unique_lock<std::mutex> trava(mutexPausa_);
    // The wait ends early once Parar sets parando_; after that it returns at once.
    pausa_.wait_for(trava, Tempo, [this] { return parando_.load(); });
}

// ---------------------------------------------------------------------------------------------
// Timers

void TDMCatraca::ArmarInicio(std::chrono::milliseconds Tempo) {
    // Any armed start is replaced, so only the latest delay counts. After Parar nothing is armed.
    sys::TTemporizador anterior;
    {
        const std::lock_guard<std::mutex> trava(mutexTimers_);
        if (parado_) return;
        anterior = std::move(tmIni_);
        tmIni_ = sys::TTemporizador(
            relogio_, Tempo, [this] { SequenciaInicio(); }, false);
    }
    anterior.Parar();  // outside the lock: a run in progress is waited for (or is this one)
}

// Arms tmStatus anew (a one-shot timer of the next generation). The check and the swap happen
// under one hold of the timers' lock, and the replaced timer is cancelled outside it: a tick that
// already fired either runs (and is not re-armed over) or finds its generation stale and returns.
void TDMCatraca::ArmarStatus(bool FimDoTick) {
    sys::TTemporizador anterior;
    {
        const std::lock_guard<std::mutex> trava(mutexTimers_);
        // The tick's own re-arm clears emTick_ before the check; otherwise the timer would stay
        // off for good after the first tick.
        if (FimDoTick) emTick_ = false;
        // During a tick the timer is off; the tick starts it again when it ends.
        if (parado_ || emTick_) return;
        // Each arm gets a new generation. A callback of a replaced timer that already fired sees a
        // number that no longer matches and returns in DispararStatus.
        const std::uint64_t geracao = ++geracaoStatus_;
        anterior = std::move(tmStatus_);
        tmStatus_ = sys::TTemporizador(
            relogio_, opcoes_.TempoStatus, [this, geracao] { DispararStatus(geracao); }, false);
    }
    anterior.Parar();
}

void TDMCatraca::ReiniciarStatus() {
    // Called on traffic, it pushes the tick TempoStatus further away; during a tick it does
    // nothing, and the tick re-arms itself.
    ArmarStatus(false);
}

void TDMCatraca::DispararStatus(std::uint64_t Geracao) {
    {
        const std::lock_guard<std::mutex> trava(mutexTimers_);
        if (parado_ || Geracao != geracaoStatus_ || emTick_) return;
        // emTick_ keeps receipts during the tick from arming a second timer.
        emTick_ = true;
    }
    try {
        // mutexLaco_ keeps the tick from running alongside SequenciaInicio.
        const std::lock_guard<std::mutex> laco(mutexLaco_);
        TickStatus();
    } catch (...) {
        // every step of the tick reports its own failure
    }
    // The timer is re-armed even when the tick raised, so the status tick never stops except
    // through Parar.
    ArmarStatus(true);
}

// ---------------------------------------------------------------------------------------------
// Configuration and database link

void TDMCatraca::IniciarCatraca(const TConexaoBanco& Terminal) {
    // Empty terminal values take the module's defaults; a value holding ";" raises
    // std::invalid_argument here, before anything changes.
    LeConfiguracaoBanco(Terminal.Parametro("database"), Terminal.Parametro("server"),
                        Terminal.Parametro("user_name"), Terminal.Parametro("password"),
                        Terminal.Parametro("driverid"));
    {
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        // Only the text is set here; the link is opened by the start sequence through
        // ConectaBanco.
        conexao_.Fechar();
        conexao_.DefinirTextoConexao(LerConfig()->Config.StringCmd);
    }
    // The turnstile number picks the IP column that CarregaConfiguracaoBanco reads, through
    // CampoIPCatraca.
    AlterarConfig([](TConfiguracao& c) { c.ConfigCatraca.NumCatraca = 1; });
    ArmarInicio(opcoes_.TempoInicio);
}

void TDMCatraca::LeConfiguracaoBanco(const std::string& StrBanco, const std::string& StrInstancia,
                                     const std::string& StrUser, const std::string& StrPass,
                                     const std::string& Driver) {
    // Each value falls back on its own. A terminal giving only the server keeps that server and
    // takes the default database, user and password.
    const std::string banco = StrBanco.empty() ? opcoes_.BancoPadrao : StrBanco;
    const std::string instancia = StrInstancia.empty() ? opcoes_.InstanciaPadrao : StrInstancia;
    const std::string usuario = StrUser.empty() ? opcoes_.UsuarioPadrao : StrUser;
    const std::string senha = StrPass.empty() ? opcoes_.SenhaPadrao : StrPass;
    const std::string texto =
        MontarTextoConexao(instancia, banco, usuario, senha, Driver.empty() ? kDriverPadrao : Driver);
    AlterarConfig([&](TConfiguracao& c) { c.Config.StringCmd = texto; });
    // Only user, database and instance are logged.
    GravaLog("Usuario: " + usuario + " " + "Banco: " + banco + " " + "Instancia: " + instancia, 0);
    GravaLog(std::string(64, '='), 0);
}

bool TDMCatraca::ConectaBanco() {
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    // The link is closed even when it is connected, so each call opens it anew.
    conexao_.Fechar();
    if (conexao_.TextoConexao().empty()) {
        // Never configured: the built-in link. A configured link is kept as it is, and the next
        // attempt tries it again.
        try {
            // With every value empty this is the built-in link on kDriverPadrao.
            LeConfiguracaoBanco("", "", "", "");
            conexao_.DefinirTextoConexao(LerConfig()->Config.StringCmd);
        } catch (const std::exception& e) {
            GravaLog(std::string("Erro ao ler configuração do banco: ") + e.what(), 0);
        }
    }
    try {
        conexao_.Conectar();
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao conectar ao banco: ") + e.what(), 0);
    }
    // The result is the link's own state: a failed Conectar gives false, not an exception.
    return conexao_.Conectado();
}

bool TDMCatraca::GarantirConexao() {
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    // Reconnects only when the link is down.
    return conexao_.Conectado() || ConectaBanco();
}

std::int64_t TDMCatraca::Executar(std::string_view Texto, const db::Params& Parametros) {
    try {
        // The lock is released before the handler runs, so logging happens without trava_. The
        // caller gets a std::runtime_error carrying the same text.
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        return conexao_.Executar(Texto, Parametros);
    } catch (const std::exception& e) {
        const std::string mensagem = std::string("Erro ao executar comando SQL: ") + e.what();
        GravaLog(mensagem, 0);
        throw std::runtime_error(mensagem);
    }
}

std::string TDMCatraca::CnpjBanco() {
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    const db::Result r = conexao_.Consultar(sql::catraca::CnpjBanco);
    // No row gives ""; otherwise only letters and digits remain, so "12.345.678/0001-90" becomes
    // "12345678000190".
    return r.empty() ? std::string() : SomenteAlfanumericos(r.at(0, "cnpj").toText());
}

void TDMCatraca::VerificaEstrutura() {
    GravaLog("Verificando estrutura do Banco de catracas.", 0);
    try {
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        for (const auto& passo : sql::PassosEstruturaCatraca()) {
            // A step that fails leaves the others to run, as each creates or adds one thing.
            try {
                // Each step runs on its own, so one failed step does not stop the rest.
                ExecutarPassosEsquema(conexao_, {passo});
            } catch (const std::exception& e) {
                GravaLog(std::string("Erro ao verificar estrutura: ") + e.what(), 0);
            }
        }
    } catch (const std::exception& e) {
        // This catch covers failures outside the steps, such as building the step list.
        GravaLog(std::string("Erro ao verificar estrutura: ") + e.what(), 0);
    }
}

bool TDMCatraca::CarregaConfiguracaoBanco() {
    bool encontrada = false;
    {
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        const std::string cnpj = CnpjBanco();
        // The CNPJ is stored even when the store has no row.
        AlterarConfig([&](TConfiguracao& c) { c.Config.CNPJCatraca = cnpj; });
        const db::Result r = conexao_.Consultar(sql::catraca::ConfiguracaoLoja, {{"cnpj", cnpj}});
        encontrada = !r.empty();
        if (encontrada) {
            // The IP is taken from the column that belongs to the turnstile number set in
            // IniciarCatraca.
            const std::string campoIP = CampoIPCatraca(LerConfig()->ConfigCatraca.NumCatraca);
            const std::string ip = Texto(r, campoIP);
            const TDateTime banco = DataHoraDeBanco(r.at(0, "sts_bco"));
            const TDateTime catraca = DataHoraDeBanco(r.at(0, "sts_ctr"));
            AlterarConfig([&](TConfiguracao& c) {
                c.Config.TipoCatraca =
                    TextoParaTipoCatraca(Texto(r, "modelo_catraca")).value_or(TTipoCatraca::ACS);
                c.Config.TempoEvento = InteiroColuna(r, "tempo_evento");
                c.Config.TempoGiro = InteiroColuna(r, "tempo_giro");
                c.Config.DigitosComanda = InteiroColuna(r, "digitos_comanda");
                c.Config.State = InteiroColuna(r, "state");
                c.Config.IPCatraca = ip;
                c.Config.PortaCatraca = InteiroColuna(r, "porta_catraca");
                c.Config.PastaXml = Texto(r, "pasta_xml");
                c.Config.MensagemPadrao = Texto(r, "mensagem_padrao");
                c.Config.Prefixo = Texto(r, "prefixo");
            });
            const std::lock_guard<std::mutex> travaStatus(mutexStatus_);
            // Current and saved times are set equal, so the loaded times count as already written
            // to ctr_cfg.
            status_.StatusBanco = status_.SalvoBanco = banco;
            status_.StatusCatraca = status_.SalvoCatraca = catraca;
        }
    }
    // The steps from here run whether a row was found or not, and after the lock is released.
    // ConfiguraSQLTec sees the Prefixo just loaded.
    ConfiguraSQLTec();
    const std::string mac = EnderecoMAC();
    AlterarConfig([&](TConfiguracao& c) {
        c.Config.MacAdd = mac;
        // The folder always ends with a backslash; an empty one becomes "\".
        if (c.Config.PastaXml.empty() || c.Config.PastaXml.back() != '\\') c.Config.PastaXml += '\\';
    });
    const auto config = LerConfig();
    GravaLog("Pasta: " + config->Config.PastaXml, 0);
    GravaLog(LinhaTipoCatraca(config->Config.TipoCatraca), 0);
    // The number is padded to two digits: 1 gives "Catraca 01".
    GravaLog(fmt::format("Catraca {:02} - {}", config->ConfigCatraca.NumCatraca, config->Config.MacAdd), 0);
    GravaLog(std::string(50, '*'), 0);
    return encontrada;
}

bool TDMCatraca::ImportarConfiguracaoNuvem() {
    const std::string cnpj = CnpjBanco();
    // Only ConfigCatraca is filled here. Config changes only after GravaConfiguracao and a reload.
    AlterarConfig([&](TConfiguracao& c) { c.ConfigCatraca.CNPJ = cnpj; });
    GravaLog("Verificando Configurações de Catraca em nuvem...", 0);
    const auto rest = ModuloREST();
    const TJSONValor resposta =
        rest->ExecutaComandoRest(rest->LerConfigRest().Vorn_URL, std::string(nuvem::CtrImportaCfg),
                                 std::vector<std::string>{cnpj}, "", "", 10000);
    // The result is false for an invalid response, a first element that is not an object, or a row
    // without modelo_catraca.
    if (!TRestPadrao::IsValidResponse(resposta)) return false;
    const TJSONValor& linha = resposta.at(0);
    if (!linha.is_object() || JSONGetValorCI(linha, "modelo_catraca") == nullptr) return false;
    AlterarConfig([&](TConfiguracao& c) {
        TConfigCatraca& cc = c.ConfigCatraca;
        cc.TipoCatraca =
            TextoParaTipoCatraca(TextoNuvem(linha, "modelo_catraca", 3)).value_or(TTipoCatraca::ACS);
        cc.TempoEvento = InteiroNuvem(linha, "tempo_evento");
        cc.TempoGiro = InteiroNuvem(linha, "tempo_giro");
        cc.DigitosComanda = InteiroNuvem(linha, "digitos_comanda");
        cc.State = InteiroNuvem(linha, "state");
        cc.IPCatraca = TextoNuvem(linha, "ip_catraca", 25);
        cc.IPCatraca2 = TextoNuvem(linha, "ip_catraca2", 25);
        cc.IPCatraca3 = TextoNuvem(linha, "ip_catraca3", 25);
        cc.IPCatraca4 = TextoNuvem(linha, "ip_catraca4", 25);
        cc.IPCatraca5 = TextoNuvem(linha, "ip_catraca5", 25);
        cc.PortaCatraca = InteiroNuvem(linha, "porta_catraca");
        cc.PastaXml = TextoNuvem(linha, "pasta_xml", 255);
        cc.MensagemPadrao = TextoNuvem(linha, "mensagem_padrao", 25);
        cc.Prefixo = TextoNuvem(linha, "prefixo", 10);
    });
    return true;
}

void TDMCatraca::GravaConfiguracao() {
    // A copy of the configuration is written, so changes during the write do not mix into it.
    const TConfigCatraca cc = LerConfig()->ConfigCatraca;
    try {
        Executar(sql::catraca::GravarConfiguracao, {{"cnpj", cc.CNPJ},
                                                    {"modelo_catraca", TipoCatracaParaTexto(cc.TipoCatraca)},
                                                    {"ip_catraca", cc.IPCatraca},
                                                    {"ip_catraca2", cc.IPCatraca2},
                                                    {"ip_catraca3", cc.IPCatraca3},
                                                    {"ip_catraca4", cc.IPCatraca4},
                                                    {"ip_catraca5", cc.IPCatraca5},
                                                    {"mensagem_padrao", cc.MensagemPadrao},
                                                    {"porta_catraca", cc.PortaCatraca},
                                                    {"pasta_xml", cc.PastaXml},
                                                    {"prefixo", cc.Prefixo},
                                                    {"tempo_evento", cc.TempoEvento},
                                                    {"tempo_giro", cc.TempoGiro},
                                                    {"digitos_comanda", cc.DigitosComanda},
                                                    {"state", cc.State}});
    } catch (const std::exception&) {
        // logged by Executar
    }
}

void TDMCatraca::ConfiguraSQLTec() {
    // The prefix is read from the configuration before the module's lock is taken.
    const std::string prefixo = LerConfig()->Config.Prefixo;
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    prefixoTec_ = prefixo;
}

std::vector<std::string> TDMCatraca::ComandasTec() {
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    const db::Result r = conexao_.Consultar(sql::catraca::ComandasTec);
    std::vector<std::string> codigos;
    for (std::size_t i = 0; i < r.rowCount(); ++i) {
        codigos.push_back(
            CodigoComandaTec(prefixoTec_, static_cast<int>(r.at(i, "NUM_COMANDA").toInt64().value_or(0))));
    }
    return codigos;
}

// ---------------------------------------------------------------------------------------------
// Start sequence (tmIni, one shot)

void TDMCatraca::SequenciaInicio() {
    // This lock keeps the start sequence from running alongside a status tick.
    const std::lock_guard<std::mutex> laco(mutexLaco_);
    bool conectado = false;
    {
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        conectado = conexao_.Conectado() || ConectaBanco();
    }
    if (!conectado) {
        // The configured link is kept; the sequence runs again later.
        ArmarInicio(opcoes_.TempoNovaTentativa);
        return;
    }
    try {
        VerificaEstrutura();
        // A row found: the cloud only refreshes ConfigCatraca, and its failure is ignored. No row:
        // the cloud's configuration is written to ctr_cfg and loaded back into Config. Neither:
        // the module goes on with the values it has.
        if (CarregaConfiguracaoBanco()) {
            try {
                ImportarConfiguracaoNuvem();
            } catch (const std::exception&) {
                // only refreshes ConfigCatraca
            }
        } else if (ImportarConfiguracaoNuvem()) {
            GravaConfiguracao();
            // The reload may still find no row if the write failed, since GravaConfiguracao does
            // not report it.
            CarregaConfiguracaoBanco();
        } else {
            GravaLog("Nenhuma configuração de catraca foi encontrada na nuvem.", 0);
        }
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao carregar configuração da catraca: ") + e.what(), 0);
        // A failed read, such as CnpjBanco or a query, runs the whole sequence again after
        // TempoNovaTentativa.
        ArmarInicio(opcoes_.TempoNovaTentativa);
        return;
    }
    const auto config = LerConfig();
    // Only an HRY turnstile opens the TCP link. A failure is logged with host and port and is not
    // retried here.
    if (config->Config.TipoCatraca == TTipoCatraca::HRY) {
        try {
            AbrirCatraca();
        } catch (const std::exception& e) {
            GravaLog(std::string(e.what()) + "\r" + config->Config.IPCatraca + ":" +
                         std::to_string(config->Config.PortaCatraca),
                     0);
        }
    }
    // A KLD turnstile prepares its ticket pool instead.
    if (config->Config.TipoCatraca == TTipoCatraca::KLD) PrepararTickets();
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<TDMCatraca> LerCatraca() {
    // Null when the process has no turnstile module.
    return TModuloProcesso<TDMCatraca>::Ler();
}

}  // namespace vorn
