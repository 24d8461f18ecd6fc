// TPelto.func_ReceberPedido over real HTTP on loopback: credentials, permission, replies, roles
// and concurrent sends of one order.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "facades/FacadeTestServidor.h"
#include "facades/unFacadePelto.h"
#include "platform/http/HttpTestClient.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

constexpr const char* kSenha1234 = "MTIzNA%3D%3D";  // Base64 of "1234"

std::string Pedido(const std::string& id) {
    ordered_json p = ordered_json::parse(R"({
      "pedido": {"cod_fun": "12", "total_itens": 10},
      "itens": [{"codigo": "101", "quantidade": 1, "valor_unitario": 10}],
      "forma_pag": [{"id_forma": 1, "valor_forma": 10}]})");
    p["pedido"]["id"] = id;
    return p.dump();
}

class FacadePelto : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        servidor->DefinirClasse(DefinicaoPelto([this] {
            ++modulosCriados;
            return NovaRecepcao();
        }));
        Iniciar();
    }

    net::HttpResponse Enviar(const std::string& corpo,
                             const std::string& consulta = std::string("cod_fun=12&senha=") + kSenha1234,
                             const std::string& mac = "TOKEN-NFCE", const std::string& usuario = "caixa",
                             const std::string& senha = "segredo") {
        return Chamar("POST", "TPelto/func_ReceberPedido/M/" + mac + "?" + consulta, corpo, usuario, senha);
    }

    std::string Linhas(const std::string& id) const {
        return Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'");
    }

    std::atomic<int> modulosCriados{0};
};

TEST_F(FacadePelto, PrimeiroEnvioGravaOSegundoNao) {
    const auto primeiro = Enviar(Pedido("HTTP-1"));
    EXPECT_EQ(primeiro.status, 200);
    EXPECT_EQ(primeiro.body, R"({"result":["777"]})");
    EXPECT_EQ(primeiro.header("access-control-allow-origin").value_or(""), "*");
    const auto segundo = Enviar(Pedido("HTTP-1"));
    EXPECT_EQ(segundo.body, R"({"result":["Nenhum registro foi adicionado ou atualizado."]})");
    EXPECT_EQ(Linhas("HTTP-1"), "1");
    EXPECT_NE(
        Valor("select documento_xml_envio from NFE_DOCUMENTO_ELETRONICO where id = 'HTTP-1'").find("<NFe"),
        std::string::npos);
}

