// Tab promotions: which of the store's quantity promotions apply to the items of one or more tab
// documents and the discount each item line earns. Nothing is written: the app applies the
// discounts itself. Workers over a pooled connection (the caller holds the pool slot).
//
// Errors never escape: a failure is logged at level 0 as kErroPromocoesComanda + message and
// answered as [{"Erro": that text}]. Thread-safe as long as each call has its own connection.
#pragma once

#include <string>

#include "connections/unPadraoConexao.h"
#include "core/unJSONUtils.h"
#include "platform/db/Value.h"

namespace vorn {

inline constexpr const char* kErroPromocoesComanda = "Erro ao buscar promoções de comandas: ";

// The promotions of one kind (`flg_prom`, one letter: P, F, J, S, L, D, R or T, any case) over the
// documents of `documento` (one document number, or several separated by commas, each evaluated on
// its own): one answer line per item line of each promotion that applies, with the pairs
// documento, comanda, autonum, item, flg_tipo, qtde_saida, vlr_preco_unit, vlr_preco_total and
// vlr_desconto, every value a JSON string. A letter of no kind answers the empty array. The
// agenda of the promotions is read for the date `Hoje`.
TJSONValor BuscarPromocoesComanda(TConexaoBanco& Conexao, const std::string& documento,
                                  const std::string& flg_prom, TDateTime Hoje);

// With a kind, BuscarPromocoesComanda of that kind; with an empty `flg_prom`, an array of eight
// arrays, the answers of the kinds P, F, J, S, L, D, R and T in that order (one kind's error array
// does not stop the others). `Hoje` defaults to the local date.
TJSONValor GetPromocaoComanda(TConexaoBanco& Conexao, const std::string& documento,
                              const std::string& flg_prom, TDateTime Hoje = db::nowLocal());

}  // namespace vorn
