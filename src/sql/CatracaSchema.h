#pragma once
// Tables and columns of the turnstile module (VerificaEstrutura of TDMCatraca), as data: the
// turnstile configuration ctr_cfg, the ticket pool ctr_cmd, the sales released ctr_vnd and the two
// turnstile columns of the back office's CMD_NOTA.

#include <vector>

#include "sql/SchemaModel.h"
#include "sql/SchemaRender.h"

namespace vorn::sql {

[[nodiscard]] const Schema& CatracaSchema();

// The steps in the order the module runs them: ctr_cfg, the CMD_NOTA columns, the later ctr_cfg
// columns, ctr_cmd, ctr_vnd.
[[nodiscard]] std::vector<SchemaStep> PassosEstruturaCatraca();

}  // namespace vorn::sql
