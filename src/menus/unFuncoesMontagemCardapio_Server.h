// Generic table reads and the menu-assembly workers of the apps and of the worker thread, on a
// connection of the caller (a pooled slot that the server class or the cycle holds):
//  - trabalho::BuscarTabelaJSON: any table of the store with a column list and a condition;
//  - the menu-assembly queries: the products of the menus valid on a weekday and inside a time
//    window, and the menu tree (menu, steps, items with their extra product, observations);
//  - the menu choices of an order and the state of the restaurant tables;
//  - the menu-assembly download from the cloud menu API (unFuncoesMontagemCardapio_Download.cpp).
//
// The workers in `trabalho` raise their failures; their rows log them at level 0 and answer their
// reply for a failure (the empty array, the error array [{"Erro": text}] or the error text, as each
// says after its prefix). The menu-assembly cycle of the worker thread runs the download through its
// text entry BaixarMontagemCardapioWeb, which answers (and logs) the failure itself.
// Thread-safe: the workers keep no state; each call works on the connection it is given.
#pragma once

#include <string>

#include "cloud/unPadraoRest.h"
#include "connections/unPadraoConexao.h"
#include "core/unJSONUtils.h"
#include "platform/db/Value.h"

namespace vorn {

inline constexpr const char* kErroCardapioProduto = "Erro ao buscar montagem de cardápio produto: ";
inline constexpr const char* kErroCardapioCompleto = "Erro ao buscar montagem de cardápio completo: ";
inline constexpr const char* kErroCardapioHistorico = "Erro ao gravar histórico da montagem de cardápio: ";
inline constexpr const char* kErroMesaStatus = "Erro ao gravar Mesa Status: ";
inline constexpr const char* kErroBaixarMontagem = "Erro ao baixar montagem de cardápio da web: ";

// The error prefix of a table read: "Erro ao buscar " + tabela + ": " ("tabela" for a name that is
// not a plain identifier).
std::string ErroBuscarTabela(const std::string& tabela);

// Copies the assembled menus of the cloud menu API into the menu-assembly tables of the database
// of `Conexao`: complete when `chk_limpar` is "T" (each table emptied and downloaded whole),
// otherwise only the menus that changed with their dependent rows; then tells the API which menus
// it took. Each table's rows are written in one transaction, so a failure keeps that table's old
// rows whole; the identity insert of a table is always switched off again. Every row's id must be
// a whole number. The API's address and service account are read once per download
// (TConfigServicosWeb). Answers the texts of the tables written ("Cardapio Atualizado; " ...), or
// "Erro ao baixar montagem de cardápio da web: " + message (logged) when the download ends on a
// failure (tables written before it keep their new rows). The entry of the menu-assembly cycle, one
// line over its worker below.
std::string BaixarMontagemCardapioWeb(TConexaoBanco& Conexao, TRestPadrao& Rest,
                                      const std::string& chk_limpar);

namespace trabalho {

// "SELECT <campos> FROM <tabela> [WHERE <filtro>]": the rows with null columns as JSON null.
// `tabela` must be a plain identifier; `campos` a column list and `filtro` a condition that pass
// the fragment checker; a refusal raises the reason. Failures: ErroBuscarTabela(tabela), as the
// empty array.
TJSONValor BuscarTabelaJSON(TConexaoBanco& Conexao, const std::string& tabela, const std::string& campos,
                            const std::string& filtro);

// The products of the active menus valid on `diaSemana` whose whole time window lies inside
// [horaini, horafim]. The day is a digit (1 Sunday .. 7 Saturday) or a text holding a Portuguese
// day name (DOM, SEG, TER, QUA, QUI, SEX, SAB; any case); empty hours are "00:00:00" and
// "23:59:59". Rows with nulls as JSON null. Failures: kErroCardapioProduto, as the error array.
TJSONValor RetornaCardapioProduto(TConexaoBanco& Conexao, const std::string& diaSemana,
                                  const std::string& horaini, const std::string& horafim);

// The active menus with ids in [id_cardapio_ini, id_cardapio_fin] (whole numbers) as a tree: each
// menu with "etapas", each step with "itens" (one per extra product; null columns left out), each
// item with "obs" when it has any. Menus, steps and observations write nulls as JSON null.
// Failures: kErroCardapioCompleto, as the error array.
TJSONValor RetornaCardapioCompleto(TConexaoBanco& Conexao, const std::string& id_cardapio_ini,
                                   const std::string& id_cardapio_fin);

// Inserts the menu choices of an order into MONTAGEM_CARDAPIO_HISTORICO, a row only when none has
// the same num_pedido, id_cardapio, id_etapa, id_etapa_item and id_etapa_item_obs; one
// transaction. Failures: kErroCardapioHistorico.
void PostCardapioHistorico(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Insert-or-update of MESA_STATUS keyed by mesa, one transaction; a row without data_atualizacao
// gets `Agora` (default: the local time now). Failures: kErroMesaStatus.
void PostMesaStatus(TConexaoBanco& Conexao, const TJSONValor& jaReq);
void PostMesaStatus(TConexaoBanco& Conexao, const TJSONValor& jaReq, TDateTime Agora);

// The download above, raising its failure (kErroBaixarMontagem).
std::string BaixarMontagemCardapioWeb(TConexaoBanco& Conexao, TRestPadrao& Rest,
                                      const std::string& chk_limpar);

}  // namespace trabalho

}  // namespace vorn
