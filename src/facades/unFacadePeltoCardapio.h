// TPeltoCardapio: the server class of the menu and self-order app. Its operations, in the order of the
// class's method table, each row numbered as in that table.
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

inline constexpr const char* NomeClassePeltoCardapio = "TPeltoCardapio";

std::vector<TOperacao> OperacoesPeltoCardapio();

// The class for the store container.
TDefinicaoClasseServidor DefinicaoPeltoCardapio();

}  // namespace vorn
