// Catalogue look-ups of the fiscal document builders.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::documento {

// Whether a product is made in the kitchen: by its product type, or else by its department.
inline constexpr TInstrucao TipoProduto{"S52",
                                        "select cod_tipo_prod from produto where cod_prod = :cod_prod"};
inline constexpr TInstrucao ProducaoDepartamento{
    "S52", "select chk_producao from departamento where cod_depart = :cod_depart"};
// The ICMS rate of a tax code.
inline constexpr TInstrucao ICMS{"S53", "select * from ICMS where cod_icms = :cod_icms"};
// The CEST of a product, by its CEST id or by its NCM.
inline constexpr TInstrucao CESTPorId{"S54", "select * from PRODUTO_CEST where id = :id"};
inline constexpr TInstrucao CESTPorNCM{"S54", "select * from PRODUTO_CEST where ncm = :ncm"};

// --- The same look-ups for the items of a whole order, kChavesPorConsulta keys a query: the keys go
// in :c1 .. :c16, the slots left over are null (a null key matches no row). Every row names the key
// it answers, so the caller can tell which item it belongs to.
inline constexpr int kChavesPorConsulta = 16;
// The products of item codes (texts compared with the product code as in carrinho::Produto), with
// the store's PIS and COFINS rates; codigo_item is the code the row was found by.
inline constexpr TInstrucao ProdutosItens{
    "",
    "select c.codigo as codigo_item, p.*, (select max(perc_pis) from configuracao) as "
    "perc_pis, (select max(perc_cofins) from configuracao) as perc_cofins from (select "
    ":c1 as codigo union all select :c2 union all select :c3 union all select :c4 union "
    "all select :c5 union all select :c6 union all select :c7 union all select :c8 union "
    "all select :c9 union all select :c10 union all select :c11 union all select :c12 "
    "union all select :c13 union all select :c14 union all select :c15 union all select "
    ":c16) c inner join produto p on p.cod_prod = c.codigo"};
// The product types of product codes.
inline constexpr TInstrucao TiposProdutos{
    "",
    "select cod_prod, cod_tipo_prod from produto where cod_prod in (:c1, :c2, :c3, :c4, "
    ":c5, :c6, :c7, :c8, :c9, :c10, :c11, :c12, :c13, :c14, :c15, :c16)"};
// The ICMS rates of tax codes.
inline constexpr TInstrucao ICMSCodigos{
    "",
    "select cod_icms, percentual from ICMS where cod_icms in (:c1, :c2, :c3, :c4, :c5, "
    ":c6, :c7, :c8, :c9, :c10, :c11, :c12, :c13, :c14, :c15, :c16)"};
// The CEST of NCMs.
inline constexpr TInstrucao CESTPorNCMs{
    "",
    "select ncm, cest from PRODUTO_CEST where ncm in (:c1, :c2, :c3, :c4, :c5, :c6, :c7, "
    ":c8, :c9, :c10, :c11, :c12, :c13, :c14, :c15, :c16)"};

// The municipalities of a state: the recipient's municipality is found among them ignoring case
// and accents when the exact look-up finds none.
inline constexpr TInstrucao MunicipiosDaUF{
    "", "select nome_cidade, cod_uf, cod_cidade from IBGE where sigla_uf = :uf"};

inline constexpr TInstrucao Todas[] = {TipoProduto, ProducaoDepartamento, ICMS,          CESTPorId,
                                       CESTPorNCM,  MunicipiosDaUF,       ProdutosItens, TiposProdutos,
                                       ICMSCodigos, CESTPorNCMs};

}  // namespace vorn::sql::documento
