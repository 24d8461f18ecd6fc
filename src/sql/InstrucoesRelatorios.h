// Statements of the sales reports of the cart module: the sales summary of a fiscal series over a
// range of days and the pre-closings of one operator's day.
//
// :p1 and :p2 are the first and last day (date-times at midnight, both the same day in the
// pre-closings), :p3 the fiscal series, :p4 the operator. Sums over no row are null. A cash
// movement belongs to the day [:dia, :dia_seguinte), whether it was written with a time or not;
// :dia_seguinte is null for the last day a date can hold (31/12/9999), which has no next day.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::relatorios {

// The cash supplies ('I') of an operator's day.
inline constexpr TInstrucao Suprimentos{
    "S66",
    "select sum(valor) as total from saida_caixa where cod_func = :operador "
    "and movimento >= :dia and (movimento < :dia_seguinte or :dia_seguinte is null) and status = 'I' "};
// The withdrawals (anything but 'I') of an operator's day, by payment-form class: cash (NULL, 0, 1),
// 2, 3 or 4, or every class.
inline constexpr TInstrucao SangriasDinheiro{
    "S67",
    "select sum(valor) as total from saida_caixa where cod_func = :operador and movimento >= :dia and "
    "(movimento < :dia_seguinte or :dia_seguinte is null) "
    " and ( forma_pag IS NULL or forma_pag = 0 or forma_pag = 1)  and status <> 'I' "};
inline constexpr TInstrucao SangriasClasse2{
    "S67",
    "select sum(valor) as total from saida_caixa where cod_func = :operador "
    "and movimento >= :dia and (movimento < :dia_seguinte or :dia_seguinte is null)  and forma_pag = 2  and "
    "status <> 'I' "};
inline constexpr TInstrucao SangriasClasse3e4{
    "S67",
    "select sum(valor) as total from saida_caixa where cod_func = "
    ":operador and movimento >= :dia and (movimento < :dia_seguinte or :dia_seguinte is null) "
    " and (forma_pag = 3 or forma_pag = 4)  and status <> 'I' "};
inline constexpr TInstrucao SangriasTodas{
    "S67",
    "select sum(valor) as total from saida_caixa where cod_func = :operador "
    "and movimento >= :dia and (movimento < :dia_seguinte or :dia_seguinte is null)  and status <> 'I' "};

// The fiscal series of a device's terminal row.
inline constexpr TInstrucao SerieTerminal{"S68",
                                          "select {TOP 1} serie_nf as serie_nf from nfe_terminal "
                                          "where token = :token {LIMIT 1}"};
// The store.
inline constexpr TInstrucao Loja{
    "S69", "select {TOP 1} cnpj as cnpj, razao_social as razao_social from loja {LIMIT 1}"};

// Sales summary: cancelled total, note range, tax groups and payment forms of the days :p1 to :p2.
inline constexpr TInstrucao ResumoCancelado{
    "S70",
    "select sum(vlr_total) as vlr_cancelado from vnd_nota n  where n.data_emissao between :p1 and :p2 "
    "and n.nf_serie = :p3 and n.chk_cupom_excluido = 'T' "};
inline constexpr TInstrucao ResumoNotas{
    "S71",
    "select coalesce(Min(n.nf_numero),0) as nfini, coalesce(Max(n.nf_numero),0) as nffin, "
    "Count(n.nf_numero) as nfqtde from vnd_nota n  where n.data_emissao between :p1 and :p2 and n.nf_serie = "
    ":p3 "};
inline constexpr TInstrucao ResumoTributos{
    "S72",
    " select flg_situacao_trib as flg_situacao_trib,  case when flg_situacao_trib <> 'T' and vlr_icms > 0 "
    "then 0 else vlr_icms end as vlr_icms,  sum(vlr_preco_total + vlr_rateio) as vlr_total  from (vnd_nota n "
    "inner join vnd_item i on n.cod_vnd_nota = i.cod_vnd_nota)  where n.data_emissao between :p1 and :p2 "
    "and n.nf_serie = :p3 and i.chk_excluido = 'F'  group by flg_situacao_trib, case when flg_situacao_trib "
    "<> "
    "'T' and vlr_icms > 0 then 0 else vlr_icms end  order by flg_situacao_trib "};
