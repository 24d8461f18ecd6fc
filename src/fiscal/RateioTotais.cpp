/*
 * Spreads an order's discount, surcharge and freight over its items in whole cents, and adds the
 * items of a finished document into its totals. CalcularValoresItens reads each item's own
 * discount and surcharge, bounds each item's share of the order discount by what its value still
 * allows, and calls the three Ratear wrappers. Each wrapper weights by product value and hands
 * whole cents to RatearCentavos. That function first pins items whose proportional share would
 * pass their bound, then lets ArredondarPartes round the rest. CalcularTotais works apart from
 * these, over the document's det list.
 */
#include "fiscal/RateioTotais.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/unFMatematica.h"

namespace vorn {

namespace {

// Sums of the item values that make the document totals.
struct SomasNota {
    double vPIS = 0, vCOFINS = 0, vICMS = 0, vBC = 0, vICMSDeson = 0, vFCP = 0, vTotTrib = 0;
    double vBCIBSCBS = 0, vIBSUF = 0, vIBSMun = 0, vIBS = 0, vCBS = 0;
    double vProd = 0, vDesc = 0, vOutro = 0, vFrete = 0, vNF = 0;
};

// Each item value is rounded on its own before it is added, so a total is the sum of the rounded
// item values, not a rounded sum.
double A(Moeda valor) {
    return ArredondarABNT(valor.ParaDouble());
}

void Somar(const nfe::Det& item, SomasNota& s) {
    const nfe::Prod& prod = item.prod;
    const nfe::Imposto& imposto = item.imposto;
    s.vPIS += A(imposto.pis.vPIS);
    s.vCOFINS += A(imposto.cofins.vCOFINS);
    s.vICMS += A(imposto.icms.vICMS);
    s.vBC += A(imposto.icms.vBC);
    s.vICMSDeson += A(imposto.icms.vICMSDeson);
    s.vFCP += A(imposto.icms.vFCP);
    s.vTotTrib += A(imposto.vTotTrib);
    s.vBCIBSCBS += A(imposto.ibscbs.vBC);
    s.vIBSUF += A(imposto.ibscbs.vIBSUF);
    s.vIBSMun += A(imposto.ibscbs.vIBSMun);
    s.vIBS += A(imposto.ibscbs.vIBS);
    s.vCBS += A(imposto.ibscbs.vCBS);
    s.vProd += A(prod.vProd);
    s.vDesc += A(prod.vDesc);
    s.vOutro += A(prod.vOutro);
    s.vFrete += A(prod.vFrete);
    // The item's net is computed in Moeda and rounded once as a whole, so it can differ by a cent
    // from its rounded parts.
    s.vNF += A(prod.vProd - prod.vDesc + prod.vOutro + prod.vFrete);
}

void GravarTotais(const SomasNota& s, nfe::Total& total) {
    nfe::ICMSTot& t = total.icmsTot;
    t.vPIS = Moeda::DeDouble(s.vPIS);
    t.vCOFINS = Moeda::DeDouble(s.vCOFINS);
    t.vICMS = Moeda::DeDouble(s.vICMS);
    t.vBC = Moeda::DeDouble(s.vBC);
    t.vICMSDeson = Moeda::DeDouble(s.vICMSDeson);
    t.vFCP = Moeda::DeDouble(s.vFCP);
    t.vProd = Moeda::DeDouble(s.vProd);
    t.vDesc = Moeda::DeDouble(s.vDesc);
    t.vOutro = Moeda::DeDouble(s.vOutro);
    t.vFrete = Moeda::DeDouble(s.vFrete);
    t.vNF = Moeda::DeDouble(s.vNF);
    t.vTotTrib = Moeda::DeDouble(s.vTotTrib);

    nfe::IBSCBSTot& ibs = total.ibscbsTot;
    ibs.vBCIBSCBS = Moeda::DeDouble(s.vBCIBSCBS);
    ibs.vIBSUF = Moeda::DeDouble(s.vIBSUF);
    ibs.vIBSMun = Moeda::DeDouble(s.vIBSMun);
    ibs.vIBS = Moeda::DeDouble(s.vIBS);
    ibs.vCBS = Moeda::DeDouble(s.vCBS);

    // The grand total adds IBS and CBS on top of vNF, which already holds each item's products
    // minus discount plus other and freight.
    total.vNFTot = Moeda::DeDouble(s.vNF + s.vIBS + s.vCBS);
}

}  // namespace

namespace {

using Centavos = std::int64_t;
using Inteiro128 = __int128;

// Proportional shares of `Valor` over the open items, rounded to the cent by ABNT NBR 5891, the
// difference to `Valor` settled one cent at a time on the items rounded the other way, from the
// last backwards. Every share ends between the floor and the ceiling of its exact part.
void ArredondarPartes(Centavos Valor, const std::vector<std::size_t>& Abertos,
                      const std::function<Inteiro128(std::size_t)>& Peso, Inteiro128 SomaPesos,
                      std::vector<Centavos>& Partes) {
    std::vector<int> sentido(Partes.size(), 0);  // +1 rounded up, -1 rounded down, 0 exact
    Centavos soma = 0;
    for (const std::size_t i : Abertos) {
        const Inteiro128 numerador = static_cast<Inteiro128>(Valor) * Peso(i);
        auto parte = static_cast<Centavos>(numerador / SomaPesos);
        const Inteiro128 resto = numerador % SomaPesos;
        if (resto != 0) {
            // This rounds half to even on the cent: up past half, and at exactly half only when
            // the floor is odd. With SomaPesos 4 and resto 2, a floor of 33 rises to 34 and a
            // floor of 34 stays.
            const bool sobe = 2 * resto > SomaPesos || (2 * resto == SomaPesos && parte % 2 != 0);
            parte += sobe ? 1 : 0;
            sentido[i] = sobe ? 1 : -1;
        }
        Partes[i] = parte;
        soma += parte;
    }
    // Worked case: Valor 100 over three weights of 1 gives 33 with resto 1 each, all rounded down.
    // The sum is 99 and the difference is 1, so the backward walk raises the last item to 34.
    Centavos diferenca = Valor - soma;
    for (auto it = Abertos.rbegin(); it != Abertos.rend() && diferenca != 0; ++it) {
        if (diferenca > 0 && sentido[*it] < 0) {
            ++Partes[*it];
            --diferenca;
        } else if (diferenca < 0 && sentido[*it] > 0) {
            --Partes[*it];
            ++diferenca;
        }
    }
    // A difference left over means too few items were rounded the other way to absorb it.
    if (diferenca != 0) throw std::logic_error("rateio sem fechamento em centavos");
}

}  // namespace

std::vector<std::int64_t> RatearCentavos(std::int64_t Valor, const std::vector<std::int64_t>& Bases,
                                         const std::vector<std::int64_t>& Limites) {
    const std::size_t n = Bases.size();
    const bool comLimites = !Limites.empty();
    if (comLimites && Limites.size() != n) throw std::invalid_argument("rateio com limites de outro tamanho");
    if (Valor < 0) throw std::invalid_argument("valor a ratear negativo");
    for (std::size_t i = 0; i < n; ++i) {
        if (Bases[i] < 0 || (comLimites && Limites[i] < 0)) {
            throw std::invalid_argument(fmt::format("valor negativo no item {} do rateio", i + 1));
        }
    }
    std::vector<Centavos> partes(n, 0);
    // A zero value returns all zeros before the empty-list check, so 0 over no items is not an
    // error.
    if (Valor == 0) return partes;
    if (n == 0) throw std::invalid_argument("rateio sem itens");
    if (comLimites) {
        Inteiro128 capacidade = 0;
        for (const Centavos limite : Limites) capacidade += limite;
        // With bounds, the value must fit in their sum. Otherwise the pinning loop below could
        // close every item and still have cents left over.
        if (Valor > capacidade)
            throw std::invalid_argument("valor a ratear maior que o que os itens podem receber");
    }

    // Each pass closes every open item whose exact share of the remaining value exceeds its bound,
    // using the pass's own weight sum, and then repeats on the others. Worked case: 100 over bases
    // 50/50 with bounds 10/200. The first pass pins item 0 at 10. The second pass gives item 1 all
    // of the remaining 90.
    std::vector<bool> fechado(n, false);  // items that take exactly their bound
    Centavos restante = Valor;
    for (;;) {
        std::vector<std::size_t> abertos;
        Inteiro128 somaPesos = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fechado[i]) continue;
            abertos.push_back(i);
            somaPesos += Bases[i];
        }
        // Items that all have the value 0 share equally.
        const bool iguais = somaPesos == 0;
        // When every open base is 0, each item gets weight 1 and the value is split equally.
        if (iguais) somaPesos = static_cast<Inteiro128>(abertos.size());
        const auto peso = [&](std::size_t i) -> Inteiro128 { return iguais ? 1 : Bases[i]; };

