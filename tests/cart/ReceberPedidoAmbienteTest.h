// Test surroundings of order reception: the store databases of AmbienteLoja and a cart context
// on them with the fixed clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cart/Recepcao.h"
#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "support/AmbienteLoja.h"

namespace vorn::testes {

// 10/05/2024 14:30:00 in a place three hours behind UTC.
inline DataHoraLocal MomentoFixo() {
    using namespace std::chrono;
    return DataHoraLocal{local_days{2024y / May / 10} + 14h + 30min, minutes(-180)};
}

inline nlohmann::ordered_json LerPedidoFixture(const std::string& nome) {
    return nlohmann::ordered_json::parse(
        LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "road" / nome));
}

// An order `id` of one item (product 101, R$ 10.00) paid in cash by employee 12.
inline nlohmann::ordered_json PedidoDeUmItem(const std::string& id) {
    nlohmann::ordered_json p = nlohmann::ordered_json::parse(R"({
      "pedido": {"cod_fun": "12", "total_itens": 10},
      "itens": [{"codigo": "101", "quantidade": 1, "valor_unitario": 10}],
      "forma_pag": [{"id_forma": 1, "valor_forma": 10}]})");
    p["pedido"]["id"] = id;
    return p;
}

// A reception module on the databases `conexao` reaches, with the fixed clock.
inline std::unique_ptr<TDMCarrinhoPedidos> NovaRecepcaoEm(const std::shared_ptr<TConexaoPadrao>& conexao) {
    auto modulo = std::make_unique<TDMCarrinhoPedidos>(conexao);
    modulo->DefinirRelogio(MomentoFixo);
    return modulo;
}

class AmbienteRecepcao : public AmbienteLoja {
  protected:
    // A reception module on the test databases with the fixed clock.
    std::unique_ptr<TDMCarrinhoPedidos> NovaRecepcao() const { return NovaRecepcaoEm(conexao); }

    // What the order reception row (func_ReceberPedido) answers and logs: the worker through the one
    // boundary with the row's error prefix (checked against the row in tests/facades).
    std::string Receber(const nlohmann::ordered_json& pedido, const std::string& mac = "TOKEN-NFCE",
                        const std::string& banco = "M") const {
        return ResponderOuErro(kErroGravarPedido,
                               [&] { return trabalho::ReceberPedido(*NovaRecepcao(), banco, mac, pedido); });
    }
};

}  // namespace vorn::testes
