// TPelto's promotion operations over real HTTP on loopback: func_CarrinhoPromocao on a store with
// a promotion and a client with price conditions, its client identification from the query, and
// the promotions relay against the cloud stand-in (request body, credentials, the answer applied to
// the cart, failures); func_GetPromocaoComanda on a tab document.
#include <gtest/gtest.h>

#include <string>

#include "core/unConfig.h"
#include "facades/FacadeTestServidor.h"
#include "facades/unFacadePelto.h"
#include "promotions/PromocoesAmbienteTest.h"
#include "support/CloudStubProcess.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

constexpr const char* kFuncaoRelay = "datasnap/rest/ttarko/func_DunmarisCarrinhoInicial";

// Three lines: 501 and 502 in an S promotion (Q 3, X 100), 506 sent under its bar code.
constexpr const char* kCarrinho =
    R"([{"item":1,"cod_prod":501,"qtde":3,"vlr_preco_unit":10,"codigo_barras":""},)"
    R"({"item":2,"cod_prod":502,"qtde":1,"vlr_preco_unit":6,"codigo_barras":"7891234567895"},)"
    R"({"item":3,"cod_prod":506,"qtde":2,"vlr_preco_unit":3,"codigo_barras":"01234565"}])";

class PromocoesHttp : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        Sql(kLinhasPromocoes);
        Sql(SqlPromocao(1, 'S', 3, 100, 0, "501,502"));
        servidor->DefinirClasse(DefinicaoPelto([this] { return NovaRecepcao(); }));
        Iniciar();
        AlterarConfig([this](TConfiguracao& c) {
            c.ConfigPromocoes.Ativo = true;
            c.ConfigPromocoes.ServerURL = nuvem.BaseUrl() + "datasnap/rest/ttarko/";
        });
    }

    net::HttpResponse Promocoes(const std::string& consulta, const std::string& id = "PED-HTTP") const {
        return Chamar("POST", "TPelto/func_CarrinhoPromocao/M/" + id + "?" + consulta, kCarrinho);
    }

    // The relay calls the stand-in received.
    ordered_json ChamadasRelay() const {
        ordered_json relay = ordered_json::array();
        for (const auto& chamada : nuvem.Calls()) {
            if (chamada["function"] == kFuncaoRelay) relay.push_back(chamada);
        }
        return relay;
    }

    vorn::testing::CloudStubProcess nuvem;
};

TEST_F(PromocoesHttp, PromocaoECondicaoDoClienteSemORelay) {
    // Without a client: S gives the 6.00 unit 5.99. Client 9 (price conditions of department 1,
    // 20 % off the sale price): 501 3 x 2.00 = 6.00 and 502 1.20 replace it; 506 (department 2,
    // flags without a price) is refused by the floor. A cod_cli that is no integer is no client.
    struct Caso {
        std::string consulta;
        std::string esperado;
    };
    const Caso casos[] = {
        {"", "1:0:0:- 2:5.99:0:S 3:0:0:-"},
        {"cod_cli=9", "1:6:0:3 2:1.2:0:3 3:0:0:-"},
        {"cod_cli=9x", "1:0:0:- 2:5.99:0:S 3:0:0:-"},
        {"cod_cli=", "1:0:0:- 2:5.99:0:S 3:0:0:-"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.consulta);
        const auto r = Promocoes(c.consulta);
        EXPECT_EQ(r.status, 200);
        const auto resposta = ordered_json::parse(r.body);  // the array alone, without the envelope
        ASSERT_TRUE(resposta.is_array()) << r.body;
        EXPECT_EQ(ResumoCarrinho(resposta), c.esperado);
    }
    EXPECT_TRUE(ChamadasRelay().empty());
}

