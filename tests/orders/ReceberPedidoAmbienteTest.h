// Test surroundings of order reception: a temporary data folder with the registry store and the
// log, a folder of SQLite store databases (back-office tables, the cart tables of the service and
// the rows of tests/fixtures/road/loja_pedidos.sql) and a connection module that reaches them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/PastaTemporaria.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unDMConexao.h"
#include "core/unPadraoConexao.h"
#include "core/unWindowsUtils.h"
#include "orders/unDMCarrinhoPedidos_Server.h"
#include "orders/unReceberPedido.h"

namespace vorn::testes {

// 10/05/2024 14:30:00 in a place three hours behind UTC.
inline DataHoraLocal MomentoFixo() {
    using namespace std::chrono;
    return DataHoraLocal{local_days{2024y / May / 10} + 14h + 30min, minutes(-180)};
}

inline std::string LerTexto(const std::filesystem::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw std::runtime_error("não foi possível ler " + arquivo.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline nlohmann::ordered_json LerPedidoFixture(const std::string& nome) {
    return nlohmann::ordered_json::parse(LerTexto(std::filesystem::path(VORN_FIXTURES) / "road" / nome));
}

// A read-only SQLite handle on a test database, for checking what the server wrote.
class LeitorSqlite {
public:
    explicit LeitorSqlite(const std::filesystem::path& arquivo) {
        sqlite3* bruto = nullptr;
        if (sqlite3_open_v2(arquivo.c_str(), &bruto, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(bruto);
            throw std::runtime_error("sqlite3_open_v2: " + arquivo.string());
        }
        db_.reset(bruto);
    }

    // The first column of the first row as text; "<null>" for NULL, "<none>" without a row.
    std::string Valor(const std::string& sql) const {
        sqlite3_stmt* bruta = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &bruta, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db_.get()));
        }
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(bruta, &sqlite3_finalize);
        if (sqlite3_step(stmt.get()) != SQLITE_ROW) return "<none>";
        if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) return "<null>";
        return reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    }

private:
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db_{nullptr, &sqlite3_close};
};

inline void ExecutarNoSqlite(const std::filesystem::path& arquivo, const std::string& sql) {
    sqlite3* bruto = nullptr;
    const int aberto = sqlite3_open_v2(arquivo.c_str(), &bruto, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(bruto, &sqlite3_close);
    if (aberto != SQLITE_OK) throw std::runtime_error("sqlite3_open_v2: " + arquivo.string());
    char* erro = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
        const std::string mensagem = erro ? erro : "?";
        sqlite3_free(erro);
        throw std::runtime_error("sqlite3_exec: " + mensagem);
    }
}

class AmbienteRecepcao : public ::testing::Test {
protected:
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        AlterarConfig([this](TConfiguracao& c) {
            c.Config.Instancia = PastaBancos().string();
            c.Config.LogExtenso = true;
        });
        std::filesystem::create_directories(PastaBancos());
        EscreverRegistro(DriverBanco());
        CriarBancoLoja("matriz");
    }

    void TearDown() override {
        DefinirArquivoRegistro("");
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }

    // The driver the store databases are opened with ("SQLite" or "SQLiteODBC").
    virtual std::string DriverBanco() const { return "SQLite"; }

    std::filesystem::path PastaBancos() const { return pasta.Caminho() / "bancos"; }
    std::filesystem::path Banco(const std::string& nome) const { return PastaBancos() / (nome + ".db"); }
    std::filesystem::path Matriz() const { return Banco("matriz"); }

    // A store database with the back-office tables, the service's cart tables and the test rows:
    // a copy of a model built once per test program.
    void CriarBancoLoja(const std::string& nome) const {
        std::filesystem::copy_file(BancoModelo(), Banco(nome), std::filesystem::copy_options::overwrite_existing);
    }

    static const std::filesystem::path& BancoModelo() {
        static const PastaTemporaria pastaModelo;
        static const std::filesystem::path modelo = [] {
            const auto pastaBancos = pastaModelo.Caminho();
            ExecutarNoSqlite(pastaBancos / "modelo.db",
                             "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN;" +
                                 LerTexto(std::filesystem::path(VORN_FIXTURES) / "backoffice.sql") + "; COMMIT;");
            TConexaoBanco conexao("esquema");
            conexao.DefinirTextoConexao(MontarTextoConexao(pastaBancos.string(), "modelo", "", "", "SQLite"));
            conexao.Conectar();
            ExecutarPassosEsquema(conexao, TDMCarrinhoPedidos::SQL_CreateTables());
            ExecutarPassosEsquema(conexao, TDMCarrinhoPedidos::SQL_CreateFields());
            conexao.Fechar();
            ExecutarNoSqlite(pastaBancos / "modelo.db",
                             "PRAGMA journal_mode=DELETE; BEGIN;" +
                                 LerTexto(std::filesystem::path(VORN_FIXTURES) / "road/loja_pedidos.sql") + "; COMMIT;");
            return pastaBancos / "modelo.db";
        }();
        return modelo;
    }

    // The central database as the fixture makes it, whatever a test did to it.
    void RecriarMatriz() const {
        for (const char* sufixo : {"", "-wal", "-shm"}) {
            std::filesystem::remove(Matriz().string() + sufixo);
        }
        CriarBancoLoja("matriz");
    }

    void Sql(const std::string& sql) const { ExecutarNoSqlite(Matriz(), sql); }
    std::string Valor(const std::string& sql) const { return LeitorSqlite(Matriz()).Valor(sql); }

    void EscreverRegistro(const std::string& driver) const {
        const std::string bancos = PastaBancos().string();
        const auto arquivo = pasta.Escrever("registry.ini", "[SOFTWARE\\Vorn\\VornServer05]\n"
                                                            "instancia=" + bancos + "\n"
                                                            "banco=matriz\n"
                                                            "instancia_terminal=" + bancos + "\n"
                                                            "banco_terminal=terminal\n"
                                                            "driver=" + driver + "\n");
        DefinirArquivoRegistro(arquivo.string());
    }

    std::shared_ptr<TConexaoPadrao> NovaConexao() const {
        TConexaoPadrao::TOpcoes opcoes;
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        return std::make_shared<TConexaoPadrao>(std::move(opcoes));
    }

    // A reception module on the test databases with the fixed clock.
    std::unique_ptr<TDMRecepcaoPedido> NovaRecepcao() const {
        auto modulo = std::make_unique<TDMRecepcaoPedido>(conexao);
        modulo->DefinirRelogio(MomentoFixo);
        return modulo;
    }

    std::string Receber(const nlohmann::ordered_json& pedido, const std::string& mac = "TOKEN-NFCE",
                        const std::string& banco = "M") const {
        return NovaRecepcao()->ReceberPedido(banco, mac, pedido);
    }

    // Every log line written so far.
    std::string Log() const {
        std::string texto;
        for (const auto& item : std::filesystem::recursive_directory_iterator(pasta.Caminho())) {
            if (item.is_regular_file() && item.path().extension() == ".log") texto += LerTexto(item.path());
        }
        return texto;
    }

    PastaTemporaria pasta;
    std::shared_ptr<TConexaoPadrao> conexao = NovaConexao();
};

}  // namespace vorn::testes
