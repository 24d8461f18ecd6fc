// The service's start sequence, stop, pause and continue, in process: the demo store on SQLite,
// the cloud stand-in for the server configuration and the users.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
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
#include "support/CapturaSaidaErro.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

// Each start failure is logged as one line beginning with this prefix, and the exception's text
// begins with it too. The tests find the failure lines by this prefix.
constexpr const char* kLinhaErroInicio = "Erro ao iniciar serviço: ";

class ServiceStart : public ::testing::Test {
  public:  // the case tables reach the set-up helpers through a reference
    void SetUp() override {
        // The data folder becomes the application folder, so the registry file, the ini file and
        // the day log all sit inside the test's temporary folder.
        DefinirDiretorioAplicacao(dados.path().string() + "/");
        // An empty name means the registry file of the data root. The cases of
        // StartFailuresNameTheFile rely on this when they point it elsewhere and then reset it.
        DefinirArquivoRegistro("");
        DefinirRelogioLog(nullptr);
        // The global settings are cleared so that none carry over from an earlier test.
        RedefinirConfig();
        const auto bancos = dados.path() / "db";
        const std::string retaguarda = teste::Fixture("backoffice.sql");
        const std::string demo =
            teste::LerArquivo(std::filesystem::path(VORN_SOURCE_DIR) / "tools/demo/demo_loja.sql");
        // Both databases come from the same two scripts. The demo script supplies the store
        // identity that the first test checks.
        teste::CriarBanco(bancos, "BancoTarkoMatriz", {retaguarda, demo});
        teste::CriarBanco(bancos, "BancoTarkoTerminal", {retaguarda, demo});
        Padrao();
    }

    // The registry, ini file and cloud answers of a store that starts.
    void Padrao() const {
        // Padrao is also called between cases to undo what a case changed. It rewrites the
        // registry, the ini file and both cloud answers in full.
        Registro("BancoTarkoMatriz");
        Ini(stub.BaseUrl(), "");
        Configuracao("");
        // One admin role with its password in plain text, the account that Eco authenticates with.
        stub.WriteAnswer("serverroles",
                         R"([{"rolename":"admin","username":"admin","password":"admin","flg_cripto":"N"}])");
    }

    void TearDown() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }

    void Registro(const std::string& bancoCentral) const {
        const std::string pasta = (dados.path() / "db").string();
        // trunc rewrites the whole file, so each call drops anything an earlier case wrote or
        // appended.
        std::ofstream(dados.path() / "registry.ini", std::ios::trunc)
            << "[SOFTWARE\\Vorn\\VornServer05]\ndriver=SQLite\ninstancia=" << pasta
            << "\nbanco=" << bancoCentral << "\ninstancia_terminal=" << pasta
            << "\nbanco_terminal=BancoTarkoTerminal\n";
    }

    // The function paths are appended to the base address, so baseNuvem must end with a slash.
    // extra is written as is, so each key in it must end with a newline.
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
        // Both tests and cases can replace this answer at any time before the start, because the
        // start reads it from the stub.
        stub.WriteAnswer("serverconfig", config.dump());
    }

    TOpcoesServico Opcoes() const {
        TOpcoesServico o;
        // Port 0 leaves the choice of a free port to the system, and the address keeps the server
        // on loopback. Eco reads back the port actually opened.
        o.Porta = 0;
        o.EnderecoEscuta = "127.0.0.1";
        return o;
    }

    // Today's day log, without the time stamps.
    static std::vector<std::string> Log() { return teste::LinhasLogDia(Agora()); }

    static std::vector<std::string> LinhasComecandoPor(const std::string& inicio) {
        std::vector<std::string> achadas;
        for (const auto& l : Log()) {
            // An rfind at position 0 only matches at the start, so this is a prefix test on each
            // log line.
            if (l.rfind(inicio, 0) == 0) achadas.push_back(l);
        }
        return achadas;
    }

    static bool NoLog(const std::string& linha) {
        const auto log = Log();
        // The match is on a whole line, not a substring.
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
    // With no UsuarioBanco in the ini file, the service's default account is used.
    EXPECT_EQ(config->UsuarioBanco, kUsuarioBancoServicoPadrao);
    EXPECT_TRUE(servico.Servidor().Ativo());
    EXPECT_TRUE(servico.TrabalhadorAtivo());
    // The REST module's time limit is 15000 ms, the 15 s per attempt that the interruption test
    // avoids waiting for.
    EXPECT_EQ(servico.REST().LerConfigRest().Timeout, 15000);
    // The service's own tables were created on the central database.
    EXPECT_TRUE(servico.Conexao().FDConexaoMatriz.Banco()->tableExists("IMP_CONTROLE"));

    const auto log = Log();
    ASSERT_FALSE(log.empty());
    // The temporary data folder is new for each test, so the day log's first line is this start's.
    EXPECT_EQ(log.front(), "Iniciando serviço (TH). Versão: " + RetornaVersaoArquivo());
    EXPECT_TRUE(NoLog("Servidor configurado e inicializado."));
    EXPECT_TRUE(LinhasComecandoPor(kLinhaErroInicio).empty());

    servico.ServiceStop();
    EXPECT_FALSE(servico.Servidor().Ativo());
    EXPECT_FALSE(servico.TrabalhadorAtivo());
    EXPECT_FALSE(servico.Conexao().FDConexaoMatriz.Conectado());
    // The stop's first line, then, once everything has stopped, the last one.
    const auto fim = Log();
    // At least two lines are needed so that both of the last two positions exist.
    ASSERT_GE(fim.size(), 2u);
    EXPECT_EQ(fim[fim.size() - 2], "Parada de serviço em andamento. Desativando servidor...");
    EXPECT_EQ(fim.back(), "Serviço parado.");
}

