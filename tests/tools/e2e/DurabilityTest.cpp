// Durability of order reception: the server executable on the demo store takes distinct orders
// from several clients at once and is killed (SIGKILL) in the middle of it; started again on the
// same data, every order it acknowledged ("777") is stored exactly once, every database passes
// SQLite's integrity check, a resend of an acknowledged order is answered "Nenhum registro foi
// adicionado ou atualizado.", and an order whose answer was lost in the kill is stored once after
// its resend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "support/LojaDemo.h"

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kGravado = R"({"result":["777"]})";
const std::string kRepetido = R"({"result":["Nenhum registro foi adicionado ou atualizado."]})";
constexpr const char* kCredenciais = "cod_fun=1&senha=MTIzNA%3D%3D";  // employee 1, password 1234

class Durabilidade : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(loja_.Falha().empty()) << loja_.Falha(); }

    void Iniciar() { ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha(); }

    net::HttpResult Enviar(const std::string& id) const {
        return loja_.Requisitar("POST", std::string("TPelto/func_ReceberPedido/M/DEMO?") + kCredenciais,
                                testes::PedidoDemo(id));
    }

    int Linhas(const std::string& id) const {
        return std::stoi(
            loja_.Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'"));
    }

    testes::LojaDemo loja_;
};

TEST_F(Durabilidade, PedidosConfirmadosSobrevivemAoKillEReenviosSaoRespondidos) {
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
        loja_.Servidor().Matar();
        parar = true;
        for (auto& t : clientes) t.join();
        ASSERT_GE(respondidos.load(), 40);
    }

    Iniciar();
    for (const auto& arquivo : std::filesystem::directory_iterator(loja_.Dados() / "db")) {
        if (arquivo.path().extension() != ".db") continue;
        EXPECT_EQ(testes::ConsultarSqlite(arquivo.path(), "pragma integrity_check"), "ok") << arquivo.path();
    }
    EXPECT_EQ(loja_.Valor("select count(*) from (select id from NFE_DOCUMENTO_ELETRONICO where id like "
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
