// Catalogue look-ups of the fiscal document builders.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::documento {

// Whether a product is made in the kitchen: by its product type, or else by its department.
inline constexpr TInstrucao TipoProduto{"S52",
                                        "select cod_tipo_prod from produto where cod_prod = :cod_prod"};
inline constexpr TInstrucao ProducaoDepartamento{
    "S52", "select chk_producao from departamento where cod_depart = :cod_depart"};
// The ICMS rate of a tax code.
inline constexpr TInstrucao ICMS{"S53", "select * from ICMS where cod_icms = :cod_icms"};
// The CEST of a product, by its CEST id or by its NCM.
inline constexpr TInstrucao CESTPorId{"S54", "select * from PRODUTO_CEST where id = :id"};
inline constexpr TInstrucao CESTPorNCM{"S54", "select * from PRODUTO_CEST where ncm = :ncm"};

// The municipalities of a state: the recipient's municipality is found among them ignoring case
// and accents when the exact look-up finds none.
inline constexpr TInstrucao MunicipiosDaUF{
    "", "select nome_cidade, cod_uf, cod_cidade from IBGE where sigla_uf = :uf"};

inline constexpr TInstrucao Todas[] = {TipoProduto, ProducaoDepartamento, ICMS,
                                       CESTPorId,   CESTPorNCM,           MunicipiosDaUF};

}  // namespace vorn::sql::documento
