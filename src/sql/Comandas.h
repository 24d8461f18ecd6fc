// Statements of the tab workers (tabs/unFuncComandas*): marketplace tab numbers, blocked tabs,
// the employee login, the blocked-card list, the pieces the tab writer puts into its inserts,
// the price repair, the surcharge, cancelling and settling. Every value is a bound parameter;
// the item pieces (kExpr*) are server-built expressions that the tab writer places unquoted into
// its generated inserts, with their own parameters bound beside the generator's.
#pragma once

#include <string_view>

#include "sql/Instrucao.h"

namespace vorn::sql::comandas {

// The next marketplace tab number: one past the highest number of the range [:ini, :fin] in use,
// :ini when none is.
inline constexpr TInstrucao ProximaComandaFaixa{
    "S13",
    "select coalesce(max(num_comanda) + 1, :ini) as num_comanda from cmd_nota "
    "where num_comanda between :ini and :fin"};
// The smallest number of the range that occurs in cmd_nota and has no open document; null when
// there is none.
inline constexpr TInstrucao MenorComandaLivreFaixa{
    "S14",
    "select min(num_comanda) as num_comanda from cmd_nota cn "
    "where num_comanda between :ini and :fin and not exists "
    "(select 1 from cmd_nota where chk_baixa = 'F' and num_comanda = cn.num_comanda)"};
// Whether a tab number has an open document.
inline constexpr TInstrucao ComandaComDocumentoAberto{
    "", "select 1 as aberta from cmd_nota where num_comanda = :num_comanda and chk_baixa = 'F'"};
// Links a marketplace order to the open document of its tab.
inline constexpr TInstrucao VincularPedido{
    "S15",
    "update marketplace_pedidos set flg_vinc = 'C', doc_vinc = (select max(documento) from cmd_nota as n "
    "where n.num_comanda = :num_comanda and chk_baixa = 'F') where api = :api and order_id = :order_id"};
// A row when the tab's card is blocked or its number is a blocked card.
inline constexpr TInstrucao Bloqueio{
    "S16",
    "select 1 as bloqueada from comanda where num_comanda = :num_comanda and bloqueada = 'T' "
    "union select 1 as bloqueada from cart_bloqueio where cod_cartela = :num_comanda"};
// The tabs a document belongs to: its own number and those of its items.
inline constexpr TInstrucao ComandasDoDocumento{
    "",
    "select num_comanda as num_comanda from cmd_nota where documento = :documento "
    "union select num_comanda as num_comanda from cmd_item where documento = :documento"};
// Whether a document exists.
inline constexpr TInstrucao DocumentoExiste{"",
                                            "select 1 as existe from cmd_nota where documento = :documento"};
// The tabs an item belongs to: its own number and that of its document.
inline constexpr TInstrucao ComandasDoItem{
    "",
    "select num_comanda as num_comanda from cmd_item where autonum = :autonum "
    "union select num_comanda as num_comanda from cmd_nota where documento in "
    "(select documento from cmd_item where autonum = :autonum)"};
// The login rows of an active employee, by code and password or by a non-empty bar code alone.
inline constexpr TInstrucao LoginFunc{
    "S17",
    "select f.cod_func as cod_func, f.nome as nome, s.* from funcionario f inner join senha s "
    "on f.cod_func = s.CODIGO and s.FLG_ORIGEM = 'F' where f.CHK_ATIVO = 'T' and "
    "((f.cod_func = :cod_func and s.senha = :senha) or "
    "(coalesce(f.codigo_barras, '') = :codigo_barras and :codigo_barras <> ''))"};
// Every blocked card: the cards of comanda marked blocked, then the blocked-card list.
inline constexpr TInstrucao ComandasBloqueadas{
    "S20",
    "select num_comanda as num_comanda, bloqueada as bloqueada, sts_terminal as sts_terminal, "
    "sts_fechamento as sts_fechamento, obs as obs, documento_atual as documento_atual, barras as barras "
    "from comanda where bloqueada = 'T' "
    "union select cod_cartela as num_comanda, 'T' as bloqueada, null as sts_terminal, "
    "null as sts_fechamento, null as obs, null as documento_atual, null as barras from cart_bloqueio"};

// Pieces of the item inserts (parameter :cmd_num_comanda, the tab number): the open document of
// the tab and the next item number of that document, computed when the insert runs.
inline constexpr std::string_view kExprDocumentoAberto =
    "(select max(documento) from cmd_nota as n where n.num_comanda = :cmd_num_comanda and chk_baixa = 'F')";
inline constexpr std::string_view kExprProximoItem =
    "(select coalesce(max(num_item), 0) + 1 from cmd_item i where i.documento = "
    "(select max(documento) from cmd_nota as n where n.num_comanda = :cmd_num_comanda and chk_baixa = 'F'))";
// The department surcharge of an item: its total (:cmd_acr_total) times the percentage of the
// department of its product (:cmd_acr_prod), 0 when the department has none.
inline constexpr std::string_view kExprAcrescimoDepartamento =
    "(:cmd_acr_total * coalesce((select max(perc_acrescimo) from departamento where cod_depart = "
    "(select max(cod_depart) from produto where cod_prod = :cmd_acr_prod)), 0) / 100)";

// Items of the tab's open document without a price or a total get the product's list price and
// quantity times that price, rounded to 2 places.
inline constexpr TInstrucao RepararPrecos{
    "S23",
    "update cmd_item set VLR_PRECO = (select max(p.vlr_preco) from produto p where p.cod_prod = "
    "cmd_item.cod_prod), "
    "VLR_TOTAL = ROUND(VLR_QTDE * (select max(p.vlr_preco) from produto p where p.cod_prod = "
    "cmd_item.cod_prod), 2) "
    "where documento = (select max(documento) from cmd_nota as n where n.num_comanda = :num_comanda "
    "and chk_baixa = 'F') and (coalesce(vlr_preco, 0) = 0 or coalesce(vlr_total, 0) = 0)"};

// Surcharges of a document: cleared, or the rate (:taxa, 0.1 = 10 %) times quantity times the
// product's current price (the promotional price while it has not ended and is above 0).
inline constexpr TInstrucao ZerarAcrescimo{"S24",
                                           "update cmd_item set acrescimo = 0 where documento = :documento"};
inline constexpr TInstrucao AplicarAcrescimo{
    "S25",
    "update cmd_item set acrescimo = ((select max(case when (p.data_prom_final >= getdate() and "
    "p.vlr_preco_promocao > 0) then p.vlr_preco_promocao else p.vlr_preco end) from produto p "
    "where p.cod_prod = cmd_item.cod_prod) * vlr_qtde) * :taxa where documento = :documento and "
    "exists (select 1 from produto p where p.cod_prod = cmd_item.cod_prod)"};

// Cancelling: the item, or the document and all its items; the employee who cancels
// (:cod_fun_canc) is written when given (null keeps the column).
inline constexpr TInstrucao CancelarItem{"S26",
                                         "update CMD_ITEM set CHK_CANCELADO = 'T', CHK_BAIXA = 'T', "
                                         "COD_FUN_CANC = coalesce(:cod_fun_canc, COD_FUN_CANC) "
                                         "where AUTONUM = :autonum"};
inline constexpr TInstrucao CancelarDocumento{"S27",
                                              "update CMD_NOTA set CHK_CANCELADO = 'T', CHK_BAIXA = 'T', "
                                              "COD_FUN_CANC = coalesce(:cod_fun_canc, COD_FUN_CANC) "
                                              "where DOCUMENTO = :documento"};
inline constexpr TInstrucao CancelarItensDocumento{
    "S27",
    "update CMD_ITEM set CHK_CANCELADO = 'T', CHK_BAIXA = 'T', COD_FUN_CANC = coalesce(:cod_fun_canc, "
    "COD_FUN_CANC) "
    "where DOCUMENTO = :documento"};

// Settling: the item, or the document (with the sale document :cupom when given) and its items;
// then the check that nothing of it is still open.
inline constexpr TInstrucao BaixarItem{"S28", "update CMD_ITEM set CHK_BAIXA = 'T' where AUTONUM = :autonum"};
inline constexpr TInstrucao BaixarDocumento{
    "S29",
    "update CMD_NOTA set CHK_BAIXA = 'T', CUPOM = coalesce(:cupom, CUPOM) where DOCUMENTO = :documento"};
inline constexpr TInstrucao BaixarItensDocumento{
    "S29", "update CMD_ITEM set CHK_BAIXA = 'T' where DOCUMENTO = :documento"};
inline constexpr TInstrucao ItemAberto{
    "S30", "select chk_baixa as chk_baixa from cmd_item where chk_baixa = 'F' and autonum = :autonum"};
inline constexpr TInstrucao DocumentoAberto{
    "S31", "select chk_baixa as chk_baixa from cmd_nota where chk_baixa = 'F' and documento = :documento"};

inline constexpr TInstrucao Todas[] = {ProximaComandaFaixa,
                                       MenorComandaLivreFaixa,
                                       ComandaComDocumentoAberto,
                                       VincularPedido,
                                       Bloqueio,
                                       ComandasDoDocumento,
                                       DocumentoExiste,
                                       ComandasDoItem,
                                       LoginFunc,
                                       ComandasBloqueadas,
                                       RepararPrecos,
                                       ZerarAcrescimo,
                                       AplicarAcrescimo,
                                       CancelarItem,
                                       CancelarDocumento,
                                       CancelarItensDocumento,
                                       BaixarItem,
                                       BaixarDocumento,
                                       BaixarItensDocumento,
                                       ItemAberto,
                                       DocumentoAberto};

}  // namespace vorn::sql::comandas
