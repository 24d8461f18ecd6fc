-- A tab of the back office with items for every case of the tickets: document 500 of tab 12 at
-- table 7, and print list 1 sending departments to printers.
UPDATE LOJA SET NOME_REDUZIDO = 'Lanchonete São João do Centro', TELEFONE = '(85) 3333-4444' WHERE COD_LOJA = 1;
INSERT INTO FUNCIONARIO (COD_FUNC, NOME) VALUES (7, 'Maria Conceição Ribeiro da Silva'), (8, 'João');
INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, COD_DEPART, COD_SUBDEPART) VALUES
  (101, 'Pão de queijo tradicional', 'UN', 1, 1),
  (102, 'Suco de laranja natural 500ml', 'UN', 2, 1),
  (103, 'Caipirinha de limão', 'UN', 2, 2),
  (104, 'Açaí 300g', 'UN', 3, 1),
  (105, 'Filé à parmegiana com arroz e fritas', 'KG', 1, 2),
  (106, 'Água mineral', 'UN', 2, 1),
  (107, 'Café expresso', 'UN', 1, 1);

-- Printers: COZINHA and BAR are installed, COPA and CHAPA are not.
INSERT INTO CMD_IMPRESSAO (COD_IMP, DESCRICAO, PORTA_IMPRESSAO, COLUNAS, ESP_RODAPE, FONTE_NOME, FONTE_TAMANHO,
                           FONTE_ESTILO, CHK_ATIVO) VALUES
  (1, 'Cozinha', 'COZINHA', 40, NULL, NULL, 10, 'negrito', 'T'),
  (2, 'Bar', 'BAR', 40, 2, NULL, NULL, NULL, NULL),
  (3, 'Copa', 'COPA', 40, 0, NULL, NULL, NULL, 'T'),
  (4, 'Chapa', 'CHAPA', 40, 0, NULL, 12, NULL, 'T');
INSERT INTO CMD_LISTA_IMPRESSAO (COD_LISTA, DESCRICAO) VALUES (1, 'Salão'), (2, 'Balcão');
-- List 1: department 1 to COZINHA but its sub-department 2 to CHAPA, department 2 to BAR but its
-- sub-department 2 to COPA; department 3 only through an inactive entry. List 2: one catch-all.
INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP, CHK_ATIVO) VALUES
  (1, 1, NULL, 1, 'T'),
  (1, 1, 2, 4, 'T'),
  (1, 2, NULL, 2, 'T'),
  (1, 2, 2, 3, NULL),
  (1, 3, NULL, 2, 'F'),
  (2, NULL, NULL, 2, 'T');

INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA, MESA, DATA, HORA) VALUES
  (499, 12, 'T', 7, '2024-06-30', '2024-06-30 20:00:00'),
  (500, 12, 'F', 7, '2024-07-01', '2024-07-01 10:15:00'),
  (501, 13, 'F', 0, '2024-07-01', '2024-07-01 11:00:00'),
  (502, 14, 'T', 0, '2024-07-01', '2024-07-01 11:30:00');
INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, VLR_TOTAL, COD_VEND,
                      HORA, OBS, CHK_CANCELADO, STS_IMP_ITENS) VALUES
  (1, 500, 1, 12, 101, 2, 6.5, 13, 7, '2024-07-01 10:16:00',
      'Sem sal e bem passado, com "molho à parte" e sem cebola', 'F', 'F'),
  (2, 500, 2, 12, 102, 1, 9.9, 9.9, 7, '2024-07-01 10:17:00', NULL, NULL, NULL),
  (3, 500, 3, 12, 103, 3, 18.5, 55.5, 8, '2024-07-01 10:18:00', '', 'F', 'F'),
  (4, 500, 4, 12, 104, 1, 15, 15, 8, '2024-07-01 10:19:00', NULL, 'F', 'F'),
  (5, 500, 5, 12, 105, 1.5, 89.9, 134.85, 7, '2024-07-01 10:20:00', 'Ao ponto', 'F', 'F'),
  (6, 500, 6, 12, 106, 2, 4, 8, 7, '2024-07-01 10:21:00', NULL, 'T', 'F'),
  (7, 500, 7, 12, 107, 1, 5, 5, 8, '2024-07-01 10:22:00', NULL, 'F', 'T'),
  (8, 500, 8, 12, 101, 1000, 123.45, 123450, 8, '2024-07-01 10:25:00', NULL, 'F', 'T'),
  (9, 501, 1, 13, 104, 2, 15, 30, 8, NULL, NULL, 'F', 'F');
