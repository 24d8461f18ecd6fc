// Test surroundings of the tab workers: the store databases of AmbienteLoja with a
// few tabs, tab cards, employees and a department surcharge, and a pooled connection to the central
// database held for the test (as a server class or a cloud cycle holds one).
//
// Tabs: 12 (document 1, table 5: items 1 and 2 open, 3 cancelled, 4 settled), 13 (document 2,
// table 3: item 5), 14 (document 3, settled: item 6). Cards: 40 blocked, 41 free; 42 is a blocked
// card of CART_BLOQUEIO. Products 101 (department 1, 10 % surcharge, 15.50), 202 and 303
// (department 2, none); 404 (department 1, promotion 8.00 until 2099, list price 10.00).
// Employees: 12 "1234"; 20 "a'b" with bar code 789100; 21 inactive with bar code 555.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/AmbienteLoja.h"
#include "tabs/unFuncComandas.h"

namespace vorn::testes {

inline constexpr const char* kDadosComandas = R"SQL(
UPDATE DEPARTAMENTO SET PERC_ACRESCIMO = 10 WHERE COD_DEPART = 1;
INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, VLR_PRECO, COD_DEPART, VLR_PRECO_PROMOCAO,
                     DATA_PROM_INICIAL, DATA_PROM_FINAL, CHK_ATIVO)
  VALUES (404, 'Pudim', 'UN', 10.0, 1, 8.0, '2024-01-01 00:00:00', '2099-12-31 00:00:00', 'T');
INSERT INTO FUNCIONARIO (COD_FUNC, NOME, CODIGO_BARRAS, CHK_ATIVO) VALUES (20, 'Davi', '789100', 'T'),
  (21, 'Edu', '555', 'F');
INSERT INTO SENHA (CODIGO, FLG_ORIGEM, SENHA, CHK_CAIXA) VALUES (20, 'F', 'a''b', 'T'), (21, 'F', 'x', 'T');
INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA, MESA, DATA, HORA, CONTATO, FLG_TIPO_DOC) VALUES
  (1, 12, 'F', 5, '2024-07-01 00:00:00', '1900-01-01 11:00:00', 'Ana', NULL),
  (2, 13, 'F', 3, '2024-07-02 00:00:00', '1900-01-01 12:00:00', 'Bia', NULL),
  (3, 14, 'T', 1, '2024-06-30 00:00:00', '1900-01-01 13:00:00', NULL, NULL);
INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, VLR_TOTAL, CHK_BAIXA,
                      CHK_CANCELADO, OBS) VALUES
  (1, 1, 1, 12, 101, 2, 15.5, 31, 'F', 'F', 'sem cebola'),
  (2, 1, 2, 12, 202, 1, 6, 6, 'F', NULL, NULL),
  (3, 1, 3, 12, 303, 1, 10, 10, 'F', 'T', NULL),
  (4, 1, 4, 12, 303, 1, 10, 10, 'T', 'F', NULL),
  (5, 2, 1, 13, 202, 3, 6, 18, 'F', 'F', NULL),
  (6, 3, 1, 14, 101, 1, 15.5, 15.5, 'T', 'F', NULL);
INSERT INTO COMANDA (NUM_COMANDA, BLOQUEADA, OBS) VALUES (40, 'T', 'perdida'), (41, 'F', NULL);
INSERT INTO CART_BLOQUEIO (COD_CARTELA) VALUES (42);
INSERT INTO MARKETPLACE_PEDIDOS (api, order_id, flg_vinc) VALUES ('IFOOD', 'A1', 'F'), ('IFOOD', 'A2', 'F');
)SQL";

class AmbienteComandas : public AmbienteLoja {
  protected:
    void SetUp() override {
        AmbienteLoja::SetUp();
        // The marketplace range the service starts with.
        AlterarConfig([](TConfiguracao& c) {
            c.Marketplace.IntervaloIni = 100000;
            c.Marketplace.IntervaloFin = 999999;
        });
        Sql(kDadosComandas);
        arrendamento = std::make_unique<TConexaoPool>(*conexao, "", "M");
        ASSERT_TRUE(arrendamento->Conectada());
    }

    void TearDown() override {
        arrendamento.reset();
        AmbienteLoja::TearDown();
    }

    // `n` connections to the central database, taken one after the other, for `n` threads.
    std::vector<std::unique_ptr<TConexaoPool>> Conexoes(int n) const {
        std::vector<std::unique_ptr<TConexaoPool>> conexoes;
        for (int i = 0; i < n; ++i) {
            conexoes.push_back(std::make_unique<TConexaoPool>(*conexao, "", "M"));
            EXPECT_TRUE(conexoes.back()->Conectada());
        }
        return conexoes;
    }

    // The held connection to the central database.
    TConexaoBanco& Banco() const { return **arrendamento; }

    // Occurrences of a text in the log.
    std::size_t NoLog(const std::string& texto) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (auto p = log.find(texto); p != std::string::npos; p = log.find(texto, p + 1)) ++n;
        return n;
    }

    std::unique_ptr<TConexaoPool> arrendamento;
};

}  // namespace vorn::testes
