// Splitting an order into its parts, apportioning the order's amounts over
// its items and adding up the totals of an NF-e.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orders/unCarrinho.h"

namespace vorn {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads an order fixture from the orders folder under VORN_FIXTURES. A missing file throws
// std::runtime_error naming the file, and ordered_json keeps the file's key order, which the dump
// check in SeparaUmPedidoCompleto depends on.
ordered_json LerPedido(const std::string& nome) {
    std::ifstream arquivo(std::string(VORN_FIXTURES) + "/orders/" + nome);
    if (!arquivo) throw std::runtime_error("fixture not found: " + nome);
    return ordered_json::parse(arquivo);
}

// ---- MontarCarrinho -------------------------------------------------------

TEST(MontarCarrinho, SeparaUmPedidoCompleto) {
    // The delivery fixture carries every part, so each field of the cart must equal the top-level
    // key of the same name.
    const ordered_json pedido = LerPedido("pedido_delivery.json");
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(pedido, carrinho));

    EXPECT_EQ(carrinho.pedido, pedido["pedido"]);
    EXPECT_EQ(carrinho.cliente, pedido["cliente"]);
    EXPECT_EQ(carrinho.endereco_entrega, pedido["endereco_entrega"]);
    EXPECT_EQ(carrinho.itens, pedido["itens"]);
    EXPECT_EQ(carrinho.forma_pag, pedido["forma_pag"]);
    EXPECT_EQ(carrinho.info_cartao, pedido["info_cartao"]);
    EXPECT_EQ(carrinho.json_config, pedido["json_config"]);
    // The three flags follow from which parts the order carries: a customer, an address and card
    // details are all present here.
    EXPECT_TRUE(carrinho.TemCliente);
    EXPECT_FALSE(carrinho.SemEndereco);
    EXPECT_TRUE(carrinho.TemCartao);
    // Key order inside the parts is kept (json_config is stored as text later).
    EXPECT_EQ(carrinho.json_config.dump(), R"({"impressora":"COZINHA","observacao":"Entregar na portaria"})");
}

// The counter fixture has no customer, address, card or config keys. Running it over a cart
// already filled from the delivery order shows that missing parts become null instead of keeping
// the earlier values, and that the flags are worked out again.
TEST(MontarCarrinho, PartesAusentesFicamVaziasESubstituemAsAnteriores) {
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_delivery.json"), carrinho));
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_balcao.json"), carrinho));

    // Parts the counter order does carry keep their JSON type: an object for the order, arrays for
    // items and payments.
    EXPECT_TRUE(carrinho.pedido.is_object());
    EXPECT_TRUE(carrinho.itens.is_array());
    EXPECT_TRUE(carrinho.forma_pag.is_array());
    EXPECT_TRUE(carrinho.cliente.is_null());
    EXPECT_TRUE(carrinho.endereco_entrega.is_null());
    EXPECT_TRUE(carrinho.info_cartao.is_null());
    EXPECT_TRUE(carrinho.json_config.is_null());
    EXPECT_FALSE(carrinho.TemCliente);
    EXPECT_TRUE(carrinho.SemEndereco);
    EXPECT_FALSE(carrinho.TemCartao);
}

// An empty object is not an error: MontarCarrinho still returns true and leaves the required parts
// null, so checking for the order and its items falls to the caller.
TEST(MontarCarrinho, PedidoSemPartesObrigatoriasFicaParaOChamador) {
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(ordered_json::object(), carrinho));
    EXPECT_TRUE(carrinho.pedido.is_null());
    EXPECT_TRUE(carrinho.itens.is_null());
    // With no address part, SemEndereco is set even on an otherwise empty order.
    EXPECT_TRUE(carrinho.SemEndereco);
}

// One table row: the key of the delivery order to overwrite, and the wrongly typed value to put
// there.
struct CasoTipoErrado {
    std::string chave;
    ordered_json valor;
};

