// Splitting an order into its parts, apportioning the order's amounts over
// its items and adding up the totals of an NF-e.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cart/unCarrinho.h"
#include "fiscal/ApoioFiscalTest.h"

namespace vorn {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ordered_json LerPedido(const std::string& nome) {
    std::ifstream arquivo(std::string(VORN_FIXTURES) + "/orders/" + nome);
    if (!arquivo) throw std::runtime_error("fixture not found: " + nome);
    return ordered_json::parse(arquivo);
}

// ---- MontarCarrinho -------------------------------------------------------

TEST(MontarCarrinho, LeUmPedidoCompleto) {
    // The delivery fixture fills every part of the order. ASSERT stops the test if the build
    // fails, so the field checks below never read a cart that was only partly built.
    const ordered_json pedido = LerPedido("pedido_delivery.json");
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(pedido, carrinho));

    const CabecalhoPedido& cabecalho = carrinho.pedido;
    EXPECT_EQ(cabecalho.id, "7F3A9C2E5B8D41F0A6C1E2D3B4A59687");
    EXPECT_EQ(cabecalho.cod_fun, "12");
    // The order number is kept twice, as an integer and as its text, and both must agree with the
    // fixture.
    EXPECT_EQ(cabecalho.numero.Inteiro, 123);
    EXPECT_EQ(cabecalho.numero.Texto, "123");
    EXPECT_EQ(cabecalho.info_complementar, "Sem cebola");
    EXPECT_EQ(cabecalho.total_itens.Real, 30.0);
    EXPECT_EQ(cabecalho.valor_desconto.Real, 10.0);
    EXPECT_EQ(cabecalho.valor_acrescimo.Real, 0.0);
    // Cadeia is true here because the fixture gives the surcharge as a JSON string. Its Real still
    // reads as 0.0.
    EXPECT_TRUE(cabecalho.valor_acrescimo.Cadeia);

    EXPECT_EQ(carrinho.cliente,
              (ClientePedido{"345", "123.456.789-09", "Maria da Silva", "maria@example.com"}));
    const EnderecoEntrega& endereco = carrinho.endereco_entrega;
    EXPECT_EQ(endereco.logradouro, "Rua das Flores");
    EXPECT_EQ(endereco.numero, "100");
    EXPECT_EQ(endereco.complemento, "Apto 12");
    EXPECT_EQ(endereco.bairro, "Centro");
    EXPECT_EQ(endereco.municipio, "São Paulo");
    EXPECT_EQ(endereco.uf, "SP");
    EXPECT_EQ(endereco.cep.Texto, "01001000");

    // The size is asserted before itens[0..2] is indexed, so a short list fails cleanly instead of
    // reading out of range.
    ASSERT_EQ(carrinho.itens.size(), 3u);
    EXPECT_TRUE(carrinho.itens[0].Objeto);
    EXPECT_EQ(carrinho.itens[0].codigo, "101");
    EXPECT_EQ(carrinho.itens[0].codigo_barras, "7891234567895");
    EXPECT_EQ(carrinho.itens[1].quantidade.Real, 2.0);
    EXPECT_EQ(carrinho.itens[2].valor_unitario.Real, 10.0);
    // The third item's unit price is the text "10,00" in the fixture. The decimal comma is read as
    // 10.0.
    EXPECT_EQ(carrinho.itens[2].valor_desconto.Real, 0.5);
    ASSERT_EQ(carrinho.forma_pag.size(), 1u);
    EXPECT_EQ(carrinho.forma_pag[0].id_forma.Inteiro, 3);
    EXPECT_EQ(carrinho.forma_pag[0].valor_forma.Real, 25.0);

    EXPECT_EQ(carrinho.info_cartao, (InfoCartao{"C", "VISA", "05", "C", "123456", "REDE", "A1B2C3", "1",
                                                "11222333000181", "************1234"}));
    // Each Tem flag is set because its part is in the fixture. SemEndereco is false because the
    // delivery address is present.
    EXPECT_TRUE(carrinho.TemPedido);
    EXPECT_TRUE(carrinho.TemItens);
    EXPECT_TRUE(carrinho.TemCliente);
    EXPECT_FALSE(carrinho.SemEndereco);
    EXPECT_TRUE(carrinho.TemCartao);
    // Key order inside the parts is kept.
    EXPECT_EQ(carrinho.json_config, R"({"impressora":"COZINHA","observacao":"Entregar na portaria"})");
}

