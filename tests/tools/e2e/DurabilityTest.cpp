// Durability of order reception: the server executable on the demo store takes distinct orders
// from several clients at once and is killed (SIGKILL) in the middle of it; started again on the
// same data, every order it acknowledged ("777") is stored exactly once, every database passes
// SQLite's integrity check, a resend of an acknowledged order is answered "Nenhum registro foi
// adicionado ou atualizado.", and an order whose answer was lost in the kill is stored once after
// its resend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kGravado = R"({"result":["777"]})";
const std::string kRepetido = R"({"result":["Nenhum registro foi adicionado ou atualizado."]})";
constexpr const char* kCredenciais = "cod_fun=1&senha=MTIzNA%3D%3D";  // employee 1, password 1234

std::string LerArquivo(const std::filesystem::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// The server executable as a child process.
class Servidor {
  public:
    Servidor(const std::vector<std::string>& argumentos, const std::filesystem::path& saida) {
        std::vector<std::string> args = {VORN_SERVER_BINARY};
        args.insert(args.end(), argumentos.begin(), argumentos.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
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
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&acoes);
        if (rc != 0) throw std::runtime_error("cannot start the server");
    }
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;
    ~Servidor() { Matar(); }

    void Matar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool Vivo() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
};

// One text value of a query on a SQLite file (opened read-only, next to the running server).
std::string Consultar(const std::filesystem::path& banco, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(banco.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<cannot open>";
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    std::string valor = "<none>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        valor = std::string("<error: ") + sqlite3_errmsg(db) + ">";
    } else if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* texto = sqlite3_column_text(stmt, 0);
        valor = texto ? reinterpret_cast<const char*>(texto) : "<null>";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return valor;
}

class Durabilidade : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string preparar = std::string(VORN_SOURCE_DIR) + "/tools/demo/setup-demo-data '" +
                                     dados_.string() + "' > '" + (pasta_.path() / "setup.out").string() +
                                     "' 2>&1";
        ASSERT_EQ(std::system(preparar.c_str()), 0) << LerArquivo(pasta_.path() / "setup.out");
        std::ofstream(dados_ / "VornServer05.ini", std::ios::trunc)
            << "[CONFIG]\nVorn_URL=" << nuvem_.BaseUrl()
            << "getdadosfuncao/\nVorn_URL_JSON=" << nuvem_.BaseUrl() << "getdadosjson/\n";
    }

    void Iniciar() {
        servidor_ = std::make_unique<Servidor>(
            std::vector<std::string>{"--data-dir", dados_.string(), "--bind", "127.0.0.1", "--port",
                                     std::to_string(porta_)},
            pasta_.path() / "server.out");
        const auto limite = Clock::now() + 30s;
        while (Clock::now() < limite && servidor_->Vivo()) {
            if (Chamar("GET", "TFacadePadrao/EchoString/ONLINE", "", "admin", "admin").response.body ==
                R"({"result":["ONLINE"]})") {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "the server did not become ready: " << LerArquivo(pasta_.path() / "server.out");
    }

    net::HttpResult Chamar(const std::string& metodo, const std::string& caminho, const std::string& corpo,
                           const std::string& usuario = "pelto", const std::string& senha = "pelto") const {
        net::HttpRequest pedido;
        pedido.method = metodo;
        pedido.url = "http://127.0.0.1:" + std::to_string(porta_) + "/datasnap/rest/" + caminho;
        pedido.basicAuth = net::BasicAuth{usuario, senha};
        pedido.connectTimeout = 2000ms;
        pedido.timeout = 20000ms;
        if (!corpo.empty()) pedido.body = corpo;
        return net::Perform(pedido);
    }

    net::HttpResult Enviar(const std::string& id) const {
        return Chamar("POST", std::string("TPelto/func_ReceberPedido/M/DEMO?") + kCredenciais, Pedido(id));
    }

    static std::string Pedido(const std::string& id) {
        nlohmann::ordered_json p = nlohmann::ordered_json::parse(R"({
          "pedido": {"cod_fun": "1", "numero": 0, "total_itens": 32.40, "valor_desconto": 0},
          "itens": [{"codigo": "1", "quantidade": 1, "valor_unitario": 25.90},
                    {"codigo": "2", "quantidade": 1, "valor_unitario": 6.50}],
          "forma_pag": [{"id_forma": 1, "valor_forma": 32.40}]})");
        p["pedido"]["id"] = id;
        return p.dump();
    }

    std::filesystem::path Banco() const { return dados_ / "db" / "BancoTarkoMatriz.db"; }

    int Linhas(const std::string& id) const {
        return std::stoi(
            Consultar(Banco(), "select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'"));
    }

    TempFolder pasta_;
    std::filesystem::path dados_ = pasta_.path() / "var";
    CloudStubProcess nuvem_{{"--data", std::string(VORN_SOURCE_DIR) + "/tools/cloud/demo"}, false};
    int porta_ = ClosedPort();
    std::unique_ptr<Servidor> servidor_;
};

