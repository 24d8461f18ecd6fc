// Test surroundings of the cart's promotions: the store rows of AmbientePromocoes and a run of a
// cart through CarrinhoPromocao on a reception module with the fixed clock of the reception tests
// (Friday 10/05/2024).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "cart/Promocoes.h"
#include "cart/ReceberPedidoAmbienteTest.h"
#include "promotions/PromocoesAmbienteTest.h"

namespace vorn::testes {

class AmbientePromocoesCarrinho : public AmbientePromocoes {
  protected:
    // Runs a cart through CarrinhoPromocao on the central database: what its row answers and logs
    // (the worker through the one boundary with the row's prefix).
    nlohmann::ordered_json Carrinho(const std::string& id, const std::string& linhas, std::int64_t codcli = 0,
                                    const std::string& cpf = "") const {
        return LerOuErroJSON(kErroPromocoesCarrinho, [&] {
            return trabalho::CarrinhoPromocao(*NovaRecepcaoEm(conexao), "M", id, codcli, cpf,
                                              nlohmann::ordered_json::parse(linhas));
        });
    }

    static std::string Resumo(const nlohmann::ordered_json& resposta) { return ResumoCarrinho(resposta); }
};

}  // namespace vorn::testes
