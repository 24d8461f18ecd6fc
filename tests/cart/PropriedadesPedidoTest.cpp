// Property test of order reception: a seeded generator makes varied orders (1 to 30 items,
// fractional quantities, prices with up to four decimals, item and order discounts and
// surcharges, amounts below one cent, freight, several payments and change, customers with and
// without CPF/CNPJ, delivery addresses, accented and hostile texts, bar codes valid or not, amounts
// as numbers or as texts with a comma) in both tax regimes and both environments, for the NFC-e
// and the CF-e SAT, and sends them to reception on the test store. About one order in five is
// spoiled on purpose in one of the ways the layout cannot take.
//
// Rules every order must keep:
//  - a spoiled order is refused ("Erro ao gravar carrinho/pedido: " and the field) and nothing is
//    stored under its id;
//  - every other order is stored ("777"); its NFC-e validates against both official schema
//    packages and keeps the totals rules (each total the sum of its items, vNF made of them,
//    payments covering vNF, change the rest, nothing negative, no item discount above its value);
//  - vNF, the change and the item count equal what the generator computes on its own, in whole
//    cents with exact integers (ABNT rounding of each item's value and amount);
//  - a delivery always carries the recipient and the address; the test environment's texts are
//    there when tpAmb is 2;
//  - in a CF-e no share is negative or above its item, the discounts and surcharges add up to the
//    order's and the payment means to the payments.
//
// VORN_PROPRIEDADE_SEMENTE and VORN_PROPRIEDADE_PEDIDOS change the seed and the count (default
// 200 orders, a few seconds) for a longer run by hand; a failure names the seed and the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "cart/RegrasTotaisTest.h"
#include "fiscal/RegrasLeiaute.h"
#include "support/NFeTestXml.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

constexpr std::uint64_t kSementePadrao = 18'2024'05'10;
constexpr int kPedidosPadrao = 200;

std::uint64_t LerAmbiente(const char* nome, std::uint64_t padrao) {
    const char* valor = std::getenv(nome);
    return valor && *valor ? std::strtoull(valor, nullptr, 10) : padrao;
}

// Rounds num / den (den > 0, num >= 0) to an integer, an exact half to the even neighbour.
std::int64_t DividirMeioPar(std::int64_t num, std::int64_t den) {
    const std::int64_t q = num / den;
    const std::int64_t r = num % den;
    if (2 * r > den || (2 * r == den && q % 2 != 0)) return q + 1;
    return q;
}

// What the generator expects of an order.
struct Esperado {
    bool valido = true;
    std::string recusa;  // a piece of the refusal message
    std::int64_t total = 0;
    std::int64_t pago = 0;
    std::size_t itens = 0;
    std::vector<std::int64_t> valoresItens;
    std::int64_t descontos = 0;   // items' own discounts and the order's, as applied
    std::int64_t acrescimos = 0;  // likewise
    bool destinatario = false;
    bool idEstrangeiro = false;
};

struct PedidoGerado {
    ordered_json json;
    Esperado esperado;
};

class GeradorPedidos {
  public:
    explicit GeradorPedidos(std::uint64_t semente) : sorteio_(semente) {}

