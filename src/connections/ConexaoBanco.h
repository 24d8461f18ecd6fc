// One database connection of the connection module with its connection text, and how the
// platform connections are opened.
//
// Connection texts keep one form everywhere:
//   "Database=<db>;User_Name=<user>;Password=<pw>;Server=<server>;DriverID=<driver>;MARS=Yes"
// DriverID "MSSQL" reaches SQL Server through ODBC; "SQLite" opens <Server>/<Database>.db.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Conexao.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"
#include "sql/ComandoSQL.h"

namespace vorn {

// Why the last attempt to open a connection failed.
struct TFalhaConexao {
    std::string Mensagem;  // empty: no failure
    // The database server did not answer within the connection time limit (SQL state HYT00): another
    // attempt would wait as long again.
    bool SemResposta = false;
};

// One database connection with its connection text, like a connection component: it is given a
// text, connected, used and closed. Thread-safe: the open platform connection is shared, so a
// caller that got it with Banco() keeps it alive while another thread closes this one.
class TConexaoBanco {
  public:
    explicit TConexaoBanco(std::string Nome = {});
    virtual ~TConexaoBanco();
    TConexaoBanco(const TConexaoBanco&) = delete;
    TConexaoBanco& operator=(const TConexaoBanco&) = delete;

    const std::string& Nome() const { return nome_; }

    void DefinirTextoConexao(std::string Texto);
    std::string TextoConexao() const;
    // The value of one key of the connection text ("server", "database", "user_name", ...), keys
    // compared ignoring case; empty when absent.
    std::string Parametro(std::string_view Chave) const;

    // Opens the connection with the current text; raises std::runtime_error with the reason.
    virtual void Conectar();
    // The failure of the last Conectar with the current text; empty after a success, before any
    // attempt and after a new text.
    TFalhaConexao UltimaFalha() const;
    virtual void Fechar() noexcept;
    virtual bool Conectado() const noexcept;
    // Connected and, for a database server, answering a trivial query.
    virtual bool Ativa() noexcept;

    // The open platform connection; raises std::runtime_error when not connected.
    std::shared_ptr<db::Conexao> Banco() const;
    // The engine of the open connection; raises like Banco().
    db::Engine Motor() const;

    // Runs a batch of statements without parameters (administrative SQL, scripts).
    void ExecutarLote(const std::string& Texto);
    // Runs one statement; gives the number of rows changed.
    std::int64_t Executar(std::string_view Texto, const db::Params& Parametros = {});
    // Runs the statements in one transaction, in order, their dates typed first (TiparDatas).
    void ExecutarTransacao(const std::vector<TComandoSQL>& Comandos);
    // The statements with every value taken from client JSON for a date or date-time column of
    // their table (the column's declared type on this connection) read as the apps send dates
    // (LerDataHoraCliente; a time alone only for a time column, ColunaDataHora) and bound as a
    // date-time; a blank text becomes NULL. Raises
    // std::runtime_error naming the column and the value when one is not a date (a JSON object or
    // list included), before anything runs. Statements that name no table are given back as they are.
    std::vector<TComandoSQL> TiparDatas(std::vector<TComandoSQL> Comandos);
    // The same on an open platform connection of this one (inside its transaction).
    static std::vector<TComandoSQL> TiparDatas(db::Conexao& Conexao, std::vector<TComandoSQL> Comandos);
    // Runs a query and reads all its rows.
    db::Result Consultar(std::string_view Texto, const db::Params& Parametros = {});

  protected:
    // Opens the platform connection for a text (the real driver; test doubles replace it).
    virtual std::shared_ptr<db::Conexao> Abrir(const std::string& texto);

  private:
    const std::string nome_;
    mutable std::mutex mutex_;
    std::string texto_;
    std::shared_ptr<db::Conexao> banco_;
    TFalhaConexao falha_;  // guarded by mutex_, like texto_ and banco_
};

// How the platform connections are opened (ODBC driver name of SQL Server, SQLite busy time-out,
// ...): one setting of the process, read at every open. Thread-safe.
void DefinirOpcoesBanco(const db::ConnectionOptions& Opcoes);
db::ConnectionOptions OpcoesBanco();

// Registry value (key kChaveRegistroServidor, then kChaveRegistroRetaguarda) of the TDS version of
// the SQL Server connections, when it is not db::ConnectionOptions' own ("7.4").
inline constexpr const char* kValorRegistroVersaoTDS = "tds_version";

// The options a connection text is opened with: OpcoesBanco(), and for SQL Server (DriverID MSSQL)
// the connect and login time-out of the settings (TConfiguracao::TempoConexaoBanco) and the TDS
// version of the registry when it names one. The registry is read at every open, as for the
// other connection values.
db::ConnectionOptions OpcoesAbertura(const std::string& TextoConexao);

// Builds the connection text of the fixed form above. Values are inserted as they are; a value
// holding ";" cannot be written in this form and raises std::invalid_argument.
std::string MontarTextoConexao(const std::string& server, const std::string& database,
                               const std::string& username, const std::string& password,
                               const std::string& driver);

}  // namespace vorn
