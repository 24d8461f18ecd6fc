// The main road end to end: the server executable on the demo store of the run command (its SQLite
// databases and the cloud stand-in with the demo configuration and users), and the Pelto app's
// order sent over HTTP.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "platform/net/HttpClient.h"
#include "support/LojaDemo.h"
#include "support/NFeTestXml.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;
using vorn::testing::CloudStubProcess;
using vorn::testing::TempFolder;

// One server for the whole suite: started once on the demo data.
class PedidoFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ambiente_ = std::make_unique<LojaDemo>();
        ambiente_->Iniciar();
    }
    static void TearDownTestSuite() { ambiente_.reset(); }

    void SetUp() override { ASSERT_TRUE(ambiente_->Falha().empty()) << ambiente_->Falha(); }

    // Builds the order body with only the id varying, so two calls with the same id give identical
    // bodies. The items add up to 25.90 + 6.50 = 32.40, the value of total_itens and of the
    // expected vNF; the single payment of 40.00 is higher than that total.
    static std::string Pedido(const std::string& id) {
        ordered_json p = ordered_json::parse(R"({
          "pedido": {"cod_fun": "1", "numero": 0, "total_itens": 32.40, "valor_desconto": 0},
          "itens": [{"codigo": "1", "quantidade": 1, "valor_unitario": 25.90},
                    {"codigo": "2", "quantidade": 1, "valor_unitario": 6.50}],
          "forma_pag": [{"id_forma": 1, "valor_forma": 40.00}]})");
        p["pedido"]["id"] = id;
        return p.dump();
    }

    // Posts to the Pelto receive operation with the device in the path (DEMO unless given) and the
    // employee credentials in the query string. No login arguments are passed to Chamar.
    static net::HttpResponse Enviar(const std::string& corpo, const std::string& consulta,
                                    const std::string& mac = "DEMO") {
        return ambiente_->Chamar("POST", "TPelto/func_ReceberPedido/M/" + mac + "?" + consulta, corpo);
    }

    static std::string Linhas(const std::string& id) {
        return ambiente_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'");
    }

    // A single store shared by every test in the suite, so each test uses its own order id.
    static inline std::unique_ptr<LojaDemo> ambiente_;
};

// Query string with employee 1 and the demo password, used by every send that should pass the
// credential check.
const std::string kCredenciais = std::string("cod_fun=1&senha=") + kSenhaDemo;

// The second send of the same id must answer the no-change message and leave the row count at 1.
TEST_F(PedidoFimAFim, PrimeiroEnvioGravaComOXMLOSegundoNao) {
    const auto primeiro = Enviar(Pedido("DEMO-0001"), kCredenciais);
    EXPECT_EQ(primeiro.status, 200);
    EXPECT_EQ(primeiro.body, R"({"result":["777"]})");
    EXPECT_EQ(primeiro.header("access-control-allow-origin").value_or(""), "*");
    EXPECT_EQ(Linhas("DEMO-0001"), "1");
    const std::string xml =
        ambiente_->Valor("select documento_xml_envio from NFE_DOCUMENTO_ELETRONICO where id = 'DEMO-0001'");
    EXPECT_NE(xml.find("<infNFe versao=\"4.00\" Id=\"NFe3"), std::string::npos) << xml;
    // The demo store is in the test environment: the first item carries the text the layout
    // requires there, the second its catalogue description.
    EXPECT_NE(xml.find("<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xProd>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<xProd>REFRIGERANTE LATA</xProd>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<vNF>32.40</vNF>"), std::string::npos) << xml;
    // Schema validation runs only where the schema packages exist. Each package must report empty
    // error text for the stored XML.
    if (teste::EsquemaDisponivel()) {
        for (const std::string& pacote : teste::PacotesEsquema())
            EXPECT_EQ(teste::ErrosDeEsquema(xml, pacote), "");
    }
    // Joins three columns with '/' so one query checks the sequence, the model and the send status
    // together.
    EXPECT_EQ(ambiente_->Valor(
                  "select seq_cxa || '/' || nf_modelo || '/' || status_envio from NFE_DOCUMENTO_ELETRONICO "
                  "where id = 'DEMO-0001'"),
              "1/65/F");

    const auto segundo = Enviar(Pedido("DEMO-0001"), kCredenciais);
    EXPECT_EQ(segundo.body, R"({"result":["Nenhum registro foi adicionado ou atualizado."]})");
    EXPECT_EQ(Linhas("DEMO-0001"), "1");
}

// Each refusal still answers HTTP 200, with the message inside the result array. The expected body
// is built with ordered_json, so accented text is escaped the same way as in the server's answer.
TEST_F(PedidoFimAFim, Recusas) {
    struct Caso {
        const char* nome;
        std::string consulta;
        std::string mac;
        std::string resposta;
    };
    const std::vector<Caso> casos{
        {"senha errada", "cod_fun=1&senha=OTk5OQ%3D%3D", "DEMO",
         "O funcionário informado não tem permissão para executar essa operação."},
        {"sem credenciais", "", "DEMO", "Credenciais de funcionário não informadas em QueryParams."},
        {"dispositivo desconhecido", kCredenciais, "NAO-CADASTRADO",
         "Erro ao gravar carrinho/pedido: Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: Nenhuma "
         "configuração "
         "encontrada para este dispositivo: NAO-CADASTRADO"},
    };
    for (const Caso& c : casos) {
        const auto r = Enviar(Pedido("DEMO-RECUSA"), c.consulta, c.mac);
        EXPECT_EQ(r.status, 200) << c.nome;
        EXPECT_EQ(r.body, ordered_json({{"result", {c.resposta}}}).dump()) << c.nome;
    }
    // All three cases send the same id, and none of them may store a row.
    EXPECT_EQ(Linhas("DEMO-RECUSA"), "0");
}

// Sixteen identical sends of a new order race each other. Exactly one must store it and the other
// fifteen must see it as already stored.
TEST_F(PedidoFimAFim, DezesseisEnviosSimultaneosDeUmPedidoNovoGravamUmaLinha) {
    constexpr int kEnvios = 16;
    const std::string corpo = Pedido("DEMO-SIMULTANEO");
    std::vector<std::string> respostas(kEnvios);
    std::atomic<int> prontos{0};
    {
        std::vector<std::jthread> envios;
        for (int i = 0; i < kEnvios; ++i) {
            envios.emplace_back([&, i] {
                // The counter works as a start barrier: each thread spins until all sixteen have
                // arrived, so the requests leave together.
                ++prontos;
                while (prontos.load() < kEnvios) std::this_thread::yield();
                // Each thread writes only its own slot of respostas, so no lock is needed.
                respostas[i] = Enviar(corpo, kCredenciais).body;
            });
        }
    }
    int gravados = 0;
    int repetidos = 0;
    for (const auto& r : respostas) {
        // A true comparison adds 1 and a false one adds 0. A body matching neither text counts
        // nowhere, and that breaks the totals checked below.
        gravados += r == R"({"result":["777"]})";
        repetidos += r == R"({"result":["Nenhum registro foi adicionado ou atualizado."]})";
    }
    EXPECT_EQ(gravados, 1);
    EXPECT_EQ(repetidos, kEnvios - 1);
    EXPECT_EQ(Linhas("DEMO-SIMULTANEO"), "1");
}

}  // namespace
}  // namespace vorn::testes
