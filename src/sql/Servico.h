// Statements of the service's start.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::servico {

// The store's identity.
inline constexpr TInstrucao Loja{"S01", "select cnpj, razao_social, nome_reduzido from loja"};

inline constexpr TInstrucao Todas[] = {Loja};

}  // namespace vorn::sql::servico
