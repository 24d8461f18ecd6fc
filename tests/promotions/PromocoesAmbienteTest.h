// Test surroundings of the promotions: the store databases of AmbienteLoja plus a few products,
// agendas and clients, and helpers that write promotions (the cart's promotions add a run of a
// cart through CarrinhoPromocao: tests/cart/PromocoesCarrinhoAmbienteTest.h).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "support/AmbienteLoja.h"

namespace vorn::testes {

// Agendas: 1 every day of 2024; 2 Mondays only; 3 every day of 2023 (over). Products 501 to 509
// (department 1, sub-department 2 for 505; costs and own discount percentages for the client
// conditions). Clients: 7 of class 1 (10 %), 8 with 50 % over cost, 9 with price conditions, 6
// without anything.
inline constexpr const char* kLinhasPromocoes = R"SQL(
INSERT INTO PROMOCAO_AGENDA (ID_AGENDA, DATA_INI, DATA_FIN, SEG, TER, QUA, QUI, SEX, SAB, DOM) VALUES
  (1, '2024-01-01 00:00:00', '2024-12-31 00:00:00', 'T', 'T', 'T', 'T', 'T', 'T', 'T'),
  (2, '2024-01-01 00:00:00', '2024-12-31 00:00:00', 'T', 'F', 'F', 'F', 'F', 'F', 'F'),
  (3, '2023-01-01 00:00:00', '2023-12-31 00:00:00', 'T', 'T', 'T', 'T', 'T', 'T', 'T');
INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO, COD_DEPART, COD_SUBDEPART, PERC_DESCONTO, VLR_ULTIMO_CUSTO) VALUES
  (501, 'Pão de queijo', 10.00, 1, 1, 100, 4.00),
  (502, 'Suco', 6.00, 1, 1, 50, 2.00),
  (503, 'Café', 8.00, 1, 1, 0, 3.00),
  (504, 'Bolo', 5.00, 1, 1, 0, 0),
  (505, 'Torta', 20.00, 1, 2, 0, 12.00),
  (506, 'Água', 3.00, 2, 0, 0, 1.00);
INSERT INTO CLASSE_CLIENTE (COD_CLASSE_CLI, PERC_DESCONTO) VALUES (1, 10), (2, 0);
INSERT INTO CLIENTE (COD_CLI, NOME, COD_CLASSE_CLI, PERC_ACRESCIMO) VALUES
  (6, 'Sem condições', NULL, 0),
  (7, 'Classe dez', 1, 0),
  (8, 'Custo mais cinquenta', NULL, 50),
  (9, 'Condições de preço', NULL, 0),
  (10, 'Classe zero', 2, 0);
INSERT INTO CONDICAO_PRECO (COD_CONDICAO_PRECO, CHK_ATIVO) VALUES (1, 'T'), (2, 'F');
INSERT INTO CLIENTE_CONDICAO_PRECO (COD_CLI, COD_CONDICAO_PRECO) VALUES (9, 1), (9, 2);
INSERT INTO CONDICAO_PRECO_DEPART (COD_CONDICAO_PRECO, COD_DEPART, COD_SUBDEPART, FLG_TIPO, FLG_PRECO, PERC_VALOR) VALUES
  (1, 1, 0, 'd', 'v', 20),
  (1, 1, 2, 'A', 'C', 25),
  (1, 2, NULL, 'X', 'V', 10),
  (2, 2, 0, 'D', 'V', 90);
INSERT INTO PRECO_DIFERENCIADO (COD_CLI, COD_PROD, VLR_PRECO) VALUES (7, 503, 7.25), (9, 504, 4.00);
)SQL";

// A promotion of kind `tipo` on agenda `agenda` (Q required quantity, X discount figure, V price)
// over the products of `produtos` (a list such as "501,502").
inline std::string SqlPromocao(int id, char tipo, double Q, double X, double V, const std::string& produtos,
                               double limite = 0, int agenda = 1) {
    std::string sql = fmt::format(
        "INSERT INTO PROMOCAO_QTDE (ID_PROMO, ID_AGENDA, FLG_TIPO, CHK_ATIVO, QTDE_PROD, PERC_DESCONTO, "
        "VLR_PRECO, "
        "QTDE_LIMITE, DESCRICAO) VALUES ({}, {}, '{}', 'T', {}, {}, {}, {}, 'promoção {}');",
        id, agenda, tipo, Q, X, V, limite, id);
    std::string resto = produtos;
    while (!resto.empty()) {
        const auto virgula = resto.find(',');
        sql += fmt::format(
            "INSERT INTO PROMOCAO_QTDE_ITEM (ID_PROMO, COD_PROD, CHK_ATIVO) VALUES ({}, {}, 'T');", id,
            resto.substr(0, virgula));
        resto = virgula == std::string::npos ? "" : resto.substr(virgula + 1);
    }
    return sql;
}

// "item:discount:surcharge:letter" of every line of a cart answer, in item order ("-": no letter).
inline std::string ResumoCarrinho(const nlohmann::ordered_json& resposta) {
    std::string r;
    for (const auto& linha : resposta) {
        if (!r.empty()) r += ' ';
        r += linha.value("item", "?") + ":" + linha.value("vlr_desconto", "?") + ":" +
             linha.value("vlr_acrescimo", "?") + ":" + linha.value("flg_tipo_promocao", "-");
    }
    return r;
}

class AmbientePromocoes : public AmbienteLoja {
  protected:
    void SetUp() override {
        AmbienteLoja::SetUp();
        Sql(kLinhasPromocoes);
    }

    // A promotion (see SqlPromocao).
    void Promocao(int id, char tipo, double Q, double X, double V, const std::string& produtos,
                  double limite = 0, int agenda = 1) const {
        Sql(SqlPromocao(id, tipo, Q, X, V, produtos, limite, agenda));
    }
};

}  // namespace vorn::testes