// Lets gtest print a row as key and value in its failure messages.
std::ostream& operator<<(std::ostream& os, const CasoTipoErrado& c) {
    return os << c.chave << " = " << c.valor.dump();
}

class MontarCarrinhoTipoErradoTest : public ::testing::TestWithParam<CasoTipoErrado> {};

// The cart is first filled from the counter order and copied, so the test can show that the
// failing call leaves pedido, cliente and TemCliente untouched.
TEST_P(MontarCarrinhoTipoErradoTest, FalhaEDeixaORegistroComoEstava) {
    const auto& caso = GetParam();
    ordered_json pedido = LerPedido("pedido_delivery.json");
    pedido[caso.chave] = caso.valor;

    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_balcao.json"), carrinho));
    const Carrinho antes = carrinho;
    try {
        MontarCarrinho(pedido, carrinho);
        // Reached only when MontarCarrinho returns instead of throwing. An exception of a type
        // other than std::runtime_error escapes the catch and fails the test as well.
        FAIL() << "no error for " << caso.chave;
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Erro ao montar carrinho: "));
        // The message must name the offending key, so each row checks its own key.
        EXPECT_THAT(e.what(), HasSubstr(caso.chave));
    }
    EXPECT_EQ(carrinho.pedido, antes.pedido);
    EXPECT_EQ(carrinho.cliente, antes.cliente);
    EXPECT_EQ(carrinho.TemCliente, antes.TemCliente);
}

// The json_config row holds text that looks like JSON but is a string, and the cliente row sets
// the key to null. Both must fail, unlike an absent key, which the counter order shows is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Tabela, MontarCarrinhoTipoErradoTest,
    ::testing::Values(CasoTipoErrado{"json_config", "{\"impressora\":\"COZINHA\"}"},
                      CasoTipoErrado{"pedido", ordered_json::array()}, CasoTipoErrado{"pedido", "texto"},
                      CasoTipoErrado{"cliente", nullptr}, CasoTipoErrado{"endereco_entrega", true},
                      CasoTipoErrado{"itens", ordered_json::object()}, CasoTipoErrado{"forma_pag", 3},
                      CasoTipoErrado{"info_cartao", "05"}));

// A top-level value that is not an object throws rather than returning false.
TEST(MontarCarrinho, PedidoQueNaoEhObjetoFalha) {
    Carrinho carrinho;
    EXPECT_THROW(MontarCarrinho(ordered_json::array(), carrinho), std::runtime_error);
}

// ---- Apportioning ---------------------------------------------------------

Carrinho CarrinhoCom(const ordered_json& pedido, std::size_t itens) {
    // Only pedido and itens are filled. The items are empty objects because the shares come from
    // the bases passed to Ratear, not from what the items contain.
    Carrinho c;
    c.pedido = pedido;
    c.itens = ordered_json::array();
    for (std::size_t i = 0; i < itens; ++i) c.itens.push_back(ordered_json::object());
    return c;
}

// The declaration order matters: NomeRateio indexes its name table by the underlying value.
enum class Valor { Frete, Desconto, Acrescimo };

// Any value other than Frete and Desconto falls to the default branch and gets the surcharge key.
const char* Chave(Valor v) {
    switch (v) {
        case Valor::Frete:
            return "valor_frete";
        case Valor::Desconto:
            return "valor_desconto";
        default:
            return "valor_acrescimo";
    }
}

// Walks the items like a document builder and returns the item shares.
std::vector<double> Ratear(const Carrinho& carrinho, Valor valor, const std::vector<double>& bases) {
    // DefinirItem is called before each share so the state knows which item is being served.
    // Because the cart has as many items as there are bases, the final pass is the cart's last
    // item, and the tables expect that item to take the remainder.
    ApportioningState estado(carrinho);
    std::vector<double> partes;
    for (std::size_t i = 0; i < bases.size(); ++i) {
        estado.DefinirItem(i);
        switch (valor) {
            case Valor::Frete:
                partes.push_back(estado.RatearFrete(bases[i]));
                break;
            case Valor::Desconto:
                partes.push_back(estado.RatearDesconto(bases[i]));
                break;
            case Valor::Acrescimo:
                partes.push_back(estado.RatearAcrescimo(bases[i]));
                break;
        }
    }
    return partes;
}

