// The employee password throttle on a hand-driven clock: a thousand addresses guessing one
// employee compare about one password a second while the employee's own tablet (its checks in
// flight counted) and the store's tablets go at once and a new tablet goes first; new addresses
// add no comparison; a rush of right passwords is never paced; one address alone is held back as
// any login is; a wave sent at once is charged to the pace; one log line per episode; and every
// table stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/unLimiteSenhaFuncionario.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using InstanteSenhas = std::chrono::steady_clock::time_point;

const std::string kFuncionario1 = "funcionário 1 (banco M)";
const std::string kFuncionario2 = "funcionário 2 (banco M)";

std::string EnderecoNumero(int i) {
    return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
}

class LimiteSenhaFuncionario : public ::testing::Test {
  protected:
    TLimiteSenhaFuncionario& Criar(TOpcoesLimiteSenhas opcoes = {}) {
        limite.emplace(
            opcoes, [this](const std::string& linha) { linhas.push_back(linha); }, [this] { return agora; });
        return *limite;
    }
    TLimiteSenhaFuncionario& Limite() { return *limite; }

    // One check that is let through and fails; false when it was refused (not compared).
    bool Errar(const std::string& endereco, const std::string& conta = kFuncionario1) {
        auto vez = limite->Pedir(endereco, conta);
        if (!vez) return false;
        vez.Falhou();
        return true;
    }
    TLimiteSenhaFuncionario::TVez Pedir(const std::string& endereco,
                                        const std::string& conta = kFuncionario1) {
        return limite->Pedir(endereco, conta);
    }
    bool Acertar(const std::string& endereco, const std::string& conta = kFuncionario1) {
        auto vez = limite->Pedir(endereco, conta);
        if (!vez) return false;
        vez.Acertou();
        return true;
    }

    std::vector<std::string> LinhasCom(const std::string& trecho) const {
        std::vector<std::string> achadas;
        for (const auto& l : linhas)
            if (l.find(trecho) != std::string::npos) achadas.push_back(l);
        return achadas;
    }

    // `atacantes` addresses send a wrong password of employee 1 every 100 ms for `duracao`,
    // ignoring every wait they are told; after each round `depois` is called with the round's time
    // from the start and the guesses compared in it.
    static constexpr int kAtacantes = 1000;
    void Atacar(const std::function<void(std::chrono::milliseconds, int)>& depois, int atacantes = kAtacantes,
                std::chrono::seconds duracao = 60s) {
        const InstanteSenhas inicio = agora;
        for (auto passo = 0ms; passo < duracao; passo += 100ms) {
            agora = inicio + passo;
            int comparadas = 0;
            for (int i = 0; i < atacantes; ++i) comparadas += Errar(EnderecoNumero(i)) ? 1 : 0;
            depois(passo, comparadas);
        }
    }

    InstanteSenhas agora = InstanteSenhas(std::chrono::hours(1000));
    std::vector<std::string> linhas;
    std::optional<TLimiteSenhaFuncionario> limite;
};

// A thousand addresses send wrong passwords of employee 1 every 100 ms for 60 s, ignoring every
// wait they are told; the employee's tablet, which logged in before the attack, sends the right
// one every second and is answered at once each time.
TEST_F(LimiteSenhaFuncionario, AThousandAddressesCompareAboutOnePasswordASecond) {
    Criar();
    ASSERT_TRUE(Acertar("10.0.0.50"));  // the tablet's login before the attack
    agora += 10min;
    int comparadas = 0;
    int tabletRecusado = 0;
    Atacar([&](std::chrono::milliseconds passo, int comparadasNoPasso) {
        comparadas += comparadasNoPasso;
        if (passo % 1s == 0ms && !Acertar("10.0.0.50")) ++tabletRecusado;
    });
    EXPECT_EQ(tabletRecusado, 0);
    // One a second over the 60 s, and the three a wave may start with.
    const int rajada = TOpcoesRitmoSenhas{}.Rajada;
    EXPECT_LE(comparadas, 60 + rajada);
    EXPECT_GE(comparadas, 55) << "the pace lets about one check a second through";

    // Nothing is written while the episode lasts; one line once it is over, naming the employee and
    // the addresses that took part, never a password.
    Limite().Varrer();
    EXPECT_TRUE(LinhasCom("tentada de").empty());
    agora += TOpcoesRitmoSenhas{}.Memoria;
    Limite().Varrer();
    const auto resumo = LinhasCom("Login: senha de funcionário 1 (banco M) tentada de 1000 endereço(s) em ");
    ASSERT_EQ(resumo.size(), 1u) << ::testing::PrintToString(linhas);
    EXPECT_NE(resumo[0].find(" s: " + std::to_string(comparadas) + " senha(s) errada(s) conferida(s), "),
              std::string::npos)
        << resumo[0];
    // The per-address layer's lines (an attacker that failed five times) name their address.
    for (const auto& linha : LinhasCom("falhas seguidas")) {
        EXPECT_NE(linha.find("endereço 10.1."), std::string::npos) << linha;
    }
}

