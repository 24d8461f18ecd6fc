// Golden transcript of the order road from the order JSON to the document: the sample orders of
// tests/fixtures/orders and broken variants of them (JSON patches) go through MontarCarrinho,
// ValidarPedido and both document builders, and the XML or the refusal of every case is compared
// byte for byte with tests/fixtures/orders/gabarito_pedidos.txt. On a difference the transcript
// obtained is written next to the build as gabarito_pedidos.obtido.txt.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cart/unCarrinho.h"
#include "fiscal/ValidacaoPedido.h"
#include "fiscal/unGerarXML.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono;

// Reads the whole file in binary mode, so line endings reach the byte-for-byte comparison
// unchanged. If the file cannot be opened, no characters are copied and the result is an empty
// string; the test's ASSERT_FALSE reports that case for the gabarito.
std::string LerTexto(const std::string& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// Samples are read from the orders folder under the VORN_FIXTURES directory set by the build.
// ordered_json keeps the members in file order, so the patched order keeps the sample's layout. A
// missing sample reads as an empty string, and nlohmann's parse throws on that, which fails the
// whole test rather than one case.
ordered_json PedidoAmostra(const std::string& nome) {
    return ordered_json::parse(LerTexto(std::string(VORN_FIXTURES) + "/orders/" + nome));
}

// A catalogue of three products, municipalities of São Paulo only.
class ConsultasGabarito final : public IConsultasDocumento {
  public:
    // A constant note number keeps every generated document identical from run to run, whatever
    // number the model or series would otherwise give.
    int ProximoNumeroNota(int, int) override { return 42; }
    // Only UF "SP" with a city whose name starts with "S" gets a code: "Sao Paulo" gives 3550308,
    // while "Nowhere" or UF "XX" gives 0. The city "Erro" throws, so the "municipio com erro"
    // variant exercises a lookup that fails instead of one that finds nothing.
    int CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade) override {
        if (Cidade == "Erro") throw std::runtime_error("banco indisponível");
        return UF == "SP" && Cidade.rfind("S", 0) == 0 ? 3550308 : 0;
    }
    // The map is built once on first call; each entry is filled positionally into
    // ProdutoDocumento, so field order must follow that type's declaration. Any code outside 101,
    // 102 and 103 returns nullopt, which is what the "produto desconhecido" variant relies on with
    // code "999".
    std::optional<ProdutoDocumento> Produto(const std::string& Codigo) override {
        static const std::map<std::string, ProdutoDocumento> catalogo = {
            {"101",
             {101, "Pizza Grande", "1905.90.90", "UN", "7891234567895", 1, "T", 1, 18.0, 1, 1, 1.65, 7.6}},
            {"102", {102, "Refrigerante Lata", "22021000", "UN", "", 2, "F", 2, 0.0, 4, 4, 0.0, 0.0}},
            {"103", {103, "Sobremesa", "21069090", "KG", "123", 1, "I", 3, 0.0, 49, 49, 0.0, 0.0}},
        };
        const auto it = catalogo.find(Codigo);
        if (it == catalogo.end()) return std::nullopt;
        return it->second;
    }
    // Odd product codes count as produced here: 101 and 103 answer true, 102 answers false,
    // whatever the second argument.
    bool ProdutoProducao(int CodProd, int) override { return CodProd % 2 == 1; }
    // Only ICMS code 1 has a rate (18.0); every other code gives 0.0.
    double PercentualICMS(int CodICMS) override { return CodICMS == 1 ? 18.0 : 0.0; }
    // Only NCM "22021000", used by product 102, has a CEST; all others get an empty string.
    std::string RetornarCEST(const std::string& NCM, int) override {
        return NCM == "22021000" ? "0300700" : "";
    }
};

// The CNPJ set here is also the one passed to ValidarPedido, so the "cnpj do emitente" variant,
// which puts the same digits in the customer, meets the same value in both places.
Emitente EmitenteGabarito() {
    Emitente e;
    e.EmitCNPJ = "11222333000181";
    e.EmitIE = "111222333444";
    e.EmitRazao = "Cantina Sao Joao Ltda";
    e.EmitFantasia = "Cantina";
    e.EmitTelefone = "1133334444";
    e.EmitLogradouro = "Avenida Paulista";
    e.EmitNumero = "1000";
    e.EmitBairro = "Bela Vista";
    e.EmitMunicipio = "Sao Paulo";
    e.EmitUF = "SP";
    e.EmitCEP = "01310100";
    e.EmitCodUF = "35";
    e.EmitCodMunicipio = "50308";
    return e;
}