TEST_F(FacadePelto, CredenciaisERecusas) {
    struct Caso {
        const char* nome;
        std::string consulta;
        std::string resposta;
        bool criaModulo;
    };
    const std::string semCredenciais = "Credenciais de funcionário não informadas em QueryParams.";
    const std::string semPermissao = "O funcionário informado não tem permissão para executar essa operação.";
    const std::vector<Caso> casos{
        {"sem consulta", "", semCredenciais, false},
        {"sem senha", "cod_fun=12", semCredenciais, false},
        {"sem funcionário", std::string("senha=") + kSenha1234, semCredenciais, false},
        {"senha vazia em Base64", "cod_fun=12&senha=", semCredenciais, false},
        {"senha que não é Base64", "cod_fun=12&senha=%25%25%25", semCredenciais, false},
        {"senha errada", "cod_fun=12&senha=OTk5OQ%3D%3D", semPermissao, true},
        {"senha em texto puro", "cod_fun=12&senha=1234", semPermissao, true},
        {"funcionário sem CHK_CAIXA", "cod_fun=13&senha=NDMyMQ%3D%3D", semPermissao, true},
        {"injeção na senha", "cod_fun=12&senha=JyBvciAnMSc9JzE%3D", semPermissao, true},
        {"nome do parâmetro em maiúsculas", std::string("COD_FUN=12&SENHA=") + kSenha1234, "777", true},
        {"Base64 com '+' sem codificar", "cod_fun=14&senha=fn5+Pg==", "777", true},
        {"Base64 com '+' codificado", "cod_fun=14&senha=fn5%2BPg%3D%3D", "777", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const int antes = modulosCriados.load();
        EXPECT_EQ(ResultadoTexto(Enviar(Pedido(std::string("C-") + std::to_string(antes)), c.consulta)),
                  c.resposta);
        EXPECT_EQ(modulosCriados.load() - antes, c.criaModulo ? 1 : 0);
    }
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO"), "3");
}

// Guessers on twenty loopback addresses send orders of employee 12 with wrong PINs, each again as
// soon as its wait ends, for 40 s of the throttle's clock; a device on another address sends an
// order with the right PIN every second: every one is stored. The guessers are held back.
TEST_F(FacadePelto, GuessedPinsElsewhereNeverHoldUpTheRightOneFromAnotherAddress) {
    const std::string errada = "OTk5OQ%3D%3D";  // "9999"
    const auto enviar = [this](const std::string& origem, const std::string& id, const std::string& senha) {
        http::test::TestConnection conexao(servidor->ServidorHTTP().Port(), origem);
        const auto r = conexao.Request(
            "POST", "/datasnap/rest/TPelto/func_ReceberPedido/M/TOKEN-NFCE?cod_fun=12&senha=" + senha,
            {{"Authorization", http::test::BasicAuth("caixa", "segredo")},
             {"Content-Type", "text/plain;charset=UTF-8"}},
            Pedido(id));
        const auto corpo = nlohmann::json::parse(r.body, nullptr, false);
        return corpo.is_object() && corpo.contains("result") ? corpo["result"][0].get<std::string>() : r.body;
    };
    const std::string semPermissao = "O funcionário informado não tem permissão para executar essa operação.";
    const std::string muitas = "Muitas tentativas de login com senha errada; tente novamente em ";
    std::map<std::string, int> respostasAtacantes;
    for (int segundo = 0; segundo < 40; ++segundo) {
        relogioLogin->store(segundo * 1000LL);
        for (int i = 0; i < 20; ++i) {
            const std::string resposta = enviar("127.0.0." + std::to_string(10 + i), "CHUTE", errada);
            ++respostasAtacantes[resposta.rfind(muitas, 0) == 0 ? muitas : resposta];
        }
        const std::string id = "CERTO-" + std::to_string(segundo);
        EXPECT_EQ(enviar("127.0.0.2", id, kSenha1234), "777") << id;
    }
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id like 'CERTO-%'"), "40");
    EXPECT_EQ(Linhas("CHUTE"), "0");
    // Five free failures, then waits of 1, 2, 4, 8 and 16 s: ten checked guesses in 40 s each.
    EXPECT_EQ(respostasAtacantes, (std::map<std::string, int>{{semPermissao, 20 * 10}, {muitas, 20 * 30}}));
    // A guesser's address is refused even the right PIN, and nothing is stored.
    EXPECT_EQ(enviar("127.0.0.10", "DO-ATACANTE", kSenha1234).rfind(muitas, 0), 0u);
    EXPECT_EQ(Linhas("DO-ATACANTE"), "0");
}

TEST_F(FacadePelto, DispositivoDesconhecidoOuAusente) {
    const std::string prefixo =
        "Erro ao gravar carrinho/pedido: Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: "
        "Nenhuma configuração encontrada para este dispositivo: ";
    EXPECT_EQ(ResultadoTexto(Enviar(Pedido("D-1"), std::string("cod_fun=12&senha=") + kSenha1234, "OUTRO")),
              prefixo + "OUTRO");
    // An empty device token reaches the reception as "-1".
    EXPECT_EQ(ResultadoTexto(
                  Chamar("POST", std::string("TPelto/func_ReceberPedido/M//?cod_fun=12&senha=") + kSenha1234,
                         Pedido("D-2"))),
              prefixo + "-1");
}

TEST_F(FacadePelto, PapeisDaClasse) {
    // Only "admin" and "pelto" reach the class; ResetarConexoes only administrators.
    EXPECT_EQ(ResultadoTexto(Enviar(Pedido("R-1"), std::string("cod_fun=12&senha=") + kSenha1234,
                                    "TOKEN-NFCE", "admin", "qoxel")),
              "777");
    EXPECT_EQ(
        Enviar(Pedido("R-2"), std::string("cod_fun=12&senha=") + kSenha1234, "TOKEN-NFCE", "garcom", "outro")
            .status,
        403);
    EXPECT_EQ(Linhas("R-2"), "0");

    EXPECT_EQ(Chamar("GET", "TPelto/ResetarConexoes").status, 403);
    EXPECT_EQ(ResultadoTexto(Chamar("GET", "TPelto/ResetarConexoes", "", "admin", "qoxel")),
              "Conexões resetadas.");
}

TEST_F(FacadePelto, ASenhaNaoVaiParaOLog) {
    ASSERT_EQ(ResultadoTexto(Enviar(Pedido("L-1"))), "777");
    const std::string log = Log();
    EXPECT_NE(log.find("func_ReceberPedido"), std::string::npos) << "the request is logged";
    EXPECT_EQ(log.find("MTIzNA"), std::string::npos) << log;
}

TEST_F(FacadePelto, EnviosSimultaneosDeUmPedidoNovoGravamUmaLinha) {
    constexpr int kEnvios = 16;
    const std::string corpo = Pedido("SIMULTANEO-1");
    std::vector<std::string> respostas(kEnvios);
    std::atomic<int> prontos{0};
    {
        std::vector<std::jthread> envios;
        for (int i = 0; i < kEnvios; ++i) {
            envios.emplace_back([&, i] {
                ++prontos;
                while (prontos.load() < kEnvios) std::this_thread::yield();
                respostas[i] = ResultadoTexto(Enviar(corpo));
            });
        }
    }
    int gravados = 0;
    int repetidos = 0;
    for (const auto& r : respostas) {
        gravados += r == "777";
        repetidos += r == "Nenhum registro foi adicionado ou atualizado.";
    }
    EXPECT_EQ(gravados, 1);
    EXPECT_EQ(repetidos, kEnvios - 1);
    EXPECT_EQ(Linhas("SIMULTANEO-1"), "1");
}

}  // namespace
}  // namespace vorn::testes
