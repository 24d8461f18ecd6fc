// Statements of the promotions: the store's quantity promotions over the items of tab documents
// and over the scratch rows of a cart (aux_carrinho_itens), the client's price conditions and the
// discounts of the external promotions relay.
//
// Every value is bound. The weekday of the agenda is a bound number (ISO, Monday 1 to Sunday 7)
// that picks the agenda's column inside the statement, and each product table has a statement of
// its own, so no statement is put together from pieces. The order of the lines of a promotion
// is decided by the promotion engine; the statements only give a stable order.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::promocoes {

// The agenda of a promotion runs on the day :dia (ISO weekday) and covers the date :hoje.
#define VORN_AGENDA_PROMOCAO                                                                       \
    " and (case :dia when 1 then pa.seg when 2 then pa.ter when 3 then pa.qua when 4 then pa.qui " \
    "when 5 then pa.sex when 6 then pa.sab when 7 then pa.dom end) = 'T' "                         \
    " and pa.data_ini <= :hoje and pa.data_fin >= :hoje "

// ---------------------------------------------------------------------------------------------
// Tabs

// The promotions of one kind (:tipo) over the items of one tab document (:documento), every item
// row counted whatever its flags.
inline constexpr TInstrucao PromocoesComanda{
    "S43",
    "select t.documento as documento, pm.id_promo as id_promo, pm.flg_tipo as flg_tipo, "
    "sum(t.vlr_qtde) as qtd_sai, min(pm.qtde_prod) as qtd_prom, min(pm.perc_desconto) as dsc, "
    "min(pm.vlr_preco) as pco, max(pm.qtde_limite) as qtde_limite "
    "from promocao_qtde_item pi "
    "join cmd_item t on t.cod_prod = pi.cod_prod "
    "join promocao_qtde pm on pm.id_promo = pi.id_promo "
    "join promocao_agenda pa on pa.id_agenda = pm.id_agenda "
    "where t.documento = :documento and pm.flg_tipo = :tipo "
    "and pm.chk_ativo = 'T' and pi.chk_ativo = 'T' " VORN_AGENDA_PROMOCAO
    "group by t.documento, pm.id_promo, pm.flg_tipo "
    "order by pm.id_promo"};

#define VORN_LINHAS_COMANDA                                                             \
    "select t.autonum as autonum, t.documento as documento, t.num_comanda as comanda, " \
    "t.num_item as item, t.vlr_qtde as qtde_saida, t.vlr_preco as vlr_preco_unit, "     \
    "t.vlr_total as vlr_preco_total, "

#define VORN_CONDICOES_LINHAS_COMANDA                                                \
    "join cmd_item t on t.cod_prod = pi.cod_prod "                                   \
    "join promocao_qtde pm on pm.id_promo = pi.id_promo "                            \
    "join promocao_agenda pa on pa.id_agenda = pm.id_agenda "                        \
    "where t.documento = :documento and pm.flg_tipo = :tipo and pm.chk_ativo = 'T' " \
    "and pi.chk_ativo = 'T' " VORN_AGENDA_PROMOCAO                                   \
    "and pm.id_promo = :id_promo "                                                   \
    "order by t.autonum"

// The item lines of one promotion (:id_promo) on one document: products of the promotion (every
// kind but L and R), of its lists (kind L) and its gift products with their own percentage (R).
inline constexpr TInstrucao LinhasComandaItem{
    "S44",
    VORN_LINHAS_COMANDA "0 as perc_presente from promocao_qtde_item pi " VORN_CONDICOES_LINHAS_COMANDA};
inline constexpr TInstrucao LinhasComandaLista{
    "S44",
    VORN_LINHAS_COMANDA "0 as perc_presente from promocao_lista_produtos pi " VORN_CONDICOES_LINHAS_COMANDA};
inline constexpr TInstrucao LinhasComandaPresente{
    "S44", VORN_LINHAS_COMANDA
    "pi.perc_desconto as perc_presente from promocao_qtde_presente pi " VORN_CONDICOES_LINHAS_COMANDA};

#undef VORN_CONDICOES_LINHAS_COMANDA
#undef VORN_LINHAS_COMANDA

// ---------------------------------------------------------------------------------------------
// Cart: scratch rows

// The scratch rows of an order.
inline constexpr TInstrucao ApagarCarrinho{"S88",
                                           "delete from aux_carrinho_itens where id_pedido = :id_pedido"};

// One cart line, unless the order already has a line of that number. The columns are always
// these five; a line object's missing pair is a NULL.
inline constexpr TInstrucao InserirLinhaCarrinho{
    "",
    "insert into aux_carrinho_itens (id_pedido, item, cod_prod, qtde, vlr_preco_unit) "
    "select :id_pedido, :item, :cod_prod, :qtde, :vlr_preco_unit "
    "where not exists (select 1 from aux_carrinho_itens where id_pedido = :id_pedido and item = :item)"};