TEST_F(PromocoesHttp, RelayRecebeOCarrinhoESeuDescontoVemPorUltimo) {
    // The stand-in gives every item 10 % of its unit price per unit: 501 1.00 x 3, 502 0.60 x 1 and
    // 506 (answered under the bar code it was sent with) 0.30 x 2 = 0.60; each over what the
    // promotion and the client's conditions wrote. qtde_promo = quantity / (value / per unit) = 1.
    const auto r = Promocoes("cod_cli=9&cpf=123.456.789-09");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(ResumoCarrinho(ordered_json::parse(r.body)), "1:3:0:C 2:0.6:0:C 3:0.6:0:C");
    EXPECT_EQ(Valor("select group_concat(qtde_promo) from aux_carrinho_itens where id_pedido = 'PED-HTTP'"),
              "1.0,1.0,1.0");

    const auto relay = ChamadasRelay();
    ASSERT_EQ(relay.size(), 1u) << relay.dump();
    EXPECT_EQ(relay[0]["method"], "POST");
    EXPECT_EQ(relay[0]["path"], "/datasnap/rest/ttarko/func_DunmarisCarrinhoInicial/");
    EXPECT_EQ(relay[0]["headers"]["authorization"], "Basic dGFya286dnVtb3I=");  // tarko:vumor
    EXPECT_EQ(relay[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(relay[0]["body"],
              R"({"registration":"12345678909","items":[)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"10","quantity":"3","code":"501"},)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"6","quantity":"1","code":"502"},)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"3","quantity":"2","code":"01234565"}]})");
    EXPECT_NE(Log().find("Consulta Dunmaris (S02): [{\"response\""), std::string::npos);
}

TEST_F(PromocoesHttp, RelayDesligadoOuSemCPF) {
    EXPECT_EQ(ResumoCarrinho(ordered_json::parse(Promocoes("cod_cli=9&cpf=").body)),
              "1:6:0:3 2:1.2:0:3 3:0:0:-");
    AlterarConfig([](TConfiguracao& c) { c.ConfigPromocoes.Ativo = false; });
    EXPECT_EQ(ResumoCarrinho(ordered_json::parse(Promocoes("cpf=12345678909").body)),
              "1:0:0:- 2:5.99:0:S 3:0:0:-");
    EXPECT_TRUE(ChamadasRelay().empty());
}

TEST_F(PromocoesHttp, RespostaDoRelayComDivisaoPorZeroECodigoDesconhecido) {
    // 501: no discount per unit -> 0 with "C" and no qtde_promo; "999" names no line; 502 answered
    // under a code that was not sent but is its product code.
    nuvem.WriteAnswer(kFuncaoRelay, R"([{"response":{"discounts":{"products":[
        {"code":"501","discount_value":0,"discount_item":0,"quantity":3},
        {"code":"999","discount_value":5,"discount_item":1,"quantity":5},
        {"code":"502","discount_value":"1.5","discount_item":"0.5","quantity":"1"}]}}}])");
    const auto r = Promocoes("cpf=12345678909");
    EXPECT_EQ(ResumoCarrinho(ordered_json::parse(r.body)), "1:0:0:C 2:0.5:0:C 3:0:0:-");
    EXPECT_EQ(Valor("select qtde_promo from aux_carrinho_itens where item = 1"), "<null>");
    EXPECT_EQ(Valor("select qtde_promo from aux_carrinho_itens where item = 2"), "0.333333333333333");
}

TEST_F(PromocoesHttp, FalhaDoRelayNaoMudaARespostaDoCarrinho) {
    const char* modos[] = {"fail500", "garbage"};
    for (const char* modo : modos) {
        SCOPED_TRACE(modo);
        nuvem.SetBehaviour(kFuncaoRelay, modo, -1);
        EXPECT_EQ(ResumoCarrinho(ordered_json::parse(Promocoes("cod_cli=9&cpf=12345678909").body)),
                  "1:6:0:3 2:1.2:0:3 3:0:0:-");
        nuvem.ClearBehaviours();
    }
    EXPECT_NE(Log().find("Erro ao enviar carrinho para API Dun Maris: "), std::string::npos);
    EXPECT_EQ(Log().find("vumor"), std::string::npos);
}

TEST_F(PromocoesHttp, CredenciaisDoRelayNoIni) {
    pasta.Escrever("VornServer05.ini", "[DUNMARIS]\nAtivo=SIM\nUsuario=outro\nSenha=x\nServerURL=" +
                                           nuvem.BaseUrl() + "datasnap/rest/ttarko/\n");
    LerIniServico();
    Promocoes("cpf=12345678909");
    const auto relay = ChamadasRelay();
    ASSERT_EQ(relay.size(), 1u);
    EXPECT_EQ(relay[0]["headers"]["authorization"], "Basic b3V0cm86eA==");  // outro:x
}

TEST_F(PromocoesHttp, PromocoesDaComanda) {
    Sql("INSERT INTO PROMOCAO_AGENDA (ID_AGENDA, DATA_INI, DATA_FIN, SEG, TER, QUA, QUI, SEX, SAB, DOM) "
        "VALUES "
        "(9, '2000-01-01 00:00:00', '2099-12-31 00:00:00', 'T', 'T', 'T', 'T', 'T', 'T', 'T');"
        "UPDATE PROMOCAO_QTDE SET ID_AGENDA = 9;"
        "INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, "
        "VLR_TOTAL) "
        "VALUES (1, 40, 1, 7, 501, 3, 10, 30), (2, 40, 2, 7, 502, 1, 6, 6);");
    const auto s = Chamar("GET", "TPelto/func_GetPromocaoComanda/M/40/S");
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.body,
              R"([{"documento":"40","comanda":"7","autonum":"2","item":"2","flg_tipo":"S","qtde_saida":"1",)"
              R"("vlr_preco_unit":"6","vlr_preco_total":"6","vlr_desconto":"5.99"},)"
              R"({"documento":"40","comanda":"7","autonum":"1","item":"1","flg_tipo":"S","qtde_saida":"3",)"
              R"("vlr_preco_unit":"10","vlr_preco_total":"30","vlr_desconto":"0"}])");
    const auto todas = ordered_json::parse(Chamar("GET", "TPelto/func_GetPromocaoComanda/M/40/").body);
    ASSERT_EQ(todas.size(), 8u);
    EXPECT_EQ(todas[3].size(), 2u);  // S
    EXPECT_EQ(todas[0], ordered_json::array());
    EXPECT_EQ(Chamar("GET", "TPelto/func_GetPromocaoComanda/M/40%3B1/S").body,
              R"([{"Erro":"Erro ao buscar promoções de comandas: Documento inválido: '40;1'"}])");
}

}  // namespace
}  // namespace vorn::testes
