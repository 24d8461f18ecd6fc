// Guessed PINs against the demo store's server executable, over real HTTP from many loopback
// addresses (127.0.x.y), on the real clock: while hundreds of addresses guess employee 1's PIN, a
// tablet that never logged the employee in is answered within 2 s with the right PIN, not told to
// retry, and the guesses compared stay about one a second; an order with the right PIN from a new
// address right after guesses from others is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpTestClient.h"
#include "server/unLimiteSenhaFuncionario.h"
#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

using namespace std::chrono_literals;
using RelogioReal = std::chrono::steady_clock;

constexpr const char* kMuitasTentativas = "Muitas tentativas de login com senha errada; tente novamente em ";
constexpr const char* kSemPermissao =
    "O funcionário informado não tem permissão para executar essa operação.";
constexpr const char* kLoginCerto = R"({"cod_func":"1","senha":"1234"})";
constexpr const char* kLoginErrado = R"({"cod_func":"1","senha":"9999"})";
constexpr const char* kSenhaErrada = "OTk5OQ%3D%3D";  // Base64 of "9999"

// The i-th guesser's address: 127.0.1.1 onwards, 250 to a block.
std::string Atacante(int i) {
    return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

// One server per test: the throttle's episodes of one test never reach another.
class SenhasHostisFimAFim : public ::testing::Test {
  protected:
    void SetUp() override {
        loja_ = std::make_unique<LojaDemo>();
        loja_->Iniciar();
        ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha();
    }

    http::test::HttpResponse Login(http::test::TestConnection& conexao, const char* corpo) const {
        return conexao.Request("POST", "/datasnap/rest/TPelto/func_LoginFunc/M",
                               {{"Authorization", http::test::BasicAuth("pelto", "pelto")},
                                {"Content-Type", "text/plain;charset=UTF-8"}},
                               corpo);
    }
    http::test::HttpResponse Login(const std::string& origem, const char* corpo) const {
        http::test::TestConnection conexao(static_cast<std::uint16_t>(loja_->Porta()), origem);
        return Login(conexao, corpo);
    }

    // An order of employee 1 from `origem`; the text of its reply.
    std::string Pedido(const std::string& origem, const std::string& id, const std::string& senha) const {
        nlohmann::ordered_json p = nlohmann::ordered_json::parse(R"({
          "pedido": {"cod_fun": "1", "numero": 0, "total_itens": 6.50, "valor_desconto": 0},
          "itens": [{"codigo": "2", "quantidade": 1, "valor_unitario": 6.50}],
          "forma_pag": [{"id_forma": 1, "valor_forma": 6.50}]})");
        p["pedido"]["id"] = id;
        http::test::TestConnection conexao(static_cast<std::uint16_t>(loja_->Porta()), origem);
        const auto r = conexao.Request(
            "POST", "/datasnap/rest/TPelto/func_ReceberPedido/M/DEMO?cod_fun=1&senha=" + senha,
            {{"Authorization", http::test::BasicAuth("pelto", "pelto")},
             {"Content-Type", "text/plain;charset=UTF-8"}},
            p.dump());
        const auto corpo = nlohmann::json::parse(r.body, nullptr, false);
        return corpo.is_object() && corpo.contains("result") ? corpo["result"][0].get<std::string>() : r.body;
    }

    std::unique_ptr<LojaDemo> loja_;
};