// One apportioning row, run once for each of the three values; esperado holds one share per base.
struct CasoRateio {
    std::string nome;
    ordered_json totalItens;  // null: key absent
    ordered_json valor;       // null: key absent
    std::vector<double> bases;
    std::vector<double> esperado;
};

// Prints only the row name in gtest messages.
std::ostream& operator<<(std::ostream& os, const CasoRateio& caso) {
    return os << caso.nome;
}

class RateioTest : public ::testing::TestWithParam<std::tuple<Valor, CasoRateio>> {};

TEST_P(RateioTest, DistribuiOValorPelosItens) {
    const auto& [qual, caso] = GetParam();
    ordered_json pedido = ordered_json::object();
    // A null in the row leaves the key out of the order, which is how the Ausente rows are built.
    if (!caso.totalItens.is_null()) pedido["total_itens"] = caso.totalItens;
    if (!caso.valor.is_null()) pedido[Chave(qual)] = caso.valor;

    // The cart gets one item per base so that the last base falls on the last item.
    const auto partes = Ratear(CarrinhoCom(pedido, caso.bases.size()), qual, caso.bases);
    ASSERT_EQ(partes.size(), caso.esperado.size());
    for (std::size_t i = 0; i < partes.size(); ++i) {
        // The tolerance absorbs binary error in decimal shares such as 3.33 and in remainders
        // produced by subtraction.
        EXPECT_NEAR(partes[i], caso.esperado[i], 1e-9) << "item " << i;
    }
}

// The zero, absent, negative, unreadable and zero-total rows all expect every share to be zero,
// including the last one, which gets no remainder either.
const std::vector<CasoRateio> CasosRateio{
    // 10/30 * 10 = 3.333.. -> 3.33 twice; the last takes 10 - 6.66 = 3.34.
    CasoRateio{"TresItensIguais", 30.0, 10.0, {10, 10, 10}, {3.33, 3.33, 3.34}},
    CasoRateio{"TextosComVirgula", "30,00", "10,00", {10, 10, 10}, {3.33, 3.33, 3.34}},
    CasoRateio{"UmItemLevaTudo", 25.0, 7.77, {25}, {7.77}},
    CasoRateio{"ValorZero", 30.0, 0.0, {10, 10, 10}, {0, 0, 0}},
    CasoRateio{"ValorAusente", 30.0, nullptr, {10, 10, 10}, {0, 0, 0}},
    CasoRateio{"ValorNegativo", 30.0, -5.0, {10, 10, 10}, {0, 0, 0}},
    CasoRateio{"ValorIlegivel", 30.0, "dez", {10, 10, 10}, {0, 0, 0}},
    CasoRateio{"TotalZero", 0.0, 10.0, {10, 10, 10}, {0, 0, 0}},
    CasoRateio{"TotalAusente", nullptr, 10.0, {10, 10, 10}, {0, 0, 0}},
    // 10/15 * 10 = 6.666.. -> 6.67 twice; the last takes 10 - 13.34 = -3.34.
    CasoRateio{"TotalMenorQueItens", 15.0, 10.0, {10, 10, 10}, {6.67, 6.67, -3.34}},
    // 10/60 * 10 = 1.666.. -> 1.67 twice; the last takes 10 - 3.34 = 6.66.
    CasoRateio{"TotalMaiorQueItens", 60.0, 10.0, {10, 10, 10}, {1.67, 1.67, 6.66}},
    // 10/30 * 10.005 = 3.335 -> 3.34 (half on odd cent 333); the last share is
    // 10.005 - 6.68 = 3.325, not rounded again.
    CasoRateio{"UltimaParteSemArredondar", 30.0, 10.005, {10, 10, 10}, {3.34, 3.34, 3.325}},
    // 4/30 * 10 = 1.333.. -> 1.33; 16/30 * 10 = 5.333.. -> 5.33; last 10 - 6.66 = 3.34.
    CasoRateio{"BasesDiferentes", 30.0, 10.0, {4, 16, 10}, {1.33, 5.33, 3.34}},
};

