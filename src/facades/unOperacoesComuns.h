// The operations that several client-app classes publish, declared once: each class's table
// takes them from here and adds its own differences (credentials, rewrites).
#pragma once

#include "facades/unFacadeBase.h"

namespace vorn::operacoes {

// Cart write (banco, mac, JsonPed): the order stored as a pending fiscal document; an empty device
// token is sent on as "-1".
TOperacao ReceberPedido();

}  // namespace vorn::operacoes
