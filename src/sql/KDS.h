// Statements of the kitchen display: the screens (MIDIA_DEVICE) and their departments
// (MIDIA_DEVICE_DEPART), the item lists and status totals of open tabs and marketplace orders, the
// last finished tabs and the preparation status change.
//
// A screen shows the products of a department when it has a row for that department with the
// product's sub-department, or with sub-department 0 (every sub-department). The lists of one day
// (the statements ending in "Dia") take the half-open range [:dia, :dia_seguinte), which the
// indexes on the day can serve; the others every day. The date-time text of an item (DATA_HORA) is
// put together by the caller from the raw DATA_HORA (the day) and HORA_DATA_HORA (the time)
// columns, the last column of the item list.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::kds {

// Every screen.
inline constexpr TInstrucao Dispositivos{"S114",
                                         "SELECT COD_DEVICE, DESCRICAO, IMEI, TOKEN FROM MIDIA_DEVICE"};
// The screen of an IMEI or a token.
inline constexpr TInstrucao DispositivoPorToken{
    "S114",
    "SELECT COD_DEVICE, DESCRICAO, IMEI, TOKEN FROM MIDIA_DEVICE WHERE (IMEI = :token) or (TOKEN = :token)"};

// The department rows of the screens; a checked condition may follow after " WHERE ", then the
// order (OrdemDepartamentos).
inline constexpr TInstrucao DepartamentosDispositivo{"S115", "SELECT * FROM MIDIA_DEVICE_DEPART"};
inline constexpr const char* OrdemDepartamentos =
    " ORDER BY cod_device, cod_depart, cod_subdepart, cod_prod ";

// The last nine open tabs whose live items are all done or handed over: the count of those items
// (any department) equals the count of the tab's live items in the departments that any screen
// shows. Newest HORA_FINAL first, then newest item time.
inline constexpr TInstrucao UltimosPedidos{"S116", R"SQL(
select {TOP 9} TEMP.NUM_COMANDA as NUM_COMANDA, TEMP.DOCUMENTO as DOCUMENTO,
  TEMP.ITENS_CONCLUIDOS as ITENS_CONCLUIDOS, TEMP.ITENS_TOTAIS as ITENS_TOTAIS,
  (select max(i.HORA) from CMD_ITEM i
    where i.DOCUMENTO = TEMP.DOCUMENTO and coalesce(i.CHK_CANCELADO, 'F') = 'F') as ULT_HORA_ITEM,
  (select n.HORA_FINAL from CMD_NOTA n where n.DOCUMENTO = TEMP.DOCUMENTO) as HORA_FINAL
from (
  select CN.NUM_COMANDA as NUM_COMANDA, CN.DOCUMENTO as DOCUMENTO, count(1) as ITENS_CONCLUIDOS,
    (select count(1) from CMD_ITEM ci inner join PRODUTO p on ci.COD_PROD = p.COD_PROD
      where ci.DOCUMENTO = CN.DOCUMENTO and coalesce(ci.CHK_BAIXA, 'F') = 'F'
        and coalesce(ci.CHK_CANCELADO, 'F') = 'F' and ci.DELIVERYWEB is null
        and exists (select 1 from MIDIA_DEVICE_DEPART d
                     where d.COD_DEPART = p.COD_DEPART
                       and (d.COD_SUBDEPART = p.COD_SUBDEPART or d.COD_SUBDEPART = 0))) as ITENS_TOTAIS
  from (CMD_NOTA CN inner join CMD_ITEM CI on CN.DOCUMENTO = CI.DOCUMENTO)
    inner join PRODUTO P on CI.COD_PROD = P.COD_PROD
  where coalesce(CN.CHK_BAIXA, 'F') = 'F' and coalesce(CN.CHK_CANCELADO, 'F') = 'F'
    and coalesce(CI.CHK_BAIXA, 'F') = 'F' and coalesce(CI.CHK_CANCELADO, 'F') = 'F' and CI.DELIVERYWEB is null
    and CI.FLG_STATUS_PREPARO in ('C', 'E')
  group by CN.NUM_COMANDA, CN.DOCUMENTO
) TEMP
where TEMP.ITENS_CONCLUIDOS = TEMP.ITENS_TOTAIS
order by HORA_FINAL desc, ULT_HORA_ITEM desc {LIMIT 9}
)SQL"};

