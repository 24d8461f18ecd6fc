/*
 * Sets up the printing schema on the central and terminal connections. The create-table,
 * create-field and create-index steps are built once from the printing schema. Table and field
 * steps run in order and stop at the first failure, while index steps are checked one by one and
 * then created or only logged, according to the CriarIndices setting. SQL Server takes each step's
 * T-SQL batch as it is; SQLite first runs the step's existence test, then runs its statements in
 * one transaction. The process-wide instance is read and replaced through the module holder.
 */
#include "connections/unDMConexao.h"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unModulos.h"
#include "sql/ConsultasComanda.h"
#include "sql/PrintingSchema.h"

namespace vorn {

TDMConexao::TDMConexao() : TConexaoPadrao() {}

TDMConexao::TDMConexao(TOpcoes Opcoes) : TConexaoPadrao(std::move(Opcoes)) {}

const std::vector<sql::SchemaStep>& TDMConexao::SQL_CreateTables() {
    static const std::vector<sql::SchemaStep> passos = sql::SQL_CreateTables(sql::PrintingSchema());
    return passos;
}

const std::vector<sql::SchemaStep>& TDMConexao::SQL_CreateFields() {
    static const std::vector<sql::SchemaStep> passos = sql::SQL_CreateFields(sql::PrintingSchema());
    return passos;
}

const std::vector<sql::SchemaStep>& TDMConexao::SQL_CreateIndexes() {
    static const std::vector<sql::SchemaStep> passos = sql::SQL_CreateIndexes(sql::PrintingSchema());
    return passos;
}

std::string_view TDMConexao::SQL_MostrarComandasAbertas() {
    return sql::SQL_MostrarComandasAbertas;
}
std::string_view TDMConexao::SQL_MostrarComandasItens() {
    return sql::SQL_MostrarComandasItens;
}
std::string_view TDMConexao::SQL_ImprimirComanda() {
    return sql::SQL_ImprimirComanda;
}
std::string_view TDMConexao::SQL_ImprimirCozinha() {
    return sql::SQL_ImprimirCozinha;
}

namespace {

bool PassoDeveRodar(TConexaoBanco& conexao, const sql::SchemaStep& passo) {
    // The test is built for SQLite, since only SQLite steps reach this point.
    const db::Result linhas = conexao.Consultar(sql::ExistenceQuery(passo.test, db::Engine::Sqlite));
    if (linhas.empty() || linhas.columns().empty()) {
        throw std::runtime_error("o teste de existência não respondeu");
    }
    // Reads the first column of the first row; a value with no integer reading counts as 0.
    const auto quantidade = linhas.rows().front().front().toInt64();
    // ShouldRun turns the test and whether the object was found into a decision to run or skip.
    return sql::ShouldRun(passo.test, quantidade.value_or(0) > 0);
}

void ExecutarPasso(TConexaoBanco& conexao, db::Engine motor, const sql::SchemaStep& passo) {
    // The T-SQL batch is run here without any test.
    if (motor == db::Engine::SqlServer) {
        conexao.ExecutarLote(passo.tsql);
        return;
    }
    // A step with no SQLite statements does nothing on SQLite.
    if (passo.sqlite.empty() || !PassoDeveRodar(conexao, passo)) {
        return;
    }
    std::vector<TComandoSQL> comandos;
    for (const auto& texto : passo.sqlite) {
        comandos.push_back({texto, {}});
    }
    conexao.ExecutarTransacao(comandos);
}

// Whether the object of `teste` exists: its existence query answers a count above 0 on both engines.
bool ObjetoExiste(TConexaoBanco& conexao, db::Engine motor, const sql::ExistenceTest& teste) {
    const db::Result linhas = conexao.Consultar(sql::ExistenceQuery(teste, motor));
    if (linhas.empty() || linhas.columns().empty()) {
        throw std::runtime_error("o teste de existência não respondeu");
    }
    return linhas.rows().front().front().toInt64().value_or(0) > 0;
}

void CriarIndice(TConexaoBanco& conexao, db::Engine motor, const sql::SchemaStep& passo) {
    if (motor == db::Engine::SqlServer) {
        conexao.ExecutarLote(passo.tsql);  // guarded by the same test
        return;
    }
    std::vector<TComandoSQL> comandos;
    for (const auto& texto : passo.sqlite) comandos.push_back({texto, {}});
    conexao.ExecutarTransacao(comandos);
}

}  // namespace

void VerificarIndices(TConexaoBanco& Conexao, const std::vector<sql::SchemaStep>& Passos, bool Criar) {
    // The database name is read once and used only in the log lines.
    const std::string banco = Conexao.Parametro("database");
    for (const auto& passo : Passos) {
        try {
            // The engine is read per step inside the try, so a closed connection is logged for
            // each step rather than thrown.
            const db::Engine motor = Conexao.Motor();
            // The step is skipped when the query of TableMissing for its table counts 0, and
            // skipped again when its own test already counts above 0.
            if (!ObjetoExiste(Conexao, motor, sql::ExistenceTest::TableMissing(passo.test.table))) continue;
            if (ObjetoExiste(Conexao, motor, passo.test)) continue;
            if (!Criar) {
                GravaLog(fmt::format("Falta o {} no banco {} (CriarIndices=NAO): as consultas dessa "
                                     "tabela a leem inteira.",
                                     passo.description, banco),
                         0);
                continue;
            }
            CriarIndice(Conexao, motor, passo);
            GravaLog(fmt::format("Criado o {} no banco {}.", passo.description, banco), 0);
        } catch (const std::exception& e) {
            GravaLog(fmt::format("Erro ao criar o {} no banco {}: {}", passo.description, banco, e.what()),
                     0);
        }
    }
}

void ExecutarPassosEsquema(TConexaoBanco& Conexao, const std::vector<sql::SchemaStep>& Passos) {
    const db::Engine motor = Conexao.Motor();
    for (const auto& passo : Passos) {
        try {
            ExecutarPasso(Conexao, motor, passo);
        } catch (const std::exception& e) {
            // The step's description prefixes the message, and the remaining steps are not run.
            throw std::runtime_error(passo.description + ": " + e.what());
        }
    }
}

void TDMConexao::VerificarEstruturaImpressao() {
    try {
        // The setting is read once, before connecting, and used for both databases.
        const bool criarIndices = LerConfig()->CriarIndices;
        ConectaBancoMatriz();
        ExecutarPassosEsquema(FDConexaoMatriz, SQL_CreateTables());
        ExecutarPassosEsquema(FDConexaoMatriz, SQL_CreateFields());
        VerificarIndices(FDConexaoMatriz, SQL_CreateIndexes(), criarIndices);
        // Runs only after the whole central check; a failure on the central side is logged and
        // leaves the terminal database unchecked.
        ConectaBancoTerminal();
        ExecutarPassosEsquema(FDConexaoTerminal, SQL_CreateTables());
        ExecutarPassosEsquema(FDConexaoTerminal, SQL_CreateFields());
        VerificarIndices(FDConexaoTerminal, SQL_CreateIndexes(), criarIndices);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao verificar estrutura do servidor: ") + e.what(), 0);
    }
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<TDMConexao> LerConexao() {
    // Returns the instance held by TModuloProcesso for the process.
    return TModuloProcesso<TDMConexao>::Ler();
}

void DefinirConexao(std::shared_ptr<TDMConexao> Conexao) {
    TModuloProcesso<TDMConexao>::Definir(std::move(Conexao));
}

}  // namespace vorn
