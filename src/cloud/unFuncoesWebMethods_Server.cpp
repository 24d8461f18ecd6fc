/*
 * Runs the cloud's remote commands for this store. Executar fetches the list through the REST
 * module, and for each entry DefinirComando copies the command's fields and the store's figures
 * into atual_, ComandoDaLoja filters by CNPJ or universal flag, and ExecutarComandoAtual tries the
 * handlers in turn until one claims the command's word. Each handler wraps its body in ComPrefixo,
 * so a failure reaches Executar as "<WORD>: message", which logs it and answers through
 * ResponderFalha. The environment supplies the REST module, the connection, the clock and the
 * administrative runner. Free helpers time the LIVE heartbeat, parse log days and SQL parameters,
 * and confine log paths.
 */
#include "cloud/unFuncoesWebMethods_Server.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/unDMRest.h"
#include "cloud/unPadraoRest.h"
#include "connections/unDMConexao.h"
#include "connections/unPadraoConexao.h"
#include "core/FormatosBR.h"
#include "core/LinhasJSON.h"
#include "core/unArquivos.h"
#include "core/unJSONUtils.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// True only for an object holding the key; a null, array or scalar never counts as having it.
bool TemPar(const TJSONValor& Objeto, const char* Nome) {
    return Objeto.is_object() && Objeto.contains(Nome);
}

// A present key passes whatever its value, even an empty text; only a missing key raises, and the
// message names the key so the handler's answer says which one was absent.
std::string TextoObrigatorio(const TJSONValor& Objeto, const char* Nome) {
    if (!TemPar(Objeto, Nome)) {
        throw std::runtime_error(std::string("Parâmetro \"") + Nome + "\" não informado.");
    }
    return JSONTextoPar(Objeto, Nome);
}

// "false" (any case) switches the option off; anything else, or no value, leaves it on.
bool OpcaoLigada(const TJSONValor& Objeto, const char* Nome) {
    // Lowered before comparing, so "FALSE" and "False" also switch the option off; an absent key
    // does not read as "false", so the option stays on.
    return sys::ToLowerUtf8(JSONTextoPar(Objeto, Nome)) != "false";
}

bool ContemTexto(std::string_view texto, std::string_view trecho) {
    return texto.find(trecho) != std::string_view::npos;
}

// The whole text as an integer (blanks around it allowed, an optional sign).
std::optional<int> LerInteiro(std::string_view texto) {
    while (!texto.empty() && std::isspace(static_cast<unsigned char>(texto.front()))) texto.remove_prefix(1);
    while (!texto.empty() && std::isspace(static_cast<unsigned char>(texto.back()))) texto.remove_suffix(1);
    // Only '+' is stripped here; from_chars accepts a leading '-' itself. " +42 " gives 42, "4 2"
    // gives nullopt because parsing stops at the blank, and "" or "+" give nullopt.
    if (!texto.empty() && texto.front() == '+') texto.remove_prefix(1);
    int valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    // An overflowing text such as "99999999999" sets result_out_of_range and therefore also gives
    // nullopt.
    if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
    return valor;
}