// The day of the tab items and of the marketplace orders.
#define VORN_KDS_DIA_ITEM "  and CMD_ITEM.DATA >= :dia and CMD_ITEM.DATA < :dia_seguinte\n"
#define VORN_KDS_DIA_PEDIDO "  and mp.data >= :dia and mp.data < :dia_seguinte\n"
// The products shown by the screen :dispositivo (its departments, a sub-department 0 standing for all).
#define VORN_KDS_DO_DISPOSITIVO(P)                                            \
    "  and exists (select 1 from MIDIA_DEVICE_DEPART d\n"                     \
    "               where d.COD_DEVICE = :dispositivo and d.COD_DEPART = " #P \
    ".COD_DEPART\n"                                                           \
    "                 and (d.COD_SUBDEPART = " #P ".COD_SUBDEPART or d.COD_SUBDEPART = 0))\n"

// The status counts of one screen (:dispositivo): one row for the tabs ('COMANDA') and one for the
// orders of the marketplace :api (cancelled 'C' and finished 'F' orders left out).
#define VORN_KDS_TOTAIS(DIA_ITEM, DIA_PEDIDO) \
    "\n"                                                                                         \
    "select sum(case when CMD_ITEM.FLG_STATUS_PREPARO = 'A' then 1 else 0 end) as aguardando,\n" \
    "  sum(case when CMD_ITEM.FLG_STATUS_PREPARO = 'P' then 1 else 0 end) as preparando,\n"      \
    "  sum(case when CMD_ITEM.FLG_STATUS_PREPARO = 'C' then 1 else 0 end) as concluido,\n"       \
    "  sum(case when CMD_ITEM.FLG_STATUS_PREPARO = 'E' then 1 else 0 end) as entregue,\n"        \
    "  'COMANDA' as api\n"                                                                       \
    "from CMD_ITEM inner join PRODUTO on CMD_ITEM.COD_PROD = PRODUTO.COD_PROD\n"                 \
    "where coalesce(CMD_ITEM.CHK_BAIXA, 'F') = 'F' and coalesce(CMD_ITEM.CHK_CANCELADO, 'F') = " \
    "'F'\n" DIA_ITEM                                                                             \
    "  and CMD_ITEM.DELIVERYWEB is null\n" VORN_KDS_DO_DISPOSITIVO(PRODUTO) \
    "union\n"                                                                                    \
    "select sum(case when mpi.FLG_STATUS = 'A' then 1 else 0 end) as aguardando,\n"              \
    "  sum(case when mpi.FLG_STATUS = 'P' then 1 else 0 end) as preparando,\n"                   \
    "  sum(case when mpi.FLG_STATUS = 'C' then 1 else 0 end) as concluido,\n"                    \
    "  sum(case when mpi.FLG_STATUS = 'E' then 1 else 0 end) as entregue,\n"                     \
    "  :api as api\n"                                                                            \
    "from (MARKETPLACE_PEDIDOS mp inner join MARKETPLACE_PEDIDOS_ITEM mpi\n"                     \
    "       on mp.order_id = mpi.order_id and mp.api = mpi.api and mp.api = :api)\n"             \
    "  inner join PRODUTO p on mpi.COD_PDV = p.COD_PROD\n"                                       \
    "where coalesce(mp.flg_status, '') not in ('C', 'F')\n" DIA_PEDIDO VORN_KDS_DO_DISPOSITIVO(p)
inline constexpr TInstrucao TotaisPedidos{"S117", VORN_KDS_TOTAIS("", "")};
inline constexpr TInstrucao TotaisPedidosDia{"S117", VORN_KDS_TOTAIS(VORN_KDS_DIA_ITEM, VORN_KDS_DIA_PEDIDO)};
#undef VORN_KDS_TOTAIS

