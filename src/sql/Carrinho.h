// Statements of the cart module: issuer, device fiscal profile, products, promotion work rows,
// document numbering, municipality codes and the employee's login row.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::carrinho {

// The issuer: the store table.
inline constexpr TInstrucao Emitente{"S45", "select * from loja"};
// The fiscal profile of a device: the configuration row with the terminal of the token.
inline constexpr TInstrucao Cfg{
    "S46", "select {TOP 1} * from nfe_cfg inner join nfe_terminal on 1=1 where token = :p1 {LIMIT 1}"};
// A product with the store's PIS and COFINS rates. The rates are scalar sub-selects, so a store
// without a configuration row still finds its products (with null rates).
inline constexpr TInstrucao Produto{"S47",
                                    "select p.*, (select max(perc_pis) from configuracao) as perc_pis, "
                                    "(select max(perc_cofins) from configuracao) as perc_cofins "
                                    "from produto p where p.cod_prod = :p1"};
// The promotion work rows of an order.
inline constexpr TInstrucao AuxCarrinhoItens{"S48", "select * from aux_carrinho_itens where id_pedido = :p1"};
// The CF-e SAT settings.
inline constexpr TInstrucao SatCfg{"S49", "select * from nfe_sat_cfg"};
// The last document number of a series and model.
inline constexpr TInstrucao UltimoNumeroNota{"S50",
                                             "select coalesce(max(nf_numero), 0) as num from vnd_nota where "
                                             "nf_modelo = :modelo and nf_serie = :serie"};
// The IBGE codes of a municipality.
inline constexpr TInstrucao MunicipioIBGE{
    "S51", "select cod_uf, cod_cidade from IBGE where sigla_uf = :uf and nome_cidade = :cidade"};
// The login row of an employee (every column: the permission flags may sit on either table).
inline constexpr TInstrucao LoginFuncionario{
    "S56",
    "select * from funcionario f inner join senha s on f.cod_func = s.codigo and s.flg_origem = 'F' "
    "where f.cod_func = :cod_func and s.senha = :senha"};

// Whether the database's store issues production CF-e SAT: its devices of model 59 and its fiscal
// configurations outside homologation (environment 2), counted.
inline constexpr TInstrucao CFeProducao{
    "",
    "select (select count(*) from nfe_terminal where tipo_nf = 59) as terminais_sat, "
    "(select count(*) from nfe_cfg where coalesce(tipo_ambiente, 0) <> 2) as configuracoes_producao"};

inline constexpr TInstrucao Todas[] = {
    Emitente,         Cfg,           Produto,          AuxCarrinhoItens, SatCfg,
    UltimoNumeroNota, MunicipioIBGE, LoginFuncionario, CFeProducao};

}  // namespace vorn::sql::carrinho
