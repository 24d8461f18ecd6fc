// Whether an order can become a document the tax authority accepts, checked before the document is
// built, and the item amounts both document models compute from an order.
//
// Functions over their arguments, safe from any thread. A refusal is a std::runtime_error whose
// message names the field ("Item 2: quantidade deve ser maior que zero (0)", "forma_pag: ...",
// "cliente.cpf: ..."); order reception answers it as "Erro ao gravar carrinho/pedido: " + message
// and stores nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/unFMatematica.h"
#include "fiscal/PedidoCarrinho.h"
#include "fiscal/RateioTotais.h"

namespace vorn {

// Largest amounts the layouts' numbers hold: quantities and unit prices have 11 integer digits,
// money amounts 13.
inline constexpr double kLimiteQuantidade = 1e11;
inline constexpr double kLimiteValorUnitario = 1e11;
inline constexpr Moeda kMaiorValor = Moeda::DeCentavos(999'999'999'999'999);  // 9 999 999 999 999.99

// Most items and payments of one document: NFC-e 990 items and 100 payments, CF-e 500 items and
// 10 payment means.
int MaximoItens(int Modelo);
int MaximoPagamentos(int Modelo);

// Value (vProd) of one item, in whole cents, as the document of `Modelo` carries it. NFC-e: the
// quantity held with four decimals times the unit price, rounded by ABNT. CF-e: the quantity and
// the unit price as the data-entry form writes them (four and at most three decimals), their
// product rounded by ABNT, which is what the SAT device computes.
Moeda ValorProdutoDocumento(double Quantidade, double ValorUnitario, int Modelo);

// Amounts of every item of the order for `Modelo`: values, own discounts and surcharges, and the
// order's discount, surcharge and (NFC-e with a delivery address) freight apportioned in whole
// cents. Raises as CalcularValoresItens.
std::vector<ValoresItem> ValoresItensDocumento(const Carrinho& carrinho, int Modelo);

// Refuses an order of model 65 or 59 that cannot become a valid document: no items or too many;
// an item that is not an object; a quantity that is unreadable, not above zero or beyond the
// layout's digits; a unit price, discount, surcharge, freight or payment that is unreadable,
// negative or beyond the layout's digits; an item discount above the item's value; an order
// discount above what the items have; no payments, too many, or payments below the document
// total; an order surcharge or freight over items whose values come to 0.00; a customer "cpf"
// that is neither a valid CPF nor a valid CNPJ, or the issuer's CNPJ (`EmitCNPJ`); an NFC-e whose
// total passes `LimiteTotalNFCe` (rule 780), or passes `LimiteNFCeSemDestinatario` without a
// customer "cpf"; for an NFC-e with a delivery address, a street, number, district or municipality
// too short for the layout, or a state that is not one of the federation. An absent optional amount
// reads as 0.
void ValidarPedido(const Carrinho& carrinho, int Modelo, const std::string& EmitCNPJ,
                   Moeda LimiteNFCeSemDestinatario, Moeda LimiteTotalNFCe);

// "Item 1" for the first item (`indice` 0), as the refusals name an item.
std::string RotuloItem(std::size_t indice);

}  // namespace vorn
