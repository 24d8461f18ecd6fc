// Statements of the fiscal terminal registration of the cart module.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::terminal {

// Whether a terminal token is already registered.
inline constexpr TInstrucao TokenRegistrado{"S100",
                                            "select 1 as existe from nfe_terminal where token = :token"};

inline constexpr TInstrucao Todas[] = {TokenRegistrado};

}  // namespace vorn::sql::terminal
