// The failed-login throttle on a hand-driven clock: free failures, refusals that double up to
// their maximum, forgetting, a correct login after a mistype, one log line per episode, guessers
// on many addresses that cannot lock out the right credential from another, and the bound on what
// it remembers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "server/unLimiteTentativas.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using MomentoRelogio = std::chrono::steady_clock::time_point;

class LimiteTentativas : public ::testing::Test {
  protected:
    TLimiteTentativas Criar(TOpcoesLimiteTentativas opcoes = {}) {
        return TLimiteTentativas(
            opcoes, [this](const std::string& linha) { linhas.push_back(linha); }, [this] { return agora; });
    }

    // The waits seen on `n` wrong logins of one account, each tried as soon as it is let in.
    std::vector<long> Esperas(TLimiteTentativas& limite, const std::string& endereco,
                              const std::string& conta, int n) {
        std::vector<long> esperas;
        for (int i = 0; i < n; ++i) {
            if (const auto espera = limite.Espera(endereco, conta)) {
                esperas.push_back(espera->count());
                agora += *espera;
                EXPECT_FALSE(limite.Espera(endereco, conta).has_value());
            } else {
                esperas.push_back(0);
            }
            limite.Falhou(endereco, conta);
        }
        return esperas;
    }

    MomentoRelogio agora = MomentoRelogio(std::chrono::hours(1000));
    std::vector<std::string> linhas;
};

TEST_F(LimiteTentativas, AContaTemCincoFalhasLivresEDepoisEsperaDobrada) {
    TOpcoesLimiteTentativas opcoes;
    opcoes.Conta.EsperaMaxima = 16s;
    auto limite = Criar(opcoes);
    EXPECT_EQ(Esperas(limite, "10.0.0.5", "funcionário 12", 11),
              (std::vector<long>{0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 16}));
    // A refused attempt is not counted: waiting less than asked changes nothing.
    const auto espera = limite.Espera("10.0.0.5", "funcionário 12");
    ASSERT_TRUE(espera.has_value());
    EXPECT_EQ(*espera, 16s);
    agora += 10s;
    EXPECT_EQ(limite.Espera("10.0.0.5", "funcionário 12"), 6s);
    // Another account from another address is free.
    EXPECT_FALSE(limite.Espera("10.0.0.6", "funcionário 13").has_value());
    // The same account from an address that has not failed is free: the guesser's failures
    // never hold up the account's own devices.
    EXPECT_FALSE(limite.Espera("10.0.0.7", "funcionário 12").has_value());
}

TEST_F(LimiteTentativas, OEnderecoTemDezFalhasLivresEntreContasDiferentes) {
    auto limite = Criar();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(limite.Espera("10.0.0.5", "funcionário " + std::to_string(i)).has_value()) << i;
        limite.Falhou("10.0.0.5", "funcionário " + std::to_string(i));
    }
    // An eleventh account from that address waits; the same account elsewhere does not.
    EXPECT_EQ(limite.Espera("10.0.0.5", "funcionário 99"), 1s);
    EXPECT_FALSE(limite.Espera("10.0.0.6", "funcionário 99").has_value());
    // A correct login of one account does not clear the address for guesses at others.
    agora += 1s;
    limite.Acertou("10.0.0.5", "funcionário 1");
    limite.Falhou("10.0.0.5", "funcionário 50");
    EXPECT_EQ(limite.Espera("10.0.0.5", "funcionário 51"), 2s);
}

TEST_F(LimiteTentativas, UmErroDeDigitacaoNaoSeguraOAcertoSeguinte) {
    auto limite = Criar();
    for (int rodada = 0; rodada < 20; ++rodada) {
        EXPECT_FALSE(limite.Espera("10.0.0.5", "usuário pelto").has_value()) << rodada;
        limite.Falhou("10.0.0.5", "usuário pelto");
        EXPECT_FALSE(limite.Espera("10.0.0.5", "usuário pelto").has_value()) << rodada;
        limite.Acertou("10.0.0.5", "usuário pelto");
        agora += 2min;  // the address's failures fade with time
    }
    EXPECT_TRUE(linhas.empty());
}

TEST_F(LimiteTentativas, FalhasAntigasSaoEsquecidas) {
    auto limite = Criar();
    for (int i = 0; i < 4; ++i) limite.Falhou("10.0.0.5", "usuário x");
    agora += 15min;
    limite.Falhou("10.0.0.5", "usuário x");  // the first of a new series
    EXPECT_FALSE(limite.Espera("10.0.0.5", "usuário x").has_value());
    for (int i = 0; i < 4; ++i) limite.Falhou("10.0.0.5", "usuário x");
    EXPECT_EQ(limite.Espera("10.0.0.5", "usuário x"), 1s);
}

TEST_F(LimiteTentativas, UmaLinhaDeLogPorEpisodio) {
    auto limite = Criar();
    Esperas(limite, "10.0.0.5", "funcionário 7", 9);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(
        linhas[0],
        "Login: 5 falhas seguidas de funcionário 7 no endereço 10.0.0.5; novas tentativas recusadas por "
        "1 s, e por tempo "
        "dobrado a cada nova falha (até 300 s).");
    // A correct login ends the account's episode; the next series logs again.
    limite.Acertou("10.0.0.5", "funcionário 7");
    agora += 20min;
    Esperas(limite, "10.0.0.5", "funcionário 7", 6);
    EXPECT_EQ(linhas.size(), 2u);
    // The address's own episode, after ten failures of its own.
    agora += 20min;
    for (int i = 0; i < 10; ++i) limite.Falhou("10.0.0.9", "funcionário " + std::to_string(100 + i));
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[2].rfind("Login: 10 falhas seguidas de endereço 10.0.0.9;", 0), 0u) << linhas[2];
}

