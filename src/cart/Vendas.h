// Sale cancellation and cash movements, an operation group of the cart context: a sale of the back
// office's sales table (VND_NOTA) marked cancelled, and the supplies and withdrawals of the cash
// register written to SAIDA_CAIXA, which the pre-closings read back.
//
// Workers over the call's context; each opens the context's connection on `banco` (a database that
// cannot be opened gives "" without error) and raises its failures, which its row logs at level 0
// and answers after its error prefix. Every value is bound; the column names of the cash rows are
// checked against the table.
#pragma once

#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

inline constexpr const char* kVendaAlterada = kGravado;
inline constexpr const char* kErroCancelarVenda = "Erro ao cancelar venda: ";
inline constexpr const char* kErroGravarSaidaCaixa = "Erro ao gravar Saída Caixa: ";

namespace trabalho {

// Marks the sale "cod_vnd_nota" of `JsonPed` cancelled by "cod_fun" (empty: null) today. The device
// `mac` must have a fiscal configuration. None (the row answers "777") when the sale was found, ""
// when not. Failures: kErroCancelarVenda.
TRespostaPropria CancelarVenda(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& mac,
                               const TJSONValor& JsonPed);

// Inserts each object of `jaReq` as one SAIDA_CAIXA row (pair names are columns; COD_LOJA "1" when
// the object has none), all in one transaction: none when they were stored. Failures:
// kErroGravarSaidaCaixa.
TRespostaPropria InserirSaidaCaixa(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                   const TJSONValor& jaReq);

}  // namespace trabalho

}  // namespace vorn
