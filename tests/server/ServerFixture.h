// Shared set-up of the server container tests: a temporary data root, the cloud stand-in serving
// the server configuration and users, the REST module pointed at it, the server on a free
// loopback port with a controllable session clock and the timer ticked by hand, and a small
// HTTP client.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/unDMRest.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unJSONUtils.h"
#include "core/unWindowsUtils.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/DataHora.h"
#include "server/unServerComandas.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {

// A user and password pair that Chamar sends as HTTP Basic; passing std::nullopt instead sends no
// credentials at all.
struct Credencial {
    std::string user;
    std::string password;
};

// These match the rows PapeisPadrao publishes, so kAdmin logs in as admin, kPelto as pelto and
// kMaster (user chefe) as master.
inline const Credencial kAdmin{"admin", "adm123"};
inline const Credencial kPelto{"pelto", "pel123"};
inline const Credencial kMaster{"chefe", "mst123"};

class ServidorTeste : public ::testing::Test {
  public:  // tables of cases prepare the stand-in and the answers
    void SetUp() override {
        DefinirDiretorioAplicacao(pasta.path().string() + "/");
        DefinirRelogioLog(nullptr);
        RedefinirConfig();
        AplicarPadroesInicio();
        AlterarConfig([](TConfiguracao& c) {
            c.Config.CNPJ = "12345678000190";
            c.Config.LogExtenso = true;
            c.Config.LogThreshold = -1;
        });
        auto rest = std::make_shared<TDMRest>();
        const std::string base = stub.BaseUrl();
        rest->AlterarConfigRest([&](TConfigRest& c) {
            c.Timeout = 5000;
            c.Retry = 0;
            c.Vorn_URL = base + "getdadosfuncao/";
            c.Vorn_URL_JSON = base + "getdadosjson/";
        });
        DefinirModuloREST(rest);
        configuracao = ConfiguracaoPadrao();
        papeis = PapeisPadrao();
        GravarNuvem();
    }

    // The server is destroyed first, while the REST module and directory it used are still set;
    // the global settings are then cleared so the next test starts from nothing.
    void TearDown() override {
        servidor.reset();
        DefinirModuloREST(nullptr);
        DefinirLogNuvem(nullptr);
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }

    static TJSONValor ConfiguracaoPadrao() {
        return TJSONValor{{"port", "8080"},
                          {"context", "datasnap/"},
                          {"restcontext", "rest/"},
                          {"hostname", "lojateste"},
                          {"session_timeout", "60000"},
                          {"channel_queue_size", "100"},
                          {"channel_timeout", "30000"},
                          {"flg_type", "S"}};
    }

    static TJSONValor PapeisPadrao() {
        return TJSONValor::array({
            {{"rolename", "admin"},
             {"username", kAdmin.user},
             {"password", kAdmin.password},
             {"flg_cripto", "N"}},
            {{"rolename", "pelto"},
             {"username", kPelto.user},
             {"password", kPelto.password},
             {"flg_cripto", "N"}},
            {{"rolename", "master"},
             {"username", kMaster.user},
             {"password", kMaster.password},
             {"flg_cripto", "N"}},
        });
    }

    // serverconfig is wrapped in a one-element array, while serverroles is written as the array
    // itself.
    void GravarNuvem() const {
        stub.WriteAnswer("serverconfig", TJSONValor::array({configuracao}).dump());
        stub.WriteAnswer("serverroles", papeis.dump());
    }

    // Port 0 takes a free loopback port, TimerProprio false leaves the timer to TickTimer, and
    // Esperar returns at once. The session clock is the steady clock plus the offset
    // AvancarRelogio adds to; the lambda holds its own copy of the shared pointer, not this.
    TOpcoesServidor Opcoes() {
        TOpcoesServidor opcoes;
        opcoes.Transporte.bindAddress = "127.0.0.1";
        opcoes.Transporte.ioThreads = 1;
        opcoes.Transporte.workerThreads = 4;
        opcoes.Porta = 0;
        opcoes.TimerProprio = false;
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        auto avanco = avancoRelogio;
        opcoes.RelogioSessoes = [avanco] {
            return std::chrono::steady_clock::now() + std::chrono::milliseconds(avanco->load());
        };
        return opcoes;
    }