TEST_F(LimiteTentativas, SemEnderecoOuContaNadaEContado) {
    auto limite = Criar();
    for (int i = 0; i < 50; ++i) limite.Falhou("", "");
    EXPECT_FALSE(limite.Espera("", "").has_value());
    for (int i = 0; i < 10; ++i) limite.Falhou("", "usuário a");
    EXPECT_TRUE(limite.Espera("", "usuário a").has_value());
    EXPECT_FALSE(limite.Espera("10.0.0.1", "").has_value());
}

TEST_F(LimiteTentativas, GuardaNoMaximoOsRegistrosPermitidos) {
    TOpcoesLimiteTentativas opcoes;
    opcoes.MaxRegistros = 100;
    auto limite = Criar(opcoes);
    // A flood of account names from many addresses: the oldest records give way.
    for (int i = 0; i < 1000; ++i) {
        agora += 1ms;
        limite.Falhou("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                      "usuário " + std::to_string(i));
    }
    // Recent records still count.
    for (int i = 0; i < 4; ++i) limite.Falhou("10.9.9.9", "usuário alvo");
    EXPECT_FALSE(limite.Espera("10.9.9.9", "usuário alvo").has_value());
    limite.Falhou("10.9.9.9", "usuário alvo");
    EXPECT_TRUE(limite.Espera("10.9.9.9", "usuário alvo").has_value());
}

// Many addresses send wrong credentials for one account, each again as soon as its wait ends,
// for 40 s; another address sends the right one every second and is never refused. The guessers
// themselves are held back, each as one address guessing alone is.
TEST_F(LimiteTentativas, GuessersOnManyAddressesNeverHoldUpTheRightCredentialFromAnother) {
    const std::vector<std::string> contas{"usuário pelto", "funcionário 1 (banco M)"};
    for (const std::string& conta : contas) {
        auto limite = Criar();
        constexpr int kAtacantes = 20;
        std::vector<std::string> atacantes;
        for (int i = 0; i < kAtacantes; ++i) atacantes.push_back("10.0.1." + std::to_string(10 + i));
        int recusasCertas = 0;
        int recusasAtacantes = 0;
        int falhasAtacantes = 0;
        const MomentoRelogio inicio = agora;
        for (auto passo = 0ms; passo < 40s; passo += 100ms) {
            agora = inicio + passo;
            for (const std::string& atacante : atacantes) {
                if (limite.Espera(atacante, conta)) {
                    ++recusasAtacantes;
                } else {
                    limite.Falhou(atacante, conta);
                    ++falhasAtacantes;
                }
            }
            if (passo % 1s == 0ms) {
                if (limite.Espera("10.0.0.50", conta)) {
                    ++recusasCertas;
                } else {
                    limite.Acertou("10.0.0.50", conta);
                }
            }
        }
        EXPECT_EQ(recusasCertas, 0) << conta;
        // Each guesser got its five free failures and then the doubling waits (1+2+4+8+16 s fill
        // 31 of the 40 s, so five more), nothing beyond.
        EXPECT_EQ(falhasAtacantes, kAtacantes * 10) << conta;
        EXPECT_GT(recusasAtacantes, 0) << conta;
        // A guesser is refused even with the right credential; an address that never failed is not.
        EXPECT_TRUE(limite.Espera(atacantes.front(), conta).has_value()) << conta;
        EXPECT_FALSE(limite.Espera("10.0.0.51", conta).has_value()) << conta;
    }
}

TEST_F(LimiteTentativas, OneAddressGuessingIsHeldBackAcrossAccountsAndByAccount) {
    auto limite = Criar();
    // One account guessed from one address: five free failures, then doubling waits.
    EXPECT_EQ(Esperas(limite, "10.0.0.5", "funcionário 1 (banco M)", 8),
              (std::vector<long>{0, 0, 0, 0, 0, 1, 2, 4}));
    // Other accounts from the same address: the address has its own count (eight failures so far).
    agora += 8s;
    EXPECT_EQ(Esperas(limite, "10.0.0.5", "funcionário 2 (banco M)", 3), (std::vector<long>{0, 0, 1}));
    EXPECT_TRUE(limite.Espera("10.0.0.5", "funcionário 3 (banco M)").has_value());
}

TEST_F(LimiteTentativas, AFloodOfAddressesKeepsTheTableBoundedAndFadedRecordsGo) {
    TOpcoesLimiteTentativas opcoes;
    opcoes.MaxRegistros = 500;
    auto limite = Criar(opcoes);
    // A guesser held back before the flood.
    Esperas(limite, "10.9.9.9", "usuário pelto", 7);
    ASSERT_TRUE(limite.Espera("10.9.9.9", "usuário pelto").has_value());
    // One failure from each of 5000 addresses: an address record and an account record each.
    for (int i = 0; i < 5000; ++i) {
        agora += 1ms;
        limite.Falhou("10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250), "usuário pelto");
        ASSERT_LE(limite.Registros(), 500u) << i;
    }
    EXPECT_EQ(limite.Registros(), 500u);
    // The records closest to fading gave way, not the guesser's: its next failure is its eighth.
    limite.Falhou("10.9.9.9", "usuário pelto");
    EXPECT_EQ(limite.Espera("10.9.9.9", "usuário pelto"), 8s);
    // The flood's single failures fade (one account failure in 3 min) and are dropped; the
    // guesser's address and account records still count.
    agora += 3min + 1s;
    EXPECT_EQ(limite.Registros(), 2u);
    agora += 30min;
    EXPECT_EQ(limite.Registros(), 0u);
    EXPECT_FALSE(limite.Espera("10.9.9.9", "usuário pelto").has_value());
}

}  // namespace
}  // namespace vorn
