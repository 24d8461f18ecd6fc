#pragma once
// Tables and columns of the cart module (VerificarEstruturaCarrinho): pending fiscal documents,
// payment transactions, promotion work rows, marketplace orders, cancelled mobile items and device
// tokens; the CreateTables and CreateFields scripts of TDMCarrinhoPedidos, as data.

#include "sql/SchemaModel.h"

namespace vorn::sql {

[[nodiscard]] const Schema& CartSchema();

}  // namespace vorn::sql
