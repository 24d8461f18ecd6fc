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

#include "orders/ReceberPedidoAmbienteTest.h"
#include "platform/net/HttpClient.h"
#include "tools/CloudStubProcess.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;
using vorn::testing::CloudStubProcess;
using vorn::testing::TempFolder;

const std::string kServidor = std::string(VORN_BINARY_DIR) + "/vornserver05";
constexpr const char* kSenhaDemo = "MTIzNA%3D%3D";  // Base64 of "1234", employee 1 of the demo store

// The server executable as a child process; killed when still running at the end.
class ProcessoServidor {
  public:
    explicit ProcessoServidor(std::vector<std::string> argumentos, const std::filesystem::path& saida) {
        argumentos.insert(argumentos.begin(), kServidor);
        std::vector<char*> argv;
        for (auto& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> ambiente;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).rfind("NOTIFY_SOCKET=", 0) != 0) ambiente.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : ambiente) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&acoes);
        if (rc != 0) throw std::runtime_error("não foi possível iniciar " + kServidor);
    }
    ~ProcessoServidor() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 400; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ProcessoServidor(const ProcessoServidor&) = delete;
    ProcessoServidor& operator=(const ProcessoServidor&) = delete;

    bool Vivo() const {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
};

// One server for the whole suite: started once on the demo data.
class PedidoFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ambiente_ = std::make_unique<Ambiente>(); }
    static void TearDownTestSuite() { ambiente_.reset(); }

    struct Ambiente {
        TempFolder pasta;
        std::filesystem::path dados = pasta.path() / "var";
        int porta = vorn::testing::ClosedPort();
        std::unique_ptr<CloudStubProcess> nuvem;
        std::unique_ptr<ProcessoServidor> servidor;
        std::string falha;

        Ambiente() {
            if (!std::filesystem::exists(kServidor) ||
                !std::filesystem::exists(vorn::testing::CloudStubBinary())) {
                falha = "build vornserver05 and vorn_cloud_stub first";
                return;
            }
            const std::string preparar = std::string(VORN_SOURCE_DIR) + "/tools/demo/setup-demo-data '" +
                                         dados.string() + "' > '" + (pasta.path() / "setup.out").string() +
                                         "' 2>&1";
            if (std::system(preparar.c_str()) != 0) {
                falha = "setup-demo-data: " + LerArquivoTexto(pasta.path() / "setup.out");
                return;
            }
            ::setenv("VORN_SERVER_PORT", std::to_string(porta).c_str(), 1);
            nuvem = std::make_unique<CloudStubProcess>(
                std::vector<std::string>{"--data", std::string(VORN_SOURCE_DIR) + "/tools/cloud/demo"},
                false);
            std::ofstream(dados / "VornServer05.ini", std::ios::trunc)
                << "[CONFIG]\nVorn_URL=" << nuvem->BaseUrl()
                << "getdadosfuncao/\nVorn_URL_JSON=" << nuvem->BaseUrl() << "getdadosjson/\nConexaoIP=SIM\n";
            servidor = std::make_unique<ProcessoServidor>(
                std::vector<std::string>{"--data-dir", dados.string(), "--bind", "127.0.0.1"},
                pasta.path() / "server.out");
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < limite && servidor->Vivo()) {
                if (Chamar("GET", "TFacadePadrao/EchoString/ONLINE", "", "admin", "admin").body ==
                    R"({"result":["ONLINE"]})") {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            falha = "the server did not become ready: " + LerArquivoTexto(pasta.path() / "server.out");
        }

        net::HttpResponse Chamar(const std::string& metodo, const std::string& caminho,
                                 const std::string& corpo, const std::string& usuario = "pelto",
                                 const std::string& senha = "pelto") const {
            net::HttpRequest pedido;
            pedido.method = metodo;
            pedido.url = "http://127.0.0.1:" + std::to_string(porta) + "/datasnap/rest/" + caminho;
            pedido.basicAuth = net::BasicAuth{usuario, senha};
            pedido.connectTimeout = std::chrono::milliseconds(2000);
            pedido.timeout = std::chrono::milliseconds(30000);
            if (!corpo.empty()) pedido.body = corpo;
            const net::HttpResult r = net::Perform(pedido);
            return r.ok() ? r.response : net::HttpResponse{};
        }

        std::string Valor(const std::string& sql) const {
            return ConsultarSqlite(dados / "db" / "BancoTarkoMatriz.db", sql, "<null>", "<none>");
        }
    };

    void SetUp() override { ASSERT_TRUE(ambiente_->falha.empty()) << ambiente_->falha; }

    static std::string Pedido(const std::string& id) {
        ordered_json p = ordered_json::parse(R"({
          "pedido": {"cod_fun": "1", "numero": 0, "total_itens": 32.40, "valor_desconto": 0},
          "itens": [{"codigo": "1", "quantidade": 1, "valor_unitario": 25.90},
                    {"codigo": "2", "quantidade": 1, "valor_unitario": 6.50}],
          "forma_pag": [{"id_forma": 1, "valor_forma": 40.00}]})");
        p["pedido"]["id"] = id;
        return p.dump();
    }

    static net::HttpResponse Enviar(const std::string& corpo, const std::string& consulta,
                                    const std::string& mac = "DEMO") {
        return ambiente_->Chamar("POST", "TPelto/func_ReceberPedido/M/" + mac + "?" + consulta, corpo);
    }

    static std::string Linhas(const std::string& id) {
        return ambiente_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'");
    }

    static inline std::unique_ptr<Ambiente> ambiente_;
};

