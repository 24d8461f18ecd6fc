// TPeltoFood: the server class of the food and delivery app. Its operations, in the order of the class's
// method table, each row numbered as in that table.
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

inline constexpr const char* NomeClassePeltoFood = "TPeltoFood";

std::vector<TOperacao> OperacoesPeltoFood();

// The class for the store container.
TDefinicaoClasseServidor DefinicaoPeltoFood();

}  // namespace vorn
