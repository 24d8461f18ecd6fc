// The order check before a document is built: each refusal names its field; orders the layout
// accepts pass, absent optional amounts reading as 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cart/ApoioDocumentosTest.h"
#include "fiscal/ValidacaoPedido.h"

namespace vorn {
namespace {

using teste::CarrinhoDe;

using nlohmann::ordered_json;

// The store's own CNPJ, passed as the issuer; "CNPJ da própria loja" gives the same digits with
// punctuation and is refused, so the comparison ignores the formatting.
constexpr const char* kCNPJLoja = "11222333000181";

// Two items of 10.00, a discount of 1.00, delivery with freight 5.00, paid 30.00: total 24.00.
ordered_json PedidoValido() {
    // Numbers and strings with a decimal comma are mixed on purpose: items 1 x 10 + "2" x "5,00" =
    // 20.00, minus discount 1 plus freight 5 = 24.00 for an NFC-e with delivery; without the
    // freight, as in the SAT's documents, it is 19.00.
    return ordered_json::parse(R"({
      "pedido": {"id": "V1", "total_itens": 20, "valor_desconto": 1, "valor_frete": 5},
      "cliente": {"codigo": "1", "cpf": "123.456.789-09", "nome": "Maria"},
      "endereco_entrega": {"logradouro": "Rua das Flores", "numero": "100", "bairro": "Centro",
                           "municipio": "São Paulo", "uf": "SP", "cep": 1001000},
      "itens": [{"codigo": "101", "quantidade": 1, "valor_unitario": 10},
                {"codigo": "202", "quantidade": "2", "valor_unitario": "5,00"}],
      "forma_pag": [{"id_forma": 1, "valor_forma": 30}]})");
}

// The limit of an NFC-e without a buyer document in these cases (a state's lower one).
const Moeda kLimiteSemDestinatario = Moeda::DeCentavos(20000);  // 200.00
// The highest total of any NFC-e in these cases (a state's own limit).
const Moeda kLimiteTotal = Moeda::DeCentavos(100000);  // 1000.00

// The refusal text, or "" when the order passes.
std::string Recusa(const ordered_json& pedido, int modelo = 65) {
    // Only std::runtime_error is turned into text; any other exception leaves this helper and
    // fails the test on its own.
    try {
        // Every case checks against the same store CNPJ and the two limits above, so the expected
        // messages can quote 200.00 and 1000.00.
        ValidarPedido(CarrinhoDe(pedido), modelo, kCNPJLoja, kLimiteSemDestinatario, kLimiteTotal);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// One row of the table: `ajuste` edits a fresh copy of PedidoValido, `recusa` is the exact
// expected message, and `modelo` is 65 for NFC-e unless a SAT case sets 59.
struct Caso {
    const char* nome;
    std::function<void(ordered_json&)> ajuste;
    std::string recusa;  // "" when the order passes
    int modelo = 65;
};

// Expected texts are compared whole, so a change of wording in any refusal breaks its row here.
TEST(ValidarPedido, TabelaDeCasos) {
    const std::vector<Caso> casos{
        {"pedido válido", [](ordered_json&) {}, ""},
        {"válido no SAT (sem frete)", [](ordered_json& p) { p["forma_pag"][0]["valor_forma"] = 19; }, "", 59},
        {"opcionais ausentes valem 0",
         [](ordered_json& p) {
             // Replacing the whole object drops total_itens, discount and freight, which must then
             // count as 0: the total is the items' 20.00 alone.
             p["pedido"] = {{"id", "V2"}};
             // The payment is lowered to exactly that total of 20.00, showing that payments equal
             // to the total pass.
             p["forma_pag"][0]["valor_forma"] = 20;
         },
         ""},
        {"textos vazios valem 0", [](ordered_json& p) { p["itens"][0]["valor_desconto"] = ""; }, ""},
        {"sem itens", [](ordered_json& p) { p["itens"] = ordered_json::array(); },
         "itens: o pedido não tem itens"},
        {"item que não é objeto", [](ordered_json& p) { p["itens"][1] = 7; }, "Item 2: não é um objeto JSON"},
        {"quantidade zero", [](ordered_json& p) { p["itens"][0]["quantidade"] = 0; },
         "Item 1: quantidade deve ser maior que zero (0)"},
        {"quantidade ausente", [](ordered_json& p) { p["itens"][0].erase("quantidade"); },
         "Item 1: quantidade deve ser maior que zero (0)"},
        {"quantidade negativa", [](ordered_json& p) { p["itens"][1]["quantidade"] = "-1"; },
         "Item 2: quantidade deve ser maior que zero (-1)"},
        {"quantidade abaixo de quatro casas", [](ordered_json& p) { p["itens"][0]["quantidade"] = 0.00004; },
         "Item 1: quantidade deve ser maior que zero (0.00004 arredonda para 0.0000 em quatro casas "
         "decimais)"},
        {"quantidade de meio décimo de milésimo",
         [](ordered_json& p) { p["itens"][1]["quantidade"] = "0,00005"; },
         "Item 2: quantidade deve ser maior que zero (0.00005 arredonda para 0.0000 em quatro casas "
         "decimais)"},
        {"a menor quantidade que o leiaute leva",
         [](ordered_json& p) { p["itens"][0]["quantidade"] = 0.00006; }, ""},
        {"quantidade ilegível", [](ordered_json& p) { p["itens"][0]["quantidade"] = "dois"; },
         "Item 1: quantidade ilegível ('dois')"},
        {"quantidade de 1e12", [](ordered_json& p) { p["itens"][0]["quantidade"] = 1e12; },
         "Item 1: quantidade 1000000000000 passa do que o leiaute aceita"},
        {"preço negativo", [](ordered_json& p) { p["itens"][0]["valor_unitario"] = -10; },
         "Item 1: valor_unitario: valor negativo (-10)"},
        {"preço ilegível", [](ordered_json& p) { p["itens"][0]["valor_unitario"] = true; },
         "Item 1: valor_unitario: valor ilegível ('true')"},
        {"valor do item além do leiaute",
         [](ordered_json& p) {
             // The product is about 1e22, past the layout; the message echoes both operands as
             // given.
             p["itens"][0]["quantidade"] = 99999999999.0;
             p["itens"][0]["valor_unitario"] = 99999999999.0;
         },
         "Item 1: valor do item (99999999999 x 99999999999) passa do que o leiaute aceita"},
        {"desconto do item negativo", [](ordered_json& p) { p["itens"][0]["valor_desconto"] = -1; },
         "Item 1: valor_desconto: valor negativo (-1)"},
        {"acréscimo do item ilegível", [](ordered_json& p) { p["itens"][1]["valor_acrescimo"] = "x"; },
         "Item 2: valor_acrescimo: valor ilegível ('x')"},
        {"desconto do item acima do valor", [](ordered_json& p) { p["itens"][0]["valor_desconto"] = 10.01; },
         "Item 1: valor_desconto 10.01 maior que o valor do item 10.00"},
        {"desconto do pedido negativo", [](ordered_json& p) { p["pedido"]["valor_desconto"] = -1; },
         "pedido.valor_desconto: valor negativo (-1)"},
        {"acréscimo do pedido negativo", [](ordered_json& p) { p["pedido"]["valor_acrescimo"] = "-0,01"; },
         "pedido.valor_acrescimo: valor negativo (-0.01)"},
        {"frete ilegível", [](ordered_json& p) { p["pedido"]["valor_frete"] = "cinco"; },
         "pedido.valor_frete: valor ilegível ('cinco')"},
        {"desconto do pedido acima do total", [](ordered_json& p) { p["pedido"]["valor_desconto"] = 20.01; },
         "pedido.valor_desconto: 20.01 maior que o valor que resta nos itens (20.00)"},
        {"sem pagamentos", [](ordered_json& p) { p.erase("forma_pag"); },
         "forma_pag: o pedido não tem pagamentos"},
        {"lista de pagamentos vazia", [](ordered_json& p) { p["forma_pag"] = ordered_json::array(); },
         "forma_pag: o pedido não tem pagamentos"},
        {"pagamentos abaixo do total", [](ordered_json& p) { p["forma_pag"][0]["valor_forma"] = 23.99; },
         "forma_pag: pagamentos (23.99) menores que o total do documento (24.00)"},
        {"pagamento negativo",
         [](ordered_json& p) {
             // Payments are numbered from 1; the sum 30 - 5 = 25 still covers 24.00, so the
             // refusal comes from the negative value alone.
             p["forma_pag"].push_back({{"id_forma", 1}, {"valor_forma", -5}});
         },
         "Pagamento 2: valor_forma: valor negativo (-5)"},
        {"CPF com dígito errado", [](ordered_json& p) { p["cliente"]["cpf"] = "123.456.789-00"; },
         "cliente.cpf: CPF inválido (dígitos ou dígito verificador)"},
        {"CPF de dígitos iguais", [](ordered_json& p) { p["cliente"]["cpf"] = "111.111.111-11"; },
         "cliente.cpf: CPF inválido (dígitos ou dígito verificador)"},
        {"documento de 10 dígitos", [](ordered_json& p) { p["cliente"]["cpf"] = "1234567890"; },
         "cliente.cpf: 10 caracteres, nem CPF (11 dígitos) nem CNPJ (14)"},
        {"CNPJ com dígito errado", [](ordered_json& p) { p["cliente"]["cpf"] = "11.222.333/0001-82"; },
         "cliente.cpf: CNPJ inválido (dígitos ou dígito verificador)"},
        {"CNPJ da própria loja", [](ordered_json& p) { p["cliente"]["cpf"] = "11.222.333/0001-81"; },
         "cliente.cpf: CNPJ do destinatário igual ao do emitente"},
        {"CPF inválido também no SAT",
         [](ordered_json& p) {
             // The same wrong check digit as "CPF com dígito errado", written without punctuation;
             // the payment of 19 matches the SAT total, so only the CPF can fail.
             p["cliente"]["cpf"] = "12345678900";
             p["forma_pag"][0]["valor_forma"] = 19;
         },
         "cliente.cpf: CPF inválido (dígitos ou dígito verificador)", 59},
        {"cliente sem CPF", [](ordered_json& p) { p["cliente"].erase("cpf"); }, ""},
        {"entrega sem bairro", [](ordered_json& p) { p["endereco_entrega"].erase("bairro"); },
         "endereco_entrega.bairro: obrigatório na entrega, com ao menos 2 caracteres"},
        {"entrega com logradouro de um caractere",
         [](ordered_json& p) { p["endereco_entrega"]["logradouro"] = " R "; },
         "endereco_entrega.logradouro: obrigatório na entrega, com ao menos 2 caracteres"},
        {"entrega sem número", [](ordered_json& p) { p["endereco_entrega"]["numero"] = "🏠"; },
         "endereco_entrega.numero: obrigatório na entrega, com ao menos 1 caractere"},
        {"entrega sem município", [](ordered_json& p) { p["endereco_entrega"].erase("municipio"); },
         "endereco_entrega.municipio: obrigatório na entrega, com ao menos 2 caracteres"},
        {"entrega com UF inválida", [](ordered_json& p) { p["endereco_entrega"]["uf"] = "XX"; },
         "endereco_entrega.uf: 'XX' não é a sigla de um estado"},
        {"UF em minúsculas serve", [](ordered_json& p) { p["endereco_entrega"]["uf"] = "sp"; }, ""},
        {"itens de 0.00 com acréscimo do pedido",
         [](ordered_json& p) {
             // 1 x 0.004 rounds to 0.00, so the items are worth nothing and the order surcharge of
             // 5 is refused; the address is removed so no freight is involved.
             p["itens"] = {{{"codigo", "101"}, {"quantidade", 1}, {"valor_unitario", 0.004}}};
             p["pedido"] = {{"id", "Z"}, {"total_itens", 0}, {"valor_acrescimo", 5}};
             p.erase("endereco_entrega");
         },
         "pedido.valor_acrescimo: 5.00 cobrado sobre itens de valor total 0.00"},
        {"itens de 0.00 com frete da entrega",
         [](ordered_json& p) {
             // 0.001 x 1.00 rounds to 0.00; the delivery address stays, so the freight "7,50"
             // counts as a charge on items worth nothing.
             p["itens"] = {{{"codigo", "101"}, {"quantidade", 0.001}, {"valor_unitario", 1}}};
             p["pedido"] = {{"id", "Z"}, {"total_itens", 0.001}, {"valor_frete", "7,50"}};
         },
         "pedido.valor_frete: 7.50 cobrado sobre itens de valor total 0.00"},
        {"itens de 0.00 com acréscimo no SAT",
         [](ordered_json& p) {
             // The SAT refuses a surcharge on zero-value items as well; even 0.01 is enough.
             p["itens"] = {{{"codigo", "101"}, {"quantidade", 1}, {"valor_unitario", 0}}};
             p["pedido"] = {{"id", "Z"}, {"valor_acrescimo", 0.01}};
         },
         "pedido.valor_acrescimo: 0.01 cobrado sobre itens de valor total 0.00", 59},
        {"itens de 0.00 sem cobrança passam",
         [](ordered_json& p) {
             p["itens"] = {{{"codigo", "101"}, {"quantidade", 1}, {"valor_unitario", 0}}};
             // A surcharge of 0.004 rounds to 0.00, so nothing is charged and the order passes.
             p["pedido"] = {{"id", "Z"}, {"valor_acrescimo", 0.004}};
             p.erase("endereco_entrega");
         },
         ""},
        {"acréscimo sobre itens de 0.01 passa",
         [](ordered_json& p) {
             // Items worth 0.01 are not zero, so the surcharge of 5 is allowed (total 5.01,
             // payment 30).
             p["itens"] = {{{"codigo", "101"}, {"quantidade", 1}, {"valor_unitario", 0.01}}};
             p["pedido"] = {{"id", "Z"}, {"total_itens", 0.01}, {"valor_acrescimo", 5}};
             p.erase("endereco_entrega");
         },
         ""},
        {"NFC-e acima do limite sem cliente",
         [](ordered_json& p) {
             // 186.01 + 10 - 1 + 5 = 200.01, one cent over the limit without a buyer document.
             p.erase("cliente");
             p["itens"][0]["valor_unitario"] = 186.01;
             p["forma_pag"][0]["valor_forma"] = 500;
         },
         "cliente.cpf: NFC-e de 200.01 passa de 200.00 e exige o CPF ou CNPJ do comprador"},
        {"NFC-e acima do limite com cliente sem CPF",
         [](ordered_json& p) {
             p["cliente"].erase("cpf");
             // 300 + 10 - 1 + 5 = 314.00; a customer object without a cpf counts as no buyer
             // document.
             p["itens"][0]["valor_unitario"] = 300;
             p["forma_pag"][0]["valor_forma"] = 500;
         },
         "cliente.cpf: NFC-e de 314.00 passa de 200.00 e exige o CPF ou CNPJ do comprador"},
        {"NFC-e no limite sem cliente",
         [](ordered_json& p) {
             p.erase("cliente");
             // 186 + 10 - 1 + 5 = 200.00 exactly: the limit itself is still allowed.
             p["itens"][0]["valor_unitario"] = 186;
             p["forma_pag"][0]["valor_forma"] = 500;
         },
         ""},
        {"NFC-e acima do limite com CPF",
         [](ordered_json& p) {
             // The same 314.00 passes because the base order's CPF is valid.
             p["itens"][0]["valor_unitario"] = 300;
             p["forma_pag"][0]["valor_forma"] = 500;
         },
         ""},
        {"NFC-e acima do limite com CNPJ",
         [](ordered_json& p) {
             // A valid CNPJ serves as the buyer document just as a CPF does.
             p["cliente"]["cpf"] = "11.444.777/0001-61";
             p["itens"][0]["valor_unitario"] = 300;
             p["forma_pag"][0]["valor_forma"] = 500;
         },
         ""},
        {"NFC-e acima do limite total, com CPF",
         [](ordered_json& p) {
             // 986.01 + 10 - 1 + 5 = 1000.01: over the total limit, which a buyer document does
             // not lift.
             p["itens"][0]["valor_unitario"] = 986.01;
             p["forma_pag"][0]["valor_forma"] = 2000;
         },
         "pedido: NFC-e de 1000.01 passa do limite de 1000.00 por documento (LimiteTotalNFCe)"},
        {"NFC-e no limite total",
         [](ordered_json& p) {
             // 986 + 10 - 1 + 5 = 1000.00 exactly, so the total limit is inclusive too.
             p["itens"][0]["valor_unitario"] = 986;
             p["forma_pag"][0]["valor_forma"] = 2000;
         },
         ""},
        {"NFC-e acima dos dois limites, sem cliente: o total é o que não tem remédio",
         [](ordered_json& p) {
             // 1514.00 is over both limits, and the message expected is the total-limit one, not
             // the request for a CPF.
             p.erase("cliente");
             p["itens"][0]["valor_unitario"] = 1500;
             p["forma_pag"][0]["valor_forma"] = 2000;
         },
         "pedido: NFC-e de 1514.00 passa do limite de 1000.00 por documento (LimiteTotalNFCe)"},
        {"o limite total é da NFC-e, não do SAT",
         [](ordered_json& p) {
             // As a SAT document the total is 1500 + 10 - 1 = 1509.00 with no freight, and no
             // total limit applies.
             p["itens"][0]["valor_unitario"] = 1500;
             p["forma_pag"][0]["valor_forma"] = 2000;
         },
         "", 59},
        {"o limite é da NFC-e, não do SAT",
         [](ordered_json& p) {
             // 300 + 10 - 1 = 309.00 with no customer passes on the SAT, since the buyer-document
             // limit is only checked for NFC-e.
             p.erase("cliente");
             p["itens"][0]["valor_unitario"] = 300;
             p["forma_pag"][0]["valor_forma"] = 500;
         },
         "", 59},
        {"o SAT não usa o endereço",
         [](ordered_json& p) {
             // An empty address object does not stop a SAT document; the address fields are not
             // checked for model 59.
             p["endereco_entrega"] = ordered_json::object();
             p["forma_pag"][0]["valor_forma"] = 19;
         },
         "", 59},
    };
    // Each case starts from a new copy, so edits never carry over from one row to the next.
    for (const Caso& c : casos) {
        ordered_json pedido = PedidoValido();
        c.ajuste(pedido);
        // The case name is streamed into the failure, so a failing row can be found in the table.
        EXPECT_EQ(Recusa(pedido, c.modelo), c.recusa) << c.nome;
    }
}

TEST(ValidarPedido, LimitesDeItensEPagamentos) {
    ordered_json pedido = PedidoValido();
    pedido["itens"] = ordered_json::array();
    // 991 items of 0.01 each, one more than the NFC-e accepts.
    for (int i = 0; i < 991; ++i) pedido["itens"].push_back({{"quantidade", 1}, {"valor_unitario", 0.01}});
    EXPECT_EQ(Recusa(pedido), "itens: 991 itens, o documento aceita até 990");
    // Dropping one leaves 990, the NFC-e maximum.
    pedido["itens"].erase(pedido["itens"].begin());
    // total_itens is set to the 990 x 0.01 = 9.90 the items add up to, and the discount is
    // cleared.
    pedido["pedido"]["total_itens"] = 9.90;
    pedido["pedido"]["valor_desconto"] = 0;
    EXPECT_EQ(Recusa(pedido), "");
    // The same 990 items are refused by the SAT, whose limit is 500.
    EXPECT_EQ(Recusa(pedido, 59), "itens: 990 itens, o documento aceita até 500");

    pedido = PedidoValido();
    pedido["forma_pag"] = ordered_json::array();
    // Eleven payments of 3 give 33.00, enough for the 24.00 total, so only their count can matter.
    for (int i = 0; i < 11; ++i) pedido["forma_pag"].push_back({{"id_forma", 1}, {"valor_forma", 3}});
    EXPECT_EQ(Recusa(pedido), "");
    EXPECT_EQ(Recusa(pedido, 59), "forma_pag: 11 pagamentos, o documento aceita até 10");
}

TEST(ValorProdutoDocumento, ArredondamentoDeCadaModelo) {
    // NFC-e: the quantity with four decimals times the price, rounded by ABNT.
    EXPECT_EQ(ValorProdutoDocumento(2, 10.005, 65), Moeda::DeCentavos(2001));
    // 1 x 0.005 = 0.005 is an exact half cent, and it goes to the even cent 0.00.
    EXPECT_EQ(ValorProdutoDocumento(1, 0.005, 65), Moeda::DeCentavos(0));  // half on an even cent
    // 1.00004 becomes 1.0000 at four decimals before it is multiplied, so 10.00, not 10.0004.
    EXPECT_EQ(ValorProdutoDocumento(1.00004, 10, 65), Moeda::DeCentavos(1000));
    // 10 x 1.2345 = 12.345 -> 12.34 (half on an even cent)
    EXPECT_EQ(ValorProdutoDocumento(10, 1.2345, 65), Moeda::DeCentavos(1234));
    // CF-e: the unit price as the form writes it, three decimals: 1.235 x 10 = 12.35
    EXPECT_EQ(ValorProdutoDocumento(10, 1.2345, 59), Moeda::DeCentavos(1235));
}

// Item values already include the order's discount and freight: NFC-e with delivery 20 - 1 + 5 =
// 24.00, SAT 20 - 1 = 19.00.
TEST(ValoresItensDocumento, FreteSoNaNFCeComEntrega) {
    const Carrinho carrinho = CarrinhoDe(PedidoValido());
    EXPECT_EQ(TotalItens(ValoresItensDocumento(carrinho, 65)), Moeda::DeCentavos(2400));
    EXPECT_EQ(TotalItens(ValoresItensDocumento(carrinho, 59)), Moeda::DeCentavos(1900));
    ordered_json balcao = PedidoValido();
    balcao.erase("endereco_entrega");
    // Without an address the freight of 5 is left out even though valor_frete is still set: 19.00.
    EXPECT_EQ(TotalItens(ValoresItensDocumento(CarrinhoDe(balcao), 65)), Moeda::DeCentavos(1900));
}

}  // namespace
}  // namespace vorn
