// The server executable on the demo store with a failing disk under its databases (the fault
// library preloaded into it, support/falhas_disco_preload.c) while eight devices write: what each
// reply said holds in the file (every "777" is there whole, nothing of a call answered with an
// error, all or nothing of a call whose outcome is unknown, no tab half-written), the server takes
// writes again once the disk is sound without being restarted, and a restart after a kill or a
// stop changes none of it.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/DispositivoLoja.h"
#include "support/LojaDemo.h"

namespace vorn::testes::falhas_disco_fim_a_fim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDispositivos = 8;
// The writes each device sends with the fault on, at least.
constexpr int kEnviosComFalha = 4;
// Tab numbers: 100000 * device (from 1) + the device's sequence.
constexpr long long kComandasPorDispositivo = 100000;

enum class Fase { Antes, ComFalha, Depois };

const char* NomeFase(Fase fase) {
    switch (fase) {
        case Fase::Antes:
            return "before the fault";
        case Fase::ComFalha:
            return "with the fault";
        case Fase::Depois:
            return "after the fault";
    }
    return "?";
}

// One write a device sent and what its reply said.
struct Envio {
    bool pedido = false;  // an order; otherwise a tab
    std::string chave;    // the tab number or the order id
    std::optional<std::string> resposta;
    Fase fase = Fase::Antes;
};

// What one phase of devices sent.
struct Envios {
    std::vector<Envio> lista;

    int Contar(Fase fase, const std::function<bool(Desfecho)>& condicao) const {
        int n = 0;
        for (const auto& e : lista) {
            if (e.fase == fase && condicao(DesfechoDe(e.resposta))) ++n;
        }
        return n;
    }
    std::string Exemplo(Fase fase, Desfecho desfecho) const {
        for (const auto& e : lista) {
            if (e.fase == fase && DesfechoDe(e.resposta) == desfecho)
                return e.chave + ": " + e.resposta.value_or("<no reply>");
        }
        return "(none)";
    }
};