// The clock is pinned to a fixed local moment with an offset of -180 minutes, so emission
// timestamps in the XML never change between runs. Only the model differs between the two
// builders' contexts.
ContextoDocumento ContextoGabarito(int Modelo) {
    ContextoDocumento c;
    c.Cfg.vRegimeTrib = 3;
    c.Cfg.vTipoAmbiente = 2;
    c.Cfg.vSerieNF = 1;
    c.Cfg.vModeloNF = Modelo;
    c.Cfg.vCFeLayout = 0.08;
    c.Cfg.vCFeSign = "ASSINATURA";
    c.Cfg.vCFeNumCaixa = 1;
    c.Emit = EmitenteGabarito();
    c.Agora.momento = local_days{2024y / May / 10} + 14h + 30min;
    c.Agora.deslocamentoUTC = -180min;
    return c;
}

// Replaces every occurrence of `de` in `texto` by `para`.
std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
    // The next search starts after the inserted text (p + para.size()), so a replacement that
    // contains `de` is not matched again and cannot loop: Trocar("aXbX", "X", "XX") gives
    // "aXXbXX". The !de.empty() guard stops an endless loop, since an empty pattern is found at
    // every position.
    for (auto p = texto.find(de); !de.empty() && p != std::string::npos;
         p = texto.find(de, p + para.size())) {
        texto.replace(p, de.size(), para);
    }
    return texto;
}

// What the road gives for one order and model: the document, or the refusal and where it came.
std::string Resultado(const ordered_json& pedido, int Modelo) {
    // The two try blocks separate the stages. An exception while building or validating the cart
    // is written as "recusado", and one while generating the document is written as "falhou", so
    // the transcript shows where a case stopped. The two money limits are fixed here, so the
    // outcome does not depend on configuration; the "acima do limite" variants raise the unit
    // price to 300, above the first of them.
    Carrinho carrinho;
    try {
        MontarCarrinho(pedido, carrinho);
        ValidarPedido(carrinho, Modelo, EmitenteGabarito().EmitCNPJ, Moeda::DeDouble(200.0),
                      Moeda::DeDouble(200000.0));
    } catch (const std::exception& e) {
        // The exception text is copied into the transcript verbatim, so rewording any message in
        // MontarCarrinho or ValidarPedido changes the gabarito.
        return std::string("recusado: ") + e.what();
    }
    try {
        ConsultasGabarito consultas;
        // Model 65 goes to the NFC-e builder with a model-65 context; any other value takes the
        // SAT builder with a model-59 context.
        const std::string xml = Modelo == 65 ? GerarXMLNFCe(carrinho, ContextoGabarito(65), consultas)
                                             : GerarXMLSAT(carrinho, ContextoGabarito(59), consultas);
        // The emission process version is replaced by the literal "VERSAO", so a new program
        // version does not change every document in the gabarito.
        return Trocar(xml, VersaoProcessoEmissao(), "VERSAO");
    } catch (const std::exception& e) {
        return std::string("falhou: ") + e.what();
    }
}

// One case of the transcript: nome is printed in the case header, amostra names the sample file,
// and patch is applied to a fresh copy of that sample.
struct Variante {
    const char* nome;
    const char* amostra;
    const char* patch;  // JSON Patch (RFC 6902) over the sample; "[]" keeps it
};

constexpr const char* kDelivery = "pedido_delivery.json";
constexpr const char* kBalcao = "pedido_balcao.json";

