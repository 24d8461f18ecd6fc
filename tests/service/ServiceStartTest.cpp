// The service's start sequence, stop, pause and continue, in process: the demo store on SQLite,
// the cloud stand-in for the server configuration and the users.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/unDMRest.h"
#include "connections/ConexaoTestApoio.h"
#include "connections/unDMConexao.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unWindowsUtils.h"
#include "platform/net/HttpClient.h"
#include "server/unServerComandas.h"
#include "service/unService.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

constexpr const char* kLinhaErroInicio = "Erro ao iniciar serviço: ";

class ServiceStart : public ::testing::Test {
  public:  // the case tables reach the set-up helpers through a reference
    void SetUp() override {
        DefinirDiretorioAplicacao(dados.path().string() + "/");
        DefinirArquivoRegistro("");
        DefinirRelogioLog(nullptr);
        RedefinirConfig();
        const auto bancos = dados.path() / "db";
        const std::string retaguarda = teste::Fixture("backoffice.sql");
        const std::string demo =
            teste::LerArquivo(std::filesystem::path(VORN_SOURCE_DIR) / "tools/demo/demo_loja.sql");
        teste::CriarBanco(bancos, "BancoTarkoMatriz", {retaguarda, demo});
        teste::CriarBanco(bancos, "BancoTarkoTerminal", {retaguarda, demo});
        Padrao();
    }

    // The registry, ini file and cloud answers of a store that starts.
    void Padrao() const {
        Registro("BancoTarkoMatriz");
        Ini(stub.BaseUrl(), "");
        Configuracao("");
        stub.WriteAnswer("serverroles",
                         R"([{"rolename":"admin","username":"admin","password":"admin","flg_cripto":"N"}])");
    }

    void TearDown() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }

    void Registro(const std::string& bancoCentral) const {
        const std::string pasta = (dados.path() / "db").string();
        std::ofstream(dados.path() / "registry.ini", std::ios::trunc)
            << "[SOFTWARE\\Vorn\\VornServer05]\ndriver=SQLite\ninstancia=" << pasta
            << "\nbanco=" << bancoCentral << "\ninstancia_terminal=" << pasta
            << "\nbanco_terminal=BancoTarkoTerminal\n";
    }

    void Ini(const std::string& baseNuvem, const std::string& extra) const {
        std::ofstream(dados.path() / "VornServer05.ini", std::ios::trunc)
            << "[CONFIG]\nVorn_URL=" << baseNuvem << "getdadosfuncao/\nVorn_URL_JSON=" << baseNuvem
            << "getdadosjson/\n"
            << extra;
    }

    // The cloud configuration with the given options text (the port is replaced by the test's).
    void Configuracao(const std::string& opcoes) const {
        TJSONValor config = TJSONValor::array({TJSONValor{{"port", "18080"},
                                                          {"context", "datasnap/"},
                                                          {"restcontext", "rest/"},
                                                          {"hostname", "localhost"},
                                                          {"session_timeout", "1200000"},
                                                          {"flg_type", "S"},
                                                          {"SOptions", opcoes}}});
        stub.WriteAnswer("serverconfig", config.dump());
    }

    TOpcoesServico Opcoes() const {
        TOpcoesServico o;
        o.Porta = 0;
        o.EnderecoEscuta = "127.0.0.1";
        return o;
    }

    // Today's day log, without the time stamps.
    static std::vector<std::string> Log() {
        std::vector<std::string> linhas;
        std::string texto;
        try {
            texto = LerLogDia(Agora());
        } catch (const std::exception&) {
            return linhas;
        }
        std::istringstream entrada(texto);
        std::string linha;
        while (std::getline(entrada, linha)) {
            if (!linha.empty() && linha.back() == '\r') linha.pop_back();
            const auto separador = linha.find(" - ");
            linhas.push_back(separador == std::string::npos ? linha : linha.substr(separador + 3));
        }
        return linhas;
    }

    static std::vector<std::string> LinhasComecandoPor(const std::string& inicio) {
        std::vector<std::string> achadas;
        for (const auto& l : Log()) {
            if (l.rfind(inicio, 0) == 0) achadas.push_back(l);
        }
        return achadas;
    }

    static bool NoLog(const std::string& linha) {
        const auto log = Log();
        return std::find(log.begin(), log.end(), linha) != log.end();
    }

    TempFolder dados;
    CloudStubProcess stub;
};