TEST_F(Durabilidade, PedidosConfirmadosSobrevivemAoKillEReenviosSaoRespondidos) {
    ASSERT_TRUE(std::filesystem::exists(VORN_SERVER_BINARY));
    constexpr int kClientes = 6;
    std::set<std::string> confirmados;  // answered "777"
    std::set<std::string> incertos;     // sent, no answer (the kill came first)
    std::mutex mutex;

    for (int rodada = 0; rodada < 2; ++rodada) {
        Iniciar();
        std::atomic<bool> parar{false};
        std::atomic<int> respondidos{0};
        std::vector<std::thread> clientes;
        for (int c = 0; c < kClientes; ++c) {
            clientes.emplace_back([&, c] {
                for (int n = 0; !parar.load(); ++n) {
                    const std::string id =
                        "DUR-" + std::to_string(rodada) + "-" + std::to_string(c) + "-" + std::to_string(n);
                    const auto r = Enviar(id);
                    const std::lock_guard lock(mutex);
                    if (r.ok() && r.response.body == kGravado) {
                        confirmados.insert(id);
                        ++respondidos;
                    } else if (!r.ok()) {
                        incertos.insert(id);
                        return;  // the server is gone
                    } else {
                        ADD_FAILURE() << id << ": " << r.response.status << " " << r.response.body;
                        return;
                    }
                }
            });
        }
        // Kill in the middle of the load, once a good number of orders went through.
        const auto limite = Clock::now() + 20s;
        while (respondidos.load() < 40 && Clock::now() < limite) std::this_thread::sleep_for(5ms);
        servidor_->Matar();
        parar = true;
        for (auto& t : clientes) t.join();
        ASSERT_GE(respondidos.load(), 40) << LerArquivo(pasta_.path() / "server.out");
    }

    Iniciar();
    for (const auto& arquivo : std::filesystem::directory_iterator(dados_ / "db")) {
        if (arquivo.path().extension() != ".db") continue;
        EXPECT_EQ(Consultar(arquivo.path(), "pragma integrity_check"), "ok") << arquivo.path();
    }
    EXPECT_EQ(Consultar(Banco(),
                        "select count(*) from (select id from NFE_DOCUMENTO_ELETRONICO where id like "
                        "'DUR-%' group by id having count(*) > 1)"),
              "0");
    // Every acknowledged order is there once.
    std::vector<std::string> faltando;
    for (const auto& id : confirmados) {
        if (Linhas(id) != 1) faltando.push_back(id);
    }
    EXPECT_TRUE(faltando.empty()) << faltando.size() << " of " << confirmados.size() << ", e.g. "
                                  << faltando.front();
    // Resends of acknowledged orders store nothing and say so (a sample, to keep the test short).
    int reenviados = 0;
    for (const auto& id : confirmados) {
        if (reenviados++ == 30) break;
        const auto r = Enviar(id);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.response.body, kRepetido) << id;
        EXPECT_EQ(Linhas(id), 1) << id;
    }
    // An order whose answer was lost is stored at most once before and exactly once after its resend.
    for (const auto& id : incertos) {
        const int antes = Linhas(id);
        EXPECT_LE(antes, 1) << id;
        const auto r = Enviar(id);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.response.body, antes == 1 ? kRepetido : kGravado) << id;
        EXPECT_EQ(Linhas(id), 1) << id;
    }
    RecordProperty("acknowledged", static_cast<int>(confirmados.size()));
    RecordProperty("in_doubt", static_cast<int>(incertos.size()));
}

}  // namespace
}  // namespace vorn::testing
