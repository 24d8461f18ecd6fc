// Statements of the turnstile module on the turnstile database (the terminal database): the tab
// checks of the turnstile and the partner, the turnstile configuration and status, the ticket pool
// and the sales released through the partner.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::catraca {

// The open document of a tab (parameter :piComanda); a row means the tab may not leave.
inline constexpr TInstrucao ComandaAberta{
    "S123",
    "SELECT {TOP 1} DOCUMENTO AS DOCUMENTO FROM CMD_NOTA "
    "WHERE (CMD_NOTA.NUM_COMANDA = :piComanda) AND (CMD_NOTA.CHK_BAIXA = 'F') {LIMIT 1}"};

// The store row of the turnstile database.
inline constexpr TInstrucao CnpjBanco{"S125", "select {TOP 1} cnpj AS cnpj from loja {LIMIT 1}"};

// The store's turnstile configuration.
inline constexpr TInstrucao ConfiguracaoLoja{
    "S128",
    "select cnpj AS cnpj, modelo_catraca AS modelo_catraca, ip_catraca AS ip_catraca, "
    "ip_catraca2 AS ip_catraca2, ip_catraca3 AS ip_catraca3, ip_catraca4 AS ip_catraca4, "
    "ip_catraca5 AS ip_catraca5, mensagem_padrao AS mensagem_padrao, porta_catraca AS porta_catraca, "
    "pasta_xml AS pasta_xml, prefixo AS prefixo, tempo_evento AS tempo_evento, tempo_giro AS tempo_giro, "
    "digitos_comanda AS digitos_comanda, state AS state, sts_bco AS sts_bco, sts_ctr AS sts_ctr "
    "from ctr_cfg where cnpj = :cnpj"};

// The cloud configuration stored as the store's row.
inline constexpr TInstrucao GravarConfiguracao{
    "S129",
    "insert into ctr_cfg (cnpj, modelo_catraca, ip_catraca, ip_catraca2, ip_catraca3, ip_catraca4, "
    "ip_catraca5, mensagem_padrao, porta_catraca, pasta_xml, prefixo, tempo_evento, tempo_giro, "
    "digitos_comanda, state) values (:cnpj, :modelo_catraca, :ip_catraca, :ip_catraca2, :ip_catraca3, "
    ":ip_catraca4, :ip_catraca5, :mensagem_padrao, :porta_catraca, :pasta_xml, :prefixo, :tempo_evento, "
    ":tempo_giro, :digitos_comanda, :state)"};

// The open tabs marked for the turnstile (their codes are formatted by the module).
inline constexpr TInstrucao ComandasTec{"S130",
                                        "SELECT CMD_NOTA.NUM_COMANDA AS NUM_COMANDA FROM CMD_NOTA "
                                        "WHERE (CMD_NOTA.STS_CATRACA = 'C') AND (CMD_NOTA.CHK_BAIXA = 'F') "
                                        "GROUP BY CMD_NOTA.NUM_COMANDA ORDER BY CMD_NOTA.NUM_COMANDA"};

// The last use of the turnstile and of the database, in the store's own row (null: never).
inline constexpr TInstrucao AtualizarStatus{
    "S131", "update ctr_cfg set sts_bco = :sts_bco, sts_ctr = :sts_ctr where cnpj = :cnpj"};

// Filling the ticket pool: how many tickets it holds, and one number added unless an open tab or
// the pool already has it.
inline constexpr TInstrucao ContarTickets{"S132", "select count(1) AS quantidade from ctr_cmd"};
inline constexpr TInstrucao InserirTicket{
    "S132",
    "insert into ctr_cmd (num_comanda, flg_status) select :num_comanda, null "
    "where not exists (select 1 from cmd_nota where cmd_nota.num_comanda = :num_comanda "
    "and cmd_nota.chk_baixa = 'F') "
    "and not exists (select 1 from ctr_cmd where ctr_cmd.num_comanda = :num_comanda)"};

// Re-arming the pool: how many tickets are free; returned and never-used tickets last moved before
// :hoje become free; any ticket last moved before :limite becomes free. Never one whose number an
// open tab uses.
inline constexpr TInstrucao ContarTicketsLivres{
    "S133", "select count(1) AS quantidade from ctr_cmd where flg_status = 'A'"};
inline constexpr TInstrucao RearmarDevolvidos{
    "S133",
    "update ctr_cmd set FLG_STATUS = 'A' "
    "where COALESCE(FLG_STATUS, 'L') = 'L' and (ultima_data IS NULL OR ultima_data < :hoje) "
    "and not exists (select 1 from cmd_nota as c where ctr_cmd.num_comanda = c.num_comanda "
    "and c.chk_baixa = 'F')"};
inline constexpr TInstrucao RearmarAntigos{
    "S134",
    "update ctr_cmd set FLG_STATUS = 'A' "
    "where (ultima_data IS NULL OR ultima_data < :limite) "
    "and not exists (select 1 from cmd_nota as c where ctr_cmd.num_comanda = c.num_comanda "
    "and c.chk_baixa = 'F')"};

// The lowest free ticket whose number no open tab uses (null: none).
inline constexpr TInstrucao TicketLivre{
    "S135",
    "SELECT MIN(C.num_comanda) AS num_comanda FROM ctr_cmd AS C WHERE C.flg_status = 'A' "
    "AND NOT EXISTS (select 1 from cmd_nota where cmd_nota.num_comanda = C.num_comanda "
    "and cmd_nota.chk_baixa = 'F')"};

// A ticket handed out ('C') or returned ('L') on a date.
inline constexpr TInstrucao AtualizarTicket{
    "S136", "UPDATE ctr_cmd SET FLG_STATUS = :p1, ULTIMA_DATA = :p2 WHERE NUM_COMANDA = :p3"};

// A row when ticket :p1 may leave: handed out or in the offline range :p2 to :p3, and no open tab
// uses its number.
inline constexpr TInstrucao ConsultarTicket{
    "S137",
    "SELECT {TOP 1} 'OK' AS ok FROM ctr_cmd AS C "
    "WHERE (((C.num_comanda = :p1) AND (C.flg_status = 'C')) OR (:p1 BETWEEN :p2 AND :p3)) "
    "AND NOT EXISTS (select 1 from cmd_nota where cmd_nota.num_comanda = :p1 "
    "and cmd_nota.chk_baixa = 'F') {LIMIT 1}"};

// A sale already released through the partner, and the release of one.
inline constexpr TInstrucao VendaLiberada{
    "S138", "SELECT {TOP 1} NF_CHAVE AS NF_CHAVE FROM CTR_VND WHERE NF_CHAVE = :p1 {LIMIT 1}"};
inline constexpr TInstrucao GravarVenda{
    "S139", "INSERT INTO CTR_VND (nf_chave, data_liberacao, serie, numero) values (:p1, :p2, :p3, :p4)"};

inline constexpr TInstrucao Todas[] = {
    ComandaAberta,       CnpjBanco,         ConfiguracaoLoja, GravarConfiguracao,
    ComandasTec,         AtualizarStatus,   ContarTickets,    InserirTicket,
    ContarTicketsLivres, RearmarDevolvidos, RearmarAntigos,   TicketLivre,
    AtualizarTicket,     ConsultarTicket,   VendaLiberada,    GravarVenda};

}  // namespace vorn::sql::catraca