// One address guessing alone is held back exactly as any login is (five free failures, then waits
// that double); a mistype and the retry from one tablet are never paced.
TEST_F(LimiteSenhaFuncionario, OneAddressAloneIsHeldBackAsAnyLogin) {
    Criar();
    std::vector<long> esperas;
    for (int i = 0; i < 9; ++i) {
        auto vez = Limite().Pedir("10.0.0.5", kFuncionario1);
        if (!vez) {
            EXPECT_FALSE(vez.PeloRitmo()) << i << ": refused by the address's own failures";
            esperas.push_back(vez.Espera().count());
            agora += vez.Espera();
            vez = Limite().Pedir("10.0.0.5", kFuncionario1);
            ASSERT_TRUE(vez) << i;
        } else {
            esperas.push_back(0);
        }
        vez.Falhou();
    }
    EXPECT_EQ(esperas, (std::vector<long>{0, 0, 0, 0, 0, 1, 2, 4, 8}));
    EXPECT_TRUE(LinhasCom("tentada de").empty());

    // Another employee's tablet: a mistype, then the right password at once.
    EXPECT_TRUE(Errar("10.0.0.6", "funcionário 2 (banco M)"));
    EXPECT_TRUE(Acertar("10.0.0.6", "funcionário 2 (banco M)"));
}

// A wave of guesses sent at once, before any has failed, is compared whole: until they fail, the
// pace cannot tell it from a rush of right passwords. Those compared without a turn that fail once
// the pace is on (two addresses failed) are charged to it: the guessers and new addresses wait until
// it has made up for them. A check that ends without an outcome (the database could not be
// reached) leaves nothing behind.
TEST_F(LimiteSenhaFuncionario, AWaveSentAtOnceIsComparedAndChargedToThePace) {
    Criar();
    const TOpcoesRitmoSenhas ritmo;
    std::vector<TLimiteSenhaFuncionario::TVez> onda;
    for (int i = 0; i < 50; ++i) onda.push_back(Pedir(EnderecoNumero(i)));
    EXPECT_TRUE(std::all_of(onda.begin(), onda.end(), [](const auto& vez) { return bool(vez); }));
    onda.clear();  // no outcome: no failure counted
    agora += 15s;
    Limite().Varrer();
    EXPECT_EQ(Limite().Registros(), 0u);

    for (int i = 0; i < 50; ++i) onda.push_back(Pedir(EnderecoNumero(i)));
    ASSERT_TRUE(std::all_of(onda.begin(), onda.end(), [](const auto& vez) { return bool(vez); }));
    for (auto& vez : onda) vez.Falhou();
    // Three took the pace's turns; the other 47 are owed, and a new address has no turn ahead
    // until the pace owes no more than Adiantadas.
    const int devidas = 50 - ritmo.Rajada;
    auto vez = Pedir("10.0.0.70");
    ASSERT_FALSE(vez);
    EXPECT_EQ(vez.Espera(), std::chrono::seconds(1 + devidas));
    EXPECT_TRUE(vez.PeloRitmo());
    agora += std::chrono::seconds(devidas - ritmo.Adiantadas);
    EXPECT_FALSE(Pedir("10.0.0.71"));
    EXPECT_FALSE(Pedir(EnderecoNumero(0)));
    agora += 1s;
    EXPECT_TRUE(Errar("10.0.0.72"));
    agora += ritmo.Memoria;
    Limite().Varrer();
    ASSERT_EQ(linhas.size(), 1u) << ::testing::PrintToString(linhas);
    EXPECT_EQ(linhas[0].rfind("Login: senha de funcionário 1 (banco M) tentada de 53 endereço(s) em 38 s: 51 "
                              "senha(s) errada(s) conferida(s), 3 tentativa(s) adiada(s)",
                              0),
              0u)
        << linhas[0];
}

