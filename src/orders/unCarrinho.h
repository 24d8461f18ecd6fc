// A cart order split into its parts, the apportioning of the order's
// freight, discount and surcharge over its items, and the totals of a
// finished NF-e / NFC-e.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "orders/fiscal/unModeloNFe.h"

namespace vorn {

// The parts of one order (PedidoJSON). A part that the order lacks is null.
struct Carrinho {
    nlohmann::ordered_json pedido;            // object
    nlohmann::ordered_json cliente;           // object
    nlohmann::ordered_json endereco_entrega;  // object
    nlohmann::ordered_json itens;             // array
    nlohmann::ordered_json forma_pag;         // array
    nlohmann::ordered_json info_cartao;       // object
    nlohmann::ordered_json json_config;       // object
    bool TemCliente = false;                  // "cliente" is present
    bool SemEndereco = false;                 // "endereco_entrega" is absent
    bool TemCartao = false;                   // "info_cartao" is present
};

// Splits `JsonPed` into `carrinho`, replacing whatever it held. Returns true;
// throws std::runtime_error("Erro ao montar carrinho: " + reason) when the
// order is not an object or a present part has the wrong JSON type (null
// included). Whether "pedido" and "itens" are present is the caller's test.
bool MontarCarrinho(const nlohmann::ordered_json& JsonPed, Carrinho& carrinho);

// Apportioning state of one document: the builder creates one per document
// (accumulators at 0), points it at each item in turn and asks for the
// item's shares. The share of every item but the last is its part of the
// amount rounded by ABNT; the last item takes what is left, so the shares
// always add up to the order's amount.
class ApportioningState {
  public:
    explicit ApportioningState(const Carrinho& carrinho) : carrinho_(carrinho) {}

    // Index (from 0) of the item in hand within the cart's "itens".
    void DefinirItem(std::size_t indice) { item_ = indice; }

    // Shares of the item in hand; `Base` is the item's value.
    double RatearFrete(double Base);
    double RatearDesconto(double Base);
    double RatearAcrescimo(double Base);

    double FreteRateado() const { return frete_; }
    double DescontoRateado() const { return desconto_; }
    double AcrescimoRateado() const { return acrescimo_; }

  private:
    double Ratear(const char* chaveValor, double& acumulado, double Base);

    const Carrinho& carrinho_;
    std::size_t item_ = 0;
    double frete_ = 0.0;
    double desconto_ = 0.0;
    double acrescimo_ = 0.0;
};

// Fills the ICMS and IBS/CBS totals of `Nota` from its items (each value
// rounded by ABNT before it is added) and sets vNFTot. Throws
// std::runtime_error("Erro ao calcular totalização: " + reason) on failure.
void CalcularTotais(nfe::NFe& Nota);

}  // namespace vorn
