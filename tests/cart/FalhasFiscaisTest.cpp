// The ten faults a fiscal review found in the stored documents, as a table of orders sent to
// reception on the test store: each now gives either a document that both official schema
// packages and the totals rules accept, or a refusal naming the field with nothing stored.
//
//  1 negative item shares of the order's discount, surcharge or freight
//  2 an item's discount above its value
//  3 a delivery without a customer document lost its address; municipality names had to match
//  4 texts outside the layout's lengths and characters
//  5 bar codes that are not GTINs
//  6 orders without payments or paid below the total
//  7 amounts below one cent breaking the totals
//  8 recipient CPF / CNPJ not checked
//  9 orders that cannot be a sale (no items, quantities, negative amounts, too many digits)
// 10 the texts the test environment requires
//
// and the faults found later by trying a store's day:
//
// 11 a postal code written with punctuation dropped from the recipient's address
// 12 a surcharge or freight over items worth 0.00 stored as change of a 0.00 document
// 13 an NFC-e above the limit for an unidentified buyer (rule 750) stored without a buyer document
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "cart/RegrasTotaisTest.h"
#include "fiscal/RegrasLeiaute.h"
#include "support/NFeTestXml.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const std::string kErroGravar = "Erro ao gravar carrinho/pedido: ";

// `n` items of product 101 at `valor` each.
ordered_json Itens(int n, double valor) {
    ordered_json itens = ordered_json::array();
    for (int i = 0; i < n; ++i)
        itens.push_back({{"codigo", "101"}, {"quantidade", 1}, {"valor_unitario", valor}});
    return itens;
}

// An order with the given header keys and items, paid with 1000.00 in cash.
ordered_json PedidoCom(const ordered_json& pedido, const ordered_json& itens) {
    return {{"pedido", pedido}, {"itens", itens}, {"forma_pag", {{{"id_forma", 1}, {"valor_forma", 1000}}}}};
}

ordered_json Endereco(const std::string& municipio = "São Paulo") {
    return {{"logradouro", "Rua das Flores"}, {"numero", "100"}, {"bairro", "Centro"},
            {"municipio", municipio},         {"uf", "SP"},      {"cep", 1001000}};
}

ordered_json Com(ordered_json objeto, const std::string& chave, const ordered_json& valor) {
    objeto[chave] = valor;
    return objeto;
}

// One item of product 101 at 10.00 with `chave` set to `valor`.
ordered_json UmItem(const std::string& chave, const ordered_json& valor) {
    return ordered_json::array({Com(Itens(1, 10)[0], chave, valor)});
}

struct Caso {
    const char* falha;  // the fault of the review it answers, "1" to "10"
    const char* nome;
    ordered_json pedido;
    std::string recusa = {};                                        // "" for a document
    std::vector<std::pair<std::string, std::string>> valores = {};  // XPath -> text of the document
    std::string sql = {};                                           // store changes before the order
    std::string token = "TOKEN-NFCE";
};

class FalhasFiscais : public AmbienteRecepcao {
  protected:
    std::string Documento(const std::string& tabela, const std::string& coluna, const std::string& id) const {
        return Valor("select " + coluna + " from " + tabela + " where id = '" + id + "'");
    }
    std::string Linhas(const std::string& id) const {
        return Valor("select (select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id +
                     "') + (select count(*) from NFE_SAT_DOCUMENTO where id = '" + id + "')");
    }

    void Verificar(const Caso& c, const std::string& id) {
        SCOPED_TRACE(std::string("falha ") + c.falha + ": " + c.nome);
        RecriarMatriz();
        if (!c.sql.empty()) Sql(c.sql);
        ordered_json pedido = c.pedido;
        pedido["pedido"]["id"] = id;
        const std::string resposta = Receber(pedido, c.token);
        if (!c.recusa.empty()) {
            EXPECT_EQ(resposta, kErroGravar + c.recusa);
            EXPECT_EQ(Linhas(id), "0") << "nothing is stored";
            return;
        }
        ASSERT_EQ(resposta, "777");
        const bool sat = c.token == "TOKEN-SAT";
        const std::string xml = sat ? Documento("NFE_SAT_DOCUMENTO", "documento_xml", id)
                                    : Documento("NFE_DOCUMENTO_ELETRONICO", "documento_xml_envio", id);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
        for (const auto& [caminho, esperado] : c.valores) {
            const pugi::xpath_node no = doc.select_node(caminho.c_str());
            EXPECT_EQ(no ? std::string(no.node().text().get()) : "<ausente>", esperado) << caminho << "\n"
                                                                                        << xml;
        }
        if (sat) return;
        EXPECT_EQ(ViolacoesTotaisNFCe(xml), "") << xml;
        if (teste::EsquemaDisponivel()) {
            for (const std::string& pacote : teste::PacotesEsquema()) {
                EXPECT_EQ(teste::ErrosDeEsquema(xml, pacote), "") << xml;
            }
        }
    }
};