// The order of this table is the order of the transcript. Adding, removing, renaming or reordering
// a case means regenerating gabarito_pedidos.txt. In RFC 6902, "add" on an existing object member
// replaces it, which is why most cases use "add" to overwrite a value. "replace" on an array index
// swaps an element, and "/-" appends to the array.
const Variante kVariantes[] = {
    {"balcao", kBalcao, "[]"},
    {"delivery", kDelivery, "[]"},
    // Parts of the order
    {"pedido texto", kDelivery, R"([{"op":"add","path":"/pedido","value":"x"}])"},
    {"itens objeto", kDelivery, R"([{"op":"add","path":"/itens","value":{}}])"},
    {"cliente nulo", kDelivery, R"([{"op":"add","path":"/cliente","value":null}])"},
    {"endereco lista", kDelivery, R"([{"op":"add","path":"/endereco_entrega","value":[]}])"},
    {"json_config numero", kDelivery, R"([{"op":"add","path":"/json_config","value":1}])"},
    {"sem cliente", kDelivery, R"([{"op":"remove","path":"/cliente"}])"},
    {"sem endereco", kDelivery, R"([{"op":"remove","path":"/endereco_entrega"}])"},
    {"sem cartao", kDelivery, R"([{"op":"remove","path":"/info_cartao"}])"},
    {"sem forma_pag", kDelivery, R"([{"op":"remove","path":"/forma_pag"}])"},
    {"sem itens", kDelivery, R"([{"op":"add","path":"/itens","value":[]}])"},
    // The order header
    {"total_itens texto", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":"abc"}])"},
    {"total_itens negativo", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":-1}])"},
    {"total_itens booleano", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":true}])"},
    {"total_itens nulo", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":null}])"},
    {"total_itens branco", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":"  "}])"},
    {"total_itens enorme", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":1e14}])"},
    {"total_itens zero", kDelivery, R"([{"op":"add","path":"/pedido/total_itens","value":0}])"},
    {"desconto milhar", kDelivery, R"([{"op":"add","path":"/pedido/valor_desconto","value":"1.000,00"}])"},
    {"desconto demais", kDelivery, R"([{"op":"add","path":"/pedido/valor_desconto","value":40}])"},
    {"desconto negativo texto", kDelivery, R"([{"op":"add","path":"/pedido/valor_desconto","value":"-2"}])"},
    {"desconto virgula", kDelivery, R"([{"op":"add","path":"/pedido/valor_desconto","value":"3,33"}])"},
    {"acrescimo ilegivel", kDelivery, R"([{"op":"add","path":"/pedido/valor_acrescimo","value":"x"}])"},
    {"acrescimo virgula", kDelivery, R"([{"op":"add","path":"/pedido/valor_acrescimo","value":"2,50"}])"},
    {"acrescimo objeto", kDelivery, R"([{"op":"add","path":"/pedido/valor_acrescimo","value":{}}])"},
    {"frete lista", kDelivery, R"([{"op":"add","path":"/pedido/valor_frete","value":[1]}])"},
    {"frete ausente", kDelivery, R"([{"op":"remove","path":"/pedido/valor_frete"}])"},
    {"frete ponto", kDelivery, R"([{"op":"add","path":"/pedido/valor_frete","value":"7.5"}])"},
    {"numero texto", kDelivery, R"([{"op":"add","path":"/pedido/numero","value":"12a"}])"},
    {"numero zero", kDelivery, R"([{"op":"add","path":"/pedido/numero","value":0}])"},
    {"numero texto valido", kDelivery, R"([{"op":"add","path":"/pedido/numero","value":" 77"}])"},
    {"numero real", kDelivery, R"([{"op":"add","path":"/pedido/numero","value":12.0}])"},
    {"sem numero", kDelivery, R"([{"op":"remove","path":"/pedido/numero"}])"},
    {"info numero", kDelivery, R"([{"op":"add","path":"/pedido/info_complementar","value":5}])"},
    {"sem info", kDelivery, R"([{"op":"remove","path":"/pedido/info_complementar"}])"},
    // Items
    {"item texto", kDelivery, R"([{"op":"replace","path":"/itens/0","value":"texto"}])"},
    {"item nulo", kDelivery, R"([{"op":"replace","path":"/itens/1","value":null}])"},
    {"quantidade zero", kDelivery, R"([{"op":"add","path":"/itens/1/quantidade","value":0}])"},
    {"quantidade minima", kDelivery, R"([{"op":"add","path":"/itens/1/quantidade","value":"0,00001"}])"},
    {"quantidade ilegivel", kDelivery, R"([{"op":"add","path":"/itens/1/quantidade","value":"abc"}])"},
    {"quantidade enorme", kDelivery, R"([{"op":"add","path":"/itens/1/quantidade","value":1e12}])"},
    {"quantidade nula", kDelivery, R"([{"op":"add","path":"/itens/1/quantidade","value":null}])"},
    {"quantidade ausente", kDelivery, R"([{"op":"remove","path":"/itens/1/quantidade"}])"},
    {"quantidade fracionada", kDelivery, R"([{"op":"add","path":"/itens/2/quantidade","value":"1,5"}])"},
    {"quantidade quatro casas", kBalcao, R"([{"op":"add","path":"/itens/0/quantidade","value":0.3333}])"},
    {"unitario negativo", kDelivery, R"([{"op":"add","path":"/itens/0/valor_unitario","value":-1}])"},
    {"unitario ilegivel", kDelivery, R"([{"op":"add","path":"/itens/0/valor_unitario","value":"x"}])"},
    {"unitario enorme", kDelivery, R"([{"op":"add","path":"/itens/0/valor_unitario","value":1e11}])"},
    {"unitario tres casas", kBalcao, R"([{"op":"add","path":"/itens/0/valor_unitario","value":"9,995"}])"},
    {"item valor enorme", kDelivery,
     R"([{"op":"add","path":"/itens/0/valor_unitario","value":1e10},{"op":"add","path":"/itens/0/quantidade","value":1e4}])"},
    {"desconto item demais", kDelivery, R"([{"op":"add","path":"/itens/2/valor_desconto","value":20}])"},
    {"desconto item ilegivel", kDelivery, R"([{"op":"add","path":"/itens/2/valor_desconto","value":"y"}])"},
    {"acrescimo item virgula", kDelivery,
     R"([{"op":"add","path":"/itens/0/valor_acrescimo","value":"1,25"}])"},
    {"acrescimo item negativo", kDelivery,
     R"([{"op":"add","path":"/itens/0/valor_acrescimo","value":-0.5}])"},
    {"produto desconhecido", kDelivery, R"([{"op":"add","path":"/itens/0/codigo","value":"999"}])"},
    {"codigo numero", kDelivery, R"([{"op":"add","path":"/itens/0/codigo","value":101}])"},
    {"codigo barras curto", kDelivery, R"([{"op":"add","path":"/itens/0/codigo_barras","value":"123"}])"},
    {"codigo barras ausente", kDelivery, R"([{"op":"remove","path":"/itens/0/codigo_barras"}])"},
    {"itens valor zero com frete", kDelivery,
     R"([{"op":"add","path":"/itens","value":[{"codigo":"101","quantidade":1,"valor_unitario":0}]},{"op":"add","path":"/pedido/valor_desconto","value":0}])"},
    // Payments
    {"pagamento texto", kDelivery, R"([{"op":"replace","path":"/forma_pag/0","value":5}])"},
    {"pagamento curto", kDelivery, R"([{"op":"add","path":"/forma_pag/0/valor_forma","value":1}])"},
    {"pagamento ilegivel", kDelivery, R"([{"op":"add","path":"/forma_pag/0/valor_forma","value":"z"}])"},
    {"pagamento virgula", kDelivery, R"([{"op":"add","path":"/forma_pag/0/valor_forma","value":"30,00"}])"},
    {"pagamento sem valor", kDelivery, R"([{"op":"remove","path":"/forma_pag/0/valor_forma"}])"},
    {"forma 2", kDelivery, R"([{"op":"add","path":"/forma_pag/0/id_forma","value":2}])"},
    {"forma 17", kDelivery, R"([{"op":"add","path":"/forma_pag/0/id_forma","value":17}])"},
    {"forma texto 04", kDelivery, R"([{"op":"add","path":"/forma_pag/0/id_forma","value":"04"}])"},
    {"forma 99", kDelivery, R"([{"op":"add","path":"/forma_pag/0/id_forma","value":99}])"},
    {"forma ausente", kDelivery, R"([{"op":"remove","path":"/forma_pag/0/id_forma"}])"},
    {"dois pagamentos", kDelivery,
     R"([{"op":"add","path":"/forma_pag/-","value":{"id_forma":1,"valor_forma":"5,55"}}])"},
    // Customer
    {"cpf curto", kDelivery, R"([{"op":"add","path":"/cliente/cpf","value":"123"}])"},
    {"cpf invalido", kDelivery, R"([{"op":"add","path":"/cliente/cpf","value":"123.456.789-00"}])"},
    {"cnpj", kDelivery, R"([{"op":"add","path":"/cliente/cpf","value":"11.444.777/0001-61"}])"},
    {"cnpj do emitente", kDelivery, R"([{"op":"add","path":"/cliente/cpf","value":"11222333000181"}])"},
    {"cpf vazio", kDelivery, R"([{"op":"add","path":"/cliente/cpf","value":""}])"},
    {"cpf numero", kDelivery, R"([{"op":"add","path":"/cliente/cpf","value":12345678909}])"},
    {"cpf ausente", kDelivery, R"([{"op":"remove","path":"/cliente/cpf"}])"},
    {"sem nome", kDelivery, R"([{"op":"remove","path":"/cliente/nome"}])"},
    {"email numero", kDelivery, R"([{"op":"add","path":"/cliente/email","value":5}])"},
    {"acima do limite sem cpf", kDelivery,
     R"([{"op":"remove","path":"/cliente"},{"op":"add","path":"/itens/0/valor_unitario","value":300},{"op":"add","path":"/forma_pag/0/valor_forma","value":400}])"},
    {"acima do limite com cpf", kDelivery,
     R"([{"op":"add","path":"/itens/0/valor_unitario","value":300},{"op":"add","path":"/forma_pag/0/valor_forma","value":400}])"},
    // Delivery address
    {"uf invalida", kDelivery, R"([{"op":"add","path":"/endereco_entrega/uf","value":"XX"}])"},
    {"uf minuscula", kDelivery, R"([{"op":"add","path":"/endereco_entrega/uf","value":" sp "}])"},
    {"uf ausente", kDelivery, R"([{"op":"remove","path":"/endereco_entrega/uf"}])"},
    {"logradouro curto", kDelivery, R"([{"op":"add","path":"/endereco_entrega/logradouro","value":"A"}])"},
    {"numero vazio", kDelivery, R"([{"op":"add","path":"/endereco_entrega/numero","value":""}])"},
    {"numero do endereco inteiro", kDelivery,
     R"([{"op":"add","path":"/endereco_entrega/numero","value":100}])"},
    {"bairro ausente", kDelivery, R"([{"op":"remove","path":"/endereco_entrega/bairro"}])"},
    {"municipio desconhecido", kDelivery,
     R"([{"op":"add","path":"/endereco_entrega/municipio","value":"Nowhere"}])"},
    {"municipio com erro", kDelivery,
     R"([{"op":"add","path":"/endereco_entrega/municipio","value":"Erro"}])"},
    {"sem complemento", kDelivery, R"([{"op":"remove","path":"/endereco_entrega/complemento"}])"},
    {"cep numero", kDelivery, R"([{"op":"add","path":"/endereco_entrega/cep","value":1001000}])"},
    {"cep texto com traco", kDelivery,
     R"([{"op":"add","path":"/endereco_entrega/cep","value":"01001-000"}])"},
    {"cep texto zeros a esquerda", kDelivery,
     R"([{"op":"add","path":"/endereco_entrega/cep","value":"00001000"}])"},
    {"cep ilegivel", kDelivery, R"([{"op":"add","path":"/endereco_entrega/cep","value":"abc"}])"},
    {"cep nulo", kDelivery, R"([{"op":"add","path":"/endereco_entrega/cep","value":null}])"},
    {"cep ausente", kDelivery, R"([{"op":"remove","path":"/endereco_entrega/cep"}])"},
    {"cep longo", kDelivery, R"([{"op":"add","path":"/endereco_entrega/cep","value":"000000000"}])"},
    {"cep zero", kDelivery, R"([{"op":"add","path":"/endereco_entrega/cep","value":0}])"},
    {"cep real", kDelivery, R"([{"op":"add","path":"/endereco_entrega/cep","value":1001000.0}])"},
    // Card
    {"rede AP", kDelivery, R"([{"op":"add","path":"/info_cartao/cod_rede","value":"AP"}])"},
    {"rede numero", kDelivery, R"([{"op":"add","path":"/info_cartao/cod_rede","value":5}])"},
};