    PedidoGerado Gerar(bool sat, const std::string& id) {
        PedidoGerado g;
        ordered_json& p = g.json;
        Esperado& e = g.esperado;
        p["pedido"] = {{"id", id}, {"cod_fun", "12"}};
        if (Chance(0.5)) p["pedido"]["numero"] = Entre(0, 9999);
        if (Chance(0.6)) p["pedido"]["info_complementar"] = Texto(Chance(0.05) ? 6000 : 80);

        // Items: value of each in cents from integer thousandths of quantity and ten-thousandths
        // of price (thousandths for the CF-e, whose form writes three decimals).
        const int n = Chance(0.8) ? Entre(1, 6) : Entre(7, 30);
        ordered_json itens = ordered_json::array();
        std::int64_t somaValores = 0, capacidade = 0;
        for (int i = 0; i < n; ++i) {
            ordered_json item = {
                {"codigo", Escolher<std::string>({"101", "202", "303", "404", "505", "606"})}};
            if (Chance(0.6)) {
                item["codigo_barras"] =
                    Escolher<std::string>({"", "7891000100103", "78910003", "036000291452", "17891000100100",
                                           "123", "78910001001AB", "7891000100104", " 7894900011517 "});
            }
            const std::int64_t milesimos = Chance(0.6) ? 1000 * Entre(1, 5) : Entre(1, 20000);
            std::int64_t decimosMilesimos = Chance(0.7) ? 100 * Entre(0, 99999) : Entre(0, 9999999);
            if (sat) decimosMilesimos -= decimosMilesimos % 10;
            if (Chance(0.02)) decimosMilesimos = 0;
            item["quantidade"] = Numero(milesimos, 1000);
            item["valor_unitario"] = Numero(decimosMilesimos, 10000);
            const std::int64_t valor = DividirMeioPar(milesimos * decimosMilesimos, 100000);
            e.valoresItens.push_back(valor);
            somaValores += valor;

            std::int64_t desconto = 0, acrescimo = 0;
            if (Chance(0.35)) {
                const Quantia q = ComoOApp(EntreLongo(0, valor), valor);
                item["valor_desconto"] = q.json;
                desconto = q.centavos;
            }
            if (Chance(0.15)) {
                const Quantia q = ComoOApp(EntreLongo(0, 500), 1'000'000);
                item["valor_acrescimo"] = q.json;
                acrescimo = q.centavos;
            }
            e.descontos += desconto;
            e.acrescimos += acrescimo;
            capacidade += valor - desconto;
            itens.push_back(item);
        }
        p["itens"] = itens;
        e.itens = static_cast<std::size_t>(n);

        // The order's amounts, apportioned only when "total_itens" is above 0.
        const double sorteioTotal = Uniforme();
        std::int64_t totalItens = somaValores;
        if (sorteioTotal < 0.05) {
            totalItens = 0;  // absent
        } else {
            if (sorteioTotal > 0.9) totalItens = std::max<std::int64_t>(1, somaValores + Entre(-500, 500));
            p["pedido"]["total_itens"] =
                Chance(0.3) ? ordered_json(Virgula(totalItens)) : Numero(totalItens, 100);
        }
        const bool rateia = totalItens > 0;
        const bool entrega = !sat && Chance(0.4);
        std::int64_t descontoPedido = 0, acrescimoPedido = 0, frete = 0;
        if (Chance(0.5) && capacidade > 0) {
            const Quantia q = ComoOApp(Chance(0.1) ? capacidade : EntreLongo(0, capacidade), capacidade);
            p["pedido"]["valor_desconto"] = q.json;
            descontoPedido = q.centavos;
        }
        // Items worth 0.00 cannot carry an order surcharge or freight (such orders are refused).
        const bool cobra = somaValores > 0;
        if (cobra && Chance(0.25)) {
            const Quantia q = ComoOApp(EntreLongo(0, 2000), 1'000'000);
            p["pedido"]["valor_acrescimo"] = q.json;
            acrescimoPedido = q.centavos;
        }
        if (cobra && entrega && Chance(0.7)) {
            frete = Entre(0, 2000);
            p["pedido"]["valor_frete"] = Chance(0.3) ? ordered_json(Virgula(frete)) : Numero(frete, 100);
        }
        if (!rateia) descontoPedido = acrescimoPedido = frete = 0;
        e.descontos += descontoPedido;
        e.acrescimos += acrescimoPedido;
        e.total = somaValores - e.descontos + e.acrescimos + frete;

        // Customer and delivery address.
        bool comDocumento = false;
        const double cliente = Uniforme();
        if (cliente < 0.6) {
            p["cliente"] = {{"codigo", std::to_string(Entre(1, 999))}};
            if (Chance(0.7)) p["cliente"]["nome"] = Texto(Chance(0.2) ? 90 : 25);
            if (Chance(0.4))
                p["cliente"]["email"] = Chance(0.2) ? std::string(70, 'e') + "@x.com" : "a@b.com";
            if (cliente < 0.45) {
                p["cliente"]["cpf"] = Chance(0.75) ? CPF() : CNPJ();
                comDocumento = true;
            }
        }
        // An NFC-e above the limit for an unidentified buyer names one.
        if (!sat && !comDocumento &&
            e.total > static_cast<std::int64_t>(kLimiteNFCeSemDestinatarioPadrao * 100 + 0.5)) {
            p["cliente"]["cpf"] = CPF();
            comDocumento = true;
        }
        if (entrega) {
            const auto [uf, municipio] = Escolher<std::pair<std::string, std::string>>({{"SP", "São Paulo"},
                                                                                        {"sp", "sao paulo"},
                                                                                        {"SP", "SÃO  PAULO"},
                                                                                        {"CE", "Fortaleza"},
                                                                                        {"ce", "FORTALEZA"}});
            p["endereco_entrega"] = {
                {"logradouro", "Rua " + Texto(40)},
                {"numero", std::to_string(Entre(1, 9999))},
                {"bairro", Escolher<std::string>({"Centro", "Bela Vista", "Jardim São José"})},
                {"municipio", municipio},
                {"uf", uf}};
            if (Chance(0.5)) p["endereco_entrega"]["complemento"] = Texto(Chance(0.2) ? 70 : 10);
            if (Chance(0.7)) p["endereco_entrega"]["cep"] = Entre(1000000, 99999999);
        }
        e.destinatario = comDocumento || entrega;
        e.idEstrangeiro = entrega && !comDocumento;

        // Payments: the total and maybe change, in one to three parts.
        const std::int64_t troco = Chance(0.3) ? Entre(1, 5000) : 0;
        e.pago = e.total + troco;
        const int partes = Entre(1, 3);
        std::int64_t restante = e.pago;
        ordered_json formas = ordered_json::array();
        for (int i = 0; i < partes; ++i) {
            const std::int64_t valor = i + 1 == partes ? restante : EntreLongo(0, restante);
            restante -= valor;
            const int codigo = troco > 0 && i == 0 ? 1 : Escolher<int>({1, 3, 4, 5, 17, 18});
            formas.push_back(
                {{"id_forma", codigo},
                 {"valor_forma", Chance(0.3) ? ordered_json(Virgula(valor)) : Numero(valor, 100)}});
        }
        p["forma_pag"] = formas;
        if (Chance(0.3)) {
            p["info_cartao"] = {{"bandeira", "VISA"}, {"nsu", std::to_string(Entre(1, 999999))}};
        }

        if (Chance(0.2)) Estragar(g, sat, entrega, capacidade, rateia);
        // No NFC-e passes the highest total of a document, whoever the buyer.
        if (!sat && e.valido && e.total > static_cast<std::int64_t>(kLimiteTotalNFCePadrao * 100 + 0.5)) {
            e.valido = false;
            e.recusa = "por documento (LimiteTotalNFCe)";
        }
        return g;
    }