// Every form a value of the order is kept in, as the validation and the builders read it.
TEST(MontarCarrinho, ValoresLidosEmCadaForma) {
    // Each row is one JSON value put under "quantidade" of a single item, with the ValorPedido
    // fields it must produce. "-1.5" keeps Real -1.5 but Inteiro 0. "  " gives Numero 0.0, not
    // nullopt. "1.000,00", with a thousands dot, has no number at all.
    struct Caso {
        const char* valor;  // JSON text; "" for an absent key
        bool presente;
        bool cadeia;
        const char* texto;
        std::optional<double> numero;
        double real;
        int inteiro;
    };
    const Caso casos[] = {
        {"", false, false, "", 0.0, 0.0, 0},
        {"null", true, false, "", 0.0, 0.0, 0},
        {"12", true, false, "12", 12.0, 12.0, 12},
        {"-1.5", true, false, "-1.5", -1.5, -1.5, 0},
        {R"("2,50")", true, true, "2,50", 2.5, 2.5, 0},
        {R"("7.5")", true, true, "7.5", 7.5, 7.5, 0},
        {R"(" 77")", true, true, " 77", 77.0, 77.0, 77},
        {R"("  ")", true, true, "  ", 0.0, 0.0, 0},
        {R"("abc")", true, true, "abc", std::nullopt, 0.0, 0},
        {R"("1.000,00")", true, true, "1.000,00", std::nullopt, 0.0, 0},
        {R"("01001-000")", true, true, "01001-000", std::nullopt, 0.0, 0},
        {"true", true, false, "true", std::nullopt, 0.0, 0},
        {"{}", true, false, "", std::nullopt, 0.0, 0},
        {"[1]", true, false, "", std::nullopt, 0.0, 0},
    };
    // SCOPED_TRACE tags any failure in the loop with the row's JSON text, so a wrong field points
    // at its input.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        ordered_json item = ordered_json::object();
        // An empty valor leaves the key out entirely, which is the only way to reach Presente
        // false.
        if (*c.valor != '\0') item["quantidade"] = ordered_json::parse(c.valor);
        Carrinho carrinho;
        // The cart always has exactly one item here, so itens.at(0) cannot throw.
        ASSERT_TRUE(MontarCarrinho(ordered_json{{"itens", ordered_json::array({item})}}, carrinho));
        const ValorPedido& lido = carrinho.itens.at(0).quantidade;
        EXPECT_EQ(lido.Presente, c.presente);
        EXPECT_EQ(lido.Cadeia, c.cadeia);
        EXPECT_EQ(lido.Texto, c.texto);
        EXPECT_EQ(lido.Numero, c.numero);
        EXPECT_EQ(lido.Real, c.real);
        EXPECT_EQ(lido.Inteiro, c.inteiro);
    }
}

// The item "x" and the payment 5 are not objects. They become default entries that compare equal
// to ItemPedido{} and FormaPagamento{}. The object entries next to them are still read, and the
// build still returns true.
TEST(MontarCarrinho, ElementoQueNaoEhObjetoFicaMarcado) {
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(
        ordered_json{{"itens", {"x", {{"codigo", "1"}}}}, {"forma_pag", {5, {{"id_forma", 1}}}}}, carrinho));
    ASSERT_EQ(carrinho.itens.size(), 2u);
    EXPECT_EQ(carrinho.itens[0], ItemPedido{});
    EXPECT_TRUE(carrinho.itens[1].Objeto);
    EXPECT_EQ(carrinho.itens[1].codigo, "1");
    ASSERT_EQ(carrinho.forma_pag.size(), 2u);
    EXPECT_EQ(carrinho.forma_pag[0], FormaPagamento{});
    EXPECT_TRUE(carrinho.forma_pag[1].Objeto);
}

