// TPreAtend: the server class of the pre-service (tab) app: tabs, catalogue, printers and print requests,
// orders, fiscal terminal, transactions, menus. Its operations, in the order of the class's method table,
// each row numbered as in that table.
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

inline constexpr const char* NomeClassePreAtend = "TPreAtend";

std::vector<TOperacao> OperacoesPreAtend();

// The class for the store container.
TDefinicaoClasseServidor DefinicaoPreAtend();

}  // namespace vorn