inline constexpr TInstrucao ResumoFormasPagamento{
    "S73",
    "select sum(vlr_dinheiro + vlr_troco) as vlr_dinheiro, sum(vlr_cheque) as vlr_cheque, sum(vlr_cartao) as "
    "vlr_cartao, sum(vlr_tickets) as vlr_tickets, sum(vlr_vale) as vlr_vale, sum(vlr_desconto) as "
    "vlr_desconto, "
    "sum(vlr_acrescimo) as vlr_acrescimo, sum(vlr_prazo) as vlr_prazo from vnd_nota n  where n.data_emissao "
    "between :p1 and :p2 and n.nf_serie = :p3 and n.chk_cupom_excluido = 'F'"};

// The operator's name.
inline constexpr TInstrucao NomeOperador{"S74",
                                         "select nome as nome from funcionario where cod_func = :operador"};

// Pre-closing of the operator :p4 on the movement days :p1 to :p2.
inline constexpr TInstrucao FechamentoCancelado{
    "S75",
    "select sum(vlr_total) as vlr_cancelado from vnd_nota n  where n.data_movimento between :p1 and :p2 "
    "and n.nf_serie = :p3 and n.chk_cupom_excluido = 'T' and n.cod_func = :p4 "};
inline constexpr TInstrucao FechamentoNotas{
    "S76",
    "select coalesce(Min(n.nf_numero),0) as nfini, coalesce(Max(n.nf_numero),0) as nffin, "
    "Count(n.nf_numero) as nfqtde from vnd_nota n  where n.data_movimento between :p1 and :p2 "
    "and n.nf_serie = :p3 and n.cod_func = :p4 "};
inline constexpr TInstrucao FechamentoFormasPagamento{
    "S77",
    "select sum(vlr_dinheiro + vlr_troco) as vlr_dinheiro, sum(vlr_cheque) as vlr_cheque, sum(vlr_cartao) as "
    "vlr_cartao, sum(vlr_tickets) as vlr_tickets, sum(vlr_vale) as vlr_vale, sum(vlr_desconto) as "
    "vlr_desconto, "
    "sum(vlr_acrescimo) as vlr_acrescimo, sum(vlr_prazo) as vlr_prazo from vnd_nota n  where "
    "n.data_movimento "
    "between :p1 and :p2 and n.nf_serie = :p3 and n.chk_cupom_excluido = 'F' and cod_func = :p4 "};
// The notes of the analytic pre-closing, by number.
inline constexpr TInstrucao FechamentoNotasAnalitico{
    "S78",
    "select nf_numero as nf_numero, hora_emissao as hora_emissao, vlr_total as vlr_total, vlr_dinheiro as "
    "vlr_dinheiro, vlr_troco as vlr_troco, vlr_cheque as vlr_cheque, vlr_tickets as vlr_tickets, vlr_cartao "
    "as "
    "vlr_cartao, vlr_prazo as vlr_prazo, vlr_vale as vlr_vale, vlr_desconto as vlr_desconto, vlr_acrescimo "
    "as "
    "vlr_acrescimo, chk_cupom_excluido as chk_cupom_excluido, nf_chave as nf_chave from vnd_nota "
    "where data_movimento between :p1 and :p2 and nf_serie = :p3 and cod_func = :p4 order by nf_numero "};

inline constexpr TInstrucao Todas[] = {Suprimentos,
                                       SangriasDinheiro,
                                       SangriasClasse2,
                                       SangriasClasse3e4,
                                       SangriasTodas,
                                       SerieTerminal,
                                       Loja,
                                       ResumoCancelado,
                                       ResumoNotas,
                                       ResumoTributos,
                                       ResumoFormasPagamento,
                                       NomeOperador,
                                       FechamentoCancelado,
                                       FechamentoNotas,
                                       FechamentoFormasPagamento,
                                       FechamentoNotasAnalitico};

}  // namespace vorn::sql::relatorios