TEST_F(ServiceStart, CentralDatabaseAccountAndItsFallback) {
    struct Caso {
        const char* nome;
        std::vector<std::string> aceitas;  // accounts the database answers to
        std::vector<std::string> tentativas;
        bool inicia;
    };
    // For each case: the accounts the fake database accepts, the accounts the service is expected
    // to try in order, and whether the start succeeds.
    const Caso casos[] = {
        {"own account", {"VornServerAdm"}, {"VornServerAdm"}, true},
        {"fallback account only", {"Administrador"}, {"VornServerAdm", "Administrador"}, true},
        {"neither account", {}, {"VornServerAdm", "Administrador"}, false},
    };
    for (const auto& c : casos) {
        std::vector<std::string> tentativas;
        TOpcoesServico opcoes = Opcoes();
        // The hook replaces the connection to the central database. It reads UsuarioBanco at every
        // call, so it records the account the service chose for that attempt.
        opcoes.ConectarBancoCentral = [&](TDMConexao& conexao) {
            const std::string usuario = LerConfig()->UsuarioBanco;
            tentativas.push_back(usuario);
            // A refused account is imitated by opening a database named Recusado_ followed by the
            // user, a file that does not exist. The resulting failure text carries that name,
            // which the failing case looks for.
            if (std::find(c.aceitas.begin(), c.aceitas.end(), usuario) == c.aceitas.end()) {
                // Refused: as a server that turns the login down, the connection stays closed.
                return conexao.ConectaBanco((dados.path() / "db").string(), "Recusado_" + usuario, usuario,
                                            "", "SQLite", conexao.FDConexaoMatriz);
            }
            return conexao.ConectaBancoMatriz();
        };
        // Removing the application folder gives each case a fresh day log, so the line count only
        // sees this case.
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
            // Administrador is the last account tried, so its refusal is the one the line reports.
            EXPECT_NE(linhas[0].find("Recusado_Administrador"), std::string::npos) << linhas[0];
        }
        EXPECT_EQ(tentativas, c.tentativas) << c.nome;
        // Stop is also called after a failed start, and the next case builds a new service.
        servico.ServiceStop();
    }
}

