// Test surroundings of the catalogue and print workers: the tab databases of AmbienteComandas with
// the service's printing tables, a small catalogue, and a printing module on fake printers
// ("COZINHA", "BAR") published as the process's module for the test.
//
// Products: 101 (department 1, category 1) and 202 (department 2, category 1, linked bar code
// 7890000000202) made active; 303 stays inactive (linked bar code 7890000000303); 505 (department 1)
// active, its promotion ended yesterday. Sub-departments 1/1, 1/2, 2/1. Categories 1 "Lanches"
// (ORDEM 2, no picture) and 2 "Bebidas" (ORDEM 1, picture FF D8 FF 00). Printers 1 COZINHA, 2 BAR;
// print list 1 with department 1 on printer 1, department 2 on printer 2 and sub-department 1/2 on
// printer 1 (CHK_ATIVO null). Observations 1 and 2 (department 1), RFID card 1, mobile settings 1.
#pragma once

#include <memory>
#include <string>

#include "core/unModulos.h"
#include "printing/ApoioImpressao.h"
#include "printing/unDMImpressao.h"
#include "tabs/ComandasAmbienteTest.h"

namespace vorn::testes {

inline constexpr const char* kDadosCatalogo = R"SQL(
UPDATE PRODUTO SET CHK_ATIVO = 'T', COD_CATEGORIA = 1 WHERE COD_PROD IN (101, 202);
INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, VLR_PRECO, COD_DEPART, VLR_PRECO_PROMOCAO,
                     DATA_PROM_INICIAL, DATA_PROM_FINAL, CHK_ATIVO)
  VALUES (505, 'Torta', 'UN', 9.999, 1, 5.0, '2024-01-01 00:00:00', datetime('now', 'localtime', '-1 day'), 'T');
INSERT INTO BARRAS_VINCULADA (COD_PROD, CODIGO_BARRAS) VALUES (202, '7890000000202'), (303, '7890000000303');
INSERT INTO SUB_DEPARTAMENTO (COD_DEPART, COD_SUBDEPART, DESCRICAO) VALUES (1, 1, 'Quentes'), (1, 2, 'Frios'),
  (2, 1, 'Refrigerantes');
INSERT INTO PRODUTO_CATEGORIA (COD_CATEGORIA, DESCRICAO, ORDEM, IMAGEM, CHK_ATIVO) VALUES
  (1, 'Lanches', 2, NULL, 'T'), (2, 'Bebidas', 1, X'FFD8FF00', 'T');
INSERT INTO CMD_IMPRESSAO (DESCRICAO, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES
  ('Cozinha', 'COZINHA', 40, 'T'), ('Bar', 'BAR', 40, 'T');
INSERT INTO CMD_LISTA_IMPRESSAO (DESCRICAO) VALUES ('Padrão');
INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP, CHK_ATIVO) VALUES
  (1, 1, NULL, 1, 'T'), (1, 2, NULL, 2, 'T'), (1, 1, 2, 1, NULL);
INSERT INTO CMD_OBS (OBSERVACAO, ID_DEPARTAMENTO) VALUES ('Sem cebola', 1), ('Bem passado', 1);
INSERT INTO CMD_RFID (serial, num_comanda) VALUES ('04A1B2C3', 12);
INSERT INTO CMD_CONFIG_MOBILE (ID, QTDE_MESA) VALUES (1, 20);
)SQL";

class AmbienteCatalogo : public AmbienteComandas {
  protected:
    void SetUp() override {
        AmbienteComandas::SetUp();
        ExecutarPassosEsquema(Banco(), TDMConexao::SQL_CreateTables());
        ExecutarPassosEsquema(Banco(), TDMConexao::SQL_CreateFields());
        Sql(kDadosCatalogo);
        impressoras = std::make_shared<teste::TImpressorasFalsas>();
        impressoras->nomes = {"COZINHA", "BAR"};
        TOpcoesImpressao opcoes;
        opcoes.Impressoras = impressoras;
        opcoes.Relogio = [] { return teste::MomentoTeste(); };
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        impressao = std::make_shared<TDMImpressao>(std::move(opcoes));
        publicada = std::make_unique<TModuloProcesso<TDMImpressao>::TSubstituicao>(impressao);
    }

    void TearDown() override {
        publicada.reset();
        AmbienteComandas::TearDown();
    }

    // The spool files written so far.
    std::vector<std::string> Spool() const { return teste::Arquivos(impressao->PathImp()); }

    std::shared_ptr<teste::TImpressorasFalsas> impressoras;
    std::shared_ptr<TDMImpressao> impressao;
    std::unique_ptr<TModuloProcesso<TDMImpressao>::TSubstituicao> publicada;
};

}  // namespace vorn::testes