class FalhasDiscoFimAFim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loja_.Falha().empty()) << loja_.Falha();
        const char* asan = std::getenv("ASAN_OPTIONS");
        loja_.AmbienteServidor({
            std::string("LD_PRELOAD=") + VORN_FALHAS_PRELOAD,
            "VORN_FALHAS_PASTA=" + std::filesystem::canonical(loja_.Dados() / "db").string(),
            "VORN_FALHAS_CONTROLE=" + Controle(""),
            // The sanitizers' runtime would refuse to come after the preloaded library.
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0",
        });
        ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha();
    }

    std::string Controle(const char* sufixo) const { return (controle_.path() / "falha").string() + sufixo; }
    void Ligar(const char* falha) const { std::ofstream(Controle(falha)) << "on\n"; }
    void Desligar(const char* falha) const { std::filesystem::remove(Controle(falha)); }
    // The faults the library injected so far (one line each).
    int Injetadas() const {
        std::ifstream in(Controle(".injetadas"));
        int n = 0;
        for (std::string linha; std::getline(in, linha);) ++n;
        return n;
    }

    // Eight devices at once, each from 127.0.0.<20 + device> with a connection of its own:
    // `escrever(dispositivo, device number from 1, turn)` for turns 0, 1, ... while `continuar(turn)`.
    using Escrita = std::function<void(DispositivoLoja&, int, int, std::vector<Envio>&)>;
    Envios Rodar(const std::function<bool(int)>& continuar, const Escrita& escrever) const {
        std::mutex mutex;
        Envios todos;
        std::vector<std::thread> threads;
        for (int d = 1; d <= kDispositivos; ++d) {
            threads.emplace_back([&, d] {
                DispositivoLoja dispositivo(loja_.Porta(), "127.0.0." + std::to_string(20 + d));
                std::vector<Envio> meus;
                for (int vez = 0; continuar(vez); ++vez) escrever(dispositivo, d, vez, meus);
                const std::lock_guard lock(mutex);
                todos.lista.insert(todos.lista.end(), meus.begin(), meus.end());
            });
        }
        for (auto& t : threads) t.join();
        return todos;
    }

    // The devices write for half a second, then with the fault `falha` on (left on) for at least
    // `minimo` and until every device has sent kEnviosComFalha writes with it, a minute at most:
    // `escrever(dispositivo, device number from 1, turn, phase, its writes)`.
    using EscritaNaFase = std::function<void(DispositivoLoja&, int, int, Fase, std::vector<Envio>&)>;
    Envios RodarComFalha(const char* falha, std::chrono::milliseconds minimo,
                         const EscritaNaFase& escrever) const {
        std::atomic<Fase> fase{Fase::Antes};
        std::atomic<bool> parar{false};
        std::array<std::atomic<int>, kDispositivos + 1> comFalha{};  // by device number
        const auto todosEnviaram = [&] {
            for (int d = 1; d <= kDispositivos; ++d) {
                if (comFalha[d].load() < kEnviosComFalha) return false;
            }
            return true;
        };
        std::thread conducao([&] {
            std::this_thread::sleep_for(500ms);
            Ligar(falha);
            fase = Fase::ComFalha;
            const auto inicio = Clock::now();
            while (Clock::now() - inicio < minimo || (!todosEnviaram() && Clock::now() - inicio < 60s))
                std::this_thread::sleep_for(10ms);
            parar = true;
        });
        Envios envios = Rodar([&](int) { return !parar.load(); },
                              [&](DispositivoLoja& dispositivo, int d, int vez, std::vector<Envio>& meus) {
                                  const Fase agora = fase.load();
                                  const std::size_t antes = meus.size();
                                  escrever(dispositivo, d, vez, agora, meus);
                                  if (agora == Fase::ComFalha)
                                      comFalha[d] += static_cast<int>(meus.size() - antes);
                              });
        conducao.join();
        for (int d = 1; d <= kDispositivos; ++d) {
            EXPECT_GE(comFalha[d].load(), kEnviosComFalha)
                << "device " << d << ": writes sent with the fault on";
        }
        return envios;
    }

    static Envio Comanda(DispositivoLoja& dispositivo, long long numero, Fase fase) {
        return {false, std::to_string(numero), dispositivo.Comanda(numero), fase};
    }
    static Envio Pedido(DispositivoLoja& dispositivo, const std::string& id, Fase fase) {
        return {true, id, dispositivo.Pedido(id), fase};
    }

    // "chave:contagem" pairs of a query's group_concat.
    std::map<std::string, int> Contagens(const std::string& sql) const {
        std::map<std::string, int> contagens;
        std::stringstream lista(loja_.Valor("select group_concat(x, ',') from (" + sql + ")"));
        for (std::string par; std::getline(lista, par, ',');) {
            const auto doisPontos = par.rfind(':');
            if (doisPontos != std::string::npos)
                contagens[par.substr(0, doisPontos)] = std::stoi(par.substr(doisPontos + 1));
        }
        return contagens;
    }

    // What the file holds against what each reply said; one line per disagreement.
    std::vector<std::string> Conferir(const Envios& envios) const {
        const auto notas =
            Contagens("select NUM_COMANDA || ':' || count(*) x from CMD_NOTA where NUM_COMANDA >= " +
                      std::to_string(kComandasPorDispositivo) + " group by NUM_COMANDA");
        const auto itens =
            Contagens("select NUM_COMANDA || ':' || count(*) x from CMD_ITEM where NUM_COMANDA >= " +
                      std::to_string(kComandasPorDispositivo) + " group by NUM_COMANDA");
        const auto pedidos = Contagens(
            "select id || ':' || count(*) x from NFE_DOCUMENTO_ELETRONICO where id like 'FD-%' group by id");
        const auto contagem = [](const std::map<std::string, int>& m, const std::string& chave) {
            const auto it = m.find(chave);
            return it == m.end() ? 0 : it->second;
        };
        std::vector<std::string> problemas;
        for (const auto& e : envios.lista) {
            const Desfecho desfecho = DesfechoDe(e.resposta);
            std::string achado;
            bool inteiro = false;  // the whole write is there
            bool nada = false;     // nothing of it is there
            if (e.pedido) {
                const int n = contagem(pedidos, e.chave);
                inteiro = n == 1;
                nada = n == 0;
                achado = std::to_string(n) + " document(s)";
            } else {
                const int n = contagem(notas, e.chave);
                const int i = contagem(itens, e.chave);
                inteiro = n == 1 && i == kItensComanda;
                nada = n == 0 && i == 0;
                achado = std::to_string(n) + " tab document(s), " + std::to_string(i) + " item(s)";
            }
            const bool certo = desfecho == Desfecho::Feita    ? inteiro
                               : desfecho == Desfecho::Falhou ? nada
                                                              : inteiro || nada;
            if (!certo) {
                problemas.push_back(std::string(e.pedido ? "order " : "tab ") + e.chave + " (" +
                                    NomeFase(e.fase) + ", answered '" + e.resposta.value_or("<no reply>") +
                                    "'): " + achado + " in the file");
            }
        }
        return problemas;
    }

    static std::string Primeiros(const std::vector<std::string>& problemas) {
        std::string texto = std::to_string(problemas.size()) + " wrong, e.g.:";
        for (std::size_t i = 0; i < problemas.size() && i < 10; ++i) texto += "\n  " + problemas[i];
        return texto;
    }

    // The day log names the calls answered with an unknown outcome; `exigir`: there must be some.
    void ConferirLog(const Envios& envios, bool exigir) const {
        const int incertas = envios.Contar(Fase::ComFalha, [](Desfecho d) { return d == Desfecho::Incerta; });
        if (exigir) EXPECT_GT(incertas, 0) << "no reply with the fault on told an unknown outcome";
        if (exigir || incertas > 0) {
            EXPECT_NE(loja_.Log().find(kRespostaIncerta), std::string::npos) << "the day log names them";
        }
    }

    vorn::testing::TempFolder controle_;
    LojaDemo loja_;
};

