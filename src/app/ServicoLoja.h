// The store server as the executable runs it: which modules of printing, orders, menus and the
// turnstile the service owns, their start steps and cycles, and the server classes of the client
// apps, the turnstile and the partner. The one place where the libraries above the core meet.
#pragma once

#include <string>

#include "core/unConfig.h"
#include "service/unService.h"

namespace vorn {

class TServerComandas;

// The modules, start steps and worker cycles of the store; `ArquivoIni` is the service's ini file
// (the turnstile reads its section there).
TPassosServico PassosServicoLoja(const std::string& ArquivoIni = ArquivoIniServico);

// Puts the server classes of the client apps, the turnstile and the partner into the container.
void RegistrarClassesLoja(TServerComandas& Servidor);

}  // namespace vorn
