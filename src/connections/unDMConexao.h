// The service's connection module: the shared connections and pool of TConexaoPadrao, plus the
// service's own printing and tab tables (created and extended at start-up) and the stored query
// texts of the tab screens and tickets.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "sql/SchemaRender.h"

namespace vorn {

class TDMConexao : public TConexaoPadrao {
  public:
    TDMConexao();
    explicit TDMConexao(TOpcoes Opcoes);

    // The printing and tab tables: create the missing tables, then add what older installations
    // lack. Each step carries its existence test.
    static const std::vector<sql::SchemaStep>& SQL_CreateTables();
    static const std::vector<sql::SchemaStep>& SQL_CreateFields();
    // The indexes that the tab, ticket, print-request, kitchen-display and turnstile statements need
    // on the tab tables (checked after the additions, see VerificarIndices).
    static const std::vector<sql::SchemaStep>& SQL_CreateIndexes();

    // Stored query texts (":name" parameters).
    static std::string_view SQL_MostrarComandasAbertas();
    static std::string_view SQL_MostrarComandasItens();
    static std::string_view SQL_ImprimirComanda();
    static std::string_view SQL_ImprimirCozinha();

    // Brings the central database, then the terminal database, up to the printing and tab schema,
    // then checks the indexes of each (created when missing unless the ini switch "CriarIndices" of
    // "CONFIG" is off; see VerificarIndices). The first failure of a table or column step ends the
    // sequence and is logged as "Erro ao verificar estrutura do servidor: " + message; nothing is
    // raised.
    void VerificarEstruturaImpressao();
};

// Runs schema steps on an open connection, in order: on SQL Server each step's guarded T-SQL as
// its own batch; on SQLite the step's existence test and, when it says so, its statements in one
// transaction. Raises std::runtime_error on the first failing step ("<step>: <message>").
void ExecutarPassosEsquema(TConexaoBanco& Conexao, const std::vector<sql::SchemaStep>& Passos);

// Checks index steps (sql::SQL_CreateIndexes) on an open connection, one by one. An index that
// serves (same leading columns, any name) is kept and nothing is logged; a missing one is created
// when `Criar`. One level-0 log line per index created ("Criado o índice ..."), missing with
// `Criar` off ("Falta o índice ...") or whose creation failed ("Erro ao criar o índice ..."); a
// failure is not raised, and the next index is checked. A table the database lacks is skipped.
void VerificarIndices(TConexaoBanco& Conexao, const std::vector<sql::SchemaStep>& Passos, bool Criar);

// The process's connection module (TModuloProcesso<TDMConexao>, published by the service). LerConexao
// gives nullptr before DefinirConexao; both are thread-safe.
std::shared_ptr<TDMConexao> LerConexao();
void DefinirConexao(std::shared_ptr<TDMConexao> Conexao);

}  // namespace vorn