TEST_F(ServiceStart, StartsWithTheStoreIdentityThenStopsEverything) {
    TVornS05 servico(Opcoes());
    servico.ServiceStart();
    const auto config = LerConfig();
    EXPECT_EQ(config->Config.CNPJ, "11222333000181");
    EXPECT_EQ(config->Config.RazaoSocial, "Lanchonete Demonstração Ltda");
    EXPECT_EQ(config->Config.NomeFantasia, "Lanchonete Demo");
    EXPECT_EQ(config->Config.Banco, "BancoTarkoMatriz");
    EXPECT_EQ(config->Config.Instancia, (dados.path() / "db").string());
    EXPECT_EQ(config->Config.AgentUser, "ServerComandas " + RetornaVersaoArquivo() + " - Lanchonete Demo");
    EXPECT_EQ(config->UsuarioBanco, kUsuarioBancoServicoPadrao);
    EXPECT_TRUE(servico.Servidor().Ativo());
    EXPECT_TRUE(servico.TrabalhadorAtivo());
    EXPECT_EQ(servico.REST().LerConfigRest().Timeout, 15000);
    // The service's own tables were created on the central database.
    EXPECT_TRUE(servico.Conexao().FDConexaoMatriz.Banco()->tableExists("IMP_CONTROLE"));

    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Iniciando serviço (TH). Versão: " + RetornaVersaoArquivo());
    EXPECT_TRUE(NoLog("Servidor configurado e inicializado."));
    EXPECT_TRUE(LinhasComecandoPor(kLinhaErroInicio).empty());

    servico.ServiceStop();
    EXPECT_FALSE(servico.Servidor().Ativo());
    EXPECT_FALSE(servico.TrabalhadorAtivo());
    EXPECT_FALSE(servico.Conexao().FDConexaoMatriz.Conectado());
    EXPECT_EQ(Log().back(), "Parada de serviço em andamento. Desativando servidor...");
}

TEST_F(ServiceStart, CentralDatabaseAccountAndItsFallback) {
    struct Caso {
        const char* nome;
        std::vector<std::string> aceitas;  // accounts the database answers to
        std::vector<std::string> tentativas;
        bool inicia;
    };
    const Caso casos[] = {
        {"own account", {"VornServerAdm"}, {"VornServerAdm"}, true},
        {"fallback account only", {"Administrador"}, {"VornServerAdm", "Administrador"}, true},
        {"neither account", {}, {"VornServerAdm", "Administrador"}, false},
    };
    for (const auto& c : casos) {
        std::vector<std::string> tentativas;
        TOpcoesServico opcoes = Opcoes();
        opcoes.ConectarBancoCentral = [&](TDMConexao& conexao) {
            const std::string usuario = LerConfig()->UsuarioBanco;
            tentativas.push_back(usuario);
            if (std::find(c.aceitas.begin(), c.aceitas.end(), usuario) == c.aceitas.end()) {
                // Refused: as a server that turns the login down, the connection stays closed.
                return conexao.ConectaBanco((dados.path() / "db").string(), "Recusado_" + usuario, usuario,
                                            "", "SQLite", conexao.FDConexaoMatriz);
            }
            return conexao.ConectaBancoMatriz();
        };
        std::filesystem::remove_all(dados.path() / RetornaNomeAplicacao());  // a fresh day log
        TVornS05 servico(opcoes);
        if (c.inicia) {
            EXPECT_NO_THROW(servico.ServiceStart()) << c.nome;
            EXPECT_TRUE(servico.TrabalhadorAtivo()) << c.nome;
        } else {
            EXPECT_THROW(servico.ServiceStart(), std::runtime_error) << c.nome;
            EXPECT_FALSE(servico.TrabalhadorAtivo()) << c.nome;
            EXPECT_FALSE(servico.Servidor().Ativo()) << c.nome;
            // One line, with the database's reason for the last account tried.
            const auto linhas = LinhasComecandoPor(kLinhaErroInicio);
            ASSERT_EQ(linhas.size(), 1u) << c.nome;
            EXPECT_NE(linhas[0].find("Recusado_Administrador"), std::string::npos) << linhas[0];
        }
        EXPECT_EQ(tentativas, c.tentativas) << c.nome;
        servico.ServiceStop();
    }
}

