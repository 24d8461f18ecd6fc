// TRavex: the server class of the integration partner that controls an exit of its own. Its methods
// hand the request object to the turnstile module's partner handlers and answer with the reply
// object as the whole content (status 200).
#pragma once

#include "server/unServerComandas.h"

namespace vorn {

inline constexpr const char* NomeClasseRavex = "TRavex";

TDefinicaoClasseServidor DefinicaoRavex();
void RegistrarRavex(TServerComandas& Servidor);

}  // namespace vorn
