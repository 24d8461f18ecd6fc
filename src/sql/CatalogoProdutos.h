// Statements of the catalogue workers (catalogue/Catalogo): products with their selling
// price, linked bar codes, departments, categories with their pictures, tab observations, print
// lists, mobile settings, employees and RFID cards. The readers narrow a statement with a client
// condition (db::FiltroSeguro) appended after " WHERE " (or " AND " where the text has its own
// WHERE clause), in parentheses; every value from outside is bound.
#pragma once

#include <string_view>

#include "sql/Instrucao.h"

namespace vorn::sql::cadastro {

// --- Whole-table reads (every column)
inline constexpr TInstrucao BarrasVinculadas{"S32", "SELECT * FROM BARRAS_VINCULADA"};
inline constexpr TInstrucao Departamentos{"S32", "SELECT * FROM DEPARTAMENTO"};
inline constexpr TInstrucao SubDepartamentos{"S32", "SELECT * FROM SUB_DEPARTAMENTO"};
inline constexpr TInstrucao Observacoes{"S32", "SELECT * FROM CMD_OBS"};
inline constexpr TInstrucao ListaImpressao{"S32", "SELECT * FROM CMD_LISTA_IMPRESSAO"};
inline constexpr TInstrucao ListaImpressaoItem{"S32", "SELECT * FROM CMD_LISTA_IMPRESSAO_ITEM"};
inline constexpr TInstrucao ConfigMobile{"S32", "SELECT * FROM CMD_CONFIG_MOBILE"};
inline constexpr TInstrucao CmdRfid{"S32", "SELECT * FROM CMD_RFID"};
// Every column of each employee and of the employee's password row; employees without one are left
// out.
inline constexpr TInstrucao Funcionarios{
    "S32", "SELECT * FROM FUNCIONARIO f INNER JOIN SENHA s ON f.COD_FUNC = s.CODIGO AND s.FLG_ORIGEM = 'F'"};

// Active products with their category and selling price: the promotional price rounded to 2 places
// while it is above 0 and today lies between the promotion's dates, else the list price rounded to 2
// places. A condition is appended with " AND ".
inline constexpr TInstrucao Produtos{
    "S33",
    "SELECT p.cod_prod AS cod_prod, p.descricao AS descricao, p.flg_unidade_venda AS flg_unidade_venda, "
    "p.vlr_preco AS vlr_preco, p.codigo_barras AS codigo_barras, p.cod_depart AS cod_depart, "
    "p.cod_subdepart AS cod_subdepart, pc.cod_categoria AS cod_categoria, pc.descricao AS cat_descricao, "
    "p.vlr_preco_promocao AS vlr_preco_promocao, data_prom_inicial AS data_prom_inicial, "
    "data_prom_final AS data_prom_final, "
    "(CASE WHEN vlr_preco_promocao > 0 AND GETDATE() BETWEEN data_prom_inicial AND data_prom_final "
    "THEN ROUND(p.vlr_preco_promocao, 2) ELSE ROUND(vlr_preco, 2) END) AS vlr_preco_real "
    "FROM produto p LEFT JOIN produto_categoria pc ON p.cod_categoria = pc.cod_categoria "
    "WHERE (p.chk_ativo = 'T')"};
// Appended to the products read of a bar-code search, the condition between the two pieces: the
// products whose linked bar codes match are listed too (also when they are not active).
inline constexpr std::string_view kProdutosBarrasInicio =
    " OR cod_prod IN (SELECT cod_prod FROM barras_vinculada WHERE (";
inline constexpr std::string_view kProdutosBarrasFim = "))";

// Categories in ORDEM order; IMAGEM is the picture's bytes (the reader writes it as Base64). A
// condition goes in front of " ORDER BY".
inline constexpr TInstrucao Categorias{
    "S34",
    "SELECT COD_CATEGORIA AS COD_CATEGORIA, DESCRICAO AS DESCRICAO, ORDEM AS ORDEM, CHK_ATIVO AS CHK_ATIVO, "
    "IMAGEM AS IMAGEM_BASE64 FROM PRODUTO_CATEGORIA ORDER BY ORDEM"};

// How many categories hold a picture (read before the pictures, to reserve the memory of the
// reply). A condition goes at the end.
inline constexpr TInstrucao CategoriasComImagem{"", "SELECT COUNT(IMAGEM) AS IMAGENS FROM PRODUTO_CATEGORIA"};

// One row per department: how many sub-departments it has, how many of them the print list
// :cod_lista sends to the printer :cod_imp, and whether (count) the whole department is on that list;
// a list item with CHK_ATIVO null counts as active.
inline constexpr TInstrucao ListaImpressaoDepartamentos{
    "S35",
    "SELECT D.COD_DEPART AS COD_DEPART, D.DESCRICAO AS DESCRICAO, "
    "(SELECT COUNT(*) FROM SUB_DEPARTAMENTO SD WHERE SD.COD_DEPART = D.COD_DEPART) AS COUNT_SUBDEPART, "
    "(SELECT COUNT(*) FROM CMD_LISTA_IMPRESSAO_ITEM CLII WHERE (CLII.COD_DEPART = D.COD_DEPART) "
    "AND (CLII.COD_SUBDEPART IS NOT NULL) AND (COALESCE(CLII.CHK_ATIVO, 'T') = 'T') "
    "AND (CLII.COD_IMP = :cod_imp AND CLII.COD_LISTA = :cod_lista)) AS COUNT_SUBDEPART_IMPRESSAO, "
    "(SELECT COUNT(*) FROM CMD_LISTA_IMPRESSAO_ITEM CLII WHERE (CLII.COD_DEPART = D.COD_DEPART) "
    "AND (CLII.COD_SUBDEPART IS NULL) AND (COALESCE(CLII.CHK_ATIVO, 'T') = 'T') "
    "AND (CLII.COD_IMP = :cod_imp AND CLII.COD_LISTA = :cod_lista)) AS COUNT_DEPART_IMPRESSAO "
    "FROM DEPARTAMENTO D GROUP BY D.COD_DEPART, D.DESCRICAO"};

// --- Writes

// The next category code, a server-built expression for the generated insert.
inline constexpr std::string_view kProximaCategoria =
    "(SELECT COALESCE(MAX(cod_categoria), 0) + 1 FROM produto_categoria)";

// Keeps one row (the oldest) of the print-list items of :cod_lista, :cod_depart, :cod_subdepart
// (null matches null), so that setting their printer cannot make two rows alike.
inline constexpr TInstrucao ListaImpressaoItemUnico{
    "",
    "DELETE FROM CMD_LISTA_IMPRESSAO_ITEM WHERE "
    "(COD_LISTA = :cod_lista OR (COD_LISTA IS NULL AND :cod_lista IS NULL)) "
    "AND (COD_DEPART = :cod_depart OR (COD_DEPART IS NULL AND :cod_depart IS NULL)) "
    "AND (COD_SUBDEPART = :cod_subdepart OR (COD_SUBDEPART IS NULL AND :cod_subdepart IS NULL)) "
    "AND ID > (SELECT MIN(x.ID) FROM CMD_LISTA_IMPRESSAO_ITEM x WHERE "
    "(x.COD_LISTA = :cod_lista OR (x.COD_LISTA IS NULL AND :cod_lista IS NULL)) "
    "AND (x.COD_DEPART = :cod_depart OR (x.COD_DEPART IS NULL AND :cod_depart IS NULL)) "
    "AND (x.COD_SUBDEPART = :cod_subdepart OR (x.COD_SUBDEPART IS NULL AND :cod_subdepart IS NULL)))"};

inline constexpr TInstrucao Todas[] = {BarrasVinculadas,
                                       Departamentos,
                                       SubDepartamentos,
                                       Observacoes,
                                       ListaImpressao,
                                       ListaImpressaoItem,
                                       ConfigMobile,
                                       CmdRfid,
                                       Funcionarios,
                                       Produtos,
                                       Categorias,
                                       ListaImpressaoDepartamentos,
                                       ListaImpressaoItemUnico,
                                       CategoriasComImagem};

}  // namespace vorn::sql::cadastro