TEST_F(ServiceStart, DatabaseAccountFromTheIniIsUsedAndNeverLogged) {
    // The ini file carries only the ciphertext and its key. The service must turn them back into
    // Segredo#1, and neither the ciphertext nor the plain password may reach any log line.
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
    // ClosedPort gives a port nothing listens on, so each call to the cloud is refused at once
    // rather than waiting.
    const std::string nuvemFechada = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const Caso casos[] = {
        {"central database missing", [](ServiceStart& t) { t.Registro("NaoExiste"); },
         "Banco de dados não encontrado: " + (dados.path() / "db" / "NaoExiste.db").string()},
        // The address called, why it failed (two attempts: the REST module repeats a failed
        // transport once) and the key that sets it.
        {"cloud unreachable", [&](ServiceStart& t) { t.Ini(nuvemFechada, ""); },
         "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[1]: Falha ao buscar configurações da "
         "nuvem em " +
             nuvemFechada +
             "getdadosjson/serverconfig/: conexão recusada em 2 tentativas. Endereço definido por "
             "Vorn_URL_JSON em [CONFIG] de " +
             (dados.path() / "VornServer05.ini").string() + "."},
        {"no roles", [](ServiceStart& t) { t.stub.WriteAnswer("serverroles", "[]"); },
         "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[2]: Autenticações não encontradas!"},
    };
    for (const auto& c : casos) {
        // Padrao undoes the previous case's change before this case makes its own.
        Padrao();
        c.preparar(*this);
        std::filesystem::remove_all(dados.path() / RetornaNomeAplicacao());
        TVornS05 servico(Opcoes());
        try {
            servico.ServiceStart();
            // This is reached only when the start returned normally. When it throws, the catch
            // checks that the message starts with the failure prefix.
            ADD_FAILURE() << c.nome << ": the start did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(kLinhaErroInicio, 0), 0u) << c.nome;
        }
        const auto linhas = LinhasComecandoPor(kLinhaErroInicio);
        ASSERT_EQ(linhas.size(), 1u) << c.nome;
        // The whole line must match, not only its prefix.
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
    // With empty options, the printing step and the cart step run. With the turnstile on and
    // printing off, the turnstile step replaces printing. The cart step runs in both.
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
            // The cart step always throws. This shows that a failing later step is logged under
            // its stage's name while the start still succeeds.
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
    // With printing switched off the step is not called, yet both printing tables are still
    // created on the central database.
    EXPECT_FALSE(impressao);
    EXPECT_TRUE(servico.Conexao().FDConexaoMatriz.Banco()->tableExists("IMP_CONTROLE"));
    EXPECT_TRUE(servico.Conexao().FDConexaoMatriz.Banco()->tableExists("CMD_IMPRESSAO"));
    servico.ServiceStop();
}

// The port opens only once the steps that create the tables the operations need have run, and the
// "configured" line comes after them: a client cannot meet a missing table.
TEST_F(ServiceStart, ThePortOpensAfterTheTablesAndTheConfiguredLineAfterThem) {
    // The pointer is set only after s is built, because the step hooks below need the service and
    // are created before it.
    TVornS05* servico = nullptr;
    std::vector<std::string> visto;
    const auto registrar = [&](const std::string& passo) {
        // Conectado is checked first, so Banco() is only asked of an open connection.
        const bool tabelas =
            servico->Conexao().FDConexaoMatriz.Conectado() &&
            servico->Conexao().FDConexaoMatriz.Banco()->tableExists("CMD_LISTA_IMPRESSAO_ITEM");
        // Each step records whether the port is open, whether the configured line is already in
        // the log, and whether the operations' table exists.
        visto.push_back(passo + (servico->Servidor().Ativo() ? " porta aberta" : " porta fechada") +
                        (NoLog("Servidor configurado e inicializado.") ? " configurado" : "") +
                        (tabelas ? " tabelas" : ""));
    };
    TPassosServico passos;
    passos.Impressao = [&] { registrar("impressão"); };
    passos.EsquemaCarrinho = [&] { registrar("carrinho"); };
    TVornS05 s(Opcoes(), passos);
    servico = &s;
    s.ServiceStart();
    // Both steps see the tables present, the port still closed and no configured line yet.
    EXPECT_EQ(visto, (std::vector<std::string>{"impressão porta fechada tabelas",
                                               "carrinho porta fechada tabelas"}));
    EXPECT_TRUE(s.Servidor().Ativo());
    // The configured line follows the log lines of the steps.
    const auto log = Log();
    const auto configurado = std::find(log.begin(), log.end(), "Servidor configurado e inicializado.");
    ASSERT_NE(configurado, log.end());
    // The configured line must be the last line of the start.
    EXPECT_EQ(configurado + 1, log.end()) << "the last line of the start";
    s.ServiceStop();
}

// Each start failure is one line that says what failed and where: the registry file, the database
// file. The registry file here is the one of the data root unless a case names another.
TEST_F(ServiceStart, StartFailuresNameTheFile) {
    const auto central = dados.path() / "db" / "BancoTarkoMatriz.db";
    const std::string registro = (dados.path() / "registry.ini").string();
    // Overwriting 3000 bytes with 'Z' in the middle of the file keeps its size but corrupts the
    // pages there. Here the file's size is shown and the cut-short case is kept distinct.
    const auto estragar = [](const std::filesystem::path& arquivo, std::uintmax_t posicao) {
        std::fstream f(arquivo, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(posicao));
        const std::string lixo(3000, 'Z');
        f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
    };
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::string inicio;  // the line after "Erro ao iniciar serviço: " starts so
    };
    const Caso casos[] = {
        {"registry file missing", [&] { DefinirArquivoRegistro((dados.path() / "nao-existe.ini").string()); },
         "Erro ao conectar no banco principal: Arquivo de registro não encontrado: " +
             (dados.path() / "nao-existe.ini").string()},
        {"registry file empty", [&] { std::ofstream(registro, std::ios::trunc); },
         "Erro ao conectar no banco principal: Arquivo de registro vazio: " + registro},
        {"registry without the central database",
         [&] {
             // The section is kept but instancia and banco are left out, so the message must name
             // both as missing.
             std::ofstream(registro, std::ios::trunc) << "[SOFTWARE\\Vorn\\VornServer05]\ndriver=SQLite\n";
         },
         "Erro ao conectar no banco principal: Instância e banco não encontrados no arquivo de registro " +
             registro + ": faltam os valores \"instancia\" e \"banco\""},
        {"not a database", [&] { std::ofstream(central, std::ios::trunc) << "isto não é um banco\n"; },
         "Erro ao abrir o banco de dados " + central.string() + ": file is not a database"},
        {"cut short", [&] { std::filesystem::resize_file(central, std::filesystem::file_size(central) / 2); },
         "Erro ao abrir o banco de dados " + central.string() + ": database disk image is malformed"},
        {"damaged", [&] { estragar(central, std::filesystem::file_size(central) / 2); },
         "Banco de dados danificado: " + central.string() + " ("},
        {"no store table", [&] { std::ofstream(central, std::ios::trunc); },
         "Erro ao ler a tabela loja do banco principal " + central.string() + ": no such table: loja"},
    };
    // A copy of the sound central database is read once, before any case damages it. Each case
    // starts from this copy.
    const std::string modelo = teste::LerArquivo(central);
    for (const auto& c : casos) {
        // The -wal and -shm side files are removed so the restored copy is opened on its own.
        for (const char* resto : {"-wal", "-shm"}) std::filesystem::remove(central.string() + resto);
        std::ofstream(central, std::ios::binary | std::ios::trunc) << modelo;
        Padrao();
        // The first case points the registry at another file, so every case resets it before
        // preparing.
        DefinirArquivoRegistro("");
        c.preparar();
        std::filesystem::remove_all(dados.path() / RetornaNomeAplicacao());
        TVornS05 servico(Opcoes());
        EXPECT_THROW(servico.ServiceStart(), std::runtime_error) << c.nome;
        const auto linhas = LinhasComecandoPor(kLinhaErroInicio);
        ASSERT_EQ(linhas.size(), 1u) << c.nome;
        // Only the prefix is compared, because the damaged case's message goes on after the "("
        // with the database's own details.
        EXPECT_EQ(linhas[0].substr(0, std::strlen(kLinhaErroInicio) + c.inicio.size()),
                  kLinhaErroInicio + c.inicio)
            << c.nome;
        EXPECT_FALSE(servico.Servidor().Ativo()) << c.nome;
    }
    DefinirArquivoRegistro("");
}

