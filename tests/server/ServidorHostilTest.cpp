// The server container against hostile clients, over real HTTP on loopback: guessed HTTP Basic
// passwords, floods of calls that never reach a method, line breaks sent to forge log lines, and a
// stop while a request is stuck.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "ServerFixture.h"
#include "platform/http/HttpTestClient.h"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;
using ServidorHostil = ServidorTeste;

std::vector<std::string> LinhasCom(const std::string& log, const std::string& trecho) {
    std::vector<std::string> linhas;
    std::istringstream entrada(log);
    std::string linha;
    while (std::getline(entrada, linha)) {
        if (linha.find(trecho) != std::string::npos) linhas.push_back(linha);
    }
    return linhas;
}

TEST_F(ServidorHostil, SenhasAdivinhadasSaoSeguradasEUmaDigitacaoErradaNao) {
    Iniciar();
    // A mistype, then the right password: served at once.
    EXPECT_EQ(Get("TFacadePadrao/EchoString/x", Credencial{kPelto.user, "errada"}).status, 401u);
    EXPECT_EQ(Resultado(Get("TFacadePadrao/EchoString/x", kPelto)), "x");

    // Guesses: after five failures of the account, even the right password waits.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            Get("TFacadePadrao/EchoString/x", Credencial{kPelto.user, "chute" + std::to_string(i)}).status,
            401u)
            << i;
    }
    const auto segurada = Get("TFacadePadrao/EchoString/x", kPelto);
    EXPECT_EQ(segurada.status, 429u);
    EXPECT_EQ(segurada.header("Retry-After").value_or(""), "1");
    EXPECT_FALSE(segurada.header("Pragma").has_value());
    // Other users from the same address are not held (the address has room for more failures).
    EXPECT_EQ(Resultado(Get("TFacadePadrao/EchoString/y", kAdmin)), "y");

    const auto linhas = LinhasCom(LogDoDia(), "Login: ");
    ASSERT_EQ(linhas.size(), 1u) << LogDoDia();
    EXPECT_NE(linhas[0].find("Login: 5 falhas seguidas de usuário pelto no endereço 127.0.0.1; novas "
                             "tentativas recusadas por 1 s"),
              std::string::npos)
        << linhas[0];
    EXPECT_EQ(LogDoDia().find("chute"), std::string::npos) << "no password in the log";

    // After the wait the right password passes and clears the account.
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(Resultado(Get("TFacadePadrao/EchoString/z", kPelto)), "z");
}

// All devices of an app share one HTTP Basic user. Guessers on twenty loopback addresses send
// wrong passwords of it, each again as soon as its wait ends, for 40 s of the throttle's clock;
// a device on another address sends the right one every second and is never refused. The
// guessers are held back as one address alone is.
TEST_F(ServidorHostil, GuessersOnOtherAddressesNeverLockOutTheRightPassword) {
    auto opcoes = Opcoes();
    const auto inicio = std::chrono::steady_clock::now();
    const auto passado = std::make_shared<std::atomic<long long>>(0);  // ms of the throttle's clock
    opcoes.RelogioLogin = [inicio, passado] { return inicio + std::chrono::milliseconds(passado->load()); };
    Criar(std::move(opcoes)).SetConfiguration();
    const auto chamar = [this](const std::string& origem, const Credencial& credencial) {
        http::test::TestConnection conexao(servidor->ServidorHTTP().Port(), origem);
        return conexao
            .Request("GET", "/datasnap/rest/TFacadePadrao/EchoString/x",
                     {{"Authorization", http::test::BasicAuth(credencial.user, credencial.password)}})
            .status;
    };
    const Credencial errada{kPelto.user, "chute"};
    std::vector<std::string> atacantes;
    for (int i = 0; i < 20; ++i) atacantes.push_back("127.0.0." + std::to_string(10 + i));
    std::map<int, int> statusAtacantes;
    std::map<int, int> statusCerta;
    for (int segundo = 0; segundo < 40; ++segundo) {
        passado->store(segundo * 1000LL);
        for (const auto& atacante : atacantes) ++statusAtacantes[chamar(atacante, errada)];
        ++statusCerta[chamar("127.0.0.2", kPelto)];
    }
    EXPECT_EQ(statusCerta, (std::map<int, int>{{200, 40}}));
    // Five free failures, then waits of 1, 2, 4, 8 and 16 s: ten checked guesses in 40 s each.
    EXPECT_EQ(statusAtacantes[401], 20 * 10);
    EXPECT_EQ(statusAtacantes[429], 20 * 30);
    // A guesser's address is refused even the right password; another device is not.
    EXPECT_EQ(chamar(atacantes.front(), kPelto), 429);
    EXPECT_EQ(chamar("127.0.0.3", kPelto), 200);
}

