// A device of the demo store (a waiter's tablet, a till) for the end-to-end tests: a keep-alive
// connection of its own to the server from a loopback address of its own (127.0.0.<n>), so that the
// server, which keys its pooled connections by the client's address (ConexaoIP=SIM in the demo
// ini), gives each device a database connection of its own, as in a store. Its calls are the apps'
// writes: a tab with its items, an order, a cash withdrawal; each answers the text of the reply, or
// nothing when no reply came (the server closed the connection or took longer than a minute).
//
// What a reply says about the write, as the server promises it: "777" stored, every row of it; a
// text with "pode ter sido feita" an unknown outcome (it may or may not be stored); any other text
// nothing of it stored. No reply says nothing.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/http/HttpTestClient.h"
#include "support/LojaDemo.h"

namespace vorn::testes {

inline constexpr const char* kRespostaIncerta = "pode ter sido feita";

enum class Desfecho { Feita, Incerta, Falhou, SemResposta };

inline Desfecho DesfechoDe(const std::optional<std::string>& resposta) {
    if (!resposta) return Desfecho::SemResposta;
    if (*resposta == "777") return Desfecho::Feita;
    if (resposta->find(kRespostaIncerta) != std::string::npos) return Desfecho::Incerta;
    return Desfecho::Falhou;
}

// The items of a device's tab: three, as a waiter sends them (two dishes and two sodas).
inline constexpr int kItensComanda = 3;

class DispositivoLoja {
  public:
    DispositivoLoja(int porta, std::string origem) : porta_(porta), origem_(std::move(origem)) {}

    // func_InserirComanda of tab `numero` with kItensComanda items (TPreAtend, as the waiters' app).
    std::optional<std::string> Comanda(long long numero) {
        const std::string n = std::to_string(numero);
        return Chamar(
            "POST", "TPreAtend/func_InserirComanda/M", "admin",
            R"([[{"NUM_COMANDA":")" + n +
                R"(","CHK_BAIXA":"F","MESA":"4"}],)"
                R"([{"COD_PROD":"1","VLR_QTDE":"1","VLR_PRECO":"25.90","VLR_TOTAL":"25.90","CHK_BAIXA":"F","COD_VEND":"1"},)"
                R"({"COD_PROD":"3","VLR_QTDE":"1","VLR_PRECO":"14.00","VLR_TOTAL":"14.00","CHK_BAIXA":"F","COD_VEND":"1"},)"
                R"({"COD_PROD":"2","VLR_QTDE":"2","VLR_PRECO":"6.50","VLR_TOTAL":"13.00","CHK_BAIXA":"F","COD_VEND":"1"}]])");
    }
    // func_ReceberPedido of the demo order under `id` (TPelto, as the main app).
    std::optional<std::string> Pedido(const std::string& id) {
        return Chamar("POST", std::string("TPelto/func_ReceberPedido/M/DEMO?cod_fun=1&senha=") + kSenhaDemo,
                      "pelto", PedidoDemo(id));
    }
    // func_InserirSaidaCaixa of a cash withdrawal of `valor` (TPelto).
    std::optional<std::string> Sangria(int valor) {
        return Chamar(
            "POST", std::string("TPelto/func_InserirSaidaCaixa/M?cod_fun=1&senha=") + kSenhaDemo, "admin",
            R"([{"cod_func":"1","movimento":"15/12/2026 19:05","status":"S","forma_pag":"1","valor":")" +
                std::to_string(valor) + R"("}])");
    }

    // One call (`caminho` after "/datasnap/rest/", Basic authentication as `usuario` with the same
    // password): the text of the reply, "<sem envelope> ..." when it is not a text reply.
    std::optional<std::string> Chamar(const std::string& metodo, const std::string& caminho,
                                      const std::string& usuario, const std::string& corpo = "") {
        try {
            if (!conexao_) conexao_ = std::make_unique<http::test::TestConnection>(porta_, origem_);
            conexao_->Send(http::test::BuildRequest(
                metodo, "/datasnap/rest/" + caminho,
                {{"Authorization", http::test::BasicAuth(usuario, usuario)}}, corpo));
            const auto resposta = conexao_->Read(std::chrono::seconds(60));
            if (!resposta || resposta->Header("connection").value_or("") == "close") conexao_.reset();
            if (!resposta) return std::nullopt;
            const auto json = nlohmann::json::parse(resposta->body, nullptr, false);
            if (json.is_object() && json.contains("result") && json["result"].is_array() &&
                json["result"].size() == 1 && json["result"][0].is_string()) {
                return json["result"][0].get<std::string>();
            }
            return std::to_string(resposta->status) + " <sem envelope> " + resposta->body;
        } catch (const std::exception&) {
            conexao_.reset();
            return std::nullopt;
        }
    }

  private:
    int porta_;
    std::string origem_;
    std::unique_ptr<http::test::TestConnection> conexao_;
};

}  // namespace vorn::testes
