// Test support of the connection module: a temporary data root with its registry store and day
// log, SQLite databases made from the back-office fixtures, and a connection double.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/db/Conexao.h"
#include "platform/sys/DataHora.h"

namespace vorn::teste {

inline std::string LerArquivo(const std::filesystem::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) throw std::runtime_error("não foi possível ler " + caminho.string());
    std::ostringstream saida;
    saida << entrada.rdbuf();
    return saida.str();
}

inline std::string Fixture(const std::string& nome) {
    return LerArquivo(std::filesystem::path(VORN_FIXTURES) / nome);
}

// Local time point of a civil date and time.
inline std::chrono::system_clock::time_point Instante(int ano, int mes, int dia, int hora = 12,
                                                      int minuto = 0, int segundo = 0) {
    std::tm local{};
    local.tm_year = ano - 1900;
    local.tm_mon = mes - 1;
    local.tm_mday = dia;
    local.tm_hour = hora;
    local.tm_min = minuto;
    local.tm_sec = segundo;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// A fresh folder under the temporary folder, removed at the end.
class TPastaTemp {
  public:
    TPastaTemp() {
        std::string modelo = (std::filesystem::temp_directory_path() / "vorn-conn-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp falhou");
        caminho_ = modelo;
    }
    ~TPastaTemp() {
        std::error_code erro;
        std::filesystem::remove_all(caminho_, erro);
    }
    TPastaTemp(const TPastaTemp&) = delete;
    TPastaTemp& operator=(const TPastaTemp&) = delete;

    const std::filesystem::path& Caminho() const { return caminho_; }
    std::string Texto() const { return caminho_.string(); }

  private:
    std::filesystem::path caminho_;
};

// Creates <pasta>/<banco>.db and runs the given SQL texts in it.
inline void CriarBanco(const std::filesystem::path& pasta, const std::string& banco,
                       const std::vector<std::string>& textos) {
    std::filesystem::create_directories(pasta);
    db::ConnectionParams parametros;
    parametros.server = pasta.string();
    parametros.database = banco;
    parametros.driver = db::DriverId::SQLite;
    db::ConnectionOptions opcoes;
    opcoes.createIfMissing = true;
    db::Conexao conexao;
    conexao.open(parametros, opcoes);
    for (const auto& texto : textos) {
        conexao.executeBatch(texto);
    }
}

// A data root with a registry store and a day log for one test; the process settings go back to
// their defaults at the end.
class TAmbiente {
  public:
    TAmbiente() : dados_(pasta_.Caminho() / "dados"), bancos_(pasta_.Caminho() / "bancos") {
        std::filesystem::create_directories(dados_);
        std::filesystem::create_directories(bancos_);
        DefinirDiretorioAplicacao(dados_.string() + "/");
        DefinirArquivoRegistro("");
        DefinirRelogioLog([instante = Instante(2024, 7, 1, 10, 0, 0)] { return instante; });
        RedefinirConfig();
        AlterarConfig([&](TConfiguracao& c) {
            c.Config.LogExtenso = true;
            c.Config.LogThreshold = -1;
            c.Config.Instancia = bancos_.string();
            c.UsuarioBanco = "servico";
            c.SenhaBanco = "SenhaSecreta42";
        });
    }
    ~TAmbiente() {
        DefinirRelogioLog(nullptr);
        DefinirArquivoRegistro("");
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }
    TAmbiente(const TAmbiente&) = delete;
    TAmbiente& operator=(const TAmbiente&) = delete;

    const std::filesystem::path& Dados() const { return dados_; }
    const std::filesystem::path& Bancos() const { return bancos_; }
    std::string PastaBancos() const { return bancos_.string(); }

    // Writes the registry store (sections by key path, "name=value" lines).
    void Registro(const std::string& texto) const {
        std::ofstream saida(dados_ / "registry.ini", std::ios::trunc);
        saida << texto;
    }

    // The usual registry of the embedded run: every database in the banks folder.
    void RegistroPadrao() const {
        Registro(
            "[SOFTWARE\\Vorn\\VornServer05]\n"
            "instancia=" +
            PastaBancos() +
            "\n"
            "banco=BancoTarkoMatriz\n"
            "instancia_terminal=" +
            PastaBancos() +
            "\n"
            "banco_terminal=BancoTerminal\n"
            "banco_aux=BancoAux\n"
            "instancia_caixa=" +
            PastaBancos() +
            "\n"
            "banco_caixa=BancoCaixa\n"
            "driver=SQLite\n");
    }

    // The central, terminal, auxiliary and cash-register databases and the stores list (copies of
    // files made once per test program).
    void BancosPadrao() const {
        for (const auto& arquivo : std::filesystem::directory_iterator(ModeloBancos())) {
            if (arquivo.path().extension() == ".db") {
                std::filesystem::copy_file(arquivo.path(), bancos_ / arquivo.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
    }

    // The lines of today's day log, without their time stamps.
    std::vector<std::string> Log() const {
        std::vector<std::string> linhas;
        std::string texto;
        try {
            texto = LerLogDia(DataHoraDe(Instante(2024, 7, 1, 10, 0, 0)));
        } catch (...) {
            return linhas;
        }
        std::istringstream entrada(texto);
        std::string linha;
        while (std::getline(entrada, linha)) {
            if (!linha.empty() && linha.back() == '\r') linha.pop_back();
            const auto separador = linha.find(" - ");
            linhas.push_back(separador == std::string::npos ? linha : linha.substr(separador + 3));
        }
        return linhas;
    }

    std::string LogInteiro() const {
        std::string texto;
        for (const auto& linha : Log()) texto += linha + "\n";
        return texto;
    }

    bool LogContem(const std::string& linha) const {
        for (const auto& l : Log()) {
            if (l == linha) return true;
        }
        return false;
    }

    int ContarLog(const std::string& linha) const {
        int n = 0;
        for (const auto& l : Log()) n += (l == linha) ? 1 : 0;
        return n;
    }

    void LimparLog() const {
        std::error_code erro;
        std::filesystem::remove_all(dados_ / RetornaNomeAplicacao(), erro);
    }

  private:
    static const std::filesystem::path& ModeloBancos() {
        static const TPastaTemp modelo;
        static const bool pronto = [] {
            const std::string retaguarda = Fixture("backoffice.sql");
            for (const char* banco : {"BancoTarkoMatriz", "BancoTerminal", "BancoAux", "BancoCaixa"}) {
                CriarBanco(
                    modelo.Caminho(), banco,
                    {retaguarda,
                     std::string("INSERT INTO LOJA (COD_LOJA, RAZAO_SOCIAL) VALUES (1, '") + banco + "')"});
            }
            CriarBanco(modelo.Caminho(), kBancoLojas, {Fixture("storeslist.sql")});
            return true;
        }();
        (void)pronto;
        return modelo.Caminho();
    }

    TPastaTemp pasta_;
    std::filesystem::path dados_;
    std::filesystem::path bancos_;
};

// The name of the database a connection is open on (the stem of its SQLite file).
inline std::string BancoAberto(TConexaoBanco& conexao) {
    return conexao.Banco()->params().database;
}

// A connection whose answer to the liveness probe the test decides, and whose opens are counted.
class TConexaoSondada : public TConexaoBanco {
  public:
    using TConexaoBanco::TConexaoBanco;
    bool Ativa() noexcept override { return viva && TConexaoBanco::Ativa(); }
    void Conectar() override {
        ++aberturas;
        TConexaoBanco::Conectar();
    }
    std::atomic<bool> viva{true};
    std::atomic<int> aberturas{0};
};

}  // namespace vorn::teste
