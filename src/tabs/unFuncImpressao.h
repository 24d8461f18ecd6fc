// The print workers of the apps: the printers they may choose, tab and kitchen ticket requests in
// the IMP_CONTROLE queue (printrequests/unSolicitacaoImpressao.h), tickets read here
// (LeituraImpressao.h: the document and its rows under one read snapshot) and printed at once on the
// server by the printing module (LerImpressao), and the requests read back. Functions over a
// connection the caller holds (a pooled slot of a server class, or the lease of a cloud cycle).
//
//  - The workers (in `trabalho`) return their rows, nothing for a request that was written, or the
//    printing module's own text when a server-side print did not finish ("" when a ticket could not
//    be handed over); they raise their failures. Their rows answer "777" for a finished write, and
//    a failure as the row's prefix + message (logged at level 0): "Erro ao imprimir comanda: " /
//    "Erro ao imprimir cozinha: " as a text, "Erro ao listar impressoras: " (and the request reads,
//    with the kitchen request's prefix) as [{"Erro": text}].
//
// Thread-safe: no state of their own; the printing module is shared (its header says how).
#pragma once

#include <string>

#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

class TConexaoBanco;

inline constexpr const char* kErroImprimirComanda = "Erro ao imprimir comanda: ";
inline constexpr const char* kErroImprimirCozinha = "Erro ao imprimir cozinha: ";
inline constexpr const char* kErroListarImpressoras = "Erro ao listar impressoras: ";

namespace trabalho {

// `filtro` "windows" (any case): [{"nome": name}] for each printer installed on the server, in the
// printing module's order, no database used. Otherwise the rows of CMD_IMPRESSAO (null columns as
// JSON null) narrowed by `filtro` (a condition, db::FiltroSeguro) when not empty; a refused condition
// raises "filtro recusado".
TJSONValor GetImpressoras(TConexaoBanco& Conexao, const std::string& filtro);
// The printers installed on the server as [{"nome": name}] (no database).
TJSONValor GetImpressorasServidor();

// The order-ticket request ("COMANDA", origin 3) of a tab's open document (`isDocumento` false: the
// newest open document of tab `num_comanda`, 0 when it has none) or of document `num_comanda`, for
// `impressora` (failures: kErroImprimirComanda).
void SolicitarImpressaoComanda(TConexaoBanco& Conexao, const std::string& impressora, int num_comanda,
                               bool isDocumento);
// The kitchen-ticket request ("COZINHA", origin 3) with the print list `cod_lista`; likewise, with
// kErroImprimirCozinha.
void SolicitarImpressaoCozinha(TConexaoBanco& Conexao, const std::string& impressora, int num_comanda,
                               int cod_lista, bool isDocumento);

// The tab ticket of the open document of tab `num_comanda`, printed now by the printing module for
// `impressora` (empty: the default printer): none when it finished, else the module's text
// (failures: kErroImprimirComanda).
TRespostaPropria ImprimirComandaS05(TConexaoBanco& Conexao, const std::string& impressora, int num_comanda);
// The kitchen tickets of that document for the print list: none when every ticket was written, every
// item of the document was marked as sent (STS_IMP_ITENS 'T') and the tickets were then handed to
// the driver. The mark is committed only when the document's items still to be sent are those the
// tickets were read from; when another device added, cancelled or sent one meanwhile (a new item, a
// print of the same tab at the same moment), the tickets are discarded and the print starts again
// from the read, up to 3 times, then answers "" with nothing marked nor printed (logged). So each
// item is on one ticket, and none is marked without having been printed. Nothing left to print
// raises. A ticket that could not be written: the module's text ("") and nothing marked nor
// printed. A mark that fails raises (kErroImprimirCozinha) and leaves no ticket in the print folder,
// so the next request prints the same items once; a mark whose commit has an unknown outcome
// (db::DbOutcomeUnknown) raises and keeps the tickets under their working names, named in the log.
// Only a change of name refused after the commit
// (logged, the ticket kept under its working name) answers "" with the items marked.
TRespostaPropria ImprimirCozinhaS05(TConexaoBanco& Conexao, const std::string& impressora, int num_comanda,
                                    int cod_lista);

// The requests of one kind, origin and document (null columns left out); [] when there is none.
TJSONValor GetImpControle(TConexaoBanco& Conexao, const std::string& tipo_impressao, int id_tabela,
                          const std::string& documento);

}  // namespace trabalho

}  // namespace vorn
