// Shared set-up of the REST module tests: the cloud stand-in on a loopback port, the module
// pointed at it, recorded (not slept) waits, a fixed clock and the log in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "cloud/unDMRest.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {

// The waits a module asked for, without waiting.
class EsperasGravadas {
  public:
    // Called through the module's wait hook, and possibly from another thread (see the threaded
    // web log test), hence the lock.
    void Registrar(std::chrono::milliseconds t) {
        std::lock_guard lock(mutex_);
        esperas_.push_back(t);
    }
    // Counts only the waits equal to t. Two 100 ms waits and one 200 ms wait give Contar(100ms) ==
    // 2.
    int Contar(std::chrono::milliseconds t) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto e : esperas_) n += e == t ? 1 : 0;
        return n;
    }
    void Limpar() {
        std::lock_guard lock(mutex_);
        esperas_.clear();
    }

  private:
    // mutable so that the const Contar can lock it.
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> esperas_;
};

class RestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Log files go to the per-test temporary folder; the path is given with a trailing
        // separator.
        DefinirDiretorioAplicacao(pastaLog.path().string() + "/");
        // Clears any log clock that an earlier test may have left set.
        DefinirRelogioLog(nullptr);
        // Each test starts from a reset configuration with a fixed store, app abbreviation and
        // version, which the expected bodies repeat.
        RedefinirConfig();
        AlterarConfig([](TConfiguracao& c) {
            c.Config.CNPJ = "12345678000190";
            c.Config.SiglaApp = "S05";
            c.Config.AgentUser = "ServerComandas 5010 - Loja Teste";
            c.Config.VerApp = 5010;
        });
        rest = NovoModulo();
    }

    void TearDown() override {
        // The shared module and cloud log are cleared so that the next test does not reach this
        // module through them.
        DefinirModuloREST(nullptr);
        DefinirLogNuvem(nullptr);
        RedefinirConfig();
    }

    // Without a dormir, waits are only recorded. The lambda holds its own copy of the shared_ptr,
    // so the recorder lives as long as the module.
    std::shared_ptr<TDMRest> NovoModulo(std::function<void(std::chrono::milliseconds)> dormir = {}) {
        TAmbienteRest ambiente;
        auto gravadas = esperas;
        ambiente.Dormir =
            dormir ? std::move(dormir) : [gravadas](std::chrono::milliseconds t) { gravadas->Registrar(t); };
        // A fixed instant, so dates in request bodies and log lines are predictable.
        ambiente.Agora = [] { return CodificarData(2024, 3, 5) + CodificarHora(14, 30, 15); };
        auto modulo = std::make_shared<TDMRest>(ambiente);
        const std::string base = stub.BaseUrl();
        // A short timeout and a single retry (two attempts in all), with both cloud URLs pointed
        // at the stub.
        modulo->AlterarConfigRest([&](TConfigRest& c) {
            c.Timeout = 5000;
            c.Retry = 1;
            c.Vorn_URL = base + "getdadosfuncao/";
            c.Vorn_URL_JSON = base + "getdadosjson/";
        });
        return modulo;
    }

    // The lines of today's day log (empty when there is none).
    static std::string LogDoDia() {
        try {
            // LerLogData throws when the day has no log, and that case becomes an empty string.
            return LerLogData(Agora());
        } catch (const std::exception&) {
            return {};
        }
    }

    static TJSONValor CorpoDe(const TJSONValor& chamada) {
        // The stub records the request body as text, which is parsed here so it can be compared as
        // JSON.
        return TJSONValor::parse(chamada["body"].get<std::string>());
    }

    TempFolder pastaLog;
    CloudStubProcess stub;
    std::shared_ptr<EsperasGravadas> esperas = std::make_shared<EsperasGravadas>();
    std::shared_ptr<TDMRest> rest;
};

}  // namespace vorn::testing