TEST_F(FalhasFiscais, CadaFalhaViraDocumentoValidoOuRecusaSemGravar) {
    const ordered_json cabecalho = {{"total_itens", 7.00}};
    const std::string normal = "UPDATE NFE_CFG SET REGIME_TRIB = 3";
    const std::string producao = "UPDATE NFE_CFG SET TIPO_AMBIENTE = 1";
    // A catalogue description far beyond 120 characters, with characters outside the layout.
    const std::string produtoLongo =
        "INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, COD_DEPART, COD_NCM, "
        "FLG_SITUACAO_TRIB, "
        "COD_ICMS, PERC_ICMS_BRUTO, COD_PIS, COD_COFINS) VALUES (909, '  Pizza 🍕 — Calabresa € " +
        std::string(130, 'p') + "', 'UN', 1, '19059090', 'T', 1, 18, 1, 1)";
    const std::string nomeLongo = "Maria " + std::string(74, 'x');

    const std::vector<Caso> casos{
        // 1: shares never negative, under the normal regime too (ICMS and PIS bases follow).
        {"1",
         "desconto de 0,11 em sete itens iguais",
         PedidoCom(Com(cabecalho, "valor_desconto", 0.11), Itens(7, 1)),
         "",
         {{"//det[1]/prod/vDesc", "0.02"},
          {"//det[7]/prod/vDesc", "0.01"},
          {"//ICMSTot/vDesc", "0.11"},
          {"//ICMSTot/vNF", "6.89"},
          {"//det[7]/imposto/ICMS/ICMS00/vBC", "0.99"}},
         normal},
        {"1",
         "acréscimo de 0,11 em sete itens iguais",
         PedidoCom(Com(cabecalho, "valor_acrescimo", 0.11), Itens(7, 1)),
         "",
         {{"//det[7]/prod/vOutro", "0.01"}, {"//ICMSTot/vOutro", "0.11"}, {"//ICMSTot/vNF", "7.11"}},
         normal},
        {"1",
         "frete de 0,11 em sete itens iguais",
         Com(PedidoCom(Com(cabecalho, "valor_frete", 0.11), Itens(7, 1)), "endereco_entrega", Endereco()),
         "",
         {{"//det[7]/prod/vFrete", "0.01"}, {"//ICMSTot/vFrete", "0.11"}, {"//ICMSTot/vNF", "7.11"}},
         normal},
        {"1",
         "total_itens abaixo da soma dos itens",
         PedidoCom({{"total_itens", 15}, {"valor_desconto", 10}}, Itens(3, 10)),
         "",
         {{"//det[3]/prod/vDesc", "3.34"}, {"//ICMSTot/vNF", "20.00"}},
         normal},
        {"1",
         "desconto de 0,11 em sete itens no SAT",
         PedidoCom(Com(cabecalho, "valor_desconto", 0.11), Itens(7, 1)),
         "",
         {{"//det[1]/prod/vDesc", "0.02"}, {"//det[7]/prod/vDesc", "0.01"}},
         normal,
         "TOKEN-SAT"},

        // 2: the order's discount goes around an item its own discount already took to zero.
        {"2",
         "item zerado pelo próprio desconto",
         PedidoCom({{"total_itens", 30}, {"valor_desconto", 5}},
                   ordered_json::parse(
                       R"([{"codigo": "101", "quantidade": 1, "valor_unitario": 10, "valor_desconto": 10},
                    {"codigo": "101", "quantidade": 1, "valor_unitario": 10},
                    {"codigo": "101", "quantidade": 1, "valor_unitario": 10}])")),
         "",
         {{"//det[1]/prod/vDesc", "10.00"},
          {"//det[2]/prod/vDesc", "2.50"},
          {"//det[3]/prod/vDesc", "2.50"},
          {"//ICMSTot/vNF", "15.00"}},
         normal},
        {"2", "desconto do item acima do valor",
         PedidoCom(
             {}, ordered_json::parse(
                     R"([{"codigo": "101", "quantidade": 1, "valor_unitario": 10, "valor_desconto": 12}])")),
         "Item 1: valor_desconto 12.00 maior que o valor do item 10.00"},
        {"2", "desconto do pedido acima do total",
         PedidoCom({{"total_itens", 30}, {"valor_desconto", 30.01}}, Itens(3, 10)),
         "pedido.valor_desconto: 30.01 maior que o valor que resta nos itens (30.00)"},

        // 3: every delivery names its recipient and address; municipalities found ignoring case
        // and accents; what the layout needs is checked.
        {"3",
         "entrega sem documento do cliente",
         Com(PedidoCom({}, Itens(1, 10)), "endereco_entrega", Endereco()),
         "",
         {{"//dest/idEstrangeiro", ""},
          {"//dest/enderDest/xLgr", "Rua das Flores"},
          {"//dest/enderDest/cMun", "3550308"}}},
        {"3",
         "município sem acento",
         Com(Com(PedidoCom({}, Itens(1, 10)), "endereco_entrega", Endereco("SAO PAULO")), "cliente",
             {{"cpf", "123.456.789-09"}, {"nome", "Maria"}}),
         "",
         {{"//dest/CPF", "12345678909"},
          {"//dest/enderDest/cMun", "3550308"},
          {"//dest/enderDest/xMun", "SAO PAULO"}}},
        {"3", "entrega sem bairro",
         Com(PedidoCom({}, Itens(1, 10)), "endereco_entrega",
             [] {
                 ordered_json e = Endereco();
                 e.erase("bairro");
                 return e;
             }()),
         "endereco_entrega.bairro: obrigatório na entrega, com ao menos 2 caracteres"},
        {"3", "município desconhecido",
         Com(PedidoCom({}, Itens(1, 10)), "endereco_entrega", Endereco("Atlântida")),
         "Destinatário:endereco_entrega.municipio: 'Atlântida' não encontrado na UF 'SP'"},

        // 4: texts trimmed, transliterated or dropped, cut; short optional texts left out.
        {"4",
         "textos fora do leiaute",
         Com(Com(PedidoCom(
                     {{"info_complementar", std::string(5990, 'z') + " — 10€ 🍕 " + std::string(20, 'w')}},
                     ordered_json::parse(R"([{"codigo": "101", "quantidade": 1, "valor_unitario": 10},
                                                {"codigo": "909", "quantidade": 1, "valor_unitario": 10}])")),
                 "cliente",
                 {{"cpf", "123.456.789-09"},
                  {"nome", "  " + nomeLongo + "  "},
                  {"email", std::string(70, 'e')}}),
             "endereco_entrega",
             {{"logradouro", "Rua — “Nova”"},
              {"numero", "10"},
              {"complemento", "🏠"},
              {"bairro", "Centro"},
              {"municipio", "São Paulo"},
              {"uf", "sp"}}),
         "",
         {{"//dest/xNome", nomeLongo.substr(0, 60)},
          {"//dest/email", "<ausente>"},
          {"//enderDest/xLgr", "Rua - \"Nova\""},
          {"//enderDest/xCpl", "<ausente>"},
          {"//enderDest/UF", "SP"},
          {"//det[2]/prod/xProd", "Pizza  - Calabresa EUR " + std::string(97, 'p')},
          {"//infCpl", std::string(5000, 'z')}},
         producao + "; " + produtoLongo},
        {"4",
         "nome de um caractere fica de fora",
         Com(PedidoCom({}, Itens(1, 10)), "cliente", {{"cpf", "12345678909"}, {"nome", "A"}}),
         "",
         {{"//dest/CPF", "12345678909"}, {"//dest/xNome", "<ausente>"}},
         producao},

        // 5: bar codes that are not GTINs become "SEM GTIN".
        {"5",
         "códigos de barras",
         PedidoCom({}, ordered_json::parse(R"([
            {"codigo": "101", "codigo_barras": "123456789", "quantidade": 1, "valor_unitario": 1},
            {"codigo": "101", "codigo_barras": "ABCDEFGHIJKLM", "quantidade": 1, "valor_unitario": 1},
            {"codigo": "101", "codigo_barras": "7891000100104", "quantidade": 1, "valor_unitario": 1},
            {"codigo": "101", "codigo_barras": "7891000100103", "quantidade": 1, "valor_unitario": 1}])")),
         "",
         {{"//det[1]/prod/cEAN", "SEM GTIN"},
          {"//det[2]/prod/cEAN", "SEM GTIN"},
          {"//det[3]/prod/cEANTrib", "SEM GTIN"},
          {"//det[4]/prod/cEAN", "7891000100103"}}},

        // 6: payments present and covering the total.
        {"6", "sem pagamentos",
         [] {
             ordered_json p = PedidoCom({}, Itens(1, 10));
             p.erase("forma_pag");
             return p;
         }(),
         "forma_pag: o pedido não tem pagamentos"},
        {"6", "pagamentos abaixo do total",
         Com(PedidoCom({}, Itens(1, 10)), "forma_pag", {{{"id_forma", 1}, {"valor_forma", 9.99}}}),
         "forma_pag: pagamentos (9.99) menores que o total do documento (10.00)"},
        {"6",
         "sem pagamentos no SAT",
         Com(PedidoCom({}, Itens(1, 10)), "forma_pag", ordered_json::array()),
         "forma_pag: o pedido não tem pagamentos",
         {},
         "",
         "TOKEN-SAT"},

        // 7: item amounts in whole cents before any total.
        {"7",
         "descontos abaixo de um centavo",
         PedidoCom({}, ordered_json::parse(R"([
            {"codigo": "101", "quantidade": 1, "valor_unitario": 10, "valor_desconto": 0.005},
            {"codigo": "101", "quantidade": 1, "valor_unitario": 10, "valor_desconto": 0.015},
            {"codigo": "101", "quantidade": 0.333, "valor_unitario": 2.99}])")),
         "",
         {{"//det[1]/prod/vDesc", "<ausente>"},
          {"//det[2]/prod/vDesc", "0.02"},
          {"//det[3]/prod/vProd", "1.00"},
          {"//ICMSTot/vDesc", "0.02"},
          {"//ICMSTot/vNF", "20.98"}}},

        // 8: the recipient's document checked.
        {"8", "CPF com dígito errado",
         Com(PedidoCom({}, Itens(1, 10)), "cliente", {{"cpf", "123.456.789-00"}}),
         "cliente.cpf: CPF inválido (dígitos ou dígito verificador)"},
        {"8", "documento de dez dígitos",
         Com(PedidoCom({}, Itens(1, 10)), "cliente", {{"cpf", "1234567890"}}),
         "cliente.cpf: 10 caracteres, nem CPF (11 dígitos) nem CNPJ (14)"},
        {"8",
         "CNPJ válido",
         Com(PedidoCom({}, Itens(1, 10)), "cliente", {{"cpf", "11.444.777/0001-61"}}),
         "",
         {{"//dest/CNPJ", "11444777000161"}}},

        // 9: orders that cannot be a sale.
        {"9", "sem itens", PedidoCom({}, ordered_json::array()), "itens: o pedido não tem itens"},
        {"9", "quantidade zero", PedidoCom({}, UmItem("quantidade", 0)),
         "Item 1: quantidade deve ser maior que zero (0)"},
        {"9", "quantidade negativa", PedidoCom({}, UmItem("quantidade", -2)),
         "Item 1: quantidade deve ser maior que zero (-2)"},
        {"9", "quantidade ilegível", PedidoCom({}, UmItem("quantidade", "um")),
         "Item 1: quantidade ilegível ('um')"},
        {"9", "quantidade de 1e12", PedidoCom({}, UmItem("quantidade", 1e12)),
         "Item 1: quantidade 1000000000000 passa do que o leiaute aceita"},
        {"9", "preço negativo", PedidoCom({}, Itens(1, -10)), "Item 1: valor_unitario: valor negativo (-10)"},
        {"9", "desconto negativo", PedidoCom({{"total_itens", 10}, {"valor_desconto", -1}}, Itens(1, 10)),
         "pedido.valor_desconto: valor negativo (-1)"},
        {"9", "acréscimo negativo", PedidoCom({}, UmItem("valor_acrescimo", -1)),
         "Item 1: valor_acrescimo: valor negativo (-1)"},
        {"9", "pagamento negativo",
         Com(PedidoCom({}, Itens(1, 10)), "forma_pag", {{{"id_forma", 1}, {"valor_forma", -10}}}),
         "Pagamento 1: valor_forma: valor negativo (-10)"},
        {"9",
         "quantidade ilegível no SAT",
         PedidoCom({}, UmItem("quantidade", "um")),
         "Item 1: quantidade ilegível ('um')",
         {},
         "",
         "TOKEN-SAT"},

        // 10: the test environment's texts.
        {"10",
         "textos do ambiente de homologação",
         Com(PedidoCom({}, Itens(2, 10)), "cliente", {{"cpf", "12345678909"}, {"nome", "Maria"}}),
         "",
         {{"//ide/tpAmb", "2"},
          {"//det[1]/prod/xProd", kTextoHomologacaoItem},
          {"//det[2]/prod/xProd", "X-Burguer"},
          {"//dest/xNome", kTextoHomologacaoDestinatario}}},

        // 11: the postal code keeps its digits, whatever the punctuation.
        {"11",
         "CEP com traço",
         Com(PedidoCom({}, Itens(1, 10)), "endereco_entrega", Com(Endereco(), "cep", "01305-000")),
         "",
         {{"//dest/enderDest/CEP", "01305000"}}},
        {"11",
         "CEP com ponto e traço",
         Com(PedidoCom({}, Itens(1, 10)), "endereco_entrega", Com(Endereco(), "cep", "01.305-000")),
         "",
         {{"//dest/enderDest/CEP", "01305000"}}},

        // 12: a charge needs items with a value to carry it.
        {"12", "acréscimo sobre itens de 0,00",
         PedidoCom({{"total_itens", 0}, {"valor_acrescimo", 5}}, Itens(2, 0.004)),
         "pedido.valor_acrescimo: 5.00 cobrado sobre itens de valor total 0.00"},
        {"12", "frete sobre itens de 0,00",
         Com(PedidoCom({{"total_itens", 0}, {"valor_frete", 8}}, Itens(1, 0)), "endereco_entrega",
             Endereco()),
         "pedido.valor_frete: 8.00 cobrado sobre itens de valor total 0.00"},
        {"12",
         "acréscimo sobre itens de 0,00 no SAT",
         PedidoCom({{"total_itens", 0.001}, {"valor_acrescimo", 5}}, Itens(1, 0.001)),
         "pedido.valor_acrescimo: 5.00 cobrado sobre itens de valor total 0.00",
         {},
         "",
         "TOKEN-SAT"},

        // 13: above the national limit (the default setting) the buyer must be identified.
        {"13", "NFC-e de 10.000,01 sem cliente",
         Com(PedidoCom({}, Itens(1, 10000.01)), "forma_pag", {{{"id_forma", 1}, {"valor_forma", 10000.01}}}),
         "cliente.cpf: NFC-e de 10000.01 passa de 10000.00 e exige o CPF ou CNPJ do comprador"},
        {"13",
         "NFC-e de 10.000,00 sem cliente",
         Com(PedidoCom({}, Itens(1, 10000)), "forma_pag", {{{"id_forma", 1}, {"valor_forma", 10000}}}),
         "",
         {{"//ICMSTot/vNF", "10000.00"}, {"//dest/CPF", "<ausente>"}}},
        {"13",
         "NFC-e de 10.000,01 com CPF",
         Com(Com(PedidoCom({}, Itens(1, 10000.01)), "forma_pag",
                 {{{"id_forma", 1}, {"valor_forma", 10000.01}}}),
             "cliente", {{"cpf", "123.456.789-09"}}),
         "",
         {{"//ICMSTot/vNF", "10000.01"}, {"//dest/CPF", "12345678909"}}},
    };
    int n = 0;
    for (const Caso& c : casos) Verificar(c, "F" + std::to_string(++n));
}

// The check at the end of every reception test notices a stored document the schemas refuse.
TEST_F(FalhasFiscais, VerificacaoDosDocumentosGravadosApontaDocumentoInvalido) {
    ordered_json pedido = PedidoCom({}, Itens(1, 10));
    pedido["pedido"]["id"] = "G1";
    ASSERT_EQ(Receber(pedido), "777");
    EXPECT_EQ(ErrosDeEsquemaDosDocumentos(DocumentosNFCeGravados(PastaBancos())), "");
    if (!teste::EsquemaDisponivel()) GTEST_SKIP() << "xmllint or the schema packages are missing";
    Sql("UPDATE NFE_DOCUMENTO_ELETRONICO SET documento_xml_envio = replace(documento_xml_envio, '<vNF>', "
        "'<vNF>-')");
    const std::string erros = ErrosDeEsquemaDosDocumentos(DocumentosNFCeGravados(PastaBancos()));
    EXPECT_NE(erros.find("matriz.db/G1"), std::string::npos) << erros;
    EXPECT_NE(erros.find("vNF"), std::string::npos) << erros;
    Sql("DELETE FROM NFE_DOCUMENTO_ELETRONICO");
}

}  // namespace
}  // namespace vorn::testes