// Twenty tablets that never logged the employee in send two checks each at once with the right
// password: none is refused on a quiet server, after one tablet's mistype and while it retries,
// or while another employee is guessed from a thousand addresses. The pace comes on only once two
// addresses have failed.
TEST_F(LimiteSenhaFuncionario, RightPasswordsAtARushAreNeverPaced) {
    struct Caso {
        const char* nome;
        std::function<void()> antes;
        bool pacada;
    };
    const std::vector<Caso> casos{
        {"quiet", [] {}, false},
        {"a tablet of the rush mistyped", [&] { ASSERT_TRUE(Errar("10.3.0.0")); }, false},
        {"another employee guessed",
         [&] {
             for (int i = 0; i < 1000; ++i) Errar(EnderecoNumero(i), kFuncionario2);
         },
         false},
        {"two addresses mistyped",
         [&] {
             ASSERT_TRUE(Errar("10.3.0.0"));
             ASSERT_TRUE(Errar("10.3.0.1"));
         },
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Criar();
        c.antes();
        std::vector<TLimiteSenhaFuncionario::TVez> emCurso;
        int recusadas = 0;
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < 20; ++i) {
                auto vez = Pedir("10.3.0." + std::to_string(i));
                if (vez) {
                    emCurso.push_back(std::move(vez));
                } else {
                    EXPECT_TRUE(vez.PeloRitmo());
                    ++recusadas;
                }
            }
        }
        EXPECT_EQ(recusadas > 0, c.pacada) << recusadas;
        for (auto& vez : emCurso) vez.Acertou();
    }
}

// While an employee is guessed, a device that never logged the employee in goes ahead of the
// guessers once in the episode, on a turn taken ahead; once it logs in it goes at once. A new
// device that comes while every turn ahead is taken is refused, and then shares the pace. Other
// employees are not touched.
TEST_F(LimiteSenhaFuncionario, ANewDeviceGoesAheadOnceAnEpisode) {
    Criar();
    for (int i = 0; i < 20; ++i) Errar(EnderecoNumero(i));  // 3 turns, 10 ahead, the rest refused
    EXPECT_FALSE(Limite().Pedir("10.0.0.71", kFuncionario1)) << "every turn ahead is taken";
    EXPECT_TRUE(Acertar("10.0.0.81", kFuncionario2));
    agora += 1s;  // one turn made up
    ASSERT_TRUE(Acertar("10.0.0.70"));
    for (int i = 0; i < 5; ++i) {
        agora += 1s;
        EXPECT_FALSE(Errar(EnderecoNumero(i))) << "the guessers wait while turns are ahead";
        EXPECT_TRUE(Acertar("10.0.0.70")) << "a device that logged in goes at once";
    }
    // The refused one had its turn: it shares the pace with the guessers.
    EXPECT_FALSE(Limite().Pedir("10.0.0.71", kFuncionario1));
    // An address that failed never goes ahead.
    agora += 500ms;
    EXPECT_FALSE(Limite().Pedir(EnderecoNumero(7), kFuncionario1));
    EXPECT_TRUE(Acertar("10.0.0.72")) << "a new one does";

    // A login is trusted for a while only; in the next episode a new device has a turn again.
    agora += TOpcoesRitmoSenhas{}.Confianca;
    for (int i = 0; i < 20; ++i) Errar(EnderecoNumero(i));
    EXPECT_FALSE(Limite().Pedir("10.0.0.70", kFuncionario1));
    agora += 1s;
    EXPECT_TRUE(Acertar("10.0.0.71"));
}