// The same cart is built twice. The counter order has no client, address, card or json_config, so
// those parts go back to their defaults. The item and payment lists are replaced rather than
// appended to: 1 item, not 3 + 1.
TEST(MontarCarrinho, PartesAusentesFicamVaziasESubstituemAsAnteriores) {
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_delivery.json"), carrinho));
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_balcao.json"), carrinho));

    EXPECT_TRUE(carrinho.TemPedido);
    EXPECT_EQ(carrinho.pedido.id, "0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5E");
    EXPECT_TRUE(carrinho.TemItens);
    EXPECT_EQ(carrinho.itens.size(), 1u);
    EXPECT_EQ(carrinho.forma_pag.size(), 1u);
    EXPECT_EQ(carrinho.cliente, ClientePedido{});
    EXPECT_EQ(carrinho.endereco_entrega, EnderecoEntrega{});
    EXPECT_EQ(carrinho.info_cartao, InfoCartao{});
    EXPECT_EQ(carrinho.json_config, std::nullopt);
    EXPECT_FALSE(carrinho.TemCliente);
    EXPECT_TRUE(carrinho.SemEndereco);
    EXPECT_FALSE(carrinho.TemCartao);
}

// An empty order object is not an error: MontarCarrinho returns true and leaves TemPedido and
// TemItens false. The caller has to check them.
TEST(MontarCarrinho, PedidoSemPartesObrigatoriasFicaParaOChamador) {
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(ordered_json::object(), carrinho));
    EXPECT_FALSE(carrinho.TemPedido);
    EXPECT_FALSE(carrinho.TemItens);
    EXPECT_TRUE(carrinho.itens.empty());
    EXPECT_TRUE(carrinho.SemEndereco);
}

// One row names a key of the order and the wrongly typed JSON value that replaces it.
struct CasoTipoErrado {
    std::string chave;
    ordered_json valor;
};

// This printer lets gtest show the key and the dumped value in a failure message instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const CasoTipoErrado& c) {
    return os << c.chave << " = " << c.valor.dump();
}

class MontarCarrinhoTipoErradoTest : public ::testing::TestWithParam<CasoTipoErrado> {};

// A valid counter order is built first and then copied. The broken delivery order must throw, and
// the header and client of the first build must survive, so a failed build leaves no partial
// writes.
TEST_P(MontarCarrinhoTipoErradoTest, FalhaEDeixaORegistroComoEstava) {
    const auto& caso = GetParam();
    ordered_json pedido = LerPedido("pedido_delivery.json");
    // Only the one key is replaced; the rest of the delivery order stays valid. The error can
    // therefore only come from that key.
    pedido[caso.chave] = caso.valor;

    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_balcao.json"), carrinho));
    const Carrinho antes = carrinho;
    try {
        MontarCarrinho(pedido, carrinho);
        // FAIL returns from the test, so it is reached only when no exception was thrown.
        FAIL() << "no error for " << caso.chave;
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Erro ao montar carrinho: "));
        EXPECT_THAT(e.what(), HasSubstr(caso.chave));
    }
    EXPECT_EQ(carrinho.pedido, antes.pedido);
    EXPECT_EQ(carrinho.cliente, antes.cliente);
    EXPECT_EQ(carrinho.TemCliente, antes.TemCliente);
}

// json_config given as a string of JSON text is refused, so it has to be an object. Every other
// row puts a null, array, string, bool, number or object where the other kind is expected.
INSTANTIATE_TEST_SUITE_P(
    Tabela, MontarCarrinhoTipoErradoTest,
    ::testing::Values(CasoTipoErrado{"json_config", "{\"impressora\":\"COZINHA\"}"},
                      CasoTipoErrado{"pedido", ordered_json::array()}, CasoTipoErrado{"pedido", "texto"},
                      CasoTipoErrado{"cliente", nullptr}, CasoTipoErrado{"endereco_entrega", true},
                      CasoTipoErrado{"itens", ordered_json::object()}, CasoTipoErrado{"forma_pag", 3},
                      CasoTipoErrado{"info_cartao", "05"}));

// A top-level array is not an order, and the build throws instead of returning false.
TEST(MontarCarrinho, PedidoQueNaoEhObjetoFalha) {
    Carrinho carrinho;
    EXPECT_THROW(MontarCarrinho(ordered_json::array(), carrinho), std::runtime_error);
}

// ---- Apportioning ---------------------------------------------------------

struct CasoCentavos {
    // The case name, a value in cents, one weight per item, optional per-item caps in cents, and
    // the exact shares expected.
    std::string nome;
    std::int64_t valor;
    std::vector<std::int64_t> bases;
    std::vector<std::int64_t> limites;  // empty: no bound
    std::vector<std::int64_t> esperado;
};