// Splits on LF and drops one CR before it. A trailing LF adds no empty last line, because the loop
// stops once the rest is empty, while blank lines in the middle are kept: "a\r\n\r\nb\n" gives
// {"a", "", "b"}.
std::vector<std::string> Linhas(std::string_view texto) {
    std::vector<std::string> linhas;
    while (!texto.empty()) {
        const auto fim = texto.find('\n');
        std::string_view linha = texto.substr(0, fim);
        if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
        linhas.emplace_back(linha);
        if (fim == std::string_view::npos) break;
        texto.remove_prefix(fim + 1);
    }
    return linhas;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::int64_t SegundosEntre(TDateTime a, TDateTime b) {
    // The absolute difference makes the argument order irrelevant; duration_cast truncates, so 1.9
    // s counts as 1.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::abs(a - b)).count();
}

bool LiveVencido(TDateTime UltimoLive, int Intervalo, TDateTime Agora) {
    // Strictly greater: with Intervalo 60, a gap of exactly 60 s is not yet due, 61 s is.
    return SegundosEntre(Agora, UltimoLive) > Intervalo;
}

// Doubling every backslash means no backslash acts as a JSON escape: a path typed as C:\dados
// reaches the parser as C:\\dados and reads back with one backslash.
TJSONValor LerParametrosSQL(const std::string& Parametros) {
    std::string texto;
    texto.reserve(Parametros.size());
    for (const char c : Parametros) {
        texto += c;
        if (c == '\\') texto += '\\';
    }
    const auto valor = AnalisarJSON(texto);
    // A valid JSON array or scalar is refused too, because the handlers read named keys.
    if (!valor || !valor->is_object()) {
        throw std::runtime_error("Parâmetros inválidos: não é um objeto JSON.");
    }
    return *valor;
}

std::optional<TDateTime> LerDiaLog(const std::string& ddmmyy, TDateTime Hoje) {
    // With Hoje in 2025 the first two-digit year is 1975, so "010380" reads as 1 March 1980 and
    // "010374" as 1 March 2074.
    static constexpr std::string_view kFormaDiaLog[] = {"ddMMyy"};
    // A two-digit year lands in the window of 100 years that starts 50 years before this year.
    return LerDataHora(ddmmyy, kFormaDiaLog, {.PrimeiroAnoDoisDigitos = DecodificarDataHora(Hoje).Ano - 50});
}

// Splitting keeps empty segments, so a leading "/", a trailing "/" or "a//b" yields an empty part
// that the check below refuses. "LOG/010325.txt" passes and becomes the application directory
// followed by that normalised path.
std::optional<std::string> CaminhoArquivoLog(const std::string& Relativo) {
    const std::string caminho = NormalizarSeparadores(Relativo);
    std::vector<std::string> partes;
    std::string_view resto = caminho;
    while (true) {
        const auto fim = resto.find('/');
        partes.emplace_back(resto.substr(0, fim));
        if (fim == std::string_view::npos) break;
        resto.remove_prefix(fim + 1);
    }
    // A bare file name with no folder is refused.
    if (partes.size() < 2) return std::nullopt;
    for (const auto& parte : partes) {
        if (!NomeArquivoSeguro(parte)) return std::nullopt;  // also refuses "" (absolute, "//") and ".."
    }
    // The first folder must be the application's own name or "LOG"; "Outra/x.log" gives nullopt.
    if (partes.front() != RetornaNomeAplicacao() && partes.front() != "LOG") return std::nullopt;
    return RetornaDiretorioAplicacao() + caminho;
}

// ---------------------------------------------------------------------------------------------

TWebMethods::TWebMethods(TAmbienteWebMethods Ambiente) : ambiente_(std::move(Ambiente)) {
    // Only empty members are filled in, so a REST module or connection handed in by the caller is
    // kept.
    if (!ambiente_.REST) ambiente_.REST = ModuloREST();
    if (!ambiente_.Conexao) ambiente_.Conexao = LerConexao();
}

TDateTime TWebMethods::Agora() const {
    return ambiente_.Agora ? ambiente_.Agora() : vorn::Agora();
}

TRestPadrao& TWebMethods::REST() const {
    return *ambiente_.REST;
}

TConexaoPadrao& TWebMethods::Conexao() const {
    // Raised lazily, so only a handler that really needs the connection fails, and its failure
    // goes through ComPrefixo into the answer.
    if (!ambiente_.Conexao) throw std::runtime_error("Módulo de conexão não disponível.");
    return *ambiente_.Conexao;
}

// Never returns false: the body either completes, and the command counts as handled, or its
// std::exception is rethrown as runtime_error with the prefix, losing the original type.
template <typename F>
bool TWebMethods::ComPrefixo(const char* prefixo, F&& corpo) {
    try {
        corpo();
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(prefixo) + e.what());
    }
}

void ExecutarWebMethods(const TAmbienteWebMethods& Ambiente) {
    // A fresh object per poll, so nothing of atual_ carries from one poll to the next.
    TWebMethods(Ambiente).Executar();
}

void TWebMethods::Executar() {
    // The command list is asked for with the configured CNPJ; a non-array answer ends the poll
    // without a log line.
    const TJSONValor comandos = REST().GetWebMethods(LerConfig()->Config.CNPJ);
    if (!comandos.is_array()) return;
    for (const auto& comando : comandos) {
        atual_ = TComandoAtual{};  // a failure never answers for the previous command
        try {
            DefinirComando(comando);
            // Commands of other stores are skipped without any answer.
            if (!ComandoDaLoja()) continue;
            ExecutarComandoAtual();
        } catch (const std::exception& e) {
            GravaLog(std::string("Erro ao executar webmethod: ") + e.what(), 0);
            // Called for every failure; ResponderFalha itself decides whether this command gets an
            // answer.
            ResponderFalha(e.what());
        }
    }
}

