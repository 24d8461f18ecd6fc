// The database reads of the printing done for the apps: the open document of a tab, the rows of its
// tab ticket and of its kitchen tickets (formatted for the tickets, TLinhaTicket), and the active
// printer settings of CMD_IMPRESSAO, which the printing module (printing/unDMImpressao.h) lays over
// its printer list. The printing module itself reads no database: these readers hand it the rows.
//
// Functions over a connection the caller holds; a caller that reads a document and its rows puts
// the reads under one db::ReadSnapshot (see unFuncImpressao.cpp).
// Thread-safe: no state. Errors: database failures reach the caller as the connection raises them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/db/Result.h"
#include "printing/TicketsComanda.h"
#include "printing/unDMImpressao.h"

namespace vorn {

class TConexaoBanco;

// The newest open document of a tab; 0 when the tab has none.
int RetornarDocumento(int num_comanda, TConexaoBanco& Conexao);

// The rows of the tab ticket of a document: its items that are not cancelled, newest first.
std::vector<TLinhaTicket> LinhasComanda(int documento, TConexaoBanco& Conexao);
// The rows of the kitchen tickets of a document for a print list: its items not cancelled and not
// yet sent to the kitchen, each with the printer of the list that receives it (empty: none),
// grouped by printer, the items without a printer first.
std::vector<TLinhaTicket> LinhasCozinha(int documento, int cod_lista, TConexaoBanco& Conexao);
// The keys (AUTONUM) of the items of a document that its kitchen tickets are read from (not
// cancelled, not yet sent to the kitchen), whatever the print list, in ascending order.
std::vector<std::int64_t> ItensCozinhaPendentes(int documento, TConexaoBanco& Conexao);

// The rows of the ticket queries, formatted for the tickets (DATA "dd/mm/yyyy", HORA_CMD and
// HORA_ITEM "hh:mm", empty for NULL; HORA_CMD and PORTA_IMPRESSAO only where the query has them).
std::vector<TLinhaTicket> LinhasTicket(const db::Result& Consulta);

// The active printer settings (CMD_IMPRESSAO), in the order of their codes; null columns as 0 or
// empty.
std::vector<TConfiguracaoImpressora> LerConfiguracoesImpressoras(TConexaoBanco& Conexao);

}  // namespace vorn