// This printer gives gtest the case name to show when a row fails.
std::ostream& operator<<(std::ostream& os, const CasoCentavos& caso) {
    return os << caso.nome;
}

class RatearCentavosTest : public ::testing::TestWithParam<CasoCentavos> {};

// The whole vector is compared, so both each share and the item order must match.
TEST_P(RatearCentavosTest, PartesEmCentavosExatos) {
    const CasoCentavos& caso = GetParam();
    EXPECT_EQ(RatearCentavos(caso.valor, caso.bases, caso.limites), caso.esperado);
}

// The lambda names each test after nome, so names must stay unique and use only letters, digits or
// underscores. LimitesEmCascata shows the cascade: 1000 over 500/300/200 gives 500, 300 and 200.
// The first item is capped at 100, and the other 900 over 300/200 gives 540 and 360. The second is
// capped at 150, so 750 goes to the last.
INSTANTIATE_TEST_SUITE_P(
    Tabela, RatearCentavosTest,
    ::testing::Values(
        // 333.33.. rounds down three times; the missing cent goes to the last item.
        CasoCentavos{"DezReaisEmTresItens", 1000, {1000, 1000, 1000}, {}, {333, 333, 334}},
        // 166.67.. rounds up three times; the extra cent comes off the last item.
        CasoCentavos{"CincoReaisEmTresItens", 500, {1000, 1000, 1000}, {}, {167, 167, 166}},
        // 1.57 cents each: rounded to 2, three cents too many come off the last three items; no
        // share is negative (the last item alone would have taken -1).
        CasoCentavos{
            "OnzeCentavosEmSeteItens", 11, {100, 100, 100, 100, 100, 100, 100}, {}, {2, 2, 2, 2, 1, 1, 1}},
        CasoCentavos{"BasesDiferentes", 1000, {400, 1600, 1000}, {}, {133, 533, 334}},
        CasoCentavos{"UmItemLevaTudo", 777, {2500}, {}, {777}},
        CasoCentavos{"ValorZero", 0, {10, 10}, {}, {0, 0}},
        // Half a cent goes to the even cent (ABNT), the difference to the last item.
        CasoCentavos{"MeioCentavo", 3, {1, 1}, {}, {2, 1}},
        CasoCentavos{"ItensSemValorDividemIgualmente", 5, {0, 0}, {}, {2, 3}},
        CasoCentavos{"ItemSemValorNaoRecebe", 5, {0, 10}, {}, {0, 5}},
        // The first item can take 1.00 only: it takes that, the rest goes to the others.
        CasoCentavos{"LimiteRedistribui", 1000, {1000, 1000, 1000}, {100, 2000, 2000}, {100, 450, 450}},
        CasoCentavos{"ItemSemSaldoNaoRecebe", 900, {1000, 1000, 1000}, {0, 1000, 1000}, {0, 450, 450}},
        CasoCentavos{"LimitesExatos", 600, {100, 100, 100}, {100, 200, 300}, {100, 200, 300}},
        // Bounds reached one after the other.
        CasoCentavos{"LimitesEmCascata", 1000, {500, 300, 200}, {100, 150, 1000}, {100, 150, 750}},
        CasoCentavos{"ItensSemValorComLimite", 5, {0, 0}, {1, 10}, {1, 4}}),
    [](const ::testing::TestParamInfo<CasoCentavos>& info) { return info.param.nome; });

// The rows refuse, in turn: 301 cents over caps that add up to 300, a negative value, a negative
// weight, a cap list whose size differs from the weights, and an empty item list.
TEST(RatearCentavos, RecusaOQueNaoCabe) {
    EXPECT_THROW(RatearCentavos(301, {100, 100, 100}, {100, 100, 100}), std::invalid_argument);
    EXPECT_THROW(RatearCentavos(-1, {100}, {}), std::invalid_argument);
    EXPECT_THROW(RatearCentavos(1, {-100}, {}), std::invalid_argument);
    EXPECT_THROW(RatearCentavos(1, {100, 100}, {100}), std::invalid_argument);
    EXPECT_THROW(RatearCentavos(1, {}, {}), std::invalid_argument);
}

