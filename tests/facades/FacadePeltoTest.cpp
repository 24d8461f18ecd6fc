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
#include "server/unLimiteTentativas.h"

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

// Guessers on twenty loopback addresses send orders of employee 12 with wrong PINs every second
// for 40 s of the throttle's clock; the employee's device, which logged in before, sends an order
// with the right PIN every second: every one is stored at once. The guessers together have about
// one PIN a second compared; the others are told to retry without being compared. Their PIN
// failures never refuse the app's own Basic login from their addresses.
TEST_F(FacadePelto, GuessedPinsFromManyAddressesArePacedAndTheEmployeesDeviceGoesOn) {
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
    // Refused by the pace (the PIN not compared, so never called wrong), or by the address's own
    // wrong PINs (the guesser that came first each second had its PINs compared): each kind is
    // counted on its own.
    const std::string muitas = "Muitas tentativas de login com senha errada; tente novamente em ";
    const std::string espera =
        "Login deste funcionário em espera por tentativas de outros endereços; a senha não foi conferida, "
        "tente novamente em ";
    const auto recusada = [&](const std::string& r) {
        return r.rfind(muitas, 0) == 0 || r.rfind(espera, 0) == 0;
    };
    // The wrong PINs of one employee from one address the address's own layer lets through.
    const int falhasLivres = TOpcoesLimiteTentativas{}.Conta.FalhasLivres;
    ASSERT_EQ(enviar("127.0.0.2", "ANTES", kSenha1234), "777");  // the device's login before the attack
    std::map<std::string, int> respostasAtacantes;
    std::vector<int> conferidas(20, 0);  // by guesser: its PINs compared so far
    for (int segundo = 0; segundo < 40; ++segundo) {
        relogioLogin->store(segundo * 1000LL);
        for (int i = 0; i < 20; ++i) {
            const std::string resposta = enviar("127.0.0." + std::to_string(10 + i), "CHUTE", errada);
            const std::string tipo = resposta.rfind(muitas, 0) == 0   ? muitas
                                     : resposta.rfind(espera, 0) == 0 ? espera
                                                                      : resposta;
            // Only the address's own wrong PINs refuse it as too many wrong ones.
            if (tipo == muitas) {
                EXPECT_GE(conferidas[i], falhasLivres) << "guesser " << i << " at " << segundo << " s";
            }
            if (tipo == semPermissao) ++conferidas[i];
            ++respostasAtacantes[tipo];
        }
        const std::string id = "CERTO-" + std::to_string(segundo);
        EXPECT_EQ(enviar("127.0.0.2", id, kSenha1234), "777") << id;
    }
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id like 'CERTO-%'"), "40");
    EXPECT_EQ(Linhas("CHUTE"), "0");
    // One PIN a second over the 40 s, and the three a wave may start with; the rest refused.
    EXPECT_LE(respostasAtacantes[semPermissao], 40 + 3);
    EXPECT_GE(respostasAtacantes[semPermissao], 30);
    EXPECT_EQ(respostasAtacantes[semPermissao] + respostasAtacantes[muitas] + respostasAtacantes[espera],
              20 * 40);
    EXPECT_GT(respostasAtacantes[espera], 0);
    EXPECT_GT(respostasAtacantes[muitas], 0);
    EXPECT_EQ(respostasAtacantes.size(), 3u) << "no other answer";
    // A guesser's address is refused even the right PIN, and nothing is stored; its Basic login
    // still works.
    EXPECT_TRUE(recusada(enviar("127.0.0.10", "DO-ATACANTE", kSenha1234)));
    EXPECT_EQ(Linhas("DO-ATACANTE"), "0");
    http::test::TestConnection atacante(servidor->ServidorHTTP().Port(), "127.0.0.10");
    EXPECT_EQ(atacante
                  .Request("GET", "/datasnap/rest/TPelto/EchoString/eco",
                           {{"Authorization", http::test::BasicAuth("caixa", "segredo")}})
                  .status,
              200);
    // The episode's line names the employee and the addresses once it is over; never a PIN.
    relogioLogin->store(40 * 1000LL + 120 * 1000LL);
    servidor->LimiteSenhas().Varrer();
    const std::string log = Log();
    EXPECT_NE(log.find("Login: senha de funcionário 12 (banco M) tentada de 20 endereço(s) em "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("OTk5OQ"), std::string::npos);
    EXPECT_EQ(log.find("9999"), std::string::npos);
}

// Ten PIN typos from one tablet hold that tablet's PIN checks back, never its app's Basic login.
TEST_F(FacadePelto, PinTyposNeverRefuseTheAppsBasicLogin) {
    const std::string errada = "OTk5OQ%3D%3D";  // "9999"
    for (int i = 0; i < 10; ++i) {
        Enviar(Pedido("TYPO"), "cod_fun=" + std::to_string(12 + i % 3) + "&senha=" + errada);
    }
    EXPECT_EQ(ResultadoTexto(Enviar(Pedido("TYPO"), std::string("cod_fun=14&senha=") + errada))
                  .rfind("Muitas tentativas de login com senha errada; tente novamente em ", 0),
              0u)
        << "the address is held back for PINs";
    const auto eco = Chamar("GET", "TPelto/EchoString/ainda");
    EXPECT_EQ(eco.status, 200);
    EXPECT_EQ(ResultadoTexto(eco), "ainda");
    EXPECT_EQ(Linhas("TYPO"), "0");
}

// The employee login is a password check as well: guessed codes and PINs, or bar codes, from many
// addresses are paced the same way, while the employee's device logs in at once.
TEST_F(FacadePelto, GuessedLoginsFromManyAddressesArePacedToo) {
    struct Caso {
        const char* nome;
        std::string errada, certa;
    };
    const std::vector<Caso> casos{
        {"código e senha", R"({"cod_func":"12","senha":"9999"})", R"({"cod_func":"12","senha":"1234"})"},
        {"código de barras", R"({"codigo_barras":"0000"})", R"({"cod_func":"12","senha":"1234"})"},
    };
    const std::string muitas =
        R"([{"Erro":"Login deste funcionário em espera por tentativas de outros endereços; a senha não foi )"
        R"(conferida, tente novamente em )";
    int segundo = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto login = [this](const std::string& origem, const std::string& corpo) {
            http::test::TestConnection conexao(servidor->ServidorHTTP().Port(), origem);
            return conexao
                .Request("POST", "/datasnap/rest/TPelto/func_LoginFunc/M",
                         {{"Authorization", http::test::BasicAuth("caixa", "segredo")},
                          {"Content-Type", "text/plain;charset=UTF-8"}},
                         corpo)
                .body;
        };
        segundo += 1000;  // the last case's episode is long over
        relogioLogin->store(segundo * 1000LL);
        ASSERT_NE(login("127.0.0.2", c.certa).find(R"("nome":"Ana")"), std::string::npos);
        std::map<std::string, int> respostas;
        for (int passo = 0; passo < 10; ++passo) {
            relogioLogin->store((segundo + passo) * 1000LL);
            for (int i = 0; i < 20; ++i) {
                const std::string r = login("127.0.0." + std::to_string(30 + i), c.errada);
                ++respostas[r.rfind(muitas, 0) == 0 ? muitas : r];
            }
            EXPECT_NE(login("127.0.0.2", c.certa).find(R"("nome":"Ana")"), std::string::npos) << passo;
        }
        EXPECT_LE(respostas["[]"], 10 + 3);
        EXPECT_EQ(respostas["[]"] + respostas[muitas], 20 * 10);
        EXPECT_EQ(respostas.size(), 2u);
    }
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
