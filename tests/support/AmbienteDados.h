// Test support below the databases: reading a file, a local time point, a temporary folder, and a
// data root with its day log for one test (the process settings go back to their defaults at the
// end). The connection tests' TAmbiente (tests/connections/ConexaoTestApoio.h) adds the databases.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn::teste {

inline std::string LerArquivo(const std::filesystem::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) throw std::runtime_error("não foi possível ler " + caminho.string());
    std::ostringstream saida;
    saida << entrada.rdbuf();
    return saida.str();
}

// The lines of a day log's text, without their time stamps; nothing when the day has no log.
inline std::vector<std::string> LinhasLogDia(TDateTime dia) {
    std::vector<std::string> linhas;
    std::string texto;
    try {
        texto = LerLogDia(dia);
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

// A data root and a day log for one test: the log's clock stands at 01/07/2024 10:00 and every line
// is written; the process settings go back to their defaults at the end.
class TAmbienteDados {
  public:
    TAmbienteDados() : dados_(pasta_.Caminho() / "dados") {
        std::filesystem::create_directories(dados_);
        DefinirDiretorioAplicacao(dados_.string() + "/");
        DefinirArquivoRegistro("");
        DefinirRelogioLog([instante = Instante(2024, 7, 1, 10, 0, 0)] { return instante; });
        RedefinirConfig();
        AlterarConfig([](TConfiguracao& c) {
            c.Config.LogExtenso = true;
            c.Config.LogThreshold = -1;
        });
    }
    ~TAmbienteDados() {
        DefinirRelogioLog(nullptr);
        DefinirArquivoRegistro("");
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }
    TAmbienteDados(const TAmbienteDados&) = delete;
    TAmbienteDados& operator=(const TAmbienteDados&) = delete;

    const std::filesystem::path& Dados() const { return dados_; }

    // The lines of today's day log, without their time stamps.
    std::vector<std::string> Log() const { return LinhasLogDia(DataHoraDe(Instante(2024, 7, 1, 10, 0, 0))); }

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

  protected:
    // The test's temporary folder (the data root is its "dados").
    const std::filesystem::path& Raiz() const { return pasta_.Caminho(); }

  private:
    TPastaTemp pasta_;
    std::filesystem::path dados_;
};

}  // namespace vorn::teste