TEST_F(ServiceStart, DatabaseAccountFromTheIniIsUsedAndNeverLogged) {
    const std::string cifrada = Cifrar("Segredo#1", "ChaveDaLoja");
    Ini(stub.BaseUrl(),
        "UsuarioBanco=dono\nSenhaBancoCifrada=" + cifrada + "\nChaveSenhaBanco=ChaveDaLoja\n");
    std::string usuario, senha;
    TOpcoesServico opcoes = Opcoes();
    opcoes.ConectarBancoCentral = [&](TDMConexao& conexao) {
        usuario = LerConfig()->UsuarioBanco;
        senha = LerConfig()->SenhaBanco;
        return conexao.ConectaBancoMatriz();
    };
    TVornS05 servico(opcoes);
    servico.ServiceStart();
    EXPECT_EQ(usuario, "dono");
    EXPECT_EQ(senha, "Segredo#1");
    servico.ServiceStop();
    for (const auto& linha : Log()) {
        EXPECT_EQ(linha.find("Segredo#1"), std::string::npos) << linha;
        EXPECT_EQ(linha.find(cifrada), std::string::npos) << linha;
    }
}

TEST_F(ServiceStart, FailuresThatEndTheStart) {
    struct Caso {
        const char* nome;
        std::function<void(ServiceStart&)> preparar;
        std::string mensagem;  // after "Erro ao iniciar serviço: "
    };
    const Caso casos[] = {
        {"central database missing", [](ServiceStart& t) { t.Registro("NaoExiste"); },
         "Banco de dados não encontrado: " + (dados.path() / "db" / "NaoExiste.db").string()},
        {"cloud unreachable",
         [](ServiceStart& t) { t.Ini("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", ""); },
         "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[1]: Falha ao buscar configurações da "
         "nuvem."},
        {"no roles", [](ServiceStart& t) { t.stub.WriteAnswer("serverroles", "[]"); },
         "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[2]: Autenticações não encontradas!"},
    };
    for (const auto& c : casos) {
        Padrao();
        c.preparar(*this);
        std::filesystem::remove_all(dados.path() / RetornaNomeAplicacao());
        TVornS05 servico(Opcoes());
        try {
            servico.ServiceStart();
            ADD_FAILURE() << c.nome << ": the start did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(kLinhaErroInicio, 0), 0u) << c.nome;
        }
        const auto linhas = LinhasComecandoPor(kLinhaErroInicio);
        ASSERT_EQ(linhas.size(), 1u) << c.nome;
        EXPECT_EQ(linhas[0], kLinhaErroInicio + c.mensagem) << c.nome;
        EXPECT_FALSE(servico.Servidor().Ativo()) << c.nome;
        EXPECT_FALSE(servico.TrabalhadorAtivo()) << c.nome;
    }
}

TEST_F(ServiceStart, LaterStepsRunByTheirSwitchesAndTheirFailuresDoNotStopTheStart) {
    struct Caso {
        std::string opcoes;
        std::vector<std::string> passos;
    };
    const Caso casos[] = {
        {"", {"impressão", "carrinho"}},
        {R"([CONFIG]{"UsaCatraca":"SIM"}[IMPRESSAO]{"Ativo":"NAO"})", {"catraca", "carrinho"}},
    };
    for (const auto& c : casos) {
        Configuracao(c.opcoes);
        std::vector<std::string> chamados;
        TPassosServico passos;
        passos.Catraca = [&] { chamados.push_back("catraca"); };
        passos.Impressao = [&] { chamados.push_back("impressão"); };
        passos.EsquemaCarrinho = [&] {
            chamados.push_back("carrinho");
            throw std::runtime_error("tabela bloqueada");
        };
        TVornS05 servico(Opcoes(), passos);
        EXPECT_NO_THROW(servico.ServiceStart()) << c.opcoes;
        EXPECT_EQ(chamados, c.passos) << c.opcoes;
        EXPECT_TRUE(servico.TrabalhadorAtivo());
        EXPECT_TRUE(NoLog("Erro na etapa de início (estrutura de pedidos): tabela bloqueada"));
        servico.ServiceStop();
    }
}