// The name table must follow the order of the Valor enum; a test is then named like
// Frete_TresItensIguais.
std::string NomeRateio(const ::testing::TestParamInfo<std::tuple<Valor, CasoRateio>>& info) {
    static const char* const nomes[] = {"Frete", "Desconto", "Acrescimo"};
    return std::string(nomes[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).nome;
}

// Combine runs each of the 13 rows for each of the three values, giving 39 tests.
INSTANTIATE_TEST_SUITE_P(Tabela, RateioTest,
                         ::testing::Combine(::testing::Values(Valor::Frete, Valor::Desconto,
                                                              Valor::Acrescimo),
                                            ::testing::ValuesIn(CasosRateio)),
                         NomeRateio);

// Calls for the three values are interleaved in an order unlike the enum's, and each series still
// ends on its own remainder, so the three accumulators do not affect one another.
TEST(Rateio, CadaValorTemSeuAcumulador) {
    const Carrinho carrinho = CarrinhoCom(
        {{"total_itens", 30.0}, {"valor_frete", 5.0}, {"valor_desconto", 10.0}, {"valor_acrescimo", 2.0}}, 3);
    ApportioningState estado(carrinho);
    std::vector<double> frete, desconto, acrescimo;
    for (std::size_t i = 0; i < 3; ++i) {
        estado.DefinirItem(i);
        desconto.push_back(estado.RatearDesconto(10));
        acrescimo.push_back(estado.RatearAcrescimo(10));
        frete.push_back(estado.RatearFrete(10));
    }
    // 10/30 * 5 = 1.666.. -> 1.67; last 5 - 3.34 = 1.66.
    EXPECT_THAT(frete, ::testing::ElementsAre(1.67, 1.67, ::testing::DoubleNear(1.66, 1e-9)));
    // The first two shares are compared exactly with the literals; the last one comes from a
    // subtraction and is compared with a tolerance.
    EXPECT_THAT(desconto, ::testing::ElementsAre(3.33, 3.33, ::testing::DoubleNear(3.34, 1e-9)));
    // 10/30 * 2 = 0.666.. -> 0.67; last 2 - 1.34 = 0.66.
    EXPECT_THAT(acrescimo, ::testing::ElementsAre(0.67, 0.67, ::testing::DoubleNear(0.66, 1e-9)));
    // After the last item each accumulator holds the full order value, so the shares add up to it.
    EXPECT_NEAR(estado.FreteRateado(), 5.0, 1e-9);
    EXPECT_NEAR(estado.DescontoRateado(), 10.0, 1e-9);
    EXPECT_NEAR(estado.AcrescimoRateado(), 2.0, 1e-9);
}

TEST(Rateio, ValorLidoANovoACadaChamada) {
    Carrinho carrinho = CarrinhoCom({{"total_itens", 30.0}, {"valor_desconto", 10.0}}, 3);
    ApportioningState estado(carrinho);
    estado.DefinirItem(0);
    EXPECT_DOUBLE_EQ(estado.RatearDesconto(10), 3.33);
    // The order is changed after the state is built and the change shows on the next call, so the
    // value is read from the cart's order each time rather than kept from construction.
    carrinho.pedido["valor_desconto"] = 0;
    estado.DefinirItem(1);
    EXPECT_DOUBLE_EQ(estado.RatearDesconto(10), 0.0);
    // The accumulator holds only what was handed out: 3.33 from the first item plus 0 from the
    // second.
    EXPECT_DOUBLE_EQ(estado.DescontoRateado(), 3.33);
}

// The sample delivery order through the same steps as the NFC-e builder.
TEST(Rateio, PedidoDeEntregaDeExemplo) {
    // The values come from the fixture as MontarCarrinho takes them, including the comma text of
    // the freight.
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_delivery.json"), carrinho));
    ASSERT_FALSE(carrinho.SemEndereco);
    // Item values: 1 x 10.00, 2 x 5.00, 1 x "10,00".
    const std::vector<double> bases{10.0, 10.0, 10.0};
    // The last share is 10 - 6.66 = 3.34, which gives a discount of 10 spread over three equal
    // bases.
    EXPECT_THAT(Ratear(carrinho, Valor::Desconto, bases),
                ::testing::ElementsAre(3.33, 3.33, ::testing::DoubleNear(3.34, 1e-9)));
    // Freight "5,00": 1.67, 1.67 and 5 - 3.34 = 1.66.
    EXPECT_THAT(Ratear(carrinho, Valor::Frete, bases),
                ::testing::ElementsAre(1.67, 1.67, ::testing::DoubleNear(1.66, 1e-9)));
    // Surcharge "0": nothing.
    EXPECT_THAT(Ratear(carrinho, Valor::Acrescimo, bases), ::testing::ElementsAre(0.0, 0.0, 0.0));
}

// ---- CalcularTotais ---------------------------------------------------------

Moeda M(double valor) {
    // Shorthand that turns a double into Moeda, so expected totals read as plain numbers.
    return Moeda::DeDouble(valor);
}

// Zero defaults let a test give only the product value; the tax groups stay as a
// default-constructed Det has them.
nfe::Det Item(double vProd, double vDesc = 0, double vOutro = 0, double vFrete = 0) {
    nfe::Det det;
    det.prod.vProd = M(vProd);
    det.prod.vDesc = M(vDesc);
    det.prod.vOutro = M(vOutro);
    det.prod.vFrete = M(vFrete);
    return det;
}

// Both values sit on a half cent, one rounding down and one up. The expected vProd, vNF and vNFTot
// are the sum of the rounded parts, 10.00 + 10.02.
TEST(CalcularTotais, SomaOsValoresJaArredondados) {
    nfe::NFe nota;
    nota.det = {Item(10.005), Item(10.015)};
    CalcularTotais(nota);
    // 10.005 -> 10.00 (half on even cent), 10.015 -> 10.02 (half on odd cent).
    EXPECT_EQ(nota.total.icmsTot.vProd, M(20.02));
    EXPECT_EQ(nota.total.icmsTot.vNF, M(20.02));
    EXPECT_EQ(nota.total.vNFTot, M(20.02));
}

TEST(CalcularTotais, PreencheCadaTotalDosItens) {
    nfe::NFe nota;
    // Item a holds only whole cents, so its values reach the totals as they are.
    nfe::Det a = Item(20.00, 1.00, 0.50, 2.00);
    a.imposto.icms.vBC = M(21.50);
    a.imposto.icms.vICMS = M(3.87);
    a.imposto.icms.vICMSDeson = M(0.01);
    a.imposto.icms.vFCP = M(0.43);
    a.imposto.pis.vPIS = M(0.35);
    a.imposto.cofins.vCOFINS = M(1.63);
    a.imposto.vTotTrib = M(5.10);
    // Item b carries fractions below the cent in its discount, freight and taxes; each is rounded
    // for the item before it is added to a's value.
    nfe::Det b = Item(9.99, 0.333, 0, 0.005);
    b.imposto.icms.vBC = M(9.6670);
    b.imposto.icms.vICMS = M(1.7401);
    b.imposto.pis.vPIS = M(0.1595);
    b.imposto.cofins.vCOFINS = M(0.7347);
    b.imposto.ibscbs.vBC = M(9.66);
    b.imposto.ibscbs.vIBSUF = M(0.01);
    b.imposto.ibscbs.vIBSMun = M(0.0);
    b.imposto.ibscbs.vIBS = M(0.01);
    b.imposto.ibscbs.vCBS = M(0.09);
    nota.det = {a, b};
    // Totals this step does not compute are kept.
    nota.total.icmsTot.vST = M(4.44);
    nota.total.icmsTot.vSeg = M(1.11);

    CalcularTotais(nota);

    const nfe::ICMSTot& t = nota.total.icmsTot;
    EXPECT_EQ(t.vProd, M(29.99));
    EXPECT_EQ(t.vDesc, M(1.33));  // 1.00 + 0.333 -> 0.33
    EXPECT_EQ(t.vOutro, M(0.50));
    EXPECT_EQ(t.vFrete, M(2.00));  // 2.00 + 0.005 -> 0.00 (half on even cent)
    EXPECT_EQ(t.vBC, M(31.17));    // 21.50 + 9.667 -> 9.67
    EXPECT_EQ(t.vICMS, M(5.61));   // 3.87 + 1.7401 -> 1.74
    EXPECT_EQ(t.vICMSDeson, M(0.01));
    EXPECT_EQ(t.vFCP, M(0.43));
    EXPECT_EQ(t.vPIS, M(0.51));     // 0.35 + 0.1595 -> 0.16
    EXPECT_EQ(t.vCOFINS, M(2.36));  // 1.63 + 0.7347 -> 0.73
    EXPECT_EQ(t.vTotTrib, M(5.10));
    // Item a: 20 - 1 + 0.5 + 2 = 21.50; item b: 9.99 - 0.333 + 0.005 = 9.662 -> 9.66.
    EXPECT_EQ(t.vNF, M(31.16));
    EXPECT_EQ(t.vST, M(4.44));
    EXPECT_EQ(t.vSeg, M(1.11));

    // Only item b has IBS/CBS values, so these totals equal b's.
    const nfe::IBSCBSTot& ibs = nota.total.ibscbsTot;
    EXPECT_EQ(ibs.vBCIBSCBS, M(9.66));
    EXPECT_EQ(ibs.vIBSUF, M(0.01));
    EXPECT_EQ(ibs.vIBSMun, M(0.0));
    EXPECT_EQ(ibs.vIBS, M(0.01));
    EXPECT_EQ(ibs.vCBS, M(0.09));
    EXPECT_EQ(nota.total.vNFTot, M(31.26));  // 31.16 + 0.01 + 0.09
}

// With no items every computed total drops to a default Moeda, even one that held 99 before.
TEST(CalcularTotais, NotaSemItensZeraOsTotais) {
    nfe::NFe nota;
    nota.total.icmsTot.vProd = M(99);
    nota.total.vNFTot = M(99);
    CalcularTotais(nota);
    EXPECT_EQ(nota.total.icmsTot.vProd, Moeda{});
    EXPECT_EQ(nota.total.vNFTot, Moeda{});
}

TEST(CalcularTotais, FalhaComMensagemENaoAlteraANota) {
    nfe::NFe nota;
    // Each item fits, their sum does not.
    const Moeda metade = Moeda::DeUnidades(std::numeric_limits<std::int64_t>::max() / 2 + 1);
    nota.det = {nfe::Det{}, nfe::Det{}};
    nota.det[0].prod.vProd = metade;
    nota.det[1].prod.vProd = metade;
    // A known vProd before the call lets the test show that a failed calculation leaves the totals
    // as they were.
    nota.total.icmsTot.vProd = M(1);
    try {
        CalcularTotais(nota);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Erro ao calcular totalização: "));
    }
    EXPECT_EQ(nota.total.icmsTot.vProd, M(1));
}

}  // namespace
}  // namespace vorn