TEST_F(ServidorHostil, ChamadasQueNaoChegamAoMetodoFechamSuasSessoes) {
    auto& s = Iniciar();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Get("TFacadePadrao/NaoExiste", kPelto).status, 404u);
        EXPECT_EQ(Get("TFacadePadrao/GetAllSessionInfo", kPelto).status, 403u);
        EXPECT_EQ(Get("TNaoExiste/Metodo", kPelto).status, 404u);
    }
    EXPECT_EQ(s.Sessoes().Count(), 0u);
    // Like ordinary calls: with closing after each call off, both kinds stay open.
    s.CloseSessionAfterInvocationActive = false;
    Get("TFacadePadrao/NaoExiste", kPelto);
    Get("TFacadePadrao/EchoString/x", kPelto);
    EXPECT_EQ(s.Sessoes().Count(), 2u);
    // In single mode a refused call closes only when the client already holds another session.
    s.Sessoes().TerminateAll();
    s.CloseSessionAfterInvocationActive = true;
    s.CloseSessionAfterInvocationSingle = true;
    Chamar("GET", "TFacadePadrao/NaoExiste", kPelto, std::nullopt, {}, "AppUnico/1");
    EXPECT_EQ(s.Sessoes().Count(), 1u);
    Chamar("GET", "TFacadePadrao/NaoExiste", kPelto, std::nullopt, {}, "AppUnico/1");
    EXPECT_EQ(s.Sessoes().Count(), 1u);
}

TEST_F(ServidorHostil, QuebrasDeLinhaNaoForjamLinhasDoLog) {
    Iniciar();
    // A device token with CR LF and a forged time stamp, in the path and in the query.
    const std::string forjada = "abc%0D%0A01%2F01%2F24%2000%3A00%3A00%20-%20forjada%0Boutra%C2%85fim";
    Get("TFacadePadrao/EchoString/" + forjada + "?token2=a%0Ab%0D%0A01/01/24%2000:00:00%20-%20consulta");
    const std::string log = LogDoDia();
    const std::regex inicio(R"(\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} - .*)");
    std::istringstream entrada(log);
    std::string linha;
    int linhas = 0;
    while (std::getline(entrada, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        EXPECT_TRUE(std::regex_match(linha, inicio)) << linha;
        EXPECT_EQ(linha.rfind("01/01/24 00:00:00", 0), std::string::npos) << linha;
        ++linhas;
    }
    EXPECT_GT(linhas, 0);
    EXPECT_NE(log.find("TFacadePadrao.EchoString/abc\\r\\n01/01/24 00:00:00 - forjada\\x0Boutra\\u0085fim/"),
              std::string::npos)
        << log;
}

TEST_F(ServidorHostil, ParadaComRequisicaoPresaTerminaNoPrazoEAvisa) {
    auto opcoes = Opcoes();
    opcoes.Transporte.stopGrace = 100ms;
    std::atomic<std::size_t> abandonadas{0};
    opcoes.AoAbandonarRequisicoes = [&](std::size_t n) { abandonadas = n; };
    auto& s = Criar(std::move(opcoes));
    std::mutex mutex;
    std::condition_variable sinal;
    bool entrou = false;
    bool liberado = false;
    bool terminou = false;
    http::ClassDef presa;
    presa.name = "TPresa";
    presa.factory = [] { return std::make_unique<http::ServerObject>(); };
    presa.methods.push_back(
        http::MethodDef{"Esperar", {}, std::nullopt, [&](http::ServerObject&, http::Call&) {
                            std::unique_lock lock(mutex);
                            entrou = true;
                            sinal.notify_all();
                            sinal.wait(lock, [&] { return liberado; });
                            return http::MethodResult::Text("fim");
                        }});
    s.RegistrarClasse(std::move(presa));
    s.SetConfiguration();

    auto chamada = std::async(std::launch::async, [&] {
        const auto resposta = Get("TPresa/Esperar", kAdmin);
        const std::lock_guard lock(mutex);
        terminou = true;
        sinal.notify_all();
        return resposta;
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(sinal.wait_for(lock, 5s, [&] { return entrou; }));
    }
    const auto inicio = std::chrono::steady_clock::now();
    s.Encerrar();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 6s);
    EXPECT_EQ(abandonadas.load(), 1u);
    const auto resposta = chamada.get();
    EXPECT_EQ(resposta.status, 503u);
    EXPECT_EQ(LinhasCom(LogDoDia(), "foram abandonadas").size(), 1u) << LogDoDia();

    // The stuck method ends later; the test waits for it before the server goes.
    {
        const std::lock_guard lock(mutex);
        liberado = true;
        sinal.notify_all();
    }
    std::this_thread::sleep_for(300ms);
}

}  // namespace
}  // namespace vorn::testing