    // Replaces any earlier server without calling SetConfiguration, so tests with custom options
    // chain that call themselves.
    TServerComandas& Criar(TOpcoesServidor opcoes) {
        servidor = std::make_unique<TServerComandas>(std::move(opcoes));
        return *servidor;
    }

    TServerComandas& Iniciar() {
        Criar(Opcoes());
        servidor->SetConfiguration();
        return *servidor;
    }

    // Moves only the RelogioSessoes clock: after 60001 ms a session of timeout 60000 reads as
    // expired.
    void AvancarRelogio(std::chrono::milliseconds tempo) { avancoRelogio->fetch_add(tempo.count()); }

    // Requires a created server; the port comes from the bound HTTP server because Opcoes asks for
    // port 0.
    std::string Base() const {
        return "http://127.0.0.1:" + std::to_string(servidor->ServidorHTTP().Port()) + "/datasnap/rest/";
    }

    // One call; `caminho` after the REST prefix ("TFacadePadrao/EchoString/x").
    net::HttpResponse Chamar(const std::string& verbo, const std::string& caminho,
                             const std::optional<Credencial>& credencial,
                             std::optional<std::string> corpo = {}, net::HeaderList cabecalhos = {},
                             const std::string& agente = "VornTeste/1") const {
        net::HttpRequest pedido;
        pedido.method = verbo;
        pedido.url = Base() + caminho;
        pedido.body = std::move(corpo);
        pedido.headers = std::move(cabecalhos);
        pedido.userAgent = agente;
        if (credencial) pedido.basicAuth = net::BasicAuth{credencial->user, credencial->password};
        pedido.timeout = std::chrono::seconds(10);
        auto resultado = net::Perform(pedido);
        // A transport failure marks the test failed without stopping it; the result's response is
        // returned anyway.
        if (!resultado.ok()) ADD_FAILURE() << "call failed: " << resultado.error;
        return resultado.response;
    }

    net::HttpResponse Get(const std::string& caminho,
                          const std::optional<Credencial>& credencial = kAdmin) const {
        return Chamar("GET", caminho, credencial);
    }

    // The text result of an envelope {"result":["..."]}; empty when the body is something else.
    static std::string Resultado(const net::HttpResponse& resposta) {
        // Each step is checked: {"result":["abc"]} gives abc, while a non-JSON body, a missing
        // key, an empty array or {"result":[5]} give an empty string.
        const auto corpo = AnalisarJSON(resposta.body);
        if (!corpo || !corpo->is_object() || !corpo->contains("result")) return {};
        const auto& lista = (*corpo)["result"];
        if (!lista.is_array() || lista.empty() || !lista[0].is_string()) return {};
        return lista[0].get<std::string>();
    }

    // The session id of a reply's Pragma header; empty when none.
    static std::string SessaoDe(const net::HttpResponse& resposta) {
        // For dssession=ABC,dssessionexpires=60000 the mark is at 0 and the comma at 13, so the
        // length is 13 - 0 - 10 = 3 and the id is ABC; without a comma the rest of the header is
        // taken.
        const auto pragma = resposta.header("Pragma");
        if (!pragma) return {};
        const std::string marca = "dssession=";
        const auto inicio = pragma->find(marca);
        if (inicio == std::string::npos) return {};
        const auto fim = pragma->find(',', inicio);
        return pragma->substr(inicio + marca.size(),
                              fim == std::string::npos ? std::string::npos : fim - inicio - marca.size());
    }

    // A log that cannot be read gives an empty string, so searches in it fail as assertions
    // instead of throwing.
    static std::string LogDoDia() {
        try {
            return LerLogData(Agora());
        } catch (const std::exception&) {
            return {};
        }
    }

    TempFolder pasta;
    CloudStubProcess stub;
    TJSONValor configuracao;
    TJSONValor papeis;
    // Milliseconds added to the session clock, shared so the clock lambda keeps it alive.
    std::shared_ptr<std::atomic<long long>> avancoRelogio = std::make_shared<std::atomic<long long>>(0);
    std::unique_ptr<TServerComandas> servidor;
};

}  // namespace vorn::testing