// The employee's own lane holds through three failures since the last login there: a tablet that
// mistypes three times during an attack is compared at once each time; past them it is in the
// store's lane, whose pace refuses it once spent; a right password there opens its lane again.
TEST_F(LimiteSenhaFuncionario, TheEmployeesOwnTabletKeepsItsLaneThroughThreeFailures) {
    TOpcoesLimiteSenhas opcoes;
    opcoes.PorEndereco.Endereco.FalhasLivres = opcoes.PorEndereco.Conta.FalhasLivres = 100;  // aside
    Criar(opcoes);
    const TOpcoesRitmoSenhas ritmo;
    ASSERT_TRUE(Acertar("10.0.0.50"));
    agora += 10min;
    for (int i = 0; i < 20; ++i) Errar(EnderecoNumero(i));  // the pace on, every turn ahead taken
    for (int i = 0; i < ritmo.FalhasConhecido; ++i) EXPECT_TRUE(Errar("10.0.0.50")) << i;
    for (int i = 0; i < ritmo.Rajada; ++i) EXPECT_TRUE(Errar("10.0.0.50")) << "the store's pace " << i;
    auto vez = Pedir("10.0.0.50");
    EXPECT_FALSE(vez);
    EXPECT_TRUE(vez.PeloRitmo());
    agora += ritmo.Intervalo;
    EXPECT_TRUE(Acertar("10.0.0.50"));
    for (int i = 0; i < ritmo.FalhasConhecido; ++i) EXPECT_TRUE(Errar("10.0.0.50")) << "again " << i;
}

// The employee's own lane counts its checks in flight as failures until they end: ten checks sent
// at once from the own tablet during an attack get three in its lane and three on the store's
// pace, and the rest are told to wait. Once the three end, the lane has room again when they ended
// without an outcome or with the right password, and none when they failed.
TEST_F(LimiteSenhaFuncionario, TheOwnLaneCountsItsChecksInFlight) {
    enum class Desfecho { Nenhum, Acertou, Falhou };
    struct Caso {
        const char* nome;
        Desfecho desfecho;
        int depois;  // own-lane checks let through afterwards, sent at once
    };
    const TOpcoesRitmoSenhas ritmo;
    const std::vector<Caso> casos{
        {"no outcome", Desfecho::Nenhum, ritmo.FalhasConhecido},
        {"the right password", Desfecho::Acertou, ritmo.FalhasConhecido},
        {"wrong passwords", Desfecho::Falhou, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TOpcoesLimiteSenhas opcoes;
        opcoes.PorEndereco.Endereco.FalhasLivres = opcoes.PorEndereco.Conta.FalhasLivres = 100;  // aside
        Criar(opcoes);
        ASSERT_TRUE(Acertar("10.0.0.50"));
        agora += 10min;
        for (int i = 0; i < 20; ++i) Errar(EnderecoNumero(i));  // the pace on, every turn ahead taken
        const auto mandar = [&](int quantas) {
            std::vector<TLimiteSenhaFuncionario::TVez> soltas;
            for (int i = 0; i < quantas; ++i) {
                auto vez = Pedir("10.0.0.50");
                if (vez) {
                    soltas.push_back(std::move(vez));
                } else {
                    EXPECT_TRUE(vez.PeloRitmo()) << i;
                }
            }
            return soltas;
        };
        std::vector<TLimiteSenhaFuncionario::TVez> soltas = mandar(10);
        ASSERT_EQ(soltas.size(), static_cast<std::size_t>(ritmo.FalhasConhecido + ritmo.Rajada));
        // The first ones asked are the own lane's; the store's pace is spent either way.
        for (int i = 0; i < ritmo.FalhasConhecido; ++i) {
            if (c.desfecho == Desfecho::Acertou) soltas[i].Acertou();
            if (c.desfecho == Desfecho::Falhou) soltas[i].Falhou();
        }
        soltas.clear();
        EXPECT_EQ(mandar(ritmo.FalhasConhecido).size(), static_cast<std::size_t>(c.depois));
    }
}

// A hundred addresses guess employee 1 every 100 ms for 30 s, and a new address besides every
// 100 ms keeps every turn ahead taken. Three times during the attack, the employee's own tablet and
// a tablet where only a colleague logged in (the store's lane, out of the attacker's reach) mistype
// and then get in, each check at once. A tablet never seen is told to wait (never that its password
// was wrong) and gets in within (Adiantadas + 1) intervals once the attack stops.
TEST_F(LimiteSenhaFuncionario, TheStoresTabletsGetInAtOnceWhateverTheAttackersAddresses) {
    Criar();
    const TOpcoesRitmoSenhas ritmo;
    ASSERT_TRUE(Acertar("10.0.0.50"));  // the employee's own tablet
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Acertar("10.0.0.6" + std::to_string(i), kFuncionario2));
    agora += 10min;
    int novo = 0;
    int vezes = 0;
    int nuncaVistoRecusado = 0;
    Atacar(
        [&](std::chrono::milliseconds passo, int) {
            Errar("10.200." + std::to_string(novo / 250) + "." + std::to_string(novo % 250));
            ++novo;
            if (passo % 10s != 5s) return;
            ++vezes;
            for (const std::string& tablet : {std::string("10.0.0.50"), "10.0.0.6" + std::to_string(vezes)}) {
                EXPECT_TRUE(Errar(tablet))
                    << tablet << " at " << passo.count() << " ms: the mistype is compared";
                EXPECT_TRUE(Acertar(tablet)) << tablet << " at " << passo.count() << " ms";
            }
            auto vez = Pedir("10.0.0.70");
            if (!vez) {
                EXPECT_TRUE(vez.PeloRitmo());
                ++nuncaVistoRecusado;
            }
        },
        100, 30s);
    ASSERT_EQ(vezes, 3);
    EXPECT_GT(nuncaVistoRecusado, 0) << "the attacker held every turn ahead";
    bool dentro = false;
    for (int i = 0; i <= ritmo.Adiantadas && !dentro; ++i) {
        agora += ritmo.Intervalo;
        dentro = Acertar("10.0.0.70");
    }
    EXPECT_TRUE(dentro);
}

