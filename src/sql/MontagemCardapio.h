// Statements of the menu-assembly queries and of the menu-assembly download: the products of the
// menus valid on a weekday and inside a time window, the menu tree (menus, steps, items with their
// extra product, observations) and the store's CNPJ for the cloud login. Every value is bound.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::montagem {

// The products of the active menus whose weekday mark :dia (1 Sunday .. 7 Saturday) is set and
// whose whole time window lies inside [:horaini, :horafim].
inline constexpr TInstrucao CardapioProduto{
    "S102",
    "select MC.id as id_cardapio, MC.nome as nome_cardapio, MC.descricao as descricao_cardapio, "
    "MC.hora_inicio as hora_inicio, MC.hora_fim as hora_fim, P.cod_prod as cod_prod, P.descricao as "
    "descricao, "
    "P.vlr_preco as vlr_preco from (MONTAGEM_CARDAPIO as MC inner join MONTAGEM_CARDAPIO_PRODUTO as MCP on "
    "MC.id = MCP.id_cardapio) inner join PRODUTO as P on MCP.cod_prod = P.cod_prod where MC.chk_ativo = 'T' "
    "and substring(MC.dia_semana, :dia, 1) = '1' and MC.hora_inicio >= :horaini and MC.hora_fim <= :horafim"};

// The menu tree, level by level.
inline constexpr TInstrucao Cardapios{
    "S103",
    "select id as id_cardapio, nome as nome, descricao as descricao, dia_semana as dia_semana, "
    "hora_inicio as hora_inicio, hora_fim as hora_fim from MONTAGEM_CARDAPIO where id between :ini and :fin "
    "and chk_ativo = 'T'"};
inline constexpr TInstrucao EtapasDoCardapio{
    "S103",
    "select MCE.id_cardapio as id_cardapio, ME.id as id_etapa, ME.nome as nome, ME.descricao as descricao, "
    "ME.min_escolha as min_escolha, ME.max_escolha as max_escolha, ME.ordem as ordem from MONTAGEM_ETAPA as "
    "ME "
    "inner join MONTAGEM_CARDAPIO_ETAPA as MCE on MCE.id_etapa = ME.id where MCE.id_cardapio = :id_cardapio "
    "and ME.chk_ativo = 'T' order by MCE.id_cardapio, ME.ordem"};
inline constexpr TInstrucao ItensDaEtapa{
    "S103",
    "select MEI.id_etapa as id_etapa, MEI.id as id_etapa_item, MEI.nome as nome, MEI.descricao as descricao, "
    "MEI.ordem as ordem, MEI.chk_default as chk_default, MEI.chk_exclusivo as chk_exclusivo, "
    "P.cod_prod as cod_prod, P.descricao as descricao_prod, P.vlr_preco as vlr_preco_prod from "
    "MONTAGEM_ETAPA_ITEM as MEI left join (MONTAGEM_ETAPA_ITEM_PRODUTO_ADD as MEIPA inner join PRODUTO P on "
    "MEIPA.cod_prod = P.cod_prod) on MEI.id = MEIPA.id_etapa_item where MEI.id_etapa = :id_etapa and "
    "MEI.chk_ativo = 'T' order by MEI.id_etapa, MEI.ordem"};
inline constexpr TInstrucao ObservacoesDoItem{
    "S103",
    "select id_etapa_item as id_etapa_item, id as id_etapa_item_obs, obs as obs, ordem as ordem from "
    "MONTAGEM_ETAPA_ITEM_OBS where id_etapa_item = :id_etapa_item and chk_ativo = 'T' "
    "order by id_etapa_item, ordem"};

// The store's CNPJ (first row), for the login of the cloud menu API.
inline constexpr TInstrucao CNPJLoja{"", "select cnpj as cnpj from loja"};

inline constexpr TInstrucao Todas[] = {CardapioProduto, Cardapios,         EtapasDoCardapio,
                                       ItensDaEtapa,    ObservacoesDoItem, CNPJLoja};

}  // namespace vorn::sql::montagem
