// A store container on loopback for the server-class tests: the store databases of the order
// reception tests, the process's connection module pointed at them, and an HTTP client.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "connections/unDMConexao.h"
#include "core/unConfig.h"
#include "facades/unFacadeBase.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "server/unServerComandas.h"
#include "tabs/CatalogoAmbienteTest.h"
#include "tabs/ComandasAmbienteTest.h"

namespace vorn::testes {

// The users of the test server: role, user, password.
inline TListaUsuarios UsuariosTeste() {
    return {{"admin", "admin", "qoxel"}, {"pelto", "caixa", "segredo"}, {"preatend", "garcom", "outro"}};
}

class ServidorFacades : public AmbienteRecepcao {
  protected:
    void SetUp() override {
        AmbienteRecepcao::SetUp();
        TDMConexao::TOpcoes opcoes;
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        DefinirConexao(std::make_shared<TDMConexao>(std::move(opcoes)));

        TOpcoesServidor opcoesServidor;
        opcoesServidor.Transporte.bindAddress = "127.0.0.1";
        opcoesServidor.Transporte.port = 0;
        opcoesServidor.UsuariosIniciais = UsuariosTeste();
        opcoesServidor.TimerProprio = false;
        const auto inicio = std::chrono::steady_clock::now();
        opcoesServidor.RelogioLogin = [inicio, passado = relogioLogin] {
            return inicio + std::chrono::milliseconds(passado->load());
        };
        servidor = std::make_unique<TServerComandas>(std::move(opcoesServidor));
    }

    void TearDown() override {
        servidor.reset();
        DefinirConexao(nullptr);
        AmbienteRecepcao::TearDown();
    }

    // The service's printing and tab tables in the store database, as the start step creates them,
    // with the tab and catalogue fixture rows.
    void CriarTabelasServicoComDados() {
        TConexaoBanco esquema("esquema");
        esquema.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", "SQLite"));
        esquema.Conectar();
        ExecutarPassosEsquema(esquema, TDMConexao::SQL_CreateTables());
        ExecutarPassosEsquema(esquema, TDMConexao::SQL_CreateFields());
        Sql(kDadosComandas);
        Sql(kDadosCatalogo);
    }

    void Iniciar() {
        servidor->ServidorHTTP().Start();
        base = "http://127.0.0.1:" + std::to_string(servidor->ServidorHTTP().Port()) + "/datasnap/rest/";
    }

    // One request as the apps send it: `caminho` after the REST context, Basic authentication.
    net::HttpResponse Chamar(const std::string& metodo, const std::string& caminho,
                             const std::string& corpo = "", const std::string& usuario = "caixa",
                             const std::string& senha = "segredo") const {
        net::HttpRequest pedido;
        pedido.method = metodo;
        pedido.url = base + caminho;
        pedido.basicAuth = net::BasicAuth{usuario, senha};
        pedido.timeout = std::chrono::milliseconds(30000);
        if (!corpo.empty()) {
            pedido.body = corpo;
            pedido.headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
        }
        const net::HttpResult resultado = net::Perform(pedido);
        if (!resultado.ok()) throw std::runtime_error("HTTP: " + resultado.error);
        return resultado.response;
    }

    std::unique_ptr<TServerComandas> servidor;
    std::string base;
    // The login throttle's clock: milliseconds past the start, moved by hand.
    std::shared_ptr<std::atomic<long long>> relogioLogin = std::make_shared<std::atomic<long long>>(0);
};

// The text of a reply in the result envelope, or the whole body when it is not one.
inline std::string ResultadoTexto(const net::HttpResponse& r) {
    const auto json = nlohmann::json::parse(r.body, nullptr, false);
    if (json.is_object() && json.contains("result") && json["result"].is_array() &&
        json["result"].size() == 1 && json["result"][0].is_string()) {
        return json["result"][0].get<std::string>();
    }
    return r.body;
}

}  // namespace vorn::testes