// atual_ is assigned only after every field is read, so a failure while reading leaves it as
// Executar reset it, with id 0, which keeps ResponderFalha from answering. The configuration is
// read per command, so a change made by an earlier command of the same poll is seen here.
void TWebMethods::DefinirComando(const TJSONValor& Comando) {
    const auto config = LerConfig();
    TComandoAtual atual;
    atual.Objeto = Comando;
    atual.id = Comando.is_object() && Comando.contains("id") ? JSONValorInteiro(Comando["id"]) : 0;
    atual.upd_cnpj = JSONTextoPar(Comando, "upd_cnpj");
    atual.cnpj = JSONTextoPar(Comando, "cnpj");
    atual.chk_universal = JSONTextoPar(Comando, "chk_universal");
    atual.comando = JSONTextoPar(Comando, "comando");
    atual.parametros = JSONTextoPar(Comando, "parametros");
    atual.resposta = JSONTextoPar(Comando, "resposta");
    atual.CNPJ = config->Config.CNPJ;
    atual.Banco = config->Config.Banco;
    atual.NomeFantasia = config->Config.NomeFantasia;
    atual.VerApp = config->Config.VerApp;
    atual_ = std::move(atual);
}

bool TWebMethods::ComandoDaLoja() const {
    // A "T" in chk_universal makes a command apply to every store; the two SQL handlers still
    // refuse universal commands.
    return atual_.cnpj == atual_.CNPJ || atual_.chk_universal == "T";
}

bool TWebMethods::LojaJaRespondeu() const {
    // The ";" keeps a CNPJ that is only the beginning of another from matching: with upd_cnpj
    // "112;" the CNPJ "11" looks for "11;" and is not found.
    return ContemTexto(atual_.upd_cnpj, atual_.CNPJ + ";");
}

bool TWebMethods::ExecutarComandoAtual() {
    // LIVE runs before the already-answered check because, once answered, it replaces its own line
    // in "resposta" instead of posting again.
    if (ExecutarLive()) return true;
    if (LojaJaRespondeu()) return false;
    // Short-circuit order: the first handler that recognises the word wins; an unknown word falls
    // through all of them and returns false with no answer.
    return ExecutarExecSQL() || ExecutarExecSQLLocal() || ExecutarConfigWeb() || ExecutarGetConfig() ||
           ExecutarGetLog() || ExecutarAdminCommand();
}

std::string TWebMethods::CabecalhoResposta() const {
    return "{" + FormatarDataHoraBR(Agora()) + " | " + atual_.CNPJ + " | " + atual_.NomeFantasia + " | " +
           atual_.Banco + " | " + std::to_string(atual_.VerApp) + "} \r\n";
}

void TWebMethods::Responder(const std::string& corpo, bool formatar) {
    // formatar goes on to PostWebMethods, which escapes the text as SQL when true.
    REST().PostWebMethods(atual_.id, corpo, atual_.CNPJ, formatar);
}

