#pragma once
// Tables and columns of the printing, tab, menu-assembly and kitchen-display features, kept by the
// connection module (VerificarEstruturaImpressao): the CreateTables and CreateFields scripts of
// TDMConexao, as data. Render with SQL_CreateTables / SQL_CreateFields (sql/SchemaRender.h).

#include "sql/SchemaModel.h"

namespace vorn::sql {

[[nodiscard]] const Schema& PrintingSchema();

}  // namespace vorn::sql