// Seeded random amounts: the shares add up exactly, stay within [0, bound] and within one cent
// of the exact proportional part of every item that is not held at its bound.
TEST(RatearCentavos, PropriedadesEmValoresSorteados) {
    // The fixed seed makes every run draw the same 3000 cases, so a failing round can be repeated.
    std::mt19937_64 sorteio(20240510);
    for (int rodada = 0; rodada < 3000; ++rodada) {
        const std::size_t n = 1 + sorteio() % 12;
        std::vector<std::int64_t> bases(n), limites;
        // One weight in four is zero, so zero-weight items are tested often.
        for (auto& b : bases) b = sorteio() % 4 == 0 ? 0 : static_cast<std::int64_t>(sorteio() % 100000);
        const bool comLimites = sorteio() % 2 == 0;
        std::int64_t capacidade = 0;
        if (comLimites) {
            for (const auto b : bases) {
                // Each cap lies in [0, b + 1]. Some items are therefore capped below their weight
                // and some above it.
                limites.push_back(static_cast<std::int64_t>(sorteio() % static_cast<std::uint64_t>(b + 2)));
                capacidade += limites.back();
            }
        }
        // With caps, the value is drawn in [0, capacidade], so it always fits. Without caps, it
        // goes up to 999999 cents.
        const std::uint64_t teto = comLimites ? static_cast<std::uint64_t>(capacidade) + 1 : 1000000;
        const std::int64_t valor = static_cast<std::int64_t>(sorteio() % teto);
        SCOPED_TRACE(::testing::Message() << "rodada " << rodada << " valor " << valor);
        const std::vector<std::int64_t> partes = RatearCentavos(valor, bases, limites);
        ASSERT_EQ(partes.size(), n);
        std::int64_t soma = 0;
        std::int64_t somaBases = 0;
        for (std::size_t i = 0; i < n; ++i) {
            soma += partes[i];
            somaBases += bases[i];
            ASSERT_GE(partes[i], 0);
            if (comLimites) {
                ASSERT_LE(partes[i], limites[i]);
            }
        }
        ASSERT_EQ(soma, valor);
        // The proportional check only runs without caps and with a nonzero weight sum, because
        // only then is the exact share value * base / sum defined for every item.
        if (!comLimites && somaBases > 0) {
            for (std::size_t i = 0; i < n; ++i) {
                const double exata = static_cast<double>(valor) * static_cast<double>(bases[i]) /
                                     static_cast<double>(somaBases);
                ASSERT_LT(std::abs(static_cast<double>(partes[i]) - exata), 1.0) << "item " << i;
            }
        }
    }
}

// The cart of an order with the header `pedido` and the items `itens`.
Carrinho CarrinhoCom(const ordered_json& pedido, const ordered_json& itens) {
    // The result of MontarCarrinho is ignored. A wrongly typed argument still reaches the test as
    // the exception it throws.
    Carrinho c;
    MontarCarrinho(ordered_json{{"pedido", pedido}, {"itens", itens}}, c);
    return c;
}

// The cart of an order with the header `pedido` and `itens` empty items.
Carrinho CarrinhoCom(const ordered_json& pedido, std::size_t itens) {
    // n empty item objects give a cart with n items and no values of their own.
    return CarrinhoCom(pedido, ordered_json(std::vector<ordered_json>(itens, ordered_json::object())));
}

enum class Valor { Frete, Desconto, Acrescimo };

// Chave maps each amount to its header key. The default branch serves Acrescimo.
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

using teste::M;

// Moedas converts each double through teste::M, keeping the order.
std::vector<Moeda> Moedas(const std::vector<double>& valores) {
    std::vector<Moeda> m;
    for (const double v : valores) m.push_back(M(v));
    return m;
}

// The item shares of one amount; the discount may take each item's whole value.
std::vector<Moeda> Ratear(const Carrinho& carrinho, Valor valor, const std::vector<double>& bases) {
    // The same vector is passed to RatearDesconto twice, as the item values and as what each item
    // can still take.
    const std::vector<Moeda> b = Moedas(bases);
    switch (valor) {
        case Valor::Frete:
            return RatearFrete(carrinho, b);
        case Valor::Desconto:
            return RatearDesconto(carrinho, b, b);
        default:
            return RatearAcrescimo(carrinho, b);
    }
}

struct CasoRateio {
    std::string nome;
    ordered_json totalItens;  // null: key absent
    ordered_json valor;       // null: key absent
    std::vector<double> bases;
    std::vector<double> esperado;
};