        bool fechou = false;
        if (comLimites) {
            for (const std::size_t i : abertos) {
                // The test compares restante·peso with limite·somaPesos in 128 bits, so it needs
                // no division and cannot overflow on int64 cents.
                if (static_cast<Inteiro128>(restante) * peso(i) >
                    static_cast<Inteiro128>(Limites[i]) * somaPesos) {
                    partes[i] = Limites[i];
                    fechado[i] = true;
                    fechou = true;
                }
            }
        }
        if (!fechou) {
            ArredondarPartes(restante, abertos, peso, somaPesos, partes);
            return partes;
        }
        // Only items that took their bound this pass or earlier are subtracted. Those from earlier
        // passes are no longer in abertos, so each bound is subtracted once.
        for (const std::size_t i : abertos) {
            if (fechado[i]) restante -= partes[i];
        }
    }
}

namespace {

std::vector<Moeda> Ratear(const Carrinho& carrinho, const char* chaveValor, const ValorPedido& Valor,
                          const std::vector<Moeda>& Bases, const std::vector<Moeda>* Limites) {
    std::vector<Moeda> partes(Bases.size());
    const double totalItens = carrinho.pedido.total_itens.Real;
    const double valor = Valor.Real;
    // Written as negations so that NaN totals or values also give all-zero shares. A zero or
    // missing total_itens disables the share even when the value is positive.
    if (!(totalItens > 0.0) || !(valor > 0.0) || Bases.empty()) return partes;
    const Moeda valorCentavos = MoedaEmCentavos(valor);
    // A value that rounds to zero cents gives all-zero shares.
    if (valorCentavos == Moeda{}) return partes;

    std::vector<Centavos> bases;
    std::vector<Centavos> limites;
    for (const Moeda base : Bases) bases.push_back(base.Centavos());
    if (Limites) {
        Moeda capacidade;
        for (const Moeda limite : *Limites) {
            // Negative bounds are clamped to zero, since RatearCentavos rejects negatives.
            limites.push_back(std::max<Centavos>(limite.Centavos(), 0));
            capacidade += Moeda::DeCentavos(limites.back());
        }
        // This check runs before RatearCentavos so that the caller gets a message naming the order
        // key and both amounts, instead of the generic invalid_argument.
        if (valorCentavos > capacidade) {
            throw std::runtime_error(fmt::format("pedido.{}: {} maior que o valor que resta nos itens ({})",
                                                 chaveValor, FormatarCentavos(valorCentavos),
                                                 FormatarCentavos(capacidade)));
        }
    }
    const std::vector<Centavos> centavos = RatearCentavos(valorCentavos.Centavos(), bases, limites);
    for (std::size_t i = 0; i < centavos.size(); ++i) partes[i] = Moeda::DeCentavos(centavos[i]);
    return partes;
}

// The item's value is converted to Moeda through MoedaEmCentavos. A negative result is refused
// with a 1-based item number.
Moeda ValorItem(const ValorPedido& Item, const char* Chave, std::size_t Indice) {
    const Moeda valor = MoedaEmCentavos(Item.Real);
    if (valor < Moeda{}) {
        throw std::runtime_error(
            fmt::format("Item {}: {} negativo ({})", Indice + 1, Chave, FormatarCentavos(valor)));
    }
    return valor;
}

}  // namespace