// A damaged terminal database is named at the start, which goes on as after the terminal's other
// failures; a sound one gives no line.
TEST_F(ServiceStart, ADamagedTerminalDatabaseIsNamedAndTheStartGoesOn) {
    const auto terminal = dados.path() / "db" / "BancoTarkoTerminal.db";
    {
        std::fstream f(terminal, std::ios::in | std::ios::out | std::ios::binary);
        // The terminal database is corrupted in the middle, the same way as the damaged case
        // above. The central database stays sound and must not be named.
        f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(terminal) / 2));
        const std::string lixo(3000, 'Z');
        f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
    }
    TVornS05 servico(Opcoes());
    servico.ServiceStart();
    EXPECT_TRUE(servico.Servidor().Ativo());
    EXPECT_EQ(LinhasComecandoPor("Banco de dados danificado: " + terminal.string() + " (").size(), 1u);
    EXPECT_TRUE(LinhasComecandoPor("Banco de dados danificado: " + (dados.path() / "db").string() +
                                   "/BancoTarkoMatriz")
                    .empty());
    servico.ServiceStop();
}

// A SQL Server that accepts the connection and never answers (a loopback port whose listener
// never replies): the start fails after one connection time limit (TempoConexaoBanco), which its
// line names, instead of trying the fallback account and then once more (three limits). Skipped
// where the FreeTDS ODBC driver is not installed (package tdsodbc).
TEST_F(ServiceStart, ASilentSqlServerEndsTheStartWithinItsTimeLimit) {
    // SilentListener accepts the connection and never replies, which is how a SQL Server that
    // holds the login behaves.
    const SilentListener silencioso;
    const std::string servidor = "127.0.0.1," + std::to_string(silencioso.Port());
    std::ofstream(dados.path() / "registry.ini", std::ios::trunc)
        << "[SOFTWARE\\Vorn\\VornServer05]\ndriver=MSSQL\ninstancia=" << servidor
        << "\nbanco=BancoTarkoMatriz\n";
    // The connection time limit is set to 2 seconds, which the expected line gives as 2.0 s.
    Ini(stub.BaseUrl(), "TempoConexaoBanco=2\n");
    TVornS05 servico(Opcoes());
    const auto inicio = std::chrono::steady_clock::now();
    std::string falha;
    try {
        servico.ServiceStart();
    } catch (const std::runtime_error& e) {
        falha = e.what();
    }
    const auto decorrido = std::chrono::steady_clock::now() - inicio;
    // IM002 is the ODBC state for a driver or data source that is not found. That state, or a
    // missing driver library, means the driver is absent, and the test is skipped.
    if (falha.find("(SQL state IM002)") != std::string::npos ||
        falha.find("file not found") != std::string::npos)
        GTEST_SKIP() << "the FreeTDS ODBC driver is not installed: " << falha;
    const std::string esperado =
        std::string(kLinhaErroInicio) + "SQL Server " + servidor + " não respondeu no limite de 2.0 s: ";
    EXPECT_EQ(falha.substr(0, esperado.size()), esperado) << falha;
    // One attempt, logged by the connection, and the start's line.
    EXPECT_EQ(LinhasComecandoPor("Erro ao conectar no banco BancoTarkoMatriz: SQL Server " + servidor).size(),
              1u);
    ASSERT_EQ(LinhasComecandoPor(kLinhaErroInicio).size(), 1u);
    // The logged line and the exception text are the same.
    EXPECT_EQ(LinhasComecandoPor(kLinhaErroInicio)[0], falha);
    // Within two limits: three attempts would take three.
    EXPECT_LT(decorrido, std::chrono::seconds(4));
    EXPECT_FALSE(servico.TrabalhadorAtivo());
}

