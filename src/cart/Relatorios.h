// Sales reports, an operation group of the cart context that the main app asks for at its cash
// register: the sales summary of one fiscal series over a range of days, and the synthetic and
// analytic pre-closings of one operator's day (the operator is the employee who asks).
//
// Request `joReq` (names exact): "data_ini" and "data_fin" (summary) or "data" (pre-closings), each
// "dd/mm/yyyy" or "yyyy-mm-dd" with or without a time; "serie" (the fiscal series; empty: the series
// of the terminal row of "token"); "result" ("JSONOBJECT" in any case: the object form of the
// summary).
//
// Each answers the JSON text of its array: every value a JSON string, amounts with up to 15
// significant digits and "." ("0" for none), dates "dd/mm/yyyy", the issue time "dd/mm/yyyy
// hh:mm:ss" of the context's clock. The values object of the synthetic pre-closing repeats the name
// "vlr_vale" (the voucher total, then the sum of the five payment forms), so the replies are written
// by TJSONOrdenado. A database that cannot be opened gives "[]". The workers raise their failures;
// their rows (TPelto) answer them as [{"Erro": kErro... + message}], logged at level 0.
#pragma once

#include <cstdint>
#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "connections/unPadraoConexao.h"
#include "core/unJSONUtils.h"
#include "platform/db/Value.h"

namespace vorn {

inline constexpr const char* kErroResumoVendas = "Erro ao retornar Resumo de Vendas: ";
inline constexpr const char* kErroPreFechamentoSintetico = "Erro ao retornar Pré-Fechamento Sintético: ";
inline constexpr const char* kErroPreFechamentoAnalitico = "Erro ao retornar Pré-Fechamento Analítico: ";
inline constexpr const char* kNenhumEquipamento = "Nenhum equipamento encontrado.";
inline constexpr const char* kNenhumMovimento = "Nenhum movimento encontrado.";

namespace trabalho {
std::string RetornaResumoDeVendas(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                  const std::string& cod_func, const TJSONValor& joReq);
std::string RetornaPreFechamentoSintetico(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                          const std::string& cod_func, const TJSONValor& joReq);
std::string RetornaPreFechamentoAnalitico(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                          const std::string& cod_func, const TJSONValor& joReq);
}  // namespace trabalho

// The cash supplies of an operator's day; 0 when none or on any error.
double RetornaTotalSuprimento(TConexaoBanco& Conexao, std::int64_t Operador, TDateTime Dia);
// The withdrawals of an operator's day of one payment-form class (0 or 1 cash, 2, 3 or 4; any other
// class: all); 0 when none or on any error.
double RetornaTotalSangria(TConexaoBanco& Conexao, std::int64_t Operador, int Classe, TDateTime Dia);

}  // namespace vorn
