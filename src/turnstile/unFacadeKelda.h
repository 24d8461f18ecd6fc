// TV1: the server class of the Kelda ticket turnstile (roles "admin,kelda"). Its two methods route
// the request by its text to the turnstile module's Kelda handlers and answer with the handler's
// object as the whole reply (status 200), or nothing when the handler gives none.
#pragma once

#include <string>

#include "platform/http/ServerClass.h"
#include "server/unServerComandas.h"

namespace vorn {

inline constexpr const char* NomeClasseKelda = "TV1";

// The routing text: the path parameter, followed, when the query parameters are not blank, by "/?"
// and the query parameters as name=value lines each ended by CR LF.
std::string TextoRoteamentoKelda(const std::string& Param, const http::QueryParams& Consulta);

TDefinicaoClasseServidor DefinicaoKelda();
void RegistrarKelda(TServerComandas& Servidor);

}  // namespace vorn
