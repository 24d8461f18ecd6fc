// TGestorPedidosDelivery: the server class of the delivery order manager. Its operations, in the order of the
// class's method table, each row numbered as in that table.
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

inline constexpr const char* NomeClasseGestorPedidosDelivery = "TGestorPedidosDelivery";

std::vector<TOperacao> OperacoesGestorPedidosDelivery();

// The class for the store container.
TDefinicaoClasseServidor DefinicaoGestorPedidosDelivery();

}  // namespace vorn
