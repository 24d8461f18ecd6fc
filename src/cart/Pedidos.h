// Order follow-up, an operation group of the cart context: the pending and processed fiscal
// documents that order reception made (NF-e / NFC-e in NFE_DOCUMENTO_ELETRONICO, CF-e SAT in
// NFE_SAT_DOCUMENTO) listed with their status, their XML texts, the cancellation request handed to
// the back office's fiscal processor, and the update of an NF-e / NFC-e row.
//
// Workers over the call's context; each opens the context's connection on `banco` (a database that
// cannot be opened gives the empty reply without error) and raises its failures, which its row logs
// at level 0 and answers after its error prefix. Client conditions pass db::FiltroSeguro; every
// other value is bound.
#pragma once

#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

inline constexpr const char* kPedidoAlterado = kGravado;
inline constexpr const char* kErroConsultarPedido = "Erro ao consultar carrinho/pedido: ";
inline constexpr const char* kErroConsultarPedidoXML = "Erro ao consultar XML do carrinho/pedido: ";
inline constexpr const char* kErroCancelarPedido = "Erro ao cancelar pedido: ";
inline constexpr const char* kErroAtualizarPedido = "Erro ao atualizar pedido: ";

namespace trabalho {

// The documents of the condition `filtro` (empty: all), at most 100, newest first: the NF-e / NFC-e
// rows when there are any, else the CF-e SAT rows under the same names (nf_modelo "59",
// msg_interativa "Erro desconhecido."). Null columns are left out. Fails only when neither gave
// rows and a query failed, with the last failure's message (kErroConsultarPedido, as the error
// array).
TJSONValor ConsultarPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& filtro);

// The XML texts of the documents of the condition `filtro` (required), NF-e / NFC-e rows first, else
// CF-e SAT rows, as the JSON text of an array: per row "nf_chave", then "documento_xml_envio" and
// "documento_xml_resposta" (the CF-e SAT document goes under the latter) for each XML that is not
// empty, in Base64 with `tipo` "XML" or as JSON with `tipo` "JSON" (the default; any case), none with
// any other `tipo`. The JSON form keeps repeated element names as repeated pairs. Failures:
// kErroConsultarPedidoXML, as the error array.
std::string ConsultarPedidoXML(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                               const std::string& filtro, const std::string& tipo);

// Queues the cancellation of a sale (`JsonPed`: "id", "cod_fun", "cod_vnd_nota", names exact) for the
// device `mac`. Model 65: a pending 'X' row next to the sale's row, unless the request's id is
// already there. Model 59: the sale's own row becomes a pending cancellation carrying the CFeCanc
// XML of its access key; a row without a key is refused and left as it was. None (the row answers
// "777") when a row changed, "" when none did. Failures: kErroCancelarPedido.
TRespostaPropria CancelarPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& mac,
                                const TJSONValor& JsonPed);

// Rewrites columns of the NF-e / NFC-e row whose "id" `JsonPed` names; every other pair is a column
// of NFE_DOCUMENTO_ELETRONICO (checked against the table) and its new value. None when a row
// changed, "" when none did. Failures: kErroAtualizarPedido. `mac` plays no part.
TRespostaPropria AtualizarPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& mac,
                                 const TJSONValor& JsonPed);

}  // namespace trabalho

// The CF-e SAT cancellation document (CFeCanc) of an access key.
std::string XMLCancelamentoCFe(const std::string& Chave, const std::string& CNPJSoftwareHouse,
                               const std::string& signAC, int NumeroCaixa);
// The software house of a cancellation: the test CNPJ in homologation (environment 2), else the
// installation's setting as read at start (TConfiguracao::CNPJSoftwareHouse); raises as
// CNPJSoftwareHouseDoAmbiente when that is missing or wrong.
std::string CNPJSoftwareHouseCancelamento(int TipoAmbiente);

}  // namespace vorn