// 500 addresses send wrong PINs of employee 1, one try each in turn, on keep-alive connections.
// Once each has tried, four tablets that never logged the employee in log in with the right PIN,
// 2 s apart: each is answered within 2 s with the employee. The tablet that logged in before the
// attack gets in each time as well. Over the attack the PINs compared stay about one a second.
TEST_F(SenhasHostisFimAFim, ANewTabletGetsInWithin2sWhile500AddressesGuess) {
    const auto porta = static_cast<std::uint16_t>(loja_->Porta());
    ASSERT_NE(Login("127.0.0.2", kLoginCerto).body.find("OPERADOR DEMO"), std::string::npos);

    constexpr int kAtacantes = 500;
    constexpr int kLinhas = 4;
    std::atomic<bool> parar{false};
    std::atomic<int> primeiraVolta{0};  // addresses that have tried once
    std::mutex mutex;
    std::map<std::string, int> respostas;  // of the guesses: "[]" compared, kMuitasTentativas refused
    const auto inicio = RelogioReal::now();
    std::chrono::milliseconds maisLonga{0};  // the longest a new tablet waited
    {
        std::vector<std::jthread> linhas;
        for (int l = 0; l < kLinhas; ++l) {
            linhas.emplace_back([&, l] {
                std::map<int, std::unique_ptr<http::test::TestConnection>> conexoes;
                std::map<std::string, int> minhas;
                for (bool primeira = true; !parar.load(); primeira = false) {
                    for (int i = l; i < kAtacantes && !parar.load(); i += kLinhas) {
                        auto& conexao = conexoes[i];
                        std::string corpo;
                        for (int tentativa = 0; tentativa < 2 && corpo.empty(); ++tentativa) {
                            try {
                                if (!conexao)
                                    conexao =
                                        std::make_unique<http::test::TestConnection>(porta, Atacante(i));
                                corpo = Login(*conexao, kLoginErrado).body;
                            } catch (const std::exception&) {
                                conexao.reset();  // closed by the server: a new connection
                            }
                        }
                        ++minhas[corpo.find(kMuitasTentativas) != std::string::npos ? kMuitasTentativas
                                                                                    : corpo];
                        if (primeira) ++primeiraVolta;
                    }
                }
                const std::lock_guard lock(mutex);
                for (const auto& [resposta, n] : minhas) respostas[resposta] += n;
            });
        }
        // Whatever way the test leaves this block, the guessers stop before they are joined.
        struct TParar {
            std::atomic<bool>& parar;
            ~TParar() { parar = true; }
        } pararAoSair{parar};
        while (primeiraVolta.load() < kAtacantes && RelogioReal::now() - inicio < 60s)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(primeiraVolta.load(), kAtacantes) << "the guessers never got round";

        for (int k = 0; k < 4; ++k) {
            std::this_thread::sleep_for(2s);
            const std::string tablet = "127.0.0." + std::to_string(50 + k);
            const auto antes = RelogioReal::now();
            const auto resposta = Login(tablet, kLoginCerto);
            const auto levou = RelogioReal::now() - antes;
            EXPECT_NE(resposta.body.find("OPERADOR DEMO"), std::string::npos)
                << tablet << ": " << resposta.body;
            EXPECT_LT(levou, 2s) << tablet;
            maisLonga = std::max(maisLonga, std::chrono::duration_cast<std::chrono::milliseconds>(levou));
            const auto conhecido = Login("127.0.0.2", kLoginCerto);
            EXPECT_NE(conhecido.body.find("OPERADOR DEMO"), std::string::npos) << conhecido.body;
        }
    }
    const double segundos = std::chrono::duration<double>(RelogioReal::now() - inicio).count();
    const int comparadas = respostas["[]"];
    const int recusadas = respostas[kMuitasTentativas];
    EXPECT_EQ(respostas.size(), 2u) << ::testing::PrintToString(respostas);
    EXPECT_GE(recusadas, kAtacantes) << "every guesser was told to wait";
    // About one comparison a second over the attack: the tablets' turns and the guessers' together
    // at most the pace's, the three a wave may start with and the ten turns new addresses may take
    // ahead.
    const TOpcoesRitmoSenhas ritmo;
    EXPECT_LE(comparadas + 4, ritmo.Rajada + ritmo.Adiantadas + static_cast<int>(std::ceil(segundos)))
        << segundos << " s";
    EXPECT_GE(comparadas + 4, static_cast<int>(segundos / 2)) << segundos << " s";
    RecordProperty("comparadas", comparadas);
    RecordProperty("recusadas", recusadas);
    RecordProperty("tablet_ms", static_cast<int>(maisLonga.count()));
}

// Six wrong PINs of employee 1 from six addresses, then an order with the right PIN from a seventh:
// stored ("777") within 2 s, where the pace alone would tell it to retry.
TEST_F(SenhasHostisFimAFim, AnOrderWithTheRightPinFromASeventhAddressIsStored) {
    for (int i = 0; i < 6; ++i) {
        const std::string resposta = Pedido(Atacante(i), "CHUTE-" + std::to_string(i), kSenhaErrada);
        EXPECT_TRUE(resposta == kSemPermissao || resposta.rfind(kMuitasTentativas, 0) == 0) << resposta;
    }
    const auto antes = RelogioReal::now();
    EXPECT_EQ(Pedido("127.0.0.7", "SETIMO", kSenhaDemo), "777");
    EXPECT_LT(RelogioReal::now() - antes, 2s);
    EXPECT_EQ(loja_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = 'SETIMO'"), "1");
    EXPECT_EQ(loja_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id like 'CHUTE-%'"), "0");
}

}  // namespace
}  // namespace vorn::testes
