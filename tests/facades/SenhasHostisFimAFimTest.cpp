// Guessed PINs against the demo store's server executable, over real HTTP from many loopback
// addresses (127.0.x.y), on the real clock: while hundreds of addresses guess employee 1's PIN, a
// tablet that never logged the employee in is answered within 2 s with the right PIN, not told to
// retry, and the guesses compared stay about one a second; a tablet where the employee or a
// colleague logged in mistypes and gets in within 2 s even while the attacker brings a new address
// every 100 ms; twenty tablets sending two orders each at once with the right PIN are never held
// up, on a quiet server or while another employee is guessed; an order with the right PIN from a
// new address right after guesses from others is stored. (Attacks last a few seconds here: the
// throttle's state after the guessers' first round is what an attack of minutes keeps up.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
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

// The refusals: by the pace across addresses (the PIN was not compared), and by the address's own
// wrong PINs.
constexpr const char* kEspera =
    "Login deste funcionário em espera por tentativas de outros endereços; a senha não foi conferida, "
    "tente novamente em ";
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

http::test::HttpResponse Login(http::test::TestConnection& conexao, const std::string& corpo) {
    return conexao.Request("POST", "/datasnap/rest/TPelto/func_LoginFunc/M",
                           {{"Authorization", http::test::BasicAuth("pelto", "pelto")},
                            {"Content-Type", "text/plain;charset=UTF-8"}},
                           corpo);
}

// A reply by its kind: a refusal's wait left out.
std::string Tipo(const std::string& corpo) {
    if (corpo.find(kEspera) != std::string::npos) return kEspera;
    if (corpo.find(kMuitasTentativas) != std::string::npos) return kMuitasTentativas;
    return corpo;
}

// Guessers of an employee's PIN (`corpo`, a login with a wrong one): `enderecos` addresses, one try
// each in turn on keep-alive connections, from four threads; with `novoACada`, a fifth thread
// brings a new address at that interval, each for one try. The replies are counted by kind. The
// guessers stop, and are joined, at Parar or when the attack is destroyed.
class TAtaque {
  public:
    struct TRespostas {
        std::map<std::string, int> Enderecos;  // of the `enderecos` addresses
        std::map<std::string, int> Novos;      // of the new ones
    };

    TAtaque(std::uint16_t Porta, std::string Corpo, int Enderecos, std::chrono::milliseconds NovoACada = 0ms)
        : porta_(Porta), corpo_(std::move(Corpo)), enderecos_(Enderecos) {
        for (int l = 0; l < kLinhas; ++l) linhas_.emplace_back([this, l] { Adivinhar(l); });
        if (NovoACada > 0ms) linhas_.emplace_back([this, NovoACada] { TrazerNovos(NovoACada); });
    }
    ~TAtaque() { Parar(); }
    TAtaque(const TAtaque&) = delete;
    TAtaque& operator=(const TAtaque&) = delete;

    // Waits up to 60 s for every address to have tried once.
    bool PrimeiraVolta() const {
        const auto limite = RelogioReal::now() + 60s;
        while (primeiraVolta_.load() < enderecos_ && RelogioReal::now() < limite)
            std::this_thread::sleep_for(10ms);
        return primeiraVolta_.load() >= enderecos_;
    }

    TRespostas Parar() {
        parar_ = true;
        linhas_.clear();  // joins
        const std::lock_guard lock(mutex_);
        return respostas_;
    }

  private:
    static constexpr int kLinhas = 4;

    void Adivinhar(int Linha) {
        std::map<int, std::unique_ptr<http::test::TestConnection>> conexoes;
        std::map<std::string, int> minhas;
        for (bool primeira = true; !parar_.load(); primeira = false) {
            for (int i = Linha; i < enderecos_ && !parar_.load(); i += kLinhas) {
                auto& conexao = conexoes[i];
                std::string corpo;
                for (int tentativa = 0; tentativa < 2 && corpo.empty(); ++tentativa) {
                    try {
                        if (!conexao)
                            conexao = std::make_unique<http::test::TestConnection>(porta_, Atacante(i));
                        corpo = Login(*conexao, corpo_).body;
                    } catch (const std::exception&) {
                        conexao.reset();  // closed by the server: a new connection
                    }
                }
                ++minhas[Tipo(corpo)];
                if (primeira) ++primeiraVolta_;
            }
        }
        const std::lock_guard lock(mutex_);
        for (const auto& [resposta, n] : minhas) respostas_.Enderecos[resposta] += n;
    }

    void TrazerNovos(std::chrono::milliseconds NovoACada) {
        std::map<std::string, int> minhas;
        const auto inicio = RelogioReal::now();
        for (int n = 0; !parar_.load(); ++n) {
            std::this_thread::sleep_until(inicio + n * NovoACada);
            std::string corpo;
            try {
                http::test::TestConnection conexao(porta_, Atacante(enderecos_ + n));
                corpo = Login(conexao, corpo_).body;
            } catch (const std::exception&) {
            }
            ++minhas[Tipo(corpo)];
        }
        const std::lock_guard lock(mutex_);
        for (const auto& [resposta, n] : minhas) respostas_.Novos[resposta] += n;
    }