// The items of one screen (:dispositivo) in the states :e1 to :e4 (a screen's list of states,
// repeated to four): the live tab items ('COMANDA') and the items of the marketplace :api orders
// that are neither cancelled nor finished. A tab item without an observation of its own shows the
// first observation chosen for it followed by "; ".
#define VORN_KDS_ITENS(DIA_ITEM, DIA_PEDIDO) \
    "\n"                                                                                                     \
    "select 'COMANDA' as API, cast(CMD_ITEM.DOCUMENTO as varchar(20)) as DOCUMENTO, CMD_ITEM.NUM_COMANDA "   \
    "as NUM_COMANDA,\n"                                                                                      \
    "  cast(CMD_ITEM.NUM_ITEM as varchar(20)) as NUM_ITEM, CMD_ITEM.COD_PROD as COD_PROD, "                  \
    "CMD_ITEM.VLR_QTDE as VLR_QTDE,\n"                                                                       \
    "  CMD_ITEM.FLG_STATUS_PREPARO as FLG_STATUS_PREPARO, CMD_ITEM.DATA as DATA_HORA,\n"                     \
    "  coalesce(CMD_ITEM.OBS,\n"                                                                             \
    "    (select {TOP 1} concat(co.OBSERVACAO, '; ') from CMD_OBS co inner join VINC_PRODUTO_OBS vpo on "    \
    "co.COD_OBS = vpo.ID_OBS\n"                                                                              \
    "      where vpo.ID_DOCUMENTO = CMD_ITEM.DOCUMENTO and vpo.ID_NUM_ITEM = CMD_ITEM.NUM_ITEM\n"            \
    "      order by vpo.ID {LIMIT 1})) as OBS,\n"                                                            \
    "  PRODUTO.DESCRICAO as DESC_PROD, PRODUTO.COD_DEPART as COD_DEPART, PRODUTO.COD_SUBDEPART as "          \
    "COD_SUBDEPART,\n"                                                                                       \
    "  (select {TOP 1} substring(f.NOME, 1, charindex(' ', concat(f.NOME, ' ')) - 1) from FUNCIONARIO f\n"   \
    "    where f.COD_FUNC = CMD_ITEM.COD_VEND {LIMIT 1}) as NOME_FUNC,\n"                                    \
    "  (select {TOP 1} e.NOME_ETIQUETA from PRODUTO_ETIQUETA e where e.COD_PROD = CMD_ITEM.COD_PROD {LIMIT " \
    "1}) as DESC_ETIQ,\n"                                                                                    \
    "  (select {TOP 1} e.COMPOSICAO_ETIQUETA from PRODUTO_ETIQUETA e where e.COD_PROD = CMD_ITEM.COD_PROD "  \
    "{LIMIT 1})\n"                                                                                           \
    "    as COMPOSICAO,\n"                                                                                   \
    "  (select {TOP 1} a.DESCRICAO from PRODUTO a where a.COD_PROD = CMD_ITEM.COD_ASSOCIA {LIMIT 1}) as "    \
    "DESC_ASSOCIA,\n"                                                                                        \
    "  (select {TOP 1} n.MESA from CMD_NOTA n where n.DOCUMENTO = CMD_ITEM.DOCUMENTO {LIMIT 1}) as MESA,\n"  \
    "  CMD_ITEM.HORA as HORA_DATA_HORA\n"                                                                    \
    "from CMD_ITEM inner join PRODUTO on CMD_ITEM.COD_PROD = PRODUTO.COD_PROD\n"                             \
    "where coalesce(CMD_ITEM.CHK_BAIXA, 'F') = 'F' and coalesce(CMD_ITEM.CHK_CANCELADO, 'F') = "             \
    "'F'\n" DIA_ITEM                                                                                         \
    "  and CMD_ITEM.FLG_STATUS_PREPARO in (:e1, :e2, :e3, :e4)\n"                                            \
    "  and CMD_ITEM.DELIVERYWEB is null\n" VORN_KDS_DO_DISPOSITIVO(PRODUTO) \
    "union\n"                                                                                                \
    "select :api as API, mpi.order_id as DOCUMENTO, 0 as NUM_COMANDA, mpi.item_id as NUM_ITEM, mpi.cod_pdv " \
    "as COD_PROD,\n"                                                                                         \
    "  mpi.quantidade as VLR_QTDE, mpi.flg_status as FLG_STATUS_PREPARO, mp.data as DATA_HORA, mpi.obs as "  \
    "OBS,\n"                                                                                                 \
    "  p.DESCRICAO as DESC_PROD, p.COD_DEPART as COD_DEPART, p.COD_SUBDEPART as COD_SUBDEPART, "             \
    "mp.atend_nome as NOME_FUNC,\n"                                                                          \
    "  (select {TOP 1} e.NOME_ETIQUETA from PRODUTO_ETIQUETA e where e.COD_PROD = p.COD_PROD {LIMIT 1}) as " \
    "DESC_ETIQ,\n"                                                                                           \
    "  (select {TOP 1} e.COMPOSICAO_ETIQUETA from PRODUTO_ETIQUETA e where e.COD_PROD = p.COD_PROD {LIMIT "  \
    "1}) as COMPOSICAO,\n"                                                                                   \
    "  '' as DESC_ASSOCIA, null as MESA, mp.hora_pedido as HORA_DATA_HORA\n"                                 \
    "from (MARKETPLACE_PEDIDOS mp inner join MARKETPLACE_PEDIDOS_ITEM mpi\n"                                 \
    "       on mp.api = mpi.api and mp.order_id = mpi.order_id and mp.api = :api)\n"                         \
    "  inner join PRODUTO p on mpi.COD_PDV = p.COD_PROD\n"                                                   \
    "where coalesce(mp.flg_status, '') not in ('C', 'F')\n" DIA_PEDIDO                                       \
    "  and mpi.FLG_STATUS in (:e1, :e2, :e3, :e4)\n" VORN_KDS_DO_DISPOSITIVO(p)
