// Remote commands of the cloud ("web methods"): the worker thread polls the cloud's list, runs the
// commands addressed to this store and posts the answers back.
//
// Commands: "LIVE", "GETCONFIG", "CONFIGWEB", "GETLOG", "EXECSQL", "EXECSQL_LOCAL",
// "ADMINCOMMAND". Each command is handled on its own: a failing one is logged
// ("Erro ao executar webmethod: " + its word prefix and message), answered with that message and
// the poll goes on with the next command.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/unConfig.h"
#include "core/unJSONUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn {

class TRestPadrao;
class TConexaoPadrao;

// What the commands reach. Empty members take the process's modules: the REST module
// (ModuloREST), the connection module (LerConexao) and the clock vorn::Agora.
struct TAmbienteWebMethods {
    std::shared_ptr<TRestPadrao> REST;
    std::shared_ptr<TConexaoPadrao> Conexao;
    // Runs an administrative command at once; raises when it failed. Empty: no server to run it.
    std::function<void(const std::string& Comando)> ExecutarComando;
    // The figures of other modules shown by "GETCONFIG" (the REST module's are filled in when empty).
    std::function<TValoresExternosConfig()> ValoresExternos;
    std::function<TDateTime()> Agora;
};

// Whole seconds between two date-times (always >= 0).
std::int64_t SegundosEntre(TDateTime a, TDateTime b);

// True when more than `Intervalo` whole seconds lie between the last "LIVE" answer or heartbeat
// and `Agora` (the first time, with no heartbeat yet, always).
bool LiveVencido(TDateTime UltimoLive, int Intervalo, TDateTime Agora);

// One poll of the cloud's remote commands.
void ExecutarWebMethods(const TAmbienteWebMethods& Ambiente = {});

// The handlers of one poll. Each handler returns true when it handled the current command.
class TWebMethods {
  public:
    explicit TWebMethods(TAmbienteWebMethods Ambiente);

    // The whole poll.
    void Executar();

    // Takes a command object as the current command (the store's CNPJ, database name and trade
    // name are copied at this moment).
    void DefinirComando(const TJSONValor& Comando);
    // True when the current command is for this store (its CNPJ, or universal).
    bool ComandoDaLoja() const;
    // True when this store's CNPJ already stands in "upd_cnpj".
    bool LojaJaRespondeu() const;
    // Runs the current command: "LIVE" first, then, unless the store already answered, the other
    // handlers in turn. False when no handler took it.
    bool ExecutarComandoAtual();

    bool ExecutarLive();
    bool ExecutarGetConfig();
    bool ExecutarConfigWeb();
    bool ExecutarGetLog();
    bool ExecutarExecSQL();
    bool ExecutarExecSQLLocal();
    bool ExecutarAdminCommand();

    // The statement runner of "EXECSQL": connects the auxiliary connection with the object's
    // "instance", "database", "username", "password" and "driver" and runs its "sql". The rows
    // (empty when the connection failed or "return" is "false").
    TJSONValor ExecutarSQLParametros(const TJSONValor& Parametros);

    // "{dd/mm/yyyy hh:mm:ss | CNPJ | trade name | database | version} " CR LF.
    std::string CabecalhoResposta() const;

  private:
    struct TComandoAtual {
        TJSONValor Objeto;
        int id = 0;
        std::string upd_cnpj;
        std::string cnpj;
        std::string chk_universal;
        std::string comando;
        std::string parametros;
        std::string resposta;
        // Copies of the store's figures taken when the command was read.
        std::string CNPJ;
        std::string Banco;
        std::string NomeFantasia;
        std::int64_t VerApp = 0;
    };

    // Runs a handler body, turning its failure into "<prefix><message>".
    template <typename F>
    bool ComPrefixo(const char* prefixo, F&& corpo);
    void Responder(const std::string& corpo, bool formatar);
    void ResponderFalha(const std::string& mensagem);
    std::string ResultadoSQL(const TJSONValor& parametros, const TJSONValor& linhas) const;
    TDateTime Agora() const;
    TRestPadrao& REST() const;
    TConexaoPadrao& Conexao() const;

    TAmbienteWebMethods ambiente_;
    TComandoAtual atual_;
};

// The object of an SQL command's "parametros": every "\" doubled, then read as JSON (UTF-8).
// Raises std::runtime_error when the text is no JSON object.
TJSONValor LerParametrosSQL(const std::string& Parametros);

// The day of a "GETLOG" argument "ddmmyy"; nullopt when it is no valid date. The two-digit year
// falls in the 100 years around today's year (`Hoje`), as a short date is read.
std::optional<TDateTime> LerDiaLog(const std::string& ddmmyy, TDateTime Hoje);

// The full path of a "GETLOG" file argument: a path relative to the data root that stays inside
// one of the log folders ("<exe>/..." or "LOG/..."), with "/" or "\" separators. nullopt when it
// leaves them, is absolute, or has an empty, ".." or otherwise unsafe part.
std::optional<std::string> CaminhoArquivoLog(const std::string& Relativo);

}  // namespace vorn