    const std::uint16_t porta_;
    const std::string corpo_;
    const int enderecos_;
    std::atomic<bool> parar_{false};
    std::atomic<int> primeiraVolta_{0};  // addresses that have tried once
    std::mutex mutex_;
    TRespostas respostas_;
    std::vector<std::jthread> linhas_;  // last: the threads see every member built
};

// One server per test: the throttle's episodes of one test never reach another.
class SenhasHostisFimAFim : public ::testing::Test {
  protected:
    void SetUp() override {
        loja_ = std::make_unique<LojaDemo>();
        loja_->Iniciar();
        ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha();
    }

    std::uint16_t Porta() const { return static_cast<std::uint16_t>(loja_->Porta()); }

    http::test::HttpResponse Login(const std::string& origem, const std::string& corpo) const {
        http::test::TestConnection conexao(Porta(), origem);
        return testes::Login(conexao, corpo);
    }

    // An order of employee 1 on `conexao`; the text of its reply.
    static std::string Pedido(http::test::TestConnection& conexao, const std::string& id,
                              const std::string& senha) {
        nlohmann::ordered_json p = nlohmann::ordered_json::parse(R"({
          "pedido": {"cod_fun": "1", "numero": 0, "total_itens": 6.50, "valor_desconto": 0},
          "itens": [{"codigo": "2", "quantidade": 1, "valor_unitario": 6.50}],
          "forma_pag": [{"id_forma": 1, "valor_forma": 6.50}]})");
        p["pedido"]["id"] = id;
        const auto r = conexao.Request(
            "POST", "/datasnap/rest/TPelto/func_ReceberPedido/M/DEMO?cod_fun=1&senha=" + senha,
            {{"Authorization", http::test::BasicAuth("pelto", "pelto")},
             {"Content-Type", "text/plain;charset=UTF-8"}},
            p.dump());
        const auto corpo = nlohmann::json::parse(r.body, nullptr, false);
        return corpo.is_object() && corpo.contains("result") ? corpo["result"][0].get<std::string>() : r.body;
    }
    std::string Pedido(const std::string& origem, const std::string& id, const std::string& senha) const {
        http::test::TestConnection conexao(Porta(), origem);
        return Pedido(conexao, id, senha);
    }

    // Twenty tablets (127.0.0.<primeiro>...) that never sent the employee's PIN send two orders each
    // with the right one, all at the same moment: every reply "777" and every order stored.
    void VinteTabletsDeUmaVez(int primeiro, const std::string& prefixo) const {
        constexpr int kTablets = 20;
        constexpr int kPedidos = 2 * kTablets;
        std::vector<std::unique_ptr<http::test::TestConnection>> conexoes;
        for (int i = 0; i < kPedidos; ++i) {
            conexoes.push_back(std::make_unique<http::test::TestConnection>(
                Porta(), "127.0.0." + std::to_string(primeiro + i % kTablets)));
        }
        std::vector<std::string> respostas(kPedidos);
        {
            std::latch largada(kPedidos);
            std::vector<std::jthread> envios;
            for (int i = 0; i < kPedidos; ++i) {
                envios.emplace_back([&, i] {
                    largada.arrive_and_wait();
                    try {
                        respostas[i] = Pedido(*conexoes[i], prefixo + std::to_string(i), kSenhaDemo);
                    } catch (const std::exception& e) {
                        respostas[i] = e.what();
                    }
                });
            }
        }
        for (int i = 0; i < kPedidos; ++i) EXPECT_EQ(respostas[i], "777") << i;
        EXPECT_EQ(
            loja_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id like '" + prefixo + "%'"),
            std::to_string(kPedidos));
    }

    std::unique_ptr<LojaDemo> loja_;
};

