// Test support of the printing module: printers of a fake print service, a printing module on them
// with a fixed clock, and the day log of the test's data root.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/print/Printers.h"
#include "platform/sys/DataHora.h"
#include "printing/unDMImpressao.h"
#include "support/AmbienteDados.h"

namespace vorn::teste {

// The machine's printers as a test wants them; records every job.
class TImpressorasFalsas : public print::IPrinters {
  public:
    struct TTrabalho {
        std::string impressora;
        std::string titulo;
        print::TextDocument documento;
        int copias = 0;
        std::string bruto;  // raw jobs
    };

    std::vector<std::string> List() override {
        const std::lock_guard<std::mutex> trava(mutex_);
        if (semServico) throw print::PrintSystemUnavailable("Bad file descriptor");
        if (!erroLista.empty()) throw std::runtime_error(erroLista);
        return nomes;
    }
    std::string DefaultPrinter() override {
        const std::lock_guard<std::mutex> trava(mutex_);
        return padrao;
    }
    void PrintText(const std::string& impressora, const std::string& titulo,
                   const print::TextDocument& documento, int copias) override {
        {
            std::unique_lock<std::mutex> trava(mutex_);
            Verificar(impressora);
            ++emImpressao;
            mudou_.notify_all();
            mudou_.wait(trava, [this] { return !segurar; });
            --emImpressao;
            trabalhos.push_back(TTrabalho{impressora, titulo, documento, copias, {}});
        }
        mudou_.notify_all();
    }
    void PrintRaw(const std::string& impressora, const std::string& titulo, std::string_view dados) override {
        const std::lock_guard<std::mutex> trava(mutex_);
        Verificar(impressora);
        trabalhos.push_back(TTrabalho{impressora, titulo, {}, 1, std::string(dados)});
    }

    // Makes PrintText wait until Soltar; EsperarImpressao waits until a print is waiting.
    void Segurar() {
        const std::lock_guard<std::mutex> trava(mutex_);
        segurar = true;
    }
    void EsperarImpressao() {
        std::unique_lock<std::mutex> trava(mutex_);
        mudou_.wait(trava, [this] { return emImpressao > 0; });
    }
    void Soltar() {
        {
            const std::lock_guard<std::mutex> trava(mutex_);
            segurar = false;
        }
        mudou_.notify_all();
    }

    std::vector<std::string> nomes;
    std::string padrao;
    std::string erroLista;
    bool semServico = false;           // a machine without a print system
    std::set<std::string> comDefeito;  // printers whose jobs fail
    std::vector<TTrabalho> trabalhos;

  private:
    void Verificar(const std::string& impressora) {
        bool existe = false;
        for (const auto& n : nomes) existe = existe || n == impressora;
        if (!existe) throw print::PrinterNotFound(impressora);
        if (comDefeito.count(impressora)) throw std::runtime_error("Sem papel.");
    }

    std::mutex mutex_;
    std::condition_variable mudou_;
    bool segurar = false;
    int emImpressao = 0;
};

// 01/07/2024 10:30:00, the clock of the module in the tests.
inline TDateTime MomentoTeste() {
    return CodificarData(2024, 7, 1) + CodificarHora(10, 30, 0);
}

// A printing module on fake printers, with its folders in the test's data root.
struct TModuloTeste {
    explicit TModuloTeste(std::vector<std::string> nomes = {}, TOpcoesImpressao opcoes = {})
        : impressoras(std::make_shared<TImpressorasFalsas>()) {
        impressoras->nomes = std::move(nomes);
        opcoes.Impressoras = impressoras;
        if (!opcoes.Relogio) opcoes.Relogio = [this] { return agora; };
        if (!opcoes.Esperar) opcoes.Esperar = [](std::chrono::milliseconds) {};
        modulo = std::make_unique<TDMImpressao>(std::move(opcoes));
    }
    TDMImpressao* operator->() const { return modulo.get(); }

    std::shared_ptr<TImpressorasFalsas> impressoras;
    TDateTime agora = MomentoTeste();
    std::unique_ptr<TDMImpressao> modulo;
};

// The files of a folder (names), sorted.
inline std::vector<std::string> Arquivos(const std::filesystem::path& pasta) {
    std::vector<std::string> nomes;
    std::error_code erro;
    for (const auto& e : std::filesystem::directory_iterator(pasta, erro))
        nomes.push_back(e.path().filename());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// Lines joined with CR LF after each.
inline std::string ComCRLF(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& l : linhas) texto += l + "\r\n";
    return texto;
}

}  // namespace vorn::teste