// The transcript is built fresh on each call, reading and parsing the sample again for every
// variant.
std::string Transcricao() {
    std::string texto;
    for (const Variante& v : kVariantes) {
        // patch returns a new document and leaves the parsed sample untouched. A patch whose path
        // does not exist, such as removing an absent member, throws here and fails the whole test
        // instead of a single case.
        const ordered_json pedido = PedidoAmostra(v.amostra).patch(ordered_json::parse(v.patch));
        // Each variant produces two blocks, first model 65 and then 59. Each block is a "== nome /
        // modelo" header followed by the document or refusal and a newline.
        for (const int modelo : {65, 59}) {
            texto += "== " + std::string(v.nome) + " / " + std::to_string(modelo) + "\n";
            texto += Resultado(pedido, modelo) + "\n";
        }
    }
    return texto;
}

// One assertion covers every variant. A single changed byte anywhere fails the test, and the
// written obtained file shows which case differs.
TEST(PedidosGabarito, DocumentosERecusasIguaisAoGabarito) {
    const std::string obtido = Transcricao();
    const std::string esperado = LerTexto(std::string(VORN_FIXTURES) + "/orders/gabarito_pedidos.txt");
    // The obtained transcript is written to the working directory only on a difference, so an
    // up-to-date run leaves no file behind.
    if (obtido != esperado) {
        std::ofstream("gabarito_pedidos.obtido.txt", std::ios::binary) << obtido;
    }
    // This check comes after the write, so even with an empty or missing gabarito the obtained
    // transcript is saved and can serve as the new gabarito.
    ASSERT_FALSE(esperado.empty()) << "gabarito ausente";
    // EXPECT_TRUE on == prints only this message and not both full transcripts, which would flood
    // the test output; the details are in the written file.
    EXPECT_TRUE(obtido == esperado) << "transcrição diferente do gabarito (ver gabarito_pedidos.obtido.txt)";
}

}  // namespace
}  // namespace vorn::testes
