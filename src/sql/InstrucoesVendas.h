// Statements of the cash register of the cart module: the cancellation of a sale of the back
// office's sales table. (Cash movements are plain inserts generated from the app's rows.)
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::vendas {

// Marks a sale cancelled, by whom and when.
inline constexpr TInstrucao CancelamentoVenda{
    "S65",
    "UPDATE VND_NOTA SET CHK_CANCELADO_ECF = 'T', CHK_CUPOM_EXCLUIDO = 'T', COD_FUNC_CANCEL = :cod_fun, "
    "DATA_CANCEL = :data_cancel WHERE COD_VND_NOTA = :cod_vnd_nota"};

inline constexpr TInstrucao Todas[] = {CancelamentoVenda};

}  // namespace vorn::sql::vendas