// Every database the registry names is checked at start. The store runs without the terminal, the
// auxiliary and the cash database: one that is cut short (as `truncate -s 50000` leaves it), damaged
// or missing is one line naming its file, in the day log and on standard error (the journal), and
// the start goes on; a sound store gives no such line. A database named twice (the auxiliary is
// the central one here) is checked once.
TEST_F(ServiceStart, EveryDatabaseOfTheRegistryIsCheckedAndADamagedOneReachesTheJournal) {
    const auto bancos = dados.path() / "db";
    const auto terminal = bancos / "BancoTarkoTerminal.db";
    const auto caixa = bancos / "BancoTarkoCaixa.db";
    // The file is cut to 50000 bytes, the same size as the truncate command named above.
    const auto cortar = [](const std::filesystem::path& arquivo) {
        std::filesystem::resize_file(arquivo, 50000);
    };
    const auto estragar = [](const std::filesystem::path& arquivo) {
        std::fstream f(arquivo, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(arquivo) / 2));
        const std::string lixo(3000, 'Z');
        f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
    };
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::vector<std::filesystem::path> danificados;  // each named by one line
    };
    const Caso casos[] = {
        {"sound", [] {}, {}},
        {"cash cut short", [&] { cortar(caixa); }, {caixa}},
        {"terminal and cash cut short",
         [&] {
             cortar(terminal);
             cortar(caixa);
         },
         {terminal, caixa}},
        {"cash damaged inside", [&] { estragar(caixa); }, {caixa}},
        {"cash missing", [&] { std::filesystem::remove(caixa); }, {caixa}},
    };
    const std::string retaguarda = teste::Fixture("backoffice.sql");
    const std::string demo =
        teste::LerArquivo(std::filesystem::path(VORN_SOURCE_DIR) / "tools/demo/demo_loja.sql");
    for (const auto& c : casos) {
        // Every file that does not start with BancoTarkoMatriz is removed, including the
        // terminal's and cash database's side files. Only the central database and its own files
        // stay, and the other two are then rebuilt sound.
        for (const auto& arquivo : std::filesystem::directory_iterator(bancos)) {
            if (arquivo.path().filename().string().rfind("BancoTarkoMatriz", 0) != 0)
                std::filesystem::remove(arquivo.path());
        }
        teste::CriarBanco(bancos, "BancoTarkoTerminal", {retaguarda, demo});
        teste::CriarBanco(bancos, "BancoTarkoCaixa", {retaguarda});
        // The auxiliary and cash lines are appended to the registry that Padrao wrote. The
        // auxiliary names the central database again, which must be checked only once.
        std::ofstream(dados.path() / "registry.ini", std::ios::app)
            << "banco_aux=BancoTarkoMatriz\ninstancia_caixa=" << bancos.string()
            << "\nbanco_caixa=BancoTarkoCaixa\n";
        c.preparar();
        std::filesystem::remove_all(dados.path() / RetornaNomeAplicacao());
        // Standard error is captured from before the service is built, so every line of the start
        // is seen.
        const CapturaSaidaErro erro;
        TVornS05 servico(Opcoes());
        ASSERT_NO_THROW(servico.ServiceStart()) << c.nome;
        EXPECT_TRUE(servico.Servidor().Ativo()) << c.nome;
        const std::string saida = erro.Texto();
        std::vector<std::string> linhasSaida;
        std::istringstream entrada(saida);
        for (std::string linha; std::getline(entrada, linha);) {
            // Only lines naming the database folder count. Their order must follow danificados,
            // since they are compared in order below.
            if (linha.find(bancos.string()) != std::string::npos) linhasSaida.push_back(linha);
        }
        ASSERT_EQ(linhasSaida.size(), c.danificados.size()) << c.nome << "\n" << saida;
        for (std::size_t i = 0; i < c.danificados.size(); ++i) {
            const std::string& linha = linhasSaida[i];
            EXPECT_NE(linha.find(c.danificados[i].string()), std::string::npos) << c.nome << ": " << linha;
            EXPECT_TRUE(linha.rfind("Banco de dados danificado: ", 0) == 0 ||
                        linha.rfind("Erro ao abrir o banco de dados ", 0) == 0 ||
                        linha.rfind("Banco de dados não encontrado: ", 0) == 0)
                << c.nome << ": " << linha;
            // Each such line must also be in the day log exactly as it is.
            EXPECT_TRUE(NoLog(linha)) << c.nome << ": " << linha;
        }
        servico.ServiceStop();
        // Padrao rewrites the registry, dropping the lines appended for this case.
        Padrao();
    }
}