std::ostream& operator<<(std::ostream& os, const CasoRateio& caso) {
    return os << caso.nome;
}

// Each parameter pairs an amount kind with a case, so every case runs for freight, discount and
// surcharge.
class RateioTest : public ::testing::TestWithParam<std::tuple<Valor, CasoRateio>> {};

TEST_P(RateioTest, DistribuiOValorPelosItens) {
    const auto& [qual, caso] = GetParam();
    ordered_json pedido = ordered_json::object();
    // A null in the case means the key is left out, not sent as JSON null.
    if (!caso.totalItens.is_null()) pedido["total_itens"] = caso.totalItens;
    if (!caso.valor.is_null()) pedido[Chave(qual)] = caso.valor;

    // The cart has one empty item per weight, so only the header decides whether there is anything
    // to share.
    EXPECT_EQ(Ratear(CarrinhoCom(pedido, caso.bases.size()), qual, caso.bases), Moedas(caso.esperado));
}

// A missing, zero, negative or unreadable amount, or a missing or zero total_itens, gives zero
// shares. Texts with a decimal comma give the same shares as plain numbers.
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
    // "total_itens" only switches the apportioning on: the shares follow the items' real values,
    // so a total below their sum no longer leaves a negative share on the last item (it left
    // 6.67, 6.67, -3.34), nor a total above it the difference (1.67, 1.67, 6.66).
    CasoRateio{"TotalMenorQueItens", 15.0, 10.0, {10, 10, 10}, {3.33, 3.33, 3.34}},
    CasoRateio{"TotalMaiorQueItens", 60.0, 10.0, {10, 10, 10}, {3.33, 3.33, 3.34}},
    // The amount goes to the cent first (10.005 -> 10.00, half on an even cent): no share carries
    // a part of a cent (the last one was 3.325).
    CasoRateio{"ValorComFracaoDeCentavo", 30.0, 10.005, {10, 10, 10}, {3.33, 3.33, 3.34}},
    // 4/30 * 10 = 1.333.. -> 1.33; 16/30 * 10 = 5.333.. -> 5.33; last 10 - 6.66 = 3.34.
    CasoRateio{"BasesDiferentes", 30.0, 10.0, {4, 16, 10}, {1.33, 5.33, 3.34}},
    // 0.11 over seven items of 1.00: 0.02 four times and 0.01 three times, none negative (the
    // last item alone took -0.01).
    CasoRateio{"OnzeCentavosEmSeteItens",
               7.0,
               0.11,
               {1, 1, 1, 1, 1, 1, 1},
               {0.02, 0.02, 0.02, 0.02, 0.01, 0.01, 0.01}},
};

