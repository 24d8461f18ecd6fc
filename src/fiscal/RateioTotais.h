// The apportioning of an order's freight, discount and surcharge over its items in whole cents, and
// the totals of a finished NF-e / NFC-e.
//
// Functions over their arguments, safe from any thread; failures are exceptions with the messages
// given below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fiscal/PedidoCarrinho.h"
#include "fiscal/unModeloNFe.h"

namespace vorn {

// --- Apportioning in whole cents
//
// The order's freight, discount and surcharge are spread over its items in whole cents, each
// share proportional to the item's value (its vProd) and between zero and what the item can
// take (for the discount, its value less its own discount), the shares adding up exactly to the
// amount:
//  1. an item whose proportional share would pass what it can take takes exactly that, and the
//     rest of the amount is spread again over the other items, until every share fits;
//  2. every other share is its proportional part rounded to the cent by ABNT NBR 5891;
//  3. the cents that rounding left over (or took too many) are settled one cent per item, on the
//     items rounded the other way, from the last item backwards.
// Items that all have the value 0 share equally. "total_itens" of the order only decides whether
// an amount is apportioned (0 or less: no shares); the shares follow the items' real values.

// Shares of `Valor` (cents, 0 or more) over items with the weights `Bases` (cents, 0 or more) and
// the upper bounds `Limites` (cents; empty: no bound). Throws std::invalid_argument when the sizes
// differ, a value is negative, or `Valor` is more than the bounds add up to.
std::vector<std::int64_t> RatearCentavos(std::int64_t Valor, const std::vector<std::int64_t>& Bases,
                                         const std::vector<std::int64_t>& Limites);

// The item shares of the order's "valor_frete", "valor_desconto" and "valor_acrescimo" (each
// rounded to the cent by ABNT first; an absent or unreadable amount, or one of 0 or less, gives no
// shares, as does a "total_itens" of 0 or less). `Bases` are the items' values in item order;
// `Limites` what each item can take of the discount. Throw std::runtime_error naming the amount
// when it is more than the items can take.
std::vector<Moeda> RatearFrete(const Carrinho& carrinho, const std::vector<Moeda>& Bases);
std::vector<Moeda> RatearDesconto(const Carrinho& carrinho, const std::vector<Moeda>& Bases,
                                  const std::vector<Moeda>& Limites);
std::vector<Moeda> RatearAcrescimo(const Carrinho& carrinho, const std::vector<Moeda>& Bases);

// The amounts of one item of a document, each in whole cents.
struct ValoresItem {
    Moeda vProd;             // quantity times unit price, rounded
    Moeda DescontoItem;      // the item's own "valor_desconto"
    Moeda AcrescimoItem;     // the item's own "valor_acrescimo"
    Moeda DescontoRateado;   // its share of the order's discount
    Moeda AcrescimoRateado;  // its share of the order's surcharge
    Moeda FreteRateado;      // its share of the order's freight

    Moeda vDesc() const { return DescontoItem + DescontoRateado; }
    Moeda vOutro() const { return AcrescimoItem + AcrescimoRateado; }
    Moeda vFrete() const { return FreteRateado; }
    // What the item adds to the document total.
    Moeda Liquido() const { return vProd - vDesc() + vOutro() + vFrete(); }
};

// The amounts of every item: `ValoresProdutos` are the items' values (vProd) in item order; the
// items' own discounts and surcharges are read and rounded to the cent, and the order's discount,
// surcharge and (with `ComFrete`) freight apportioned. Throws std::runtime_error naming the field
// when an item's own discount passes its value or the order's discount passes what the items have.
std::vector<ValoresItem> CalcularValoresItens(const Carrinho& carrinho,
                                              const std::vector<Moeda>& ValoresProdutos, bool ComFrete);

// The document total of the items: the sum of what each adds.
Moeda TotalItens(const std::vector<ValoresItem>& Itens);

// Fills the ICMS and IBS/CBS totals of `Nota` from its items (each value
// rounded by ABNT before it is added) and sets vNFTot. Throws
// std::runtime_error("Erro ao calcular totalização: " + reason) on failure.
void CalcularTotais(nfe::NFe& Nota);

}  // namespace vorn
