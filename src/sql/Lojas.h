// Statements on the stores list (database TARKO_LOJAS) of multi-store installations.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::lojas {

// The instance and database of a store, by id or by CNPJ.
inline constexpr TInstrucao LojaPorId{"S04", "select instancia, nome_banco from loja where id = :valor",
                                      TBancoInstrucao::Lojas};
inline constexpr TInstrucao LojaPorCNPJ{"S05", "select instancia, nome_banco from loja where cnpj = :valor",
                                        TBancoInstrucao::Lojas};
// The id of an active store named by its database or CNPJ; the second form only among real companies.
inline constexpr TInstrucao IdLoja{
    "S06", "SELECT ID FROM LOJA WHERE (NOME_BANCO = :banco or CNPJ = :banco) AND FLG_ATIVO = 'T'",
    TBancoInstrucao::Lojas};
inline constexpr TInstrucao IdLojaEmpresaReal{
    "S06",
    "SELECT ID FROM LOJA WHERE (NOME_BANCO = :banco or CNPJ = :banco) "
    "AND FLG_ATIVO = 'T' AND FLG_EMPRESA_REAL = 'T'",
    TBancoInstrucao::Lojas};

inline constexpr TInstrucao Todas[] = {LojaPorId, LojaPorCNPJ, IdLoja, IdLojaEmpresaReal};

}  // namespace vorn::sql::lojas