  private:
    struct Quantia {
        ordered_json json;
        std::int64_t centavos;  // what the document applies
    };

    // An amount of `centavos` as the apps send it; now and then with half a cent more, when that
    // still rounds (half to even) within `teto`.
    Quantia ComoOApp(std::int64_t centavos, std::int64_t teto) {
        if (Chance(0.15)) {
            const std::int64_t milesimos = 10 * centavos + 5;
            const std::int64_t aplicado = DividirMeioPar(milesimos, 10);
            if (aplicado <= teto) return {Numero(milesimos, 1000), aplicado};
        }
        return {Chance(0.3) ? ordered_json(Virgula(centavos)) : Numero(centavos, 100), centavos};
    }

    // Spoils the order in one way the layout cannot take.
    void Estragar(PedidoGerado& g, bool sat, bool entrega, std::int64_t capacidade, bool rateia) {
        ordered_json& p = g.json;
        Esperado& e = g.esperado;
        e.valido = false;
        const auto k = static_cast<std::size_t>(Entre(0, static_cast<int>(p["itens"].size()) - 1));
        ordered_json& item = p["itens"][k];
        const int modo = Entre(0, sat || !entrega ? 13 : 16);
        switch (modo) {
            case 0:
                p["itens"] = ordered_json::array();
                e.recusa = "itens: o pedido não tem itens";
                break;
            case 1:
                item["quantidade"] = 0;
                e.recusa = "quantidade deve ser maior que zero";
                break;
            case 2:
                item["quantidade"] = Chance(0.5) ? ordered_json(-1.5) : ordered_json("-2");
                e.recusa = "quantidade deve ser maior que zero";
                break;
            case 3:
                item["quantidade"] = Escolher<std::string>({"abc", "1.234,5", "1e", "--1"});
                e.recusa = "quantidade ilegível";
                break;
            case 4:
                item["valor_unitario"] = -0.01;
                e.recusa = "valor_unitario: valor negativo";
                break;
            case 5:
                item["valor_acrescimo"] = "-1,00";
                e.recusa = "valor_acrescimo: valor negativo";
                break;
            case 6:
                item["valor_desconto"] = Numero(e.valoresItens[k] + 1, 100);
                e.recusa = "maior que o valor do item";
                break;
            case 7:
                if (!rateia) p["pedido"]["total_itens"] = 1;
                p["pedido"]["valor_desconto"] = Numero(capacidade + 1, 100);
                e.recusa = "pedido.valor_desconto:";
                break;
            case 8:
                if (e.total > 0) {
                    p["forma_pag"] = {{{"id_forma", 1}, {"valor_forma", Numero(e.total - 1, 100)}}};
                    e.recusa = "menores que o total do documento";
                } else {
                    p["forma_pag"] = {{{"id_forma", 1}, {"valor_forma", -1}}};
                    e.recusa = "valor_forma: valor negativo";
                }
                break;
            case 9:
                p.erase("forma_pag");
                e.recusa = "forma_pag: o pedido não tem pagamentos";
                break;
            case 10:
                p["forma_pag"].push_back({{"id_forma", 1}, {"valor_forma", "-0,50"}});
                e.recusa = "valor_forma: valor negativo";
                break;
            case 11: {
                std::string cpf = CPF();
                cpf.back() = cpf.back() == '9' ? '0' : static_cast<char>(cpf.back() + 1);
                p["cliente"] = {{"codigo", "1"}, {"cpf", cpf}};
                e.recusa = "cliente.cpf: CPF inválido";
                break;
            }
            case 12:
                item["quantidade"] = 1e12;
                e.recusa = "passa do que o leiaute aceita";
                break;
            case 13:
                p["pedido"]["valor_frete"] = "frete";
                e.recusa = "pedido.valor_frete: valor ilegível";
                break;
            case 14:
                p["endereco_entrega"]["bairro"] = " ";
                e.recusa = "endereco_entrega.bairro";
                break;
            case 15:
                p["endereco_entrega"]["municipio"] = "Cidade Que Nao Existe";
                e.recusa = "endereco_entrega.municipio";
                break;
            default:
                p["endereco_entrega"]["uf"] = "ZZ";
                e.recusa = "endereco_entrega.uf";
                break;
        }
    }