// A thousand addresses guess employee 1 every 100 ms for 60 s. For the first 30 s a new tablet
// sends the right password every 5 s and is let through at once. For the last 30 s attackers also
// bring a new address for every try (ten every 100 ms): the lane gives their checks the turns
// first, and takes them from the same pace, so the comparisons stay within the bound the header
// states. Twenty more addresses where an insider logged another employee in guess along in the
// store's lane: its own pace, with its own bound.
TEST_F(LimiteSenhaFuncionario, NewAddressesGoFirstButAddNoComparison) {
    Criar();
    const TOpcoesRitmoSenhas ritmo;
    const auto interno = [](int i) { return "10.7.0." + std::to_string(i); };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Acertar(interno(i), kFuncionario2));
    int comparadasLoja = 0;
    int comparadas = 0;
    int comparadasNovos = 0;
    int comparadasGuessersDepois = 0;
    int tabletsRecusados = 0;
    int novo = 0;
    Atacar([&](std::chrono::milliseconds passo, int comparadasNoPasso) {
        const bool novos = passo >= 30s;
        comparadas += comparadasNoPasso;
        for (int i = 0; i < 20; ++i) comparadasLoja += Errar(interno(i)) ? 1 : 0;
        if (novos) comparadasGuessersDepois += comparadasNoPasso;
        for (int i = 0; novos && i < 10; ++i, ++novo) {
            if (!Errar("10.200." + std::to_string(novo / 250) + "." + std::to_string(novo % 250))) continue;
            ++comparadas;
            ++comparadasNovos;
        }
        if (!novos && passo % 5s == 2500ms) {
            if (Acertar("10.9.0." + std::to_string(passo / 5s))) {
                ++comparadas;
            } else {
                ++tabletsRecusados;
            }
        }
    });
    EXPECT_EQ(tabletsRecusados, 0);
    // Rajada + Adiantadas + T / Intervalo.
    EXPECT_LE(comparadas, ritmo.Rajada + ritmo.Adiantadas + 60);
    EXPECT_GE(comparadas, 55);
    EXPECT_GE(comparadasNovos, 25);
    EXPECT_LE(comparadasGuessersDepois, 1) << "the addresses that failed wait behind the new ones";
    // Rajada + T / Intervalo.
    EXPECT_LE(comparadasLoja, ritmo.Rajada + 60);
    EXPECT_GE(comparadasLoja, 55);
}

