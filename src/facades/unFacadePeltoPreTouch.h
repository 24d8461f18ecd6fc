// TPeltoPreTouch: the server class of the pre-order touch app. Its operations, in the order of the class's
// method table, each row numbered as in that table.
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

inline constexpr const char* NomeClassePeltoPreTouch = "TPeltoPreTouch";

std::vector<TOperacao> OperacoesPeltoPreTouch();

// The class for the store container.
TDefinicaoClasseServidor DefinicaoPeltoPreTouch();

}  // namespace vorn