    // A JSON number unidades / escala, or the same as a text with "." or ",".
    ordered_json Numero(std::int64_t unidades, std::int64_t escala) {
        const int casas = escala == 10000 ? 4 : escala == 1000 ? 3 : 2;
        const std::string texto =
            fmt::format("{}{}.{:0{}}", unidades < 0 ? "-" : "", std::llabs(unidades) / escala,
                        std::llabs(unidades) % escala, casas);
        if (Chance(0.8)) return std::stod(texto);
        std::string comVirgula = texto;
        if (Chance(0.5)) std::replace(comVirgula.begin(), comVirgula.end(), '.', ',');
        return comVirgula;
    }
    static std::string Virgula(std::int64_t centavos) {
        return fmt::format("{},{:02}", centavos / 100, centavos % 100);
    }

    std::string Texto(int maximo) {
        static const std::vector<std::string> pedacos{
            "Maria",   "João", "Açaí",    "Pão de queijo", "—",      "–",        "€",    "🍕",
            "“aspas”", "\t",   "&<>\"'",  "Łódź",          "漢字",   "ÿ",        "º",    "  ",
            "x",       "Rua",  "d'Ajuda", "\u00a0",        "\u200b", "São José", "Ñandú"};
        std::string t;
        const int alvo = Entre(0, maximo);
        while (static_cast<int>(CaracteresUTF8(t)) < alvo) t += Escolher(pedacos) + (Chance(0.5) ? " " : "");
        return t;
    }

    std::string CPF() {
        std::string d;
        do {
            d.clear();
            for (int i = 0; i < 9; ++i) d += static_cast<char>('0' + Entre(0, 9));
        } while (d.find_first_not_of(d[0]) == std::string::npos);
        for (int passo = 0; passo < 2; ++passo) {
            int soma = 0;
            for (std::size_t i = 0; i < d.size(); ++i)
                soma += (d[i] - '0') * static_cast<int>(d.size() + 1 - i);
            const int resto = soma % 11;
            d += static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
        }
        return Chance(0.5) ? d
                           : d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
    }