// A long episode is summed up as it goes; separate episodes get a line each. Five addresses
// held back by the per-address layer never meet the pace, but several addresses failing is news.
TEST_F(LimiteSenhaFuncionario, LongEpisodesAreSummedUpAndEachEpisodeHasItsLine) {
    TOpcoesLimiteSenhas opcoes;
    opcoes.Ritmo.Resumo = 10min;
    Criar(opcoes);
    const auto atacar = [&](int primeiro, int enderecos, std::chrono::seconds duracao) {
        const InstanteSenhas fim = agora + duracao;
        for (; agora < fim; agora += 1s) {
            for (int i = primeiro; i < primeiro + enderecos; ++i) Errar(EnderecoNumero(i));
            Limite().Varrer();
        }
    };
    atacar(0, 100, 25min);
    EXPECT_EQ(LinhasCom("Login: senha de funcionário 1 (banco M) tentada de 100 endereço(s) em ").size(), 2u)
        << ::testing::PrintToString(LinhasCom("Login: senha"));
    agora += opcoes.Ritmo.Memoria;
    Limite().Varrer();
    EXPECT_EQ(LinhasCom("tentada de 100 endereço(s)").size(), 3u);
    atacar(1000, 5, 1min);
    agora += opcoes.Ritmo.Memoria;
    Limite().Varrer();
    EXPECT_EQ(LinhasCom("tentada de 5 endereço(s)").size(), 1u) << ::testing::PrintToString(linhas);
    EXPECT_EQ(LinhasCom("tentada de").size(), 4u);
}

// Checks naming made-up accounts (a made-up code or database), each asked once without an outcome,
// fill the table of employee records past its bound, and change nothing for an employee that is
// being guessed: its record stays while the pace is on, one failing address away from coming on,
// owes turns, or has checks in flight. What two probes are answered afterwards (a guess from a
// never-seen address, then one from an address that failed) is the same with and without them.
TEST_F(LimiteSenhaFuncionario, MadeUpAccountsNeverDropAGuessedEmployeesPace) {
    struct Caso {
        const char* nome;
        std::chrono::seconds memoria;
        std::function<void()> antes;   // before the made-up accounts
        std::function<void()> depois;  // after them
        bool novoRecusado;             // the never-seen address is refused
    };
    std::vector<TLimiteSenhaFuncionario::TVez> onda;
    const auto ondaFalha = [&] {
        for (auto& vez : onda) vez.Falhou();
        onda.clear();
    };
    const auto mandarOnda = [&] {
        for (int i = 0; i < 50; ++i) onda.push_back(Pedir(EnderecoNumero(i)));
    };
    const std::vector<Caso> casos{
        {"the pace on", 120s,
         [&] {
             for (int i = 0; i < 20; ++i) Errar(EnderecoNumero(i));
         },
         [] {}, true},
        {"one failing address", 120s,
         [&] {
             for (int k = 0; k < TOpcoesRitmoSenhas{}.Rajada; ++k) ASSERT_TRUE(Errar(EnderecoNumero(0)));
         },
         [&] { ASSERT_TRUE(Errar(EnderecoNumero(1))); }, false},
        {"a wave in flight", 120s, mandarOnda, ondaFalha, true},
        {"turns owed after the failures faded", 10s,
         [&] {
             mandarOnda();
             ondaFalha();
             agora += 11s;
         },
         [&] {
             ASSERT_TRUE(Errar(EnderecoNumero(100)));
             ASSERT_TRUE(Errar(EnderecoNumero(101)));
         },
         true},
    };
    struct Resposta {
        bool solta;
        bool peloRitmo;
        long espera;
        bool operator==(const Resposta&) const = default;
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<std::vector<Resposta>> respostas;
        for (const bool inventadas : {false, true}) {
            TOpcoesLimiteSenhas opcoes;
            opcoes.Ritmo.MaxFuncionarios = 40;
            opcoes.Ritmo.Memoria = c.memoria;
            Criar(opcoes);
            c.antes();
            for (std::size_t i = 0; i <= opcoes.Ritmo.MaxFuncionarios; ++i) {
                agora += 1ms;  // each made-up account used after employee 1
                if (inventadas) Pedir("10.8.0.1", "funcionário 1 (banco INVENTADO" + std::to_string(i) + ")");
            }
            c.depois();
            std::vector<Resposta> r;
            for (const std::string& endereco : {std::string("10.0.0.70"), EnderecoNumero(0)}) {
                const auto vez = Pedir(endereco);
                r.push_back({bool(vez), vez.PeloRitmo(), static_cast<long>(vez.Espera().count())});
            }
            EXPECT_EQ(r[0].solta, !c.novoRecusado) << "made-up accounts: " << inventadas;
            EXPECT_EQ(r[0].peloRitmo, c.novoRecusado) << "made-up accounts: " << inventadas;
            EXPECT_FALSE(r[1].solta) << "made-up accounts: " << inventadas;
            EXPECT_TRUE(r[1].peloRitmo) << "made-up accounts: " << inventadas;
            respostas.push_back(r);
        }
        EXPECT_EQ(respostas[0], respostas[1]);
    }
}

