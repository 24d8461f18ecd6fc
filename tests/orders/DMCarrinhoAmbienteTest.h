// Test surroundings of the cart data module: a temporary data folder with the registry store, the
// log and a folder of SQLite store databases built from the back-office fixture, and a connection
// module that reaches them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/PastaTemporaria.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unPadraoConexao.h"
#include "core/unWindowsUtils.h"
#include "orders/unDMCarrinhoPedidos_Server.h"

namespace vorn::testes {

// The module with its internal operations and fields opened for the tests.
class ModuloCarrinho : public TDMCarrinhoPedidos {
public:
    using TDMCarrinhoPedidos::TDMCarrinhoPedidos;
    using TDMCarrinhoPedidos::CarregarConfigFiscal;
    using TDMCarrinhoPedidos::CarregarEmitente;
    using TDMCarrinhoPedidos::CodigoMunicipioIBGE;
    using TDMCarrinhoPedidos::FDConexaoCarrinho;
    using TDMCarrinhoPedidos::ProximoNumeroNota;

    using TDMCarrinhoPedidos::EmitBairro;
    using TDMCarrinhoPedidos::EmitCEP;
    using TDMCarrinhoPedidos::EmitCNPJ;
    using TDMCarrinhoPedidos::EmitCodMunicipio;
    using TDMCarrinhoPedidos::EmitCodUF;
    using TDMCarrinhoPedidos::EmitComplemento;
    using TDMCarrinhoPedidos::EmitFantasia;
    using TDMCarrinhoPedidos::EmitIE;
    using TDMCarrinhoPedidos::EmitLogradouro;
    using TDMCarrinhoPedidos::EmitMunicipio;
    using TDMCarrinhoPedidos::EmitNumero;
    using TDMCarrinhoPedidos::EmitRazao;
    using TDMCarrinhoPedidos::EmitTelefone;
    using TDMCarrinhoPedidos::EmitUF;
    using TDMCarrinhoPedidos::PATH_NFE;
    using TDMCarrinhoPedidos::vCFeLayout;
    using TDMCarrinhoPedidos::vCFeNumCaixa;
    using TDMCarrinhoPedidos::vCFeSign;
    using TDMCarrinhoPedidos::vModeloNF;
    using TDMCarrinhoPedidos::vRegimeTrib;
    using TDMCarrinhoPedidos::vSerieNF;
    using TDMCarrinhoPedidos::vTipoAmbiente;
};

// Builds a time point from local calendar fields. A tm_isdst of -1 lets mktime work out daylight
// saving itself, and mktime also normalizes out-of-range fields, so day 32 of one month becomes a
// day of the next.
inline std::chrono::system_clock::time_point HoraLocal(int ano, int mes, int dia, int hora = 12) {
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = mes - 1;
    t.tm_mday = dia;
    t.tm_hour = hora;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Reads the whole file as bytes; binary mode keeps line ends as stored. A file that cannot be
// opened throws with its path.
inline std::string LerArquivoTexto(const std::filesystem::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw std::runtime_error("não foi possível ler " + arquivo.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs SQL on a database file (created when missing) with the plain SQLite API.
inline void ExecutarSqlite(const std::filesystem::path& arquivo, const std::string& sql) {
    // The handle is placed under unique_ptr before the result is checked, because sqlite3_open_v2
    // can return a connection even when it fails, and that connection still needs sqlite3_close.
    sqlite3* bruto = nullptr;
    const int aberto = sqlite3_open_v2(arquivo.c_str(), &bruto, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(bruto, &sqlite3_close);
    if (aberto != SQLITE_OK) throw std::runtime_error("sqlite3_open_v2: " + arquivo.string());
    char* erro = nullptr;
    // sqlite3_exec runs every statement in the text, so a whole fixture script goes in one call.
    // The error text is copied before sqlite3_free releases it.
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
        const std::string mensagem = erro ? erro : "?";
        sqlite3_free(erro);
        throw std::runtime_error("sqlite3_exec: " + mensagem);
    }
}

// The first column of the first row as text ("" for null or no row).
inline std::string ConsultarSqlite(const std::filesystem::path& arquivo, const std::string& sql) {
    sqlite3* bruto = nullptr;
    // Opened read-only and without SQLITE_OPEN_CREATE, so a missing file is an error instead of a
    // new empty database.
    const int aberto = sqlite3_open_v2(arquivo.c_str(), &bruto, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(bruto, &sqlite3_close);
    if (aberto != SQLITE_OK) throw std::runtime_error("sqlite3_open_v2: " + arquivo.string());
    sqlite3_stmt* bruta = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &bruta, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db.get()));
    }
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(bruta, &sqlite3_finalize);
    // Both an empty result and a step error return the empty string, so callers cannot tell them
    // apart from a null value.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return {};
    const auto* texto = sqlite3_column_text(stmt.get(), 0);
    // The text is copied into the returned string before stmt and db are destroyed, since
    // destroying them frees the buffer that sqlite3_column_text points into.
    return texto ? reinterpret_cast<const char*>(texto) : "";
}

// Everything that describes a database's structure, for before/after comparisons.
inline std::string EstruturaSqlite(const std::filesystem::path& arquivo) {
    // Sorting by type and name makes the text independent of creation order. Coalesce covers
    // entries with no SQL, such as automatic indexes, whose whole line would otherwise be null and
    // skipped by group_concat.
    return ConsultarSqlite(arquivo,
                           "select group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) "
                           "from (select * from sqlite_master order by type, name)");
}

class AmbienteCarrinho : public ::testing::Test {
protected:
    // Global settings are reset first so nothing from an earlier test carries over. The
    // application folder, a fixed log clock and the databases folder are set up before the
    // registry file that points at them.
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        DefinirRelogioLog([] { return HoraLocal(2024, 3, 15, 10); });
        std::filesystem::create_directories(PastaBancos());
        AlterarConfig([this](TConfiguracao& c) { c.Config.Instancia = PastaBancos().string(); });
        EscreverRegistro("");
    }

    // Undoes SetUp in reverse order, so the registry, log clock, application folder and
    // configuration of one test do not reach the next.
    void TearDown() override {
        DefinirArquivoRegistro("");
        DefinirRelogioLog(nullptr);
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }

    std::filesystem::path PastaBancos() const { return pasta.Caminho() / "bancos"; }
    // Every store database is a .db file in the databases folder, which is where the registry's
    // instance entries point.
    std::filesystem::path Banco(const std::string& nome) const { return PastaBancos() / (nome + ".db"); }

    // A store database with the back-office tables, the cart test rows and `extra`.
    std::filesystem::path CriarBancoLoja(const std::string& nome, const std::string& extra = "") const {
        // The back-office script runs first, the cart rows second and extra last, all on the same
        // file. ExecutarSqlite creates the file when it is missing, so calling again with the same
        // name reruns the scripts on the existing file.
        const auto arquivo = Banco(nome);
        ExecutarSqlite(arquivo, LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "backoffice.sql"));
        ExecutarSqlite(arquivo, LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "cart/dados_carrinho.sql"));
        if (!extra.empty()) ExecutarSqlite(arquivo, extra);
        return arquivo;
    }

    // The registry store: central database "matriz", terminal "terminal", cash register "caixa", all
    // in the databases folder, opened with `driver`; `mais` adds lines to the server's key.
    void EscreverRegistro(const std::string& mais, const std::string& driver = "SQLite") const {
        const std::string pastaBancos = PastaBancos().string();
        const auto arquivo = pasta.Escrever("registry.ini", "[SOFTWARE\\Vorn\\VornServer05]\n"
                                                            "instancia=" + pastaBancos + "\n"
                                                            "banco=matriz\n"
                                                            "instancia_terminal=" + pastaBancos + "\n"
                                                            "banco_terminal=terminal\n"
                                                            "instancia_caixa=" + pastaBancos + "\n"
                                                            "banco_caixa=caixa\n"
                                                            "driver=" + driver + "\n" + mais);
        // Each call rewrites registry.ini and points the registry at it again, so a test can
        // change the settings after SetUp.
        DefinirArquivoRegistro(arquivo.string());
    }

    // The connection sees a fixed time, noon of the default day unless another is given. Its
    // waiting function returns at once, so any wait it asks for costs no time.
    std::shared_ptr<TConexaoPadrao> NovaConexao(std::chrono::system_clock::time_point agora = HoraLocal(2024, 3, 15)) const {
        TConexaoPadrao::TOpcoes opcoes;
        opcoes.Relogio = [agora] { return agora; };
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        return std::make_shared<TConexaoPadrao>(std::move(opcoes));
    }

    // Every log line written so far (all log files of the data folder).
    std::string Log() const {
        std::string texto;
        // The walk covers the whole temporary folder, subfolders included. The file order is
        // unspecified, so tests count lines rather than rely on their order.
        for (const auto& item : std::filesystem::recursive_directory_iterator(pasta.Caminho())) {
            if (item.is_regular_file() && item.path().extension() == ".log") texto += LerArquivoTexto(item.path());
        }
        return texto;
    }

    static int Ocorrencias(const std::string& texto, const std::string& trecho) {
        int n = 0;
        // Counts matches that do not overlap, because the search resumes after each match: "aa"
        // occurs twice in "aaaa", not three times.
        for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size())) ++n;
        return n;
    }

    // Every path the fixture builds lies under this temporary folder.
    PastaTemporaria pasta;
};

}  // namespace vorn::testes