const std::string kCredenciais = std::string("cod_fun=1&senha=") + kSenhaDemo;

TEST_F(PedidoFimAFim, PrimeiroEnvioGravaComOXMLOSegundoNao) {
    const auto primeiro = Enviar(Pedido("DEMO-0001"), kCredenciais);
    EXPECT_EQ(primeiro.status, 200);
    EXPECT_EQ(primeiro.body, R"({"result":["777"]})");
    EXPECT_EQ(primeiro.header("access-control-allow-origin").value_or(""), "*");
    EXPECT_EQ(Linhas("DEMO-0001"), "1");
    const std::string xml =
        ambiente_->Valor("select documento_xml_envio from NFE_DOCUMENTO_ELETRONICO where id = 'DEMO-0001'");
    EXPECT_NE(xml.find("<infNFe versao=\"4.00\" Id=\"NFe3"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<xProd>X-BURGUER</xProd>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<vNF>32.40</vNF>"), std::string::npos) << xml;
    EXPECT_EQ(ambiente_->Valor(
                  "select seq_cxa || '/' || nf_modelo || '/' || status_envio from NFE_DOCUMENTO_ELETRONICO "
                  "where id = 'DEMO-0001'"),
              "1/65/F");

    const auto segundo = Enviar(Pedido("DEMO-0001"), kCredenciais);
    EXPECT_EQ(segundo.body, R"({"result":["Nenhum registro foi adicionado ou atualizado."]})");
    EXPECT_EQ(Linhas("DEMO-0001"), "1");
}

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
    EXPECT_EQ(Linhas("DEMO-RECUSA"), "0");
}

TEST_F(PedidoFimAFim, DezesseisEnviosSimultaneosDeUmPedidoNovoGravamUmaLinha) {
    constexpr int kEnvios = 16;
    const std::string corpo = Pedido("DEMO-SIMULTANEO");
    std::vector<std::string> respostas(kEnvios);
    std::atomic<int> prontos{0};
    {
        std::vector<std::jthread> envios;
        for (int i = 0; i < kEnvios; ++i) {
            envios.emplace_back([&, i] {
                ++prontos;
                while (prontos.load() < kEnvios) std::this_thread::yield();
                respostas[i] = Enviar(corpo, kCredenciais).body;
            });
        }
    }
    int gravados = 0;
    int repetidos = 0;
    for (const auto& r : respostas) {
        gravados += r == R"({"result":["777"]})";
        repetidos += r == R"({"result":["Nenhum registro foi adicionado ou atualizado."]})";
    }
    EXPECT_EQ(gravados, 1);
    EXPECT_EQ(repetidos, kEnvios - 1);
    EXPECT_EQ(Linhas("DEMO-SIMULTANEO"), "1");
}

}  // namespace
}  // namespace vorn::testes