// When every employee record holds a pace (made-up accounts failing from a guesser), an employee
// without a record still logs in at once, on a tablet never seen and on the store's: a full table
// never holds back the store's own logins.
TEST_F(LimiteSenhaFuncionario, AFullTableOfPacedRecordsNeverHoldsBackALogin) {
    TOpcoesLimiteSenhas opcoes;
    opcoes.Ritmo.MaxFuncionarios = 5;
    Criar(opcoes);
    ASSERT_TRUE(Acertar("10.0.0.50", kFuncionario2));  // a store tablet
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Errar("10.8.0.1", "funcionário 1 (banco INVENTADO" + std::to_string(i) + ")"));
    for (const char* tablet : {"10.0.0.70", "10.0.0.50"}) {
        const std::string conta = std::string("funcionário 3 (banco M) em ") + tablet;
        auto vez = Pedir(tablet, conta);
        EXPECT_TRUE(vez) << tablet;
        EXPECT_FALSE(vez.PeloRitmo()) << tablet;
    }
}

// Many employee codes from many addresses: every table stays within its bound, and all are
// forgotten once the failures have faded.
TEST_F(LimiteSenhaFuncionario, FloodsOfCodesAndAddressesStayBounded) {
    TOpcoesLimiteSenhas opcoes;
    opcoes.PorEndereco.MaxRegistros = 300;
    opcoes.Ritmo.MaxFuncionarios = 100;
    opcoes.Ritmo.MaxConhecidos = 50;
    opcoes.Ritmo.MaxEnderecosContados = 200;
    Criar(opcoes);
    for (int i = 0; i < 5000; ++i) {
        agora += 1ms;
        const std::string conta = "funcionário " + std::to_string(i % 700) + " (banco M)";
        if (i % 7 == 0) {
            Acertar(EnderecoNumero(i), conta);
        } else {
            Errar(EnderecoNumero(i), conta);
        }
        ASSERT_LE(Limite().Registros(), 300u + 100u + 2 * 50u) << i;
    }
    agora += 1h;
    Limite().Varrer();
    EXPECT_LE(Limite().Registros(), 2 * 50u) << "only the logins are kept (pairs and addresses)";
    agora += TOpcoesRitmoSenhas{}.Confianca;
    Limite().Varrer();
    EXPECT_EQ(Limite().Registros(), 0u);
}

}  // namespace
}  // namespace vorn
