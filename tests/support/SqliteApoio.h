// Helpers shared by the test surroundings of the order modules and the end-to-end tests: reading a
// file, running SQL on a SQLite database file and reading one value back with the plain SQLite API
// (the registry store over SQLite databases is in support/RegistroSqlite.h).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/PastaTemporaria.h"

namespace vorn::testes {

inline std::string LerArquivoTexto(const std::filesystem::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw std::runtime_error("não foi possível ler " + arquivo.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using BancoSqlite = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

inline BancoSqlite AbrirSqlite(const std::filesystem::path& arquivo, int modo) {
    sqlite3* bruto = nullptr;
    const int aberto = sqlite3_open_v2(arquivo.c_str(), &bruto, modo, nullptr);
    BancoSqlite db(bruto, &sqlite3_close);
    if (aberto != SQLITE_OK) throw std::runtime_error("sqlite3_open_v2: " + arquivo.string());
    // A running server may hold the write lock for a moment (start-up scripts, an order).
    sqlite3_busy_timeout(db.get(), 10000);
    return db;
}

// Runs SQL (one or more statements) on a database file, created when missing.
inline void ExecutarSqlite(const std::filesystem::path& arquivo, const std::string& sql) {
    const BancoSqlite db = AbrirSqlite(arquivo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    char* erro = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
        const std::string mensagem = erro ? erro : "?";
        sqlite3_free(erro);
        throw std::runtime_error("sqlite3_exec: " + mensagem);
    }
}

// The first column of the first row as text: `nulo` for NULL, `semLinha` when there is no row.
inline std::string ConsultarSqlite(const std::filesystem::path& arquivo, const std::string& sql,
                                   std::string_view nulo = "", std::string_view semLinha = "") {
    const BancoSqlite db = AbrirSqlite(arquivo, SQLITE_OPEN_READONLY);
    sqlite3_stmt* bruta = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &bruta, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db.get()));
    }
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(bruta, &sqlite3_finalize);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::string(semLinha);
    if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) return std::string(nulo);
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
}

}  // namespace vorn::testes
