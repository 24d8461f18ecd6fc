// Cart promotions, an operation group of the cart context: before an order is paid the main app
// sends its cart and asks which discounts apply. The cart is copied into the order's scratch rows
// (aux_carrinho_itens); the store's quantity promotions of the eight kinds, the client's price
// conditions and, when enabled, the external promotions relay write line discounts on them with
// the letter of their rule; the app gets the rows back.
//
// One order at a time: calls for the same order (and `banco`) wait for each other in this process,
// and the scratch rows, promotions and client conditions of a call are written in one transaction
// (the relay's HTTP call runs after it, its discounts in a transaction of their own).
//
// Errors: trabalho::CarrinhoPromocao raises its failures (its row answers them as the error array
// of kErroPromocoesCarrinho, and logs them); the parts it is made of raise with their own prefixes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "cloud/unPadraoRest.h"
#include "core/unJSONUtils.h"
#include "platform/db/Conexao.h"
#include "promotions/unPromocao.h"

namespace vorn {

inline constexpr const char* kErroPromocoesCarrinho = "Erro ao buscar promoções do carrinho: ";
inline constexpr const char* kErroDescontoPromocao = "Erro em desconto promoção: ";
inline constexpr const char* kErroDescontoCliente = "Erro em desconto cliente: ";
inline constexpr const char* kErroPromocoesExternas = "Erro ao enviar carrinho para API Dun Maris: ";

// The relay: the back-office server's method and its address when ConfigPromocoes.ServerURL is
// empty (the back-office server on this machine).
inline constexpr const char* kMetodoPromocoesExternas = "func_DunmarisCarrinhoInicial";
inline constexpr const char* kEnderecoPromocoesExternasPadrao = "127.0.0.1:8072/datasnap/rest/ttarko/";
inline constexpr int kEsperaPromocoesExternas = 10000;  // ms for a busy REST module

// The columns a cart line object may fill; its other pairs stay out of the scratch rows.
inline constexpr const char* kColunasCarrinho[] = {"item", "cod_prod", "qtde", "vlr_preco_unit", "id_pedido"};

namespace trabalho {
// The promotions of the cart `jaReq` (one object per line: item, cod_prod, qtde, vlr_preco_unit;
// codigo_barras for the relay) of order `id_pedido` on the database of `banco`, for the client
// `codcli` (0 or less: none) with CPF `cpf` (the relay's client; empty: no relay): the order's rows
// (autonum, id_pedido, item, cod_prod, qtde, vlr_preco_unit, vlr_desconto, vlr_acrescimo,
// flg_tipo_promocao; strings, null columns left out), or the empty array when `id_pedido` is empty
// or the database cannot be opened. Every line object is written under the call's order id.
// Failures: kErroPromocoesCarrinho.
TJSONValor CarrinhoPromocao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                            const std::string& id_pedido, std::int64_t codcli, const std::string& cpf,
                            const TJSONValor& jaReq);
}  // namespace trabalho

// The promotions of one kind over the order's scratch rows on `Banco` for the day `Dia`: writes
// the rounded positive line discounts with the kind's letter and returns the sum of the unrounded
// ones. The preparation of a promotion (mandatory lists, list count, quantity step) is best effort:
// its failures are logged and the promotion goes on with what was read. Other failures raise
// kErroDescontoPromocao + message; discounts already written stay in the caller's transaction.
double DescontoPromocao(db::Conexao& Banco, const std::string& id_pedido, TTipoPromocao Tipo,
                        const TDiaPromocao& Dia);

// ---------------------------------------------------------------------------------------------
// Client price conditions

struct TClasseCliente {
    double PercDesconto = 0;         // the client class's percentage
    double PercDescontoProduto = 0;  // the product's own percentage (applied to the class's)
};
struct TAcrescimoCliente {
    double PercAcrescimo = 0;  // the client's surcharge over cost
    double UltimoCusto = 0;    // the product's last cost
};
// What the four conditions found for one line (nullopt: the condition's query gave no row).
struct TCondicoesCliente {
    std::optional<TClasseCliente> Classe;
    std::optional<TAcrescimoCliente> Acrescimo;
    std::optional<double> PrecoDepartamento;  // the first condition's price (null read as 0)
    std::optional<double> PrecoDiferenciado;
};
// The client's price of a line and the difference to its own price.
struct TPrecoCliente {
    double Preco = 0;
    char Letra = 0;  // '1' class, '2' surcharge over cost, '3' department condition, '4' differentiated price
    double Diferenca = 0;  // rounded (pu - Preco) * q: positive a discount, negative a surcharge
};
// The four conditions in order, each overriding the previous; a price below one hundredth of the
// line's price `pu` is refused. nullopt when no condition sets the price.
std::optional<TPrecoCliente> PrecoCliente(double pu, double q, const TCondicoesCliente& Condicoes);

// Prices every scratch row of the order by the client's conditions and writes the differences as
// line discounts with the condition's digit; returns their sum. Nothing and 0 for `cod_cli` 0 or
// less. Raises kErroDescontoCliente + message; lines already written stay in the caller's
// transaction.
double DescontoCliente(db::Conexao& Banco, const std::string& id_pedido, std::int64_t cod_cli);

// ---------------------------------------------------------------------------------------------
// External promotions relay

// Whether a cart line goes to the relay under its bar code (else under its product code): only
// bar codes of 8, 12, 13 or 14 characters; an 8-character one beginning with "0" always; never
// one beginning with "789", nor a 13-character in-store code ("000" in positions 4 to 6) that
// carries the product code in positions 7 to 12.
bool UsarCodigoBarras(const std::string& CodigoBarras, std::int64_t cod_prod);

// The relay's request body: {"registration": the CPF's letters and digits, "items": [{"category",
// "subcategory", "product_name", "unit_value", "quantity", "code"}, ...]} in cart order.
TJSONValor CorpoPromocoesExternas(const std::string& cpf, const TJSONValor& jaReq);

// One product discount of the relay's answer.
struct TDescontoExterno {
    std::string Codigo;               // the code as the relay answered it
    double DescontoUnitario = 0;      // discount_item, rounded to cents
    std::optional<double> QtdePromo;  // quantity / (discount_value / discount_item); none on a zero divisor
};
// The products of the answer (first element -> response -> discounts -> products). Raises
// std::runtime_error when the path or a product's numbers are missing.
std::vector<TDescontoExterno> DescontosExternos(const TJSONValor& Resposta);

// Sends the cart (CarrinhoPromocao's array, with the order id on its objects) to the relay through
// `Rest` (default: the process's REST module) and writes the discounts of its answer on the order's
// scratch rows with the letter "C". True when the answer was applied; false after a failure, logged
// as kErroPromocoesExternas + message (nothing of the answer is then written).
bool ConsultarPromocoesExternas(TDMCarrinhoPedidos& Modulo, const std::string& cpf, const TJSONValor& jaReq);
bool ConsultarPromocoesExternas(TDMCarrinhoPedidos& Modulo, const std::string& cpf, const TJSONValor& jaReq,
                                TRestPadrao& Rest);

}  // namespace vorn
