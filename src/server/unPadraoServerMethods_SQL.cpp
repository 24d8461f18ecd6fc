// The SQL operations of the standard class, for administrators: ExecSQL with its own connection
// data and ExecSQLURL on the store's databases, both on the connection module's auxiliary
// connection (one caller at a time) and kept inside the connected database.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "connections/unDMConexao.h"
#include "core/unConfig.h"
#include "platform/db/Dialect.h"
#include "platform/sys/Encoding.h"
#include "server/unPadraoServerMethods.h"

namespace vorn {

namespace {

// A table name of ExecSQLURL: identifiers joined by dots (table, schema.table, db.schema.table).
bool NomeTabelaValido(const std::string& nome) {
    std::size_t inicio = 0;
    int partes = 0;
    while (true) {
        const auto ponto = nome.find('.', inicio);
        const auto parte = std::string_view(nome).substr(
            inicio, ponto == std::string::npos ? std::string::npos : ponto - inicio);
        if (!db::isPlainIdentifier(parte) || ++partes > 3) return false;
        if (ponto == std::string::npos) return true;
        inicio = ponto + 1;
    }
}

// A row count of ExecSQLURL: digits only (an optional "+"), up to 9 of them.
std::optional<int> ContagemLinhas(const std::string& texto) {
    std::string_view t = texto;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(std::string(t));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SQL on the auxiliary connection

TJSONValor TFacadePadrao::ExecutarSQLAuxiliar(const std::function<bool()>& Conectar, const std::string& Sql,
                                              bool ComRetorno, bool ComNulos) {
    const auto conexao = LerConexao();
    if (!conexao) throw std::runtime_error("Módulo de conexão não iniciado.");
    const auto trava = conexao->BloquearConexaoAux();
    if (!Conectar()) return TJSONValor::array();
    // The administrator's SQL stays inside the connection's database (SQLite: no ATTACH, VACUUM
    // INTO or extensions) and leaves no transaction open; a failing batch is logged, not answered.
    return conexao->ExecutarSQLLivre(Sql, ComRetorno, ComNulos, false, conexao->FDConexaoAux);
}

TJSONValor TFacadePadrao::ExecSQL(const TJSONValor& params) {
    if (!ClassePropria()) return TJSONValor::array();
    if (!params.is_object()) throw std::runtime_error("Parâmetros de ExecSQL devem ser um objeto JSON.");
    const auto obrigatorio = [&](const char* chave) {
        const auto it = params.find(chave);
        if (it == params.end()) throw std::runtime_error(std::string("Parâmetro não informado: ") + chave);
        return JSONValorTexto(*it);
    };
    const auto opcional = [&](const char* chave) -> std::optional<std::string> {
        const auto it = params.find(chave);
        if (it == params.end()) return std::nullopt;
        return JSONValorTexto(*it);
    };
    const std::string instancia = obrigatorio("instance");
    const std::string banco = obrigatorio("database");
    const std::string usuario = obrigatorio("username");
    const std::string senha = obrigatorio("password");
    const std::string sql = obrigatorio("sql");
    const std::string driver = opcional("driver").value_or("MSSQL");
    const bool comNulos = sys::ToLowerUtf8(opcional("addnull").value_or("")) != "false";
    const bool comRetorno = sys::ToLowerUtf8(opcional("return").value_or("")) != "false";

    const auto conexao = LerConexao();
    return ExecutarSQLAuxiliar(
        [&] {
            return conexao &&
                   conexao->ConectaBanco(instancia, banco, usuario, senha, driver, conexao->FDConexaoAux);
        },
        sql, comRetorno, comNulos);
}

TJSONValor TFacadePadrao::ExecSQLURL(const std::string& database, const std::string& table,
                                     const std::string& p1, const std::string& p2) {
    if (!ClassePropria()) return TJSONValor::array();
    std::string sql;
    bool comRetorno = true;
    if (sys::ToUpperAscii(table) != "FREE") {
        if (!NomeTabelaValido(table)) throw std::runtime_error("Nome de tabela inválido: " + table);
        std::optional<int> linhas;
        std::string resto = p2;
        if (p1.empty()) {
            linhas = 1000;
        } else if ((linhas = ContagemLinhas(p1))) {
        } else {
            resto = p1;
        }
        // The row limit is rendered for the connection's engine (TOP on SQL Server, LIMIT on SQLite).
        const std::string topo = linhas ? fmt::format(" {{TOP {}}}", *linhas) : std::string();
        const std::string limite = linhas ? fmt::format(" {{LIMIT {}}}", *linhas) : std::string();
        sql = "select " + topo + " * from " + table + " " + resto + limite;
    } else {
        sql = p1;
        comRetorno = sql.find("UPDATE ") == std::string::npos && sql.find("INSERT ") == std::string::npos &&
                     sql.find("DELETE ") == std::string::npos;
    }
    const auto conexao = LerConexao();
    const auto configuracao = LerConfig();
    return ExecutarSQLAuxiliar(
        [&] {
            if (!conexao) return false;
            if (database == "0") return conexao->ConectaBancoMatriz(conexao->FDConexaoAux);
            return conexao->ConectaBanco(configuracao->Config.Instancia, database, configuracao->UsuarioBanco,
                                         configuracao->SenhaBanco, conexao->DriverBanco(),
                                         conexao->FDConexaoAux);
        },
        sql, comRetorno, true);
}

}  // namespace vorn
