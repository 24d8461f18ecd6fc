/*
 * Turns a JSON order into a Carrinho, splits order-level freight, discount and surcharge across
 * its items, and totals a fiscal document from its items. Separar checks that the order is an
 * object and copies each known part after checking its JSON type, and MontarCarrinho prefixes any
 * failure message. ApportioningState reads the cart's header and item list along with its current
 * item index and running sums, so calls for one value must go through the items in order.
 * CalcularTotais sums each item's rounded values and writes them over the document's totals.
 */
#include "orders/unCarrinho.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/unJSONUtils.h"
#include "orders/unFMatematica.h"

namespace vorn {

namespace {

using nlohmann::ordered_json;

// Which JSON type a part must have: ParteTipada checks Objeto with is_object and Lista with
// is_array.
enum class TipoParte { Objeto, Lista };

// Ties an order key to its required type and the Carrinho member it is copied into, so Separar can
// fill every part with one loop.
struct ParteCarrinho {
    std::string_view chave;
    TipoParte tipo;
    ordered_json Carrinho::*campo;
};

// The parts of an order, in the order they are taken.
constexpr std::array<ParteCarrinho, 7> PartesCarrinho{{
    {"pedido", TipoParte::Objeto, &Carrinho::pedido},
    {"cliente", TipoParte::Objeto, &Carrinho::cliente},
    {"endereco_entrega", TipoParte::Objeto, &Carrinho::endereco_entrega},
    {"itens", TipoParte::Lista, &Carrinho::itens},
    {"forma_pag", TipoParte::Lista, &Carrinho::forma_pag},
    {"info_cartao", TipoParte::Objeto, &Carrinho::info_cartao},
    {"json_config", TipoParte::Objeto, &Carrinho::json_config},
}};

// Returns the value under the part's key, or throws naming the key and the expected and actual
// types; callers check that the key exists first, since at throws otherwise.
const ordered_json& ParteTipada(const ordered_json& JsonPed, const ParteCarrinho& parte) {
    const ordered_json& valor = JsonPed.at(std::string(parte.chave));
    const bool tipoCerto = parte.tipo == TipoParte::Objeto ? valor.is_object() : valor.is_array();
    if (!tipoCerto) {
        throw std::runtime_error(fmt::format(
            "\"{}\" deveria ser {}, mas é {}", parte.chave,
            parte.tipo == TipoParte::Objeto ? "um objeto JSON" : "uma lista JSON", valor.type_name()));
    }
    return valor;
}

Carrinho Separar(const ordered_json& JsonPed) {
    if (!JsonPed.is_object()) {
        throw std::runtime_error(
            fmt::format("o pedido deveria ser um objeto JSON, mas é {}", JsonPed.type_name()));
    }
    Carrinho carrinho;
    // Absent parts keep the Carrinho's default value, and a present part of the wrong type stops
    // the whole split with an exception.
    for (const ParteCarrinho& parte : PartesCarrinho) {
        if (JsonPed.contains(parte.chave)) carrinho.*parte.campo = ParteTipada(JsonPed, parte);
    }
    // The flags follow key presence only; any present key has already passed its type check above.
    carrinho.TemCliente = JsonPed.contains("cliente");
    carrinho.SemEndereco = !JsonPed.contains("endereco_entrega");
    carrinho.TemCartao = JsonPed.contains("info_cartao");
    return carrinho;
}

// A number of the order header; an absent key or unreadable text is 0.
double ValorPedido(const ordered_json& pedido, const char* chave) {
    if (!pedido.is_object()) return 0.0;
    const auto it = pedido.find(chave);
    return it == pedido.end() ? 0.0 : JSONValorFloat(*it);
}

// Sums of the item values that make the document totals.
struct SomasNota {
    double vPIS = 0, vCOFINS = 0, vICMS = 0, vBC = 0, vICMSDeson = 0, vFCP = 0, vTotTrib = 0;
    double vBCIBSCBS = 0, vIBSUF = 0, vIBSMun = 0, vIBS = 0, vCBS = 0;
    double vProd = 0, vDesc = 0, vOutro = 0, vFrete = 0, vNF = 0;
};

// Rounds with ArredondarABNT, so each item adds its rounded figure to the sums rather than a raw
// value.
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
    // The item total is formed in Moeda and rounded once; e.g. product 10.00, discount 1.00, other
    // 0.50 and freight 2.00 give 11.50.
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

    // The grand total adds IBS and CBS on top of the summed item totals.
    total.vNFTot = Moeda::DeDouble(s.vNF + s.vIBS + s.vCBS);
}

}  // namespace

// Returns true on success; any failure becomes an exception whose message starts with the cart
// prefix, and carrinho is assigned only after Separar finishes.
bool MontarCarrinho(const ordered_json& JsonPed, Carrinho& carrinho) {
    try {
        carrinho = Separar(JsonPed);
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao montar carrinho: ") + e.what());
    }
}

// Gives the current item a share of a header value in proportion to Base over total_itens and adds
// it to acumulado; e.g. total_itens 100, valor_frete 10 and Base 30 give 3.00.
double ApportioningState::Ratear(const char* chaveValor, double& acumulado, double Base) {
    const double totalItens = ValorPedido(carrinho_.pedido, "total_itens");
    const double valor = ValorPedido(carrinho_.pedido, chaveValor);
    // A missing, zero or negative total or value gives no share and leaves acumulado unchanged.
    if (totalItens <= 0.0 || valor <= 0.0) return 0.0;

    const std::size_t quantidade = carrinho_.itens.is_array() ? carrinho_.itens.size() : 0;
    // With no item list, quantidade is 0 and no item counts as last; otherwise the last item gets
    // the remainder, e.g. 3.00 after earlier shares of 7.00 out of 10.00.
    const bool ultimo = quantidade > 0 && item_ == quantidade - 1;
    // The last item takes what the earlier shares left, unrounded.
    const double parte = ultimo ? valor - acumulado : ArredondarABNT(Base / totalItens * valor);
    acumulado += parte;
    return parte;
}

// Freight, discount and surcharge each keep their own running sum, so one value's remainder never
// absorbs another's shares.
double ApportioningState::RatearFrete(double Base) {
    return Ratear("valor_frete", frete_, Base);
}

double ApportioningState::RatearDesconto(double Base) {
    return Ratear("valor_desconto", desconto_, Base);
}

double ApportioningState::RatearAcrescimo(double Base) {
    return Ratear("valor_acrescimo", acrescimo_, Base);
}

void CalcularTotais(nfe::NFe& Nota) {
    try {
        SomasNota somas;
        for (const nfe::Det& item : Nota.det) Somar(item, somas);
        nfe::Total total = Nota.total;  // totals this step does not compute are kept
        GravarTotais(somas, total);
        // Nota.total changes only after every sum has been written into the copy.
        Nota.total = total;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao calcular totalização: ") + e.what());
    }
}

}  // namespace vorn
