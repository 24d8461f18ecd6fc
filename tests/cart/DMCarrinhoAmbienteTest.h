// Test surroundings of the cart data module: a temporary data folder with the registry store, the
// log and a folder of SQLite store databases built from the back-office fixture, and a connection
// module that reaches them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "connections/unPadraoConexao.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "support/PastaTemporaria.h"
#include "support/RegistroSqlite.h"
#include "support/SqliteApoio.h"

namespace vorn::testes {

// The cart context; its operations and fields are public.
using ModuloCarrinho = TDMCarrinhoPedidos;

inline std::chrono::system_clock::time_point HoraLocal(int ano, int mes, int dia, int hora = 12) {
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = mes - 1;
    t.tm_mday = dia;
    t.tm_hour = hora;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Everything that describes a database's structure, for before/after comparisons.
inline std::string EstruturaSqlite(const std::filesystem::path& arquivo) {
    return ConsultarSqlite(arquivo,
                           "select group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) "
                           "from (select * from sqlite_master order by type, name)");
}

class AmbienteCarrinho : public ::testing::Test {
  protected:
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        DefinirRelogioLog([] { return HoraLocal(2024, 3, 15, 10); });
        std::filesystem::create_directories(PastaBancos());
        AlterarConfig([this](TConfiguracao& c) { c.Config.Instancia = PastaBancos().string(); });
        EscreverRegistro("");
    }

    void TearDown() override {
        DefinirArquivoRegistro("");
        DefinirRelogioLog(nullptr);
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }

    std::filesystem::path PastaBancos() const { return pasta.Caminho() / "bancos"; }
    std::filesystem::path Banco(const std::string& nome) const { return PastaBancos() / (nome + ".db"); }

    // A store database with the back-office tables, the cart test rows and `extra`.
    std::filesystem::path CriarBancoLoja(const std::string& nome, const std::string& extra = "") const {
        const auto arquivo = Banco(nome);
        ExecutarSqlite(arquivo, LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "backoffice.sql"));
        ExecutarSqlite(arquivo,
                       LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "cart/dados_carrinho.sql"));
        if (!extra.empty()) ExecutarSqlite(arquivo, extra);
        return arquivo;
    }

    // The registry store: central database "matriz", terminal "terminal", cash register "caixa", all
    // in the databases folder, opened with `driver`; `mais` adds lines to the server's key.
    void EscreverRegistro(const std::string& mais, const std::string& driver = "SQLite") const {
        EscreverRegistroSqlite(pasta, PastaBancos(), driver, mais);
    }

    std::shared_ptr<TConexaoPadrao> NovaConexao(
        std::chrono::system_clock::time_point agora = HoraLocal(2024, 3, 15)) const {
        TConexaoPadrao::TOpcoes opcoes;
        opcoes.Relogio = [agora] { return agora; };
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        return std::make_shared<TConexaoPadrao>(std::move(opcoes));
    }

    // Every log line written so far (all log files of the data folder).
    std::string Log() const {
        std::string texto;
        for (const auto& item : std::filesystem::recursive_directory_iterator(pasta.Caminho())) {
            if (item.is_regular_file() && item.path().extension() == ".log")
                texto += LerArquivoTexto(item.path());
        }
        return texto;
    }

    static int Ocorrencias(const std::string& texto, const std::string& trecho) {
        int n = 0;
        for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size()))
            ++n;
        return n;
    }

    PastaTemporaria pasta;
};

}  // namespace vorn::testes