    std::string CNPJ() {
        std::string d;
        for (int i = 0; i < 8; ++i) d += static_cast<char>('0' + Entre(0, 9));
        d += "0001";
        for (const std::vector<int>& pesos : {std::vector<int>{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2},
                                              std::vector<int>{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}}) {
            int soma = 0;
            for (std::size_t i = 0; i < pesos.size(); ++i) soma += (d[i] - '0') * pesos[i];
            const int resto = soma % 11;
            d += static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
        }
        return d == "11222333000181" ? CNPJ() : d;
    }

    int Entre(int a, int b) { return std::uniform_int_distribution<int>(a, b)(sorteio_); }
    std::int64_t EntreLongo(std::int64_t a, std::int64_t b) {
        return std::uniform_int_distribution<std::int64_t>(a, b)(sorteio_);
    }
    double Uniforme() { return std::uniform_real_distribution<double>(0, 1)(sorteio_); }
    bool Chance(double p) { return Uniforme() < p; }
    template <typename T>
    T Escolher(const std::vector<T>& opcoes) {
        return opcoes[static_cast<std::size_t>(Entre(0, static_cast<int>(opcoes.size()) - 1))];
    }

    std::mt19937_64 sorteio_;
};

class PropriedadesPedido : public AmbienteRecepcao {
  protected:
    void SetUp() override {
        AmbienteRecepcao::SetUp();
        // More products: a description far beyond the layout's 120 characters with characters
        // outside it and an ICMS base reduction (CST 20), a non-taxed one, and one under tax
        // substitution with PIS/COFINS CST 99.
        Sql("INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, CODIGO_BARRAS, COD_DEPART, "
            "COD_NCM, "
            "FLG_SITUACAO_TRIB, COD_ICMS, PERC_ICMS_BRUTO, COD_PIS, COD_COFINS) VALUES "
            "(404, 'Pizza 🍕 — Calabresa “especial” com borda € " +
            std::string(120, 'b') +
            "', 'KG', '17891000100100', 1, '19059090', 'T', 2, 18, 1, 1), "
            "(505, 'Suco – laranja 500ml', 'UN', '', 2, '22029900', 'N', 2, 0, 7, 7), "
            "(606, 'Sorvete ★ creme', 'UN', '123', 1, '21050010', 'F', 1, 18.5, 99, 99)");
        // The installation's software house, which production CF-e need.
        pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=99888777000100\n");
        LerIniServico();  // as the start reads it
    }

    std::string Linhas(const std::string& id) const {
        return Valor("select (select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id +
                     "') + (select count(*) from NFE_SAT_DOCUMENTO where id = '" + id + "')");
    }
};

// The CF-e's items keep their bounds and add up to the order's amounts.
std::string ViolacoesCFe(const std::string& xml, const Esperado& e) {
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) return "XML mal formado";
    try {
        std::int64_t descontos = 0, acrescimos = 0, pago = 0;
        std::size_t i = 0;
        for (const auto& det : doc.select_nodes("/CFe/infCFe/det")) {
            const std::int64_t desconto = Centavos(det.node(), "prod/vDesc");
            const std::int64_t acrescimo = Centavos(det.node(), "prod/vOutro");
            if (desconto < 0 || acrescimo < 0) return fmt::format("item {} negativo", i + 1);
            if (i < e.valoresItens.size() && desconto > e.valoresItens[i]) {
                return fmt::format("item {}: vDesc {} acima do valor {}", i + 1, desconto, e.valoresItens[i]);
            }
            descontos += desconto;
            acrescimos += acrescimo;
            ++i;
        }
        for (const auto& mp : doc.select_nodes("/CFe/infCFe/pgto/MP")) pago += Centavos(mp.node(), "vMP");
        if (i != e.itens) return fmt::format("{} itens, esperados {}", i, e.itens);
        if (descontos != e.descontos)
            return fmt::format("descontos {} e esperados {}", descontos, e.descontos);
        if (acrescimos != e.acrescimos)
            return fmt::format("acréscimos {} e esperados {}", acrescimos, e.acrescimos);
        if (pago != e.pago) return fmt::format("pagamentos {} e esperados {}", pago, e.pago);
    } catch (const std::exception& erro) {
        return erro.what();
    }
    return {};
}

