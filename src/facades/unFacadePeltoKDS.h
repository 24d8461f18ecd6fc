// TPeltoKDS: the server class of the kitchen display app. Its operations, in the order of the class's method
// table, each row numbered as in that table.
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

inline constexpr const char* NomeClassePeltoKDS = "TPeltoKDS";

std::vector<TOperacao> OperacoesPeltoKDS();

// The class for the store container.
TDefinicaoClasseServidor DefinicaoPeltoKDS();

}  // namespace vorn
