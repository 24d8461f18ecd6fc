-- A small demo store for the run command: loaded into the central and the terminal database after
-- the back-office tables. Employee 1 logs in with password 1234 and holds every permission; employee
-- 2 (password 5678) may only work the till. The device token is DEMO.

INSERT INTO LOJA (COD_LOJA, CNPJ, IE, RAZAO_SOCIAL, NOME_REDUZIDO, TELEFONE, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO,
  CIDADE, UF, CEP, COD_UF, COD_CIDADE)
VALUES (1, '11.222.333/0001-81', '110.042.490.114', 'Lanchonete Demonstração Ltda', 'Lanchonete Demo',
  '(11) 3333-4444', 'Avenida Paulista', '1000', 'Loja 1', 'Bela Vista', 'São Paulo', 'SP', '01310-100', 35, 50308);

INSERT INTO IBGE (SIGLA_UF, NOME_CIDADE, COD_UF, COD_CIDADE) VALUES ('SP', 'São Paulo', 35, 50308);

INSERT INTO DEPARTAMENTO (COD_DEPART, DESCRICAO, PERC_ACRESCIMO, CHK_PRODUCAO) VALUES
  (1, 'LANCHES', 0, 'T'),
  (2, 'BEBIDAS', 0, 'F');

-- ICMS code 1: 18 %. PIS/COFINS: CST 01 (taxable at the basic rate), rates of the store below.
INSERT INTO ICMS (COD_ICMS, PERCENTUAL) VALUES (1, 18.0);
INSERT INTO CONFIGURACAO (PERC_PIS, PERC_COFINS) VALUES (1.65, 7.6);

INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, VLR_PRECO, CODIGO_BARRAS, COD_DEPART, COD_SUBDEPART,
  COD_CATEGORIA, CHK_ATIVO, COD_NCM, FLG_SITUACAO_TRIB, COD_ICMS, PERC_ICMS_BRUTO, COD_PIS, COD_COFINS, COD_TIPO_PROD,
  PERC_DESCONTO, VLR_ULTIMO_CUSTO)
VALUES
  (1, 'X-BURGUER', 'UN', 25.90, '2000000000015', 1, 0, 0, 'T', '21069090', 'T', 1, 18.0, 1, 1, 0, 0, 9.80),
  (2, 'REFRIGERANTE LATA', 'UN', 6.50, '7894900011517', 2, 0, 0, 'T', '22021000', 'T', 1, 18.0, 1, 1, 0, 0, 2.90),
  (3, 'BATATA FRITA', 'UN', 14.00, '2000000000039', 1, 0, 0, 'T', '20052000', 'T', 1, 18.0, 1, 1, 0, 0, 4.10);

INSERT INTO FUNCIONARIO (COD_FUNC, NOME, CODIGO_BARRAS, CHK_ATIVO) VALUES
  (1, 'OPERADOR DEMO', '1', 'T'),
  (2, 'CAIXA DEMO', '2', 'T');
INSERT INTO SENHA (CODIGO, FLG_ORIGEM, SENHA, CHK_CAIXA, CHK_EXCLUIR_NOTA, CHK_SANGRIAS, CHK_FISCAL, CHK_VENDAS)
VALUES
  (1, 'F', '1234', 'T', 'T', 'T', 'T', 'T'),
  (2, 'F', '5678', 'T', 'F', 'F', 'F', 'F');

-- Fiscal configuration: regime 1 (Simples Nacional), environment 2 (homologation); the device DEMO
-- issues NFC-e (model 65) in series 1.
INSERT INTO NFE_CFG (REGIME_TRIB, TIPO_AMBIENTE) VALUES (1, 2);
INSERT INTO NFE_TERMINAL (TOKEN, COD_CLI, TIPO_TOKEN, SERIE_NF, TIPO_NF, DATA_IMPLANTACAO, CHK_ATIVO)
VALUES ('DEMO', 0, 'APP', 1, 65, '2024-01-01 00:00:00', 'T');