TEST_F(PropriedadesPedido, PedidosSorteadosViramDocumentosValidosOuRecusas) {
    const std::uint64_t semente = LerAmbiente("VORN_PROPRIEDADE_SEMENTE", kSementePadrao);
    const auto total = static_cast<int>(LerAmbiente("VORN_PROPRIEDADE_PEDIDOS", kPedidosPadrao));
    GeradorPedidos gerador(semente);
    SCOPED_TRACE(::testing::Message() << "semente " << semente);

    struct Cenario {
        int regime, ambiente;
    };
    const Cenario cenarios[] = {{1, 2}, {3, 2}, {3, 1}, {1, 1}};
    std::vector<std::string> xmls;
    std::vector<std::string> origem;
    int gravados = 0, recusados = 0, sat = 0;
    for (int n = 0; n < total; ++n) {
        const Cenario& c = cenarios[n % 4];
        Sql(fmt::format("UPDATE NFE_CFG SET REGIME_TRIB = {}, TIPO_AMBIENTE = {}", c.regime, c.ambiente));
        const bool cupom = n % 5 == 4;
        const std::string id = fmt::format("P{}", n);
        const PedidoGerado g = gerador.Gerar(cupom, id);
        const std::string onde = fmt::format("pedido {} ({}, regime {}, ambiente {}): {}", n,
                                             cupom ? "SAT" : "NFC-e", c.regime, c.ambiente, g.json.dump());
        const std::string resposta = Receber(g.json, cupom ? "TOKEN-SAT" : "TOKEN-NFCE");
        if (!g.esperado.valido) {
            ++recusados;
            EXPECT_EQ(resposta.rfind("Erro ao gravar carrinho/pedido: ", 0), 0u) << resposta << "\n" << onde;
            EXPECT_NE(resposta.find(g.esperado.recusa), std::string::npos) << resposta << "\n" << onde;
            EXPECT_EQ(Linhas(id), "0") << onde;
            continue;
        }
        ASSERT_EQ(resposta, "777") << onde;
        ++gravados;
        if (cupom) {
            ++sat;
            const std::string xml =
                Valor("select documento_xml from NFE_SAT_DOCUMENTO where id = '" + id + "'");
            EXPECT_EQ(ViolacoesCFe(xml, g.esperado), "") << xml << "\n" << onde;
            continue;
        }
        const std::string xml =
            Valor("select documento_xml_envio from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'");
        TotaisNFCe totais;
        EXPECT_EQ(ViolacoesTotaisNFCe(xml, &totais), "") << xml << "\n" << onde;
        EXPECT_EQ(totais.vNF, g.esperado.total) << onde;
        EXPECT_EQ(totais.vTroco, g.esperado.pago - g.esperado.total) << onde;
        EXPECT_EQ(totais.itens, g.esperado.itens) << onde;
        pugi::xml_document doc;
        doc.load_string(xml.c_str());
        EXPECT_EQ(static_cast<bool>(doc.select_node("//dest")), g.esperado.destinatario) << onde;
        EXPECT_EQ(static_cast<bool>(doc.select_node("//dest/idEstrangeiro")), g.esperado.idEstrangeiro)
            << onde;
        if (c.ambiente == 2) {
            EXPECT_EQ(std::string(doc.select_node("//det[1]/prod/xProd").node().text().get()),
                      kTextoHomologacaoItem)
                << onde;
        }
        xmls.push_back(xml);
        origem.push_back(onde);
    }
    // Every stored NFC-e against both official packages, in one xmllint run per package.
    ASSERT_TRUE(teste::EsquemaDisponivel()) << "xmllint or the schema packages are missing";
    for (const std::string& pacote : teste::PacotesEsquema()) {
        for (const auto& [indice, erros] : teste::ErrosDeEsquemaEmLote(xmls, pacote)) {
            ADD_FAILURE() << erros << "\n" << origem[indice] << "\n" << xmls[indice];
        }
    }
    // The generator reaches both outcomes and both models.
    EXPECT_GT(gravados, total / 2);
    EXPECT_GT(recusados, total / 20);
    EXPECT_GT(sat, total / 10);
    std::cout << fmt::format("[ PROPRIEDADE ] semente {}: {} pedidos, {} gravados ({} SAT), {} recusados\n",
                             semente, total, gravados, sat, recusados);
}

}  // namespace
}  // namespace vorn::testes
