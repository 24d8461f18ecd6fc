// Fiscal document queries and document print requests, an operation group of the cart context:
//  - the sales with the state of the fiscal document that the back office processed, and those
//    documents' XML, read from nfe_documento of the half-year fiscal XML database (named after the
//    context's clock) next to the store's vnd_nota;
//  - print requests in the IMP_CONTROLE queue for a marketplace order, its kitchen ticket and a
//    DANFE (unSolicitacaoImpressao.h), which the back office's print processor consumes;
//  - the scheduled contingency periods of NFC-e emission by state (nfe_contingencia_agendada).
//
// Workers over the call's context; each opens the context's connection on `banco` (a database that
// cannot be opened gives the empty reply: "[]" for reads, "" for writes, without error) and raises
// its failures, which its row logs at level 0 and answers after its error prefix. The app's condition
// `filtro` (blank: none) passes db::FiltroSeguro and narrows the fixed condition; every other value
// is bound. A fiscal database missing for the half-year fails the reads with the database's message.
#pragma once

#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

inline constexpr const char* kErroConsultarNotasNFeDocumento = "Erro ao consultar notas na NFeDocumento: ";
inline constexpr const char* kErroConsultarXMLNFeDocumento = "Erro ao consultar XMLs na NFeDocumento: ";
inline constexpr const char* kErroImprimirPedidoMarketplace = "Erro ao imprimir pedido marketplace: ";
// Also the error text of the DANFE request, which the apps know by it.
inline constexpr const char* kErroImprimirCozinhaMarketplace = "Erro ao imprimir cozinha marketplace: ";
inline constexpr const char* kErroGravarNfeContingencia = "Erro ao gravar NFe Contingencia: ";
inline constexpr const char* kSolicitacaoDocumentoGravada = kGravado;

namespace trabalho {

// The processed sales ('C' or 'F' documents), newest sale first, with null columns left out:
// cod_vnd_nota, cod_func, chk_cupom_excluido, data_emissao, vlr_total (with surcharge, less
// discount), vlr_acrescimo, vlr_desconto, vlr_produto, chk_cancelado_sefaz ('T' when the document
// carries a cancellation protocol other than 'CANC'), flg_enviada, protocolo_canc. Failures:
// kErroConsultarNotasNFeDocumento, as the error array [{"Erro": text}].
TJSONValor ConsultarNotasNFeDocumento(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                      const std::string& filtro);

// The XML of the processed documents, newest first, as the JSON text of an array of
// {"cod_vnd_nota": text, "documento_xml": ...}: with `tipo` exactly "JSON" the document as a JSON
// object named after its root (repeated element names kept as repeated pairs), with any other `tipo`
// the XML text in Base64; a row without XML carries cod_vnd_nota only. Failures (an XML that does
// not parse included): kErroConsultarXMLNFeDocumento, as the error array.
std::string ConsultarXMLNFeDocumento(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                     const std::string& filtro, const std::string& tipo);

// The print requests (origin 23: "PEDIDO_" + api, "COZINHA_" + api with the print list; origin 25:
// "DANFE_" + api) of a document for `impressora` (empty: the processor's choice). Asking again sets
// the request pending again with the new printer (and list); the order request leaves the list of
// an existing row as it is. None (the row answers "777"), or "" without a database. Failures:
// kErroImprimirPedidoMarketplace, kErroImprimirCozinhaMarketplace (the DANFE request's too).
TRespostaPropria ImprimePedidoMarketplace(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                          const std::string& impressora, const std::string& api,
                                          const std::string& order_id);
TRespostaPropria ImprimeCozinhaMarketplace(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                           const std::string& impressora, const std::string& api,
                                           const std::string& order_id, int cod_lista);
TRespostaPropria ImprimeDanfeNfeDocumento(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                          const std::string& impressora, const std::string& api,
                                          const std::string& id);

// Insert-or-update of every object of `jaReq` in nfe_contingencia_agendada keyed by UF, in one
// transaction. Each object must carry a UF and only columns of the table (checked against the
// database before anything is written); values are bound, parenthesised texts included. None, or
// "" without a database. Failures: kErroGravarNfeContingencia.
TRespostaPropria PostNfeContingencia(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                     const TJSONValor& jaReq);

}  // namespace trabalho

}  // namespace vorn