void TWebMethods::ResponderFalha(const std::string& mensagem) {
    // Only a command of this store that it has not answered yet; "LIVE" keeps its own answer form.
    try {
        if (atual_.id == 0 || atual_.comando == "LIVE" || !ComandoDaLoja() || LojaJaRespondeu()) return;
        Responder(CabecalhoResposta() + mensagem, true);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao responder webmethod: ") + e.what(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Handlers

bool TWebMethods::ExecutarLive() {
    if (atual_.comando != "LIVE") return false;
    bool tratado = false;
    ComPrefixo("LIVE: ", [&] {
        const auto config = LerConfig();
        const TDateTime agora = Agora();
        // Inside the interval nothing is sent and tratado stays false, so the command is reported
        // as not handled.
        if (!LiveVencido(config->Web.UltimoLive, config->Web.LiveInterval, agora)) return;
        const std::string resposta = "{',cast(now() as char),' | " + atual_.CNPJ + " | " +
                                     atual_.NomeFantasia + " | " + atual_.Banco + " | " +
                                     std::to_string(atual_.VerApp) + "} " + "Olá, Servidor!";
        TJSONValor retorno;
        // The first answer of the store is posted as new; once the store answered or its CNPJ is
        // in "resposta", the first line holding the CNPJ is replaced, and an empty text is sent as
        // the old line when none holds it.
        if (!LojaJaRespondeu() && !ContemTexto(atual_.resposta, atual_.CNPJ)) {
            retorno = REST().PostWebMethods(atual_.id, resposta, atual_.CNPJ, false);
        } else {
            std::string anterior;
            for (const auto& linha : Linhas(atual_.resposta)) {
                if (ContemTexto(linha, atual_.CNPJ)) {
                    anterior = linha;
                    break;
                }
            }
            retorno = REST().UpdWebMethods(atual_.id, anterior, resposta, atual_.CNPJ, false);
        }
        // Only an empty array counts as success; only then does UltimoLive move, so an
        // unsuccessful post is tried again at the next poll rather than after a full interval.
        if (retorno.is_array() && retorno.empty()) {
            AlterarConfig([agora](TConfiguracao& c) { c.Web.UltimoLive = agora; });
            tratado = true;
        }
    });
    return tratado;
}

bool TWebMethods::ExecutarGetConfig() {
    if (atual_.comando != "GETCONFIG") return false;
    return ComPrefixo("GETCONFIG: ", [&] {
        TValoresExternosConfig externos =
            ambiente_.ValoresExternos ? ambiente_.ValoresExternos() : TValoresExternosConfig{};
        // When the environment gives both figures as zero, the REST module's own timeout and retry
        // count are shown.
        if (externos.Timeout == 0 && externos.Retry == 0) {
            const TConfigRest rest = REST().LerConfigRest();
            externos.Timeout = rest.Timeout;
            externos.Retry = rest.Retry;
        }
        Responder(CabecalhoResposta() + MontarTextoConfiguracao(externos), true);
    });
}

bool TWebMethods::ExecutarConfigWeb() {
    if (atual_.comando != "CONFIGWEB") return false;
    return ComPrefixo("CONFIGWEB: ", [&] {
        // The whole argument must be an integer: "30" and " 30 " pass, "30s" raises with the text
        // quoted.
        const auto tempo = LerInteiro(atual_.parametros);
        if (!tempo) throw std::runtime_error("'" + atual_.parametros + "' não é um valor inteiro válido.");
        AlterarConfig([&](TConfiguracao& c) { c.Web.Tempo = *tempo; });
        Responder(CabecalhoResposta() + "Configweb ajustado para " + std::to_string(*tempo) + " segundos.",
                  true);
    });
}

bool TWebMethods::ExecutarGetLog() {
    if (atual_.comando != "GETLOG") return false;
    return ComPrefixo("GETLOG: ", [&] {
        std::string texto;
        // Without '_' the argument is a "ddmmyy" day; with one, only the text after the first '_'
        // is used as a relative log path, so "F_LOG/x.txt" reads "LOG/x.txt" and the part before
        // is ignored.
        const auto separador = atual_.parametros.find('_');
        if (separador == std::string::npos) {
            const auto dia = LerDiaLog(atual_.parametros, Agora());
            if (!dia) throw std::runtime_error("'" + atual_.parametros + "' não é uma data válida.");
            texto = LerLogDia(*dia);
        } else {
            const auto caminho = CaminhoArquivoLog(atual_.parametros.substr(separador + 1));
            if (!caminho) throw std::runtime_error("Arquivo fora das pastas de log.");
            texto = LerArquivoLog(*caminho, "");
        }
        Responder(CabecalhoResposta() + texto, true);
    });
}

std::string TWebMethods::ResultadoSQL(const TJSONValor& parametros, const TJSONValor& linhas) const {
    // Only the exact text "true" in "json" returns the rows as compact JSON; otherwise each row
    // line is followed by CR LF, the last one included.
    if (JSONTextoPar(parametros, "json") == "true") return linhas.dump();
    std::vector<std::string> lista;
    JSONParaStringList(linhas, lista);
    std::string texto;
    for (const auto& linha : lista) {
        texto += linha;
        texto += "\r\n";
    }
    return texto;
}

// All five required keys are read before the connection is touched, so a missing one raises
// without connecting. "driver" defaults to "MSSQL" only when the key is absent; a present empty
// value stays empty.
TJSONValor TWebMethods::ExecutarSQLParametros(const TJSONValor& Parametros) {
    const std::string instance = TextoObrigatorio(Parametros, "instance");
    const std::string database = TextoObrigatorio(Parametros, "database");
    const std::string username = TextoObrigatorio(Parametros, "username");
    const std::string password = TextoObrigatorio(Parametros, "password");
    const std::string sql = TextoObrigatorio(Parametros, "sql");
    const std::string driver =
        TemPar(Parametros, "driver") ? JSONTextoPar(Parametros, "driver") : std::string("MSSQL");
    const bool nulos = OpcaoLigada(Parametros, "addnull");
    const bool comRetorno = OpcaoLigada(Parametros, "return");

    TConexaoPadrao& conexao = Conexao();
    // The lock stays held until return, so connecting and running the statement on the auxiliary
    // connection are not interleaved with another user of it.
    const auto trava = conexao.BloquearConexaoAux();
    if (!conexao.ConectaBanco(instance, database, username, password, driver, conexao.FDConexaoAux)) {
        throw std::runtime_error("Não foi possível conectar ao banco " + database + ".");
    }
    // The cloud's free SQL stays inside its database on SQLite, like the administrator's.
    return conexao.ExecutarSQLLivre(sql, comRetorno, nulos, true, conexao.FDConexaoAux);
}

bool TWebMethods::ExecutarExecSQL() {
    // A universal EXECSQL returns false, so no handler takes it and the cloud gets no answer.
    if (atual_.comando != "EXECSQL" || atual_.chk_universal == "T") return false;
    return ComPrefixo("EXECSQL: ", [&] {
        const TJSONValor parametros = LerParametrosSQL(atual_.parametros);
        const TJSONValor linhas = ExecutarSQLParametros(parametros);
        const std::string resultado =
            OpcaoLigada(parametros, "return") ? ResultadoSQL(parametros, linhas) : "";
        Responder(CabecalhoResposta() + resultado, true);
    });
}

bool TWebMethods::ExecutarExecSQLLocal() {
    if (atual_.comando != "EXECSQL_LOCAL" || atual_.chk_universal == "T") return false;
    return ComPrefixo("EXECSQL_LOCAL: ", [&] {
        const TJSONValor parametros = LerParametrosSQL(atual_.parametros);
        const std::string sql = TextoObrigatorio(parametros, "sql");
        TConexaoPadrao& conexao = Conexao();
        // With "tipo" absent or exactly "SELECT" the statement is run as a query and its rows
        // answered; any other "tipo" runs it without rows and answers only the header. It runs on
        // FDConexaoMatriz without taking the auxiliary lock.
        const bool consulta = !TemPar(parametros, "tipo") || JSONTextoPar(parametros, "tipo") == "SELECT";
        const TJSONValor linhas = conexao.ExecutarSQLLivre(sql, consulta, OpcaoLigada(parametros, "addnull"),
                                                           true, conexao.FDConexaoMatriz);
        const std::string resultado = consulta ? ResultadoSQL(parametros, linhas) : std::string();
        Responder(CabecalhoResposta() + resultado, true);
    });
}

bool TWebMethods::ExecutarAdminCommand() {
    if (atual_.comando != "ADMINCOMMAND") return false;
    // Every '/' in the argument becomes '_' before it is handed on, so "a/b" runs as "a_b". The
    // runner's failure is caught here, logged at level 1 and sent as the answer body, so the
    // command still counts as handled instead of taking Executar's error path.
    return ComPrefixo("COMMAND: ", [&] {
        std::string comando = atual_.parametros;
        for (auto& c : comando) {
            if (c == '/') c = '_';
        }
        std::string corpo = "Comando executado.";
        try {
            if (!ambiente_.ExecutarComando) throw std::runtime_error("Servidor de aplicação não disponível.");
            ambiente_.ExecutarComando(comando);
        } catch (const std::exception& e) {
            GravaLog(std::string("Falha ao executar comando: ") + e.what(), 1);
            corpo = std::string("Falha ao executar comando: ") + e.what();
        }
        Responder(CabecalhoResposta() + corpo, true);
    });
}

}  // namespace vorn