inline constexpr TInstrucao ItensPedidos{"S118", VORN_KDS_ITENS("", "")};
inline constexpr TInstrucao ItensPedidosDia{"S118", VORN_KDS_ITENS(VORN_KDS_DIA_ITEM, VORN_KDS_DIA_PEDIDO)};
#undef VORN_KDS_ITENS

#undef VORN_KDS_DIA_ITEM
#undef VORN_KDS_DIA_PEDIDO
#undef VORN_KDS_DO_DISPOSITIVO

// The status change of a marketplace item.
inline constexpr TInstrucao StatusItemMarketplace{
    "S119",
    "UPDATE MARKETPLACE_PEDIDOS_ITEM SET FLG_STATUS = :status "
    "WHERE API = :api AND ORDER_ID = :documento and item_id = :num_item"};
// The status change of a tab item, then the stamp of the tab's last change (one transaction).
inline constexpr TInstrucao StatusItemComanda{
    "S120",
    "UPDATE CMD_ITEM SET FLG_STATUS_PREPARO = :status WHERE DOCUMENTO = :documento and NUM_ITEM = :num_item"};
inline constexpr TInstrucao HoraFinalComanda{
    "S120", "UPDATE CMD_NOTA SET HORA_FINAL = GETDATE() WHERE DOCUMENTO = :documento"};

// The next free screen code, for a new screen sent without one.
inline constexpr TInstrucao ProximoDispositivo{"S121",
                                               "select coalesce(max(COD_DEVICE), 0) + 1 from MIDIA_DEVICE"};

// The department rows of one screen; each other code narrows the delete only when it is not null.
inline constexpr TInstrucao ExcluirDepartamentos{"S122", R"SQL(
DELETE FROM MIDIA_DEVICE_DEPART WHERE COD_DEVICE = :cod_device
  AND (:cod_depart is null or COD_DEPART = :cod_depart)
  AND (:cod_subdepart is null or COD_SUBDEPART = :cod_subdepart)
  AND (:cod_prod is null or COD_PROD = :cod_prod)
)SQL"};

inline constexpr TInstrucao Todas[] = {
    Dispositivos,     DispositivoPorToken, DepartamentosDispositivo, UltimosPedidos,        TotaisPedidos,
    TotaisPedidosDia, ItensPedidos,        ItensPedidosDia,          StatusItemMarketplace, StatusItemComanda,
    HoraFinalComanda, ProximoDispositivo,  ExcluirDepartamentos};

}  // namespace vorn::sql::kds