// The enum value indexes nomes, so the array must follow the order Frete, Desconto, Acrescimo.
// This yields names such as Frete_TresItensIguais.
std::string NomeRateio(const ::testing::TestParamInfo<std::tuple<Valor, CasoRateio>>& info) {
    static const char* const nomes[] = {"Frete", "Desconto", "Acrescimo"};
    return std::string(nomes[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).nome;
}

// Combine runs the 14 cases for each of the 3 amounts, 42 tests in all.
INSTANTIATE_TEST_SUITE_P(Tabela, RateioTest,
                         ::testing::Combine(::testing::Values(Valor::Frete, Valor::Desconto,
                                                              Valor::Acrescimo),
                                            ::testing::ValuesIn(CasosRateio)),
                         NomeRateio);

// 15.00 of discount over items that can still take 10 + 4 = 14.00 must throw. The exact message
// prints both amounts with two decimals.
TEST(Rateio, DescontoMaiorQueOsItensEhRecusado) {
    const Carrinho carrinho = CarrinhoCom({{"total_itens", 20.0}, {"valor_desconto", 15.0}}, 2);
    try {
        RatearDesconto(carrinho, Moedas({10, 10}), Moedas({10, 4}));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pedido.valor_desconto: 15.00 maior que o valor que resta nos itens (14.00)");
    }
}

// ItemCom builds an item whose own discount and surcharge sit in its JSON.
ordered_json ItemCom(double desconto, double acrescimo) {
    return {{"valor_desconto", desconto}, {"valor_acrescimo", acrescimo}};
}

// The surcharge is shared the same way: 10/30 * 2 = 0.666.. rounds to 0.67 twice, and the last
// item takes 2 - 1.34 = 0.66.
TEST(CalcularValoresItens, CadaValorTemSuaParte) {
    Carrinho carrinho = CarrinhoCom(
        {{"total_itens", 30.0}, {"valor_frete", 5.0}, {"valor_desconto", 10.0}, {"valor_acrescimo", 2.0}}, 3);
    const auto valores = CalcularValoresItens(carrinho, Moedas({10, 10, 10}), true);
    ASSERT_EQ(valores.size(), 3u);
    // 10/30 * 5 = 1.666.. -> 1.67 rounded up three times; the last gives the cent back.
    EXPECT_EQ(valores[0].FreteRateado, M(1.67));
    EXPECT_EQ(valores[2].FreteRateado, M(1.66));
    EXPECT_EQ(valores[0].DescontoRateado, M(3.33));
    EXPECT_EQ(valores[2].DescontoRateado, M(3.34));
    EXPECT_EQ(valores[1].AcrescimoRateado, M(0.67));
    EXPECT_EQ(valores[2].AcrescimoRateado, M(0.66));
    // 30 - 10 + 2 + 5
    EXPECT_EQ(TotalItens(valores), M(27.00));
    // Without freight (counter sale or CF-e) the freight is not apportioned.
    EXPECT_EQ(TotalItens(CalcularValoresItens(carrinho, Moedas({10, 10, 10}), false)), M(22.00));
}

TEST(CalcularValoresItens, DescontoDoPedidoRespeitaODescontoDoItem) {
    // The first item's own discount takes it to zero: the order's discount goes to the others
    // (before, 5.00 was shared on its value and vDesc passed vProd).
    const Carrinho carrinho =
        CarrinhoCom({{"total_itens", 30.0}, {"valor_desconto", 5.0}},
                    ordered_json::array({ItemCom(10, 0), ItemCom(0, 0), ItemCom(0, 0)}));
    // vDesc adds the item's own discount to its share of the order's. The first item stays at
    // 10.00, and the 5.00 splits as 2.50 over the two items with value left.
    const auto valores = CalcularValoresItens(carrinho, Moedas({10, 10, 10}), false);
    EXPECT_EQ(valores[0].vDesc(), M(10.00));
    EXPECT_EQ(valores[1].vDesc(), M(2.50));
    EXPECT_EQ(valores[2].vDesc(), M(2.50));
    for (const auto& v : valores) EXPECT_GE(v.Liquido(), Moeda{});
}

// With no header amounts, only the item's own values count: 1.00 - 0.00 + 0.02 = 1.02.
TEST(CalcularValoresItens, ValoresDoItemEmCentavos) {
    // 0.005 of discount is 0.00 on the item and in the total alike; 0.015 is 0.02.
    const Carrinho carrinho =
        CarrinhoCom(ordered_json::object(), ordered_json::array({ItemCom(0.005, 0.015)}));
    const auto valores = CalcularValoresItens(carrinho, Moedas({1}), false);
    EXPECT_EQ(valores[0].DescontoItem, Moeda{});
    EXPECT_EQ(valores[0].AcrescimoItem, M(0.02));
    EXPECT_EQ(TotalItens(valores), M(1.02));
}

// Items are numbered from 1 in the messages. ADD_FAILURE is used instead of FAIL so a missing
// error does not skip the remaining rows.
TEST(CalcularValoresItens, RecusaDescontoDoItemAcimaDoValorENegativos) {
    struct Caso {
        ordered_json item;
        std::string mensagem;
    };
    for (const Caso& c :
         {Caso{ItemCom(10.01, 0), "Item 1: valor_desconto 10.01 maior que o valor do item 10.00"},
          Caso{ItemCom(-1, 0), "Item 1: valor_desconto negativo (-1.00)"},
          Caso{ItemCom(0, -0.5), "Item 1: valor_acrescimo negativo (-0.50)"}}) {
        const Carrinho carrinho = CarrinhoCom(ordered_json::object(), ordered_json::array({c.item}));
        try {
            CalcularValoresItens(carrinho, Moedas({10}), false);
            ADD_FAILURE() << "no error for " << c.mensagem;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.mensagem);
        }
    }
}

