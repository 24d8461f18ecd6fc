// Client credit and payment transactions, an operation group of the cart context: whether a client
// may buy on credit (VerificaCliente), the payment transactions that an app ran for a tab
// (CMD_TRANSACAO) and at the card terminal (TEF_TRANSACAO), and the tabs and card data of a
// payment session (BuscarTransacao). Functions over the call's context, on its own connection.
//
// Errors: each worker raises its failures; its row logs them at level 0 and answers its error reply:
// the writes their text ("Erro ao gravar ...: " + message), the reads the error array
// [{"Erro": text}]. A database that cannot be opened gives "" or the empty array. The client
// password of VerificaCliente is part of its reply (the apps use it) and is never logged.
#pragma once

#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"
#include "platform/db/Value.h"

namespace vorn {

inline constexpr const char* kErroVerificarCliente = "Erro ao verificar cliente: ";
inline constexpr const char* kErroSaldoCliente = "Erro ao verificar saldo de cliente: ";
inline constexpr const char* kErroGravarCmdTransacao = "Erro ao gravar CMD_TRANSACAO: ";
inline constexpr const char* kErroGravarTefTransacao = "Erro ao gravar TEF_TRANSACAO: ";
inline constexpr const char* kErroBuscarTransacao = "Erro ao buscar transação: ";

namespace trabalho {

// The credit status of one client, found by CPF/CNPJ (11 letters and digits or more, punctuation
// ignored) or by client code: a one-object array whose pairs are, in this order and all texts,
// cod_cli, nome, cnpj_cpf, permite_vendaprazo, prazo_valido ("T" when the oldest open term sale is
// within the client's payment limit in days), saldo_limite, saldo_devedor (left out when chk_saldo
// is exactly "F"; "0" without computing it when chk_saldo is "f"), senha_obrigatoria, senha, obs.
// A code with no client row gives empty texts and saldo_limite "0". "Today" is the context's clock.
// Failures: kErroVerificarCliente.
TJSONValor VerificaCliente(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& cliente,
                           const std::string& chk_saldo);

}  // namespace trabalho

// The client's debit balance on `Dia`: open term sales up to that day plus the open amount of every
// open invoice, less the open account book and the payments of the invoices being settled.
// Raises kErroSaldoCliente + message.
double SaldoCliente(TDMCarrinhoPedidos& Modulo, int cod_cli, TDateTime Dia);

namespace trabalho {

// Insert-or-update of the row objects of `jaReq`: CMD_TRANSACAO keyed by DOCUMENTO and NUM_SESSAO,
// TEF_TRANSACAO keyed by NUM_SESSAO. Only the table's own columns are accepted (the identity ID
// is not); the whole array is written in one transaction. None (the row answers "777"), or "" without
// a database. Failures: kErroGravarCmdTransacao, kErroGravarTefTransacao.
TRespostaPropria GravarCmdTransacao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                    const TJSONValor& jaReq);
TRespostaPropria GravarTefTransacao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                    const TJSONValor& jaReq);

// The payment session of a tab ("COMANDA": its newest session that is not cancelled) or of a sale
// ("CUPOM": the order id of its newest pending NFC-e), `tipo` in any case, `numero` a whole
// number: [[tab rows], [document rows]] with null columns as JSON null. Another `tipo` gives the
// empty array; a `numero` that is no whole number fails. Failures: kErroBuscarTransacao.
TJSONValor BuscarTransacao(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& tipo,
                           const std::string& numero);

}  // namespace trabalho

}  // namespace vorn