// The file system of the databases fills while the devices write tabs and orders; then room is made.
TEST_F(FalhasDiscoFimAFim, DiscoCheioComOitoDispositivosCadaRespostaValeNoArquivo) {
    Envios envios = RodarComFalha(
        ".cheio", 2s,
        [&](DispositivoLoja& dispositivo, int d, int vez, Fase agora, std::vector<Envio>& meus) {
            meus.push_back(Comanda(dispositivo, kComandasPorDispositivo * d + 1 + vez, agora));
            meus.push_back(Pedido(dispositivo, "FD-" + std::to_string(d) + "-" + std::to_string(vez), agora));
        });
    Desligar(".cheio");
    ASSERT_GT(Injetadas(), 0) << "the writes met the full disk";
    EXPECT_GT(envios.Contar(Fase::ComFalha, [](Desfecho d) { return d != Desfecho::Feita; }), 0)
        << "some write needed room the disk did not have";

    // Room again: the same server takes every write.
    const Envios depois = Rodar(
        [](int vez) { return vez < 3; },
        [&](DispositivoLoja& dispositivo, int d, int vez, std::vector<Envio>& meus) {
            meus.push_back(Comanda(dispositivo, kComandasPorDispositivo * d + 50000 + vez, Fase::Depois));
            meus.push_back(Pedido(dispositivo, "FD-" + std::to_string(d) + "-depois-" + std::to_string(vez),
                                  Fase::Depois));
        });
    EXPECT_EQ(depois.Contar(Fase::Depois, [](Desfecho d) { return d != Desfecho::Feita; }), 0)
        << depois.Exemplo(Fase::Depois, Desfecho::Falhou) << " / "
        << depois.Exemplo(Fase::Depois, Desfecho::Incerta);
    envios.lista.insert(envios.lista.end(), depois.lista.begin(), depois.lista.end());
    for (const Fase f : {Fase::Antes, Fase::ComFalha}) {
        EXPECT_EQ(envios.Contar(f, [](Desfecho d) { return d == Desfecho::SemResposta; }), 0)
            << NomeFase(f) << ": every call is answered";
    }
    RecordProperty("answered_777_with_the_fault",
                   envios.Contar(Fase::ComFalha, [](Desfecho d) { return d == Desfecho::Feita; }));
    RecordProperty("failed_with_the_fault",
                   envios.Contar(Fase::ComFalha, [](Desfecho d) { return d == Desfecho::Falhou; }));

    const auto problemas = Conferir(envios);
    EXPECT_TRUE(problemas.empty()) << "with the server running: " << Primeiros(problemas);
    ConferirLog(envios, false);  // a full disk is mostly a certain failure

    loja_.Servidor().Matar();
    ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha();
    const auto depoisDoKill = Conferir(envios);
    EXPECT_TRUE(depoisDoKill.empty()) << "after SIGKILL and a restart: " << Primeiros(depoisDoKill);
    EXPECT_EQ(ConsultarSqlite(loja_.BancoMatriz(), "pragma integrity_check"), "ok");
}

// The write-ahead journal's sync fails at every commit while the devices write tabs, and still
// fails when the server is stopped; started again on a sound disk, no tab whose reply said it
// failed is in the file.
TEST_F(FalhasDiscoFimAFim, SyncDoDiarioFalhandoNenhumaFalhaRespondidaEstaNoArquivo) {
    const Envios envios = RodarComFalha(
        ".fsync", 1s,
        [&](DispositivoLoja& dispositivo, int d, int vez, Fase agora, std::vector<Envio>& meus) {
            meus.push_back(Comanda(dispositivo, kComandasPorDispositivo * d + 1 + vez, agora));
        });
    ASSERT_GT(Injetadas(), 0) << "the commits met the failing sync";
    for (const Fase f : {Fase::Antes, Fase::ComFalha}) {
        EXPECT_EQ(envios.Contar(f, [](Desfecho d) { return d == Desfecho::SemResposta; }), 0)
            << NomeFase(f) << ": every call is answered";
    }
    EXPECT_GT(envios.Contar(Fase::ComFalha, [](Desfecho d) { return d != Desfecho::Feita; }), 0)
        << "no commit could be synced";
    ConferirLog(envios, true);  // a commit whose sync failed may be in the file

    // Stopped while the sync still fails; started again on a sound disk.
    loja_.Servidor().Sinal(SIGTERM);
    if (!loja_.Servidor().EsperarFim(15s)) loja_.Servidor().Matar();
    Desligar(".fsync");
    ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha();
    const auto problemas = Conferir(envios);
    EXPECT_TRUE(problemas.empty()) << "after the restart: " << Primeiros(problemas);
    EXPECT_EQ(ConsultarSqlite(loja_.BancoMatriz(), "pragma integrity_check"), "ok");
}

}  // namespace
}  // namespace vorn::testes::falhas_disco_fim_a_fim
