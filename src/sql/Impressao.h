// Statements of the reads of printing (the printer settings of the database and the open document
// of a tab, tabs/LeituraImpressao) and of the print requests of the apps (the IMP_CONTROLE queue, the
// printer table, the kitchen mark of the items and the check before it). The ticket queries live
// with the tab queries (sql/ConsultasComanda.h).
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::impressao {

// Active printer settings (CMD_IMPRESSAO), laid over the printer list by printer name.
inline constexpr TInstrucao ConfigurarImpressorasBD{
    "S110",
    "SELECT PORTA_IMPRESSAO AS PORTA_IMPRESSAO, COLUNAS AS COLUNAS, "
    "ESP_RODAPE AS ESP_RODAPE, FONTE_NOME AS FONTE_NOME, "
    "FONTE_TAMANHO AS FONTE_TAMANHO, FONTE_ESTILO AS FONTE_ESTILO "
    "FROM CMD_IMPRESSAO WHERE coalesce(CHK_ATIVO, 'T') <> 'F' "
    "ORDER BY COD_IMP"};

// The newest open document of a tab (:num_comanda); NULL when the tab has none.
inline constexpr TInstrucao RetornarDocumento{
    "S111",
    "SELECT max(DOCUMENTO) AS maxDoc FROM CMD_NOTA WHERE NUM_COMANDA = :num_comanda AND CHK_BAIXA = 'F'"};

// --- Print requests (IMP_CONTROLE: one row per :id_tabela, :tipo and :documento, pending while
// FLG_IMPRESSAO is 'P'). A request is the update followed by the insert, in one transaction: the
// update sets an existing row pending again with the new printer; the insert adds the row when there
// is none. DATA keeps the time of the first request.

// Sets the request pending again for :impressora (the print list stays as it is).
inline constexpr TInstrucao SolicitacaoReabrir{
    "S39",
    "UPDATE IMP_CONTROLE SET FLG_IMPRESSAO = 'P', IMPRESSORA = :impressora "
    "WHERE ID_TABELA = :id_tabela AND TIPO_IMPRESSAO = :tipo AND DOCUMENTO = :documento"};
// The same with the print list :cod_lista.
inline constexpr TInstrucao SolicitacaoReabrirLista{
    "S40",
    "UPDATE IMP_CONTROLE SET FLG_IMPRESSAO = 'P', IMPRESSORA = :impressora, COD_LISTA = :cod_lista "
    "WHERE ID_TABELA = :id_tabela AND TIPO_IMPRESSAO = :tipo AND DOCUMENTO = :documento"};
// Adds the pending request when the queue has no row for it (:cod_lista may be null).
inline constexpr TInstrucao SolicitacaoInserir{
    "S39",
    "INSERT INTO IMP_CONTROLE (DATA, ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO, FLG_IMPRESSAO, IMPRESSORA, "
    "COD_LISTA) "
    "SELECT GETDATE(), :id_tabela, :tipo, :documento, 'P', :impressora, :cod_lista "
    "WHERE NOT EXISTS (SELECT 1 FROM IMP_CONTROLE "
    "WHERE ID_TABELA = :id_tabela AND TIPO_IMPRESSAO = :tipo AND DOCUMENTO = :documento)"};
// The requests of one kind, origin and document, every column.
inline constexpr TInstrucao SolicitacoesDocumento{
    "S42",
    "SELECT * FROM IMP_CONTROLE "
    "WHERE TIPO_IMPRESSAO = :tipo_impressao AND ID_TABELA = :id_tabela AND DOCUMENTO = :documento"};
// Every item of a document marked as sent to the kitchen.
inline constexpr TInstrucao MarcarItensImpressos{
    "S41", "UPDATE CMD_ITEM SET STS_IMP_ITENS = 'T' WHERE DOCUMENTO = :documento"};
// The kitchen items of a document still to be sent (not cancelled, not marked: the items its kitchen
// tickets are read from, whatever the print list), by key. A kitchen print reads them with its
// tickets and again right before the mark, which it commits only when they are the same.
inline constexpr TInstrucao ItensCozinhaPendentes{
    "",
    "SELECT AUTONUM AS AUTONUM FROM CMD_ITEM WHERE DOCUMENTO = :documento "
    "AND (CHK_CANCELADO = 'F' OR CHK_CANCELADO IS NULL) "
    "AND (STS_IMP_ITENS = 'F' OR STS_IMP_ITENS IS NULL) ORDER BY AUTONUM"};
// The printers the apps may choose (CMD_IMPRESSAO), every column; a caller narrowing the list appends
// " WHERE " and a condition that passed db::FiltroSeguro.
inline constexpr TInstrucao Impressoras{"S38", "SELECT * FROM CMD_IMPRESSAO"};

inline constexpr TInstrucao Todas[] = {ConfigurarImpressorasBD, RetornarDocumento,    SolicitacaoReabrir,
                                       SolicitacaoReabrirLista, SolicitacaoInserir,   SolicitacoesDocumento,
                                       ItensCozinhaPendentes,   MarcarItensImpressos, Impressoras};

}  // namespace vorn::sql::impressao