// The order's lines as answered to the app: the discount when positive, a negative one as the
// surcharge.
inline constexpr TInstrucao RespostaCarrinho{
    "S95",
    "select autonum as autonum, id_pedido as id_pedido, item as item, cod_prod as cod_prod, qtde as qtde, "
    "vlr_preco_unit as vlr_preco_unit, "
    "(case when vlr_desconto > 0 then vlr_desconto else 0 end) as vlr_desconto, "
    "(case when vlr_desconto < 0 then abs(vlr_desconto) else 0 end) as vlr_acrescimo, "
    "flg_tipo_promocao as flg_tipo_promocao "
    "from aux_carrinho_itens where id_pedido = :id_pedido order by item"};

// A line's discount and the letter of the rule that set it.
inline constexpr TInstrucao GravarDescontoLinha{
    "S94",
    "update aux_carrinho_itens set vlr_desconto = :vlr_desconto, flg_tipo_promocao = :flg_tipo "
    "where id_pedido = :id_pedido and item = :item"};

// ---------------------------------------------------------------------------------------------
// Cart: quantity promotions

#define VORN_PROMOCOES_CARRINHO                                                               \
    "select pm.id_promo as id_promo, sum(t.qtde) as qtd_sai, min(pm.qtde_prod) as qtd_prom, " \
    "min(pm.perc_desconto) as dsc, min(pm.vlr_preco) as pco, max(pm.qtde_limite) as qtde_limite "

#define VORN_CONDICOES_CARRINHO                                                      \
    "join aux_carrinho_itens t on t.cod_prod = pi.cod_prod "                         \
    "join promocao_qtde pm on pm.id_promo = pi.id_promo "                            \
    "join promocao_agenda pa on pa.id_agenda = pm.id_agenda "                        \
    "where t.id_pedido = :id_pedido and pm.flg_tipo = :tipo and pm.chk_ativo = 'T' " \
    "and pi.chk_ativo = 'T' " VORN_AGENDA_PROMOCAO

// The promotions of one kind whose products fill the order at least once: through the products
// of the promotion (every kind but L) or of its lists (kind L).
inline constexpr TInstrucao PromocoesCarrinhoItem{
    "S89", VORN_PROMOCOES_CARRINHO "from promocao_qtde_item pi " VORN_CONDICOES_CARRINHO
                                   "group by pm.id_promo having sum(t.qtde) >= min(pm.qtde_prod) "
                                   "order by pm.id_promo"};
inline constexpr TInstrucao PromocoesCarrinhoLista{
    "S89", VORN_PROMOCOES_CARRINHO "from promocao_lista_produtos pi " VORN_CONDICOES_CARRINHO
                                   "group by pm.id_promo having sum(t.qtde) >= min(pm.qtde_prod) "
                                   "order by pm.id_promo"};

// Kind L: the mandatory lists of the promotion (:id_promo) that have no active product in the
// order; one row.
inline constexpr TInstrucao RequisitoListaCarrinho{
    "S90",
    "select (select count(distinct o.id_lista) from promocao_lista_produtos o "
    "where o.id_promo = :id_promo and o.chk_obrigatorio = 'T') - "
    "(select count(distinct p.id_lista) from promocao_lista_produtos p "
    "join aux_carrinho_itens t on t.cod_prod = p.cod_prod "
    "where p.id_promo = :id_promo and p.chk_obrigatorio = 'T' and p.chk_ativo = 'T' "
    "and t.id_pedido = :id_pedido) as qtde"};

// Kind L: the lists of the promotion that have an active product in the order, one row each.
inline constexpr TInstrucao ListasCarrinho{
    "S91",
    "select p.id_lista as id_lista from promocao_lista_produtos p "
    "join aux_carrinho_itens t on p.cod_prod = t.cod_prod "
    "where p.chk_ativo = 'T' and t.id_pedido = :id_pedido and p.id_promo = :id_promo "
    "group by p.id_lista"};

// The quantity step of a promotion for the order's quantity :qtde (the largest step it reaches).
inline constexpr TInstrucao EscalaPromocao{
    "S92",
    "select {TOP 1} qtde_prod as qtde_prod, vlr_preco as vlr_preco, vlr_desconto as vlr_desconto "
    "from promocao_escala_valor where id_promo = :id_promo and qtde_prod <= :qtde and chk_ativo = 'T' "
    "order by qtde_prod desc {LIMIT 1}"};

#define VORN_LINHAS_CARRINHO                                                            \
    "select t.item as item, t.qtde as qtde_saida, t.vlr_preco_unit as vlr_preco_unit, " \
    "pi.cod_prod as cod_prod, "

// The cart lines of one promotion (:id_promo): products of the promotion (every kind but L and
// R), of its lists (kind L) and its gift products with their own percentage (R).
inline constexpr TInstrucao LinhasCarrinhoItem{
    "S93", VORN_LINHAS_CARRINHO "0 as perc_presente from promocao_qtde_item pi " VORN_CONDICOES_CARRINHO
                                "and pm.id_promo = :id_promo order by t.item"};
inline constexpr TInstrucao LinhasCarrinhoLista{
    "S93", VORN_LINHAS_CARRINHO "0 as perc_presente from promocao_lista_produtos pi " VORN_CONDICOES_CARRINHO
                                "and pm.id_promo = :id_promo order by t.item"};