TEST_F(ServiceStart, ThePrintingSchemaRunsAlsoWithPrintingSwitchedOff) {
    Configuracao(R"([IMPRESSAO]{"Ativo":"NAO"})");
    bool impressao = false;
    TPassosServico passos;
    passos.Impressao = [&] { impressao = true; };
    TVornS05 servico(Opcoes(), passos);
    servico.ServiceStart();
    EXPECT_FALSE(impressao);
    EXPECT_TRUE(servico.Conexao().FDConexaoMatriz.Banco()->tableExists("IMP_CONTROLE"));
    EXPECT_TRUE(servico.Conexao().FDConexaoMatriz.Banco()->tableExists("CMD_IMPRESSAO"));
    servico.ServiceStop();
}

// An EchoString call to the service's application server as the cloud's admin user.
net::HttpResult Eco(TVornS05& servico) {
    net::HttpRequest pedido;
    pedido.url = "http://127.0.0.1:" + std::to_string(servico.Servidor().ServidorHTTP().Port()) +
                 "/datasnap/rest/TFacadePadrao/EchoString/ola";
    pedido.basicAuth = net::BasicAuth{"admin", "admin"};
    pedido.timeout = std::chrono::seconds(10);
    return net::Perform(pedido);
}

TEST_F(ServiceStart, PauseStopsTheServerAndContinueStartsItAgain) {
    TVornS05 servico(Opcoes());
    servico.ServiceStart();
    servico.ServicePause();
    EXPECT_FALSE(servico.Servidor().Ativo());
    EXPECT_TRUE(servico.TrabalhadorAtivo());
    servico.ServiceContinue();
    ASSERT_TRUE(servico.Servidor().Ativo());
    EXPECT_TRUE(servico.Servidor().TimerAtivo()) << "queued commands run again";
    const auto resposta = Eco(servico);
    ASSERT_TRUE(resposta.ok()) << resposta.error;
    EXPECT_EQ(resposta.response.status, 200);
    EXPECT_EQ(resposta.response.body, R"({"result":["ola"]})");
    servico.ServiceContinue();  // already running: nothing changes
    EXPECT_TRUE(Eco(servico).ok());
    servico.ServiceStop();
    EXPECT_FALSE(servico.TrabalhadorAtivo());
    // After a stop nothing brings the server back.
    servico.ServiceContinue();
    EXPECT_FALSE(servico.Servidor().Ativo());
}

TEST_F(ServiceStart, ContinueWithoutAConfiguredServerStartsNothing) {
    Configuracao("");
    stub.WriteAnswer("serverroles", "[]");  // the configuration fails
    TVornS05 servico(Opcoes());
    EXPECT_THROW(servico.ServiceStart(), std::runtime_error);
    servico.ServiceContinue();
    EXPECT_FALSE(servico.Servidor().Ativo());
    EXPECT_TRUE(NoLog("Continuação sem servidor configurado: nada a retomar."));
}

TEST_F(ServiceStart, StopEndsTheWorkerBeforeTheServerSoARestartCannotRevive) {
    // A restart arriving from the worker after the stop is refused: the container is shutting down.
    TVornS05 servico(Opcoes());
    servico.ServiceStart();
    servico.ServiceStop();
    EXPECT_EQ(servico.Servidor().ForceCommand("RESTART"),
              std::optional<std::string>("Erro ao configurar Servidor[0]: Servidor em encerramento."));
    EXPECT_FALSE(servico.Servidor().Ativo());
}

}  // namespace
}  // namespace vorn::testing
