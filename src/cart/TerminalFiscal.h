// Fiscal terminal registration, an operation group of the cart context: a device token created in
// the maker's cloud is looked up in the cloud terminal API and its fiscal data (series and kind of
// document) stored in NFE_TERMINAL, which the device's fiscal profile reads.
//
// The terminal API's address and service account are settings (TConfigServicosWeb, read once per
// call). Errors: every failure is raised; the row logs it at level 0 and answers
// "Erro ao gerar token NFE_TERMINAL: " + message; nothing is written before the final insert. The
// access token of the API is never logged; the log writer masks the token pairs of the logged
// answer.
#pragma once

#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "cloud/unCloudContrato.h"
#include "cloud/unPadraoRest.h"
#include "core/unFronteira.h"

namespace vorn {

inline constexpr const char* kErroGerarNFeTerminal = "Erro ao gerar token NFE_TERMINAL: ";
inline constexpr const char* kErroBuscarTokenApi = "Erro ao buscar token Vorn_API: ";

// Logs in to the terminal API with the service account and returns the access token. Raises
// kErroBuscarTokenApi + message.
std::string BuscarTokenApi(TRestPadrao& Rest, const TConfigServicosWeb& Servicos);

namespace trabalho {
// Registers `token`: refused when empty ("Token não informado.", before any database work) or
// already in nfe_terminal ("Token já existe.", before any cloud call); otherwise the cloud's
// terminal row is inserted: none (the row answers "777"), or "" when the database cannot be opened.
// `modelo_nf` and `tipo_token` are accepted from the apps; the row takes both from the cloud.
// Failures: kErroGerarNFeTerminal.
TRespostaPropria GerarNFeTerminal(TDMCarrinhoPedidos& Modulo, TRestPadrao& Rest, const std::string& banco,
                                  const std::string& token, const std::string& modelo_nf,
                                  const std::string& tipo_token);
}  // namespace trabalho

}  // namespace vorn