inline constexpr TInstrucao LinhasCarrinhoPresente{
    "S93", VORN_LINHAS_CARRINHO
    "pi.perc_desconto as perc_presente from promocao_qtde_presente pi " VORN_CONDICOES_CARRINHO
    "and pm.id_promo = :id_promo order by t.item"};

#undef VORN_LINHAS_CARRINHO
#undef VORN_CONDICOES_CARRINHO
#undef VORN_PROMOCOES_CARRINHO
#undef VORN_AGENDA_PROMOCAO

// ---------------------------------------------------------------------------------------------
// Cart: external promotions relay

// The relay's discount per unit (:desconto_unit) of a product, its letter "C" and the quantity of
// the promotion (NULL when it cannot be computed).
inline constexpr TInstrucao GravarDescontoExterno{
    "S96",
    "update aux_carrinho_itens set vlr_desconto = (qtde * :desconto_unit), flg_tipo_promocao = :flg_tipo, "
    "qtde_promo = :qtde_promo where id_pedido = :id_pedido and cod_prod = :cod_prod"};

// ---------------------------------------------------------------------------------------------
// Cart: client price conditions

// The scratch rows of the order: sql::carrinho::AuxCarrinhoItens.

// 1. The client's class discount and the product's own discount percentage (no row: the client
//    has no class).
inline constexpr TInstrucao DescontoClasseCliente{
    "S105",
    "select c.cod_cli as cod_cli, cc.perc_desconto as perc_desconto, "
    "(select max(perc_desconto) from produto where cod_prod = :cod_prod) as perc_desconto_prod "
    "from cliente c inner join classe_cliente cc on c.cod_classe_cli = cc.cod_classe_cli "
    "where c.cod_cli = :cod_cli"};

// 2. The client's surcharge over the product's last cost.
inline constexpr TInstrucao AcrescimoCustoCliente{
    "S106",
    "select perc_acrescimo as perc_acrescimo, "
    "(select max(vlr_ultimo_custo) from produto where cod_prod = :cod_prod) as vlr_ultimo_custo "
    "from cliente where cod_cli = :cod_cli"};

// 3. The price of the client's active price conditions for the product's department (and its
//    sub-department, or every sub-department: 0), from the sale price :preco_venda or the cost;
//    a specific sub-department first.
inline constexpr TInstrucao CondicaoPrecoDepartamento{
    "S107",
    "select (case "
    "when upper(cd.flg_tipo) = 'A' and upper(cd.flg_preco) = 'V' "
    "then :preco_venda + (:preco_venda * cd.perc_valor / 100) "
    "when upper(cd.flg_tipo) = 'A' and upper(cd.flg_preco) = 'C' "
    "then p.vlr_ultimo_custo + (p.vlr_ultimo_custo * cd.perc_valor / 100) "
    "when upper(cd.flg_tipo) = 'D' and upper(cd.flg_preco) = 'V' "
    "then :preco_venda - (:preco_venda * cd.perc_valor / 100) "
    "when upper(cd.flg_tipo) = 'D' and upper(cd.flg_preco) = 'C' "
    "then p.vlr_ultimo_custo - (p.vlr_ultimo_custo * cd.perc_valor / 100) "
    "else null end) as preco_real "
    "from CONDICAO_PRECO_DEPART cd "
    "inner join CLIENTE_CONDICAO_PRECO c on c.COD_CONDICAO_PRECO = cd.COD_CONDICAO_PRECO "
    "inner join CONDICAO_PRECO CP on CP.COD_CONDICAO_PRECO = cd.COD_CONDICAO_PRECO "
    "inner join produto p on p.cod_prod = :cod_prod "
    "where c.COD_CLI = :cod_cli and cd.cod_depart = p.cod_depart "
    "and (coalesce(cd.cod_subdepart, 0) = p.cod_subdepart or coalesce(cd.cod_subdepart, 0) = 0) "
    "and coalesce(CP.CHK_ATIVO, 'F') = 'T' "
    "order by coalesce(cd.cod_subdepart, 0) desc"};

// 4. The client's differentiated price of the product.
inline constexpr TInstrucao PrecoDiferenciado{
    "S108",
    "select {TOP 1} vlr_preco as vlr_preco from preco_diferenciado where cod_cli = :cod_cli and "
    "cod_prod = :cod_prod {LIMIT 1}"};

inline constexpr TInstrucao Todas[] = {
    PromocoesComanda,      LinhasComandaItem,      LinhasComandaLista,     LinhasComandaPresente,
    ApagarCarrinho,        InserirLinhaCarrinho,   RespostaCarrinho,       GravarDescontoLinha,
    PromocoesCarrinhoItem, PromocoesCarrinhoLista, RequisitoListaCarrinho, ListasCarrinho,
    EscalaPromocao,        LinhasCarrinhoItem,     LinhasCarrinhoLista,    LinhasCarrinhoPresente,
    GravarDescontoExterno, DescontoClasseCliente,  AcrescimoCustoCliente,  CondicaoPrecoDepartamento,
    PrecoDiferenciado};

}  // namespace vorn::sql::promocoes