// 500 addresses send wrong PINs of employee 1, one try each in turn, on keep-alive connections.
// Once each has tried, four tablets that never logged the employee in log in with the right PIN,
// 2 s apart: each is answered within 2 s with the employee. The tablet that logged in before the
// attack gets in each time as well. Over the attack the PINs compared stay about one a second, and
// the guessers are told to wait, never that a PIN not compared was wrong.
TEST_F(SenhasHostisFimAFim, ANewTabletGetsInWithin2sWhile500AddressesGuess) {
    ASSERT_NE(Login("127.0.0.2", kLoginCerto).body.find("OPERADOR DEMO"), std::string::npos);

    constexpr int kAtacantes = 500;
    const auto inicio = RelogioReal::now();
    std::chrono::milliseconds maisLonga{0};  // the longest a new tablet waited
    TAtaque ataque(Porta(), kLoginErrado, kAtacantes);
    ASSERT_TRUE(ataque.PrimeiraVolta()) << "the guessers never got round";
    for (int k = 0; k < 4; ++k) {
        std::this_thread::sleep_for(2s);
        const std::string tablet = "127.0.0." + std::to_string(50 + k);
        const auto antes = RelogioReal::now();
        const auto resposta = Login(tablet, kLoginCerto);
        const auto levou = RelogioReal::now() - antes;
        EXPECT_NE(resposta.body.find("OPERADOR DEMO"), std::string::npos) << tablet << ": " << resposta.body;
        EXPECT_LT(levou, 2s) << tablet;
        maisLonga = std::max(maisLonga, std::chrono::duration_cast<std::chrono::milliseconds>(levou));
        const auto conhecido = Login("127.0.0.2", kLoginCerto);
        EXPECT_NE(conhecido.body.find("OPERADOR DEMO"), std::string::npos) << conhecido.body;
    }
    auto respostas = ataque.Parar().Enderecos;
    const double segundos = std::chrono::duration<double>(RelogioReal::now() - inicio).count();
    const int comparadas = respostas["[]"];
    const int recusadas = respostas[kEspera];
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

// 500 addresses guess employee 1's PIN, and the attacker brings a new address every 100 ms besides,
// which keeps every turn new addresses may take ahead taken. A tablet where the employee logged in
// before, and one where only a colleague did, each mistype once and then log in: the mistype is
// compared (not refused) and both are answered within 2 s.
TEST_F(SenhasHostisFimAFim, AMistypingKnownTabletGetsInWithin2sWhileANewAddressGuessesEvery100ms) {
    ASSERT_NE(Login("127.0.0.2", kLoginCerto).body.find("OPERADOR DEMO"), std::string::npos);
    ASSERT_NE(Login("127.0.0.3", R"({"cod_func":"2","senha":"5678"})").body.find("CAIXA DEMO"),
              std::string::npos);

    TAtaque ataque(Porta(), kLoginErrado, 500, 100ms);
    ASSERT_TRUE(ataque.PrimeiraVolta()) << "the guessers never got round";
    for (const char* tablet : {"127.0.0.2", "127.0.0.3"}) {
        const auto antes = RelogioReal::now();
        EXPECT_EQ(Login(tablet, kLoginErrado).body, "[]") << tablet << ": the mistype is compared";
        const auto resposta = Login(tablet, kLoginCerto);
        EXPECT_NE(resposta.body.find("OPERADOR DEMO"), std::string::npos) << tablet << ": " << resposta.body;
        EXPECT_LT(RelogioReal::now() - antes, 2s) << tablet;
    }
    auto respostas = ataque.Parar();
    EXPECT_GT(respostas.Novos["[]"], 0)
        << "new addresses took turns ahead: " << ::testing::PrintToString(respostas.Novos);
    EXPECT_GT(respostas.Enderecos[kEspera], 0);
}

// Twenty tablets send two orders each at the same moment with the right PIN on a fresh server, and
// twenty others while 500 addresses guess another employee's PIN (one of them mistyped employee
// 1's PIN just before and retries in the rush): none is told to wait, every order is stored.
TEST_F(SenhasHostisFimAFim, TwentyTabletsSendingTwoOrdersAtOnceAreAllStored) {
    {
        SCOPED_TRACE("fresh server");
        VinteTabletsDeUmaVez(100, "RUSH-A-");
    }
    SCOPED_TRACE("another employee guessed");
    TAtaque ataque(Porta(), R"({"cod_func":"2","senha":"9999"})", 500);
    ASSERT_TRUE(ataque.PrimeiraVolta()) << "the guessers never got round";
    EXPECT_EQ(Pedido("127.0.0.120", "ERRADO", kSenhaErrada), kSemPermissao);
    VinteTabletsDeUmaVez(120, "RUSH-B-");
    EXPECT_GT(ataque.Parar().Enderecos[kEspera], 0) << "the other employee was paced";
}

// Six wrong PINs of employee 1 from six addresses, then an order with the right PIN from a seventh:
// stored ("777") within 2 s, where the pace alone would tell it to retry.
TEST_F(SenhasHostisFimAFim, AnOrderWithTheRightPinFromASeventhAddressIsStored) {
    for (int i = 0; i < 6; ++i) {
        const std::string resposta = Pedido(Atacante(i), "CHUTE-" + std::to_string(i), kSenhaErrada);
        EXPECT_TRUE(resposta == kSemPermissao || resposta.rfind(kEspera, 0) == 0) << resposta;
    }
    const auto antes = RelogioReal::now();
    EXPECT_EQ(Pedido("127.0.0.7", "SETIMO", kSenhaDemo), "777");
    EXPECT_LT(RelogioReal::now() - antes, 2s);
    EXPECT_EQ(loja_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = 'SETIMO'"), "1");
    EXPECT_EQ(loja_->Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id like 'CHUTE-%'"), "0");
}

}  // namespace
}  // namespace vorn::testes