std::vector<Moeda> RatearFrete(const Carrinho& carrinho, const std::vector<Moeda>& Bases) {
    return Ratear(carrinho, "valor_frete", carrinho.pedido.valor_frete, Bases, nullptr);
}

// Only the discount is bounded. Freight and surcharge can grow an item without limit.
std::vector<Moeda> RatearDesconto(const Carrinho& carrinho, const std::vector<Moeda>& Bases,
                                  const std::vector<Moeda>& Limites) {
    return Ratear(carrinho, "valor_desconto", carrinho.pedido.valor_desconto, Bases, &Limites);
}

std::vector<Moeda> RatearAcrescimo(const Carrinho& carrinho, const std::vector<Moeda>& Bases) {
    return Ratear(carrinho, "valor_acrescimo", carrinho.pedido.valor_acrescimo, Bases, nullptr);
}

std::vector<ValoresItem> CalcularValoresItens(const Carrinho& carrinho,
                                              const std::vector<Moeda>& ValoresProdutos, bool ComFrete) {
    const std::vector<ItemPedido>& itens = carrinho.itens;
    // The shares are indexed by item, so the product values must line up one-to-one with
    // carrinho.itens.
    if (itens.size() != ValoresProdutos.size())
        throw std::invalid_argument("valores de outro número de itens");

    std::vector<ValoresItem> valores(itens.size());
    std::vector<Moeda> limites(itens.size());
    for (std::size_t i = 0; i < itens.size(); ++i) {
        ValoresItem& v = valores[i];
        v.vProd = ValoresProdutos[i];
        v.DescontoItem = ValorItem(itens[i].valor_desconto, "valor_desconto", i);
        v.AcrescimoItem = ValorItem(itens[i].valor_acrescimo, "valor_acrescimo", i);
        if (v.DescontoItem > v.vProd) {
            throw std::runtime_error(fmt::format("Item {}: valor_desconto {} maior que o valor do item {}",
                                                 i + 1, FormatarCentavos(v.DescontoItem),
                                                 FormatarCentavos(v.vProd)));
        }
        // The bound is what the item's own discount leaves of its value, so its share of the order
        // discount can never take the item below zero.
        limites[i] = v.vProd - v.DescontoItem;
    }
    // All three shares are weighted by product value, not by the net after the item's own
    // discount.
    const std::vector<Moeda> desconto = RatearDesconto(carrinho, ValoresProdutos, limites);
    const std::vector<Moeda> acrescimo = RatearAcrescimo(carrinho, ValoresProdutos);
    const std::vector<Moeda> frete =
        ComFrete ? RatearFrete(carrinho, ValoresProdutos) : std::vector<Moeda>(itens.size());
    for (std::size_t i = 0; i < valores.size(); ++i) {
        valores[i].DescontoRateado = desconto[i];
        valores[i].AcrescimoRateado = acrescimo[i];
        valores[i].FreteRateado = frete[i];
    }
    return valores;
}

Moeda TotalItens(const std::vector<ValoresItem>& Itens) {
    Moeda total;
    for (const ValoresItem& item : Itens) total += item.Liquido();
    return total;
}

void CalcularTotais(nfe::NFe& Nota) {
    try {
        SomasNota somas;
        for (const nfe::Det& item : Nota.det) Somar(item, somas);
        // The totals are built on a copy and assigned only after every step succeeds, so a failure
        // leaves Nota.total as it was.
        nfe::Total total = Nota.total;  // totals this step does not compute are kept
        GravarTotais(somas, total);
        Nota.total = total;
    } catch (const std::exception& e) {
        // Any std::exception raised while summing or converting is rethrown as runtime_error with
        // a prefix, so the original type is lost.
        throw std::runtime_error(std::string("Erro ao calcular totalização: ") + e.what());
    }
}

}  // namespace vorn