// A stop during a start that waits for a cloud that never answers ends the start at once (without
// it, two attempts of 15 s), with its own line and nothing left running.
TEST_F(ServiceStart, InterruptionEndsAStartWaitingForASilentCloud) {
    const SilentListener silenciosa;
    Ini(silenciosa.BaseUrl(), "");
    TVornS05 servico(Opcoes());
    std::string falha;
    const auto inicio = std::chrono::steady_clock::now();
    std::thread partida([&] {
        try {
            servico.ServiceStart();
        } catch (const std::exception& e) {
            falha = e.what();
        }
    });
    // Once the start has got as far as the cloud.
    while (!NoLog("Iniciando serviço (TH). Versão: " + RetornaVersaoArquivo()) &&
           std::chrono::steady_clock::now() - inicio < std::chrono::seconds(20)) {
        // The loop waits, for at most 20 s, until the start line is logged.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The extra 300 ms lets the start reach the cloud call that the silent listener holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Called from this thread while ServiceStart blocks on the other.
    servico.InterromperInicio();
    partida.join();
    // The start would otherwise wait two attempts of 15 s.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
    EXPECT_EQ(falha, "Início do serviço interrompido: parada pedida durante o início.");
    EXPECT_TRUE(NoLog("Início do serviço interrompido: parada pedida durante o início."));
    // An interrupted start has its own line and is not logged as a start error.
    EXPECT_TRUE(LinhasComecandoPor(kLinhaErroInicio).empty());
    EXPECT_FALSE(servico.Servidor().Ativo());
    EXPECT_FALSE(servico.TrabalhadorAtivo());
}

// The stop does not wait for a cloud call of the worker that the cloud holds up.
TEST_F(ServiceStart, StopEndsAWorkerCloudCallInProgress) {
    Configuracao(R"([CONFIGWEB]{"Tempo":"1","LiveInterval":"3600"})");
    // The stub holds each postVersaoAppCliente call for 60000 ms, far longer than the stop is
    // allowed to take.
    stub.SetBehaviour("postVersaoAppCliente", "delay_ms", -1, 60000);
    TVornS05 servico(Opcoes());
    servico.ServiceStart();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto heartbeatChegou = [&] {
        for (const auto& chamada : stub.Calls()) {
            if (chamada["function"] == "postVersaoAppCliente") return true;
        }
        return false;
    };
    // The loop waits, for at most 20 s, until the worker's call has reached the stub and is held
    // there.
    while (!heartbeatChegou() && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(heartbeatChegou());
    const auto parada = std::chrono::steady_clock::now();
    servico.ServiceStop();
    EXPECT_LT(std::chrono::steady_clock::now() - parada, std::chrono::seconds(10));
    EXPECT_FALSE(servico.TrabalhadorAtivo());
}

// An EchoString call to the service's application server as the cloud's admin user.
net::HttpResult Eco(TVornS05& servico) {
    net::HttpRequest pedido;
    // The port is read back from the running server, because Opcoes asks for port 0.
    pedido.url = "http://127.0.0.1:" + std::to_string(servico.Servidor().ServidorHTTP().Port()) +
                 "/datasnap/rest/TFacadePadrao/EchoString/ola";
    // The same admin and admin pair that Padrao gives the cloud's roles.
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
    // Pausing stops the HTTP server but leaves the worker running.
    EXPECT_EQ(Log().back(), "Servidor pausado.");
    servico.ServicePause();  // already paused: said so
    EXPECT_EQ(Log().back(), "Pausa sem servidor em execução: nada a pausar.");
    servico.ServiceContinue();
    ASSERT_TRUE(servico.Servidor().Ativo());
    EXPECT_EQ(Log().back(), "Servidor retomado.");
    // Continuing also restarts the timer that runs queued commands.
    EXPECT_TRUE(servico.Servidor().TimerAtivo()) << "queued commands run again";
    const auto resposta = Eco(servico);
    ASSERT_TRUE(resposta.ok()) << resposta.error;
    EXPECT_EQ(resposta.response.status, 200);
    // The echo proves the server answers again after continuing.
    EXPECT_EQ(resposta.response.body, R"({"result":["ola"]})");
    servico.ServiceContinue();  // already running: nothing changes
    EXPECT_TRUE(Eco(servico).ok());
    servico.ServiceStop();
    EXPECT_FALSE(servico.TrabalhadorAtivo());
    // After a stop nothing brings the server back.
    servico.ServiceContinue();
    // After a stop, continuing brings nothing back.
    EXPECT_FALSE(servico.Servidor().Ativo());
}

TEST_F(ServiceStart, ContinueWithoutAConfiguredServerStartsNothing) {
    Configuracao("");
    // No roles makes the server's configuration fail, so the start throws.
    stub.WriteAnswer("serverroles", "[]");  // the configuration fails
    TVornS05 servico(Opcoes());
    EXPECT_THROW(servico.ServiceStart(), std::runtime_error);
    servico.ServiceContinue();
    EXPECT_FALSE(servico.Servidor().Ativo());
    // Without a configured server, continuing only logs that there is nothing to resume.
    EXPECT_TRUE(NoLog("Continuação sem servidor configurado: nada a retomar."));
}

TEST_F(ServiceStart, StopEndsTheWorkerBeforeTheServerSoARestartCannotRevive) {
    // A restart arriving from the worker after the stop is refused: the container is shutting down.
    TVornS05 servico(Opcoes());
    servico.ServiceStart();
    servico.ServiceStop();
    // A RESTART forced after the stop is answered with an error, and the server stays down.
    EXPECT_EQ(servico.Servidor().ForceCommand("RESTART"),
              std::optional<std::string>("Erro ao configurar Servidor[0]: Servidor em encerramento."));
    EXPECT_FALSE(servico.Servidor().Ativo());
}

}  // namespace
}  // namespace vorn::testing