// The sample delivery order through the same steps as the NFC-e builder.
TEST(CalcularValoresItens, PedidoDeEntregaDeExemplo) {
    Carrinho carrinho;
    ASSERT_TRUE(MontarCarrinho(LerPedido("pedido_delivery.json"), carrinho));
    ASSERT_FALSE(carrinho.SemEndereco);
    // Item values: 1 x 10.00, 2 x 5.00, 1 x "10,00" (own discount 0.50).
    const auto valores = CalcularValoresItens(carrinho, Moedas({10, 10, 10}), true);
    std::vector<Moeda> desconto, frete, acrescimo;
    for (const auto& v : valores) {
        desconto.push_back(v.DescontoRateado);
        frete.push_back(v.FreteRateado);
        acrescimo.push_back(v.AcrescimoRateado);
    }
    EXPECT_EQ(desconto, Moedas({3.33, 3.33, 3.34}));
    // Freight "5,00": 1.67, 1.67 and 1.66.
    EXPECT_EQ(frete, Moedas({1.67, 1.67, 1.66}));
    // Surcharge "0": nothing.
    EXPECT_EQ(acrescimo, Moedas({0, 0, 0}));
    // The third item's vDesc is its own 0.50 plus its order share of 3.34.
    EXPECT_EQ(valores[2].vDesc(), M(3.84));
    // 30.00 - 10.00 - 0.50 + 5.00 freight + 0 surcharge = 24.50.
    EXPECT_EQ(TotalItens(valores), M(24.50));
}

// ---- CalcularTotais ---------------------------------------------------------

nfe::Det DetValores(double vProd, double vDesc = 0, double vOutro = 0, double vFrete = 0) {
    nfe::Det det;
    det.prod.vProd = M(vProd);
    det.prod.vDesc = M(vDesc);
    det.prod.vOutro = M(vOutro);
    det.prod.vFrete = M(vFrete);
    return det;
}

// Each item amount is rounded to the cent before it is added. vNF and vNFTot equal vProd here
// because there is no discount, freight, surcharge, IBS or CBS.
TEST(CalcularTotais, SomaOsValoresJaArredondados) {
    nfe::NFe nota;
    nota.det = {DetValores(10.005), DetValores(10.015)};
    CalcularTotais(nota);
    // 10.005 -> 10.00 (half on even cent), 10.015 -> 10.02 (half on odd cent).
    EXPECT_EQ(nota.total.icmsTot.vProd, M(20.02));
    EXPECT_EQ(nota.total.icmsTot.vNF, M(20.02));
    EXPECT_EQ(nota.total.vNFTot, M(20.02));
}

// Item a has round cent values. Item b carries sub-cent values, so every total shows b being
// rounded before the sum. vST and vSeg are preset to show that totals outside this step are kept.
TEST(CalcularTotais, PreencheCadaTotalDosItens) {
    nfe::NFe nota;
    nfe::Det a = DetValores(20.00, 1.00, 0.50, 2.00);
    a.imposto.icms.vBC = M(21.50);
    a.imposto.icms.vICMS = M(3.87);
    a.imposto.icms.vICMSDeson = M(0.01);
    a.imposto.icms.vFCP = M(0.43);
    a.imposto.pis.vPIS = M(0.35);
    a.imposto.cofins.vCOFINS = M(1.63);
    a.imposto.vTotTrib = M(5.10);
    nfe::Det b = DetValores(9.99, 0.333, 0, 0.005);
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

    const nfe::IBSCBSTot& ibs = nota.total.ibscbsTot;
    EXPECT_EQ(ibs.vBCIBSCBS, M(9.66));
    EXPECT_EQ(ibs.vIBSUF, M(0.01));
    EXPECT_EQ(ibs.vIBSMun, M(0.0));
    EXPECT_EQ(ibs.vIBS, M(0.01));
    EXPECT_EQ(ibs.vCBS, M(0.09));
    // vNFTot adds the IBS and CBS totals to vNF.
    EXPECT_EQ(nota.total.vNFTot, M(31.26));  // 31.16 + 0.01 + 0.09
}

// With no items every computed total is zero. The stale 99 values are overwritten, not kept.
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
    nota.total.icmsTot.vProd = M(1);
    try {
        CalcularTotais(nota);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Erro ao calcular totalização: "));
    }
    // vProd keeps its old 1.00, so the totals are written only after every sum has succeeded.
    EXPECT_EQ(nota.total.icmsTot.vProd, M(1));
}

}  // namespace
}  // namespace vorn
