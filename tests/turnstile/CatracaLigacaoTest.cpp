// The link to an HRY turnstile on loopback: greeting, clock, access requests answered by the tab's
// state (and refused when the tab cannot be read or checked), frames merged, split or damaged, the
// clock query, and the status tick that reconnects a turnstile that dropped or stopped answering.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sys/DataHora.h"
#include "turnstile/CatracaTestApoio.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn::testes {
namespace {

class LigacaoCatraca : public AmbienteCatraca {
  protected:
    void SetUp() override {
        AmbienteCatraca::SetUp();
        ExecutarSqlite(Banco(),
                       "INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (123, 'F'), (124, 'T');");
    }

    // A configured HRY turnstile, connected and greeted.
    TDMCatraca& Conectar(TOpcoesCatraca opcoes) {
        TDMCatraca& catraca = Criar(std::move(opcoes));
        EXPECT_TRUE(catraca.ConectaBanco());
        catraca.VerificaEstrutura();
        Sql("INSERT INTO ctr_cfg (cnpj, modelo_catraca, ip_catraca, porta_catraca, tempo_giro, "
            "mensagem_padrao) "
            "VALUES ('11222333000181', 'HRY', '127.0.0.1', " +
            std::to_string(falsa.Porta()) + ", 5, 'Volte sempre')");
        TConexaoBanco terminal("FDConexaoTerminal");
        terminal.DefinirTextoConexao(
            MontarTextoConexao(pastaBancos().string(), "terminal", "", "", "SQLite"));
        catraca.IniciarCatraca(terminal);
        relogio.Avancar(10s);
        EXPECT_TRUE(falsa.AguardarConexoes(1));
        EXPECT_EQ(falsa.Proxima(), "07+EC+00+MSG_LINHA1[Sorvanta");
        EXPECT_EQ(falsa.Proxima(), "05+EH+00+15/05/24 10:00:00]00/00/00]00/00/00");
        EXPECT_EQ(falsa.Proxima(), "07+EC+00+MSG_LINHA1[Volte sempre");
        return catraca;
    }
    TDMCatraca& Conectar() { return Conectar(Opcoes()); }

    static std::string Pedido(const std::string& numero) {
        return "01+REON+000+0]" + numero + "]15/05/2024 10:00:00]1]0]";
    }

    CatracaFalsa falsa;
    const std::string liberado = "15+REON+00+6]5]ACESSO LIBERADO]";
    const std::string negado = "35+REON+00+30]5]ACESSO NEGADO]";
};

TEST_F(LigacaoCatraca, AccessRequestsAreAnsweredByTheStateOfTheTab) {
    TDMCatraca& catraca = Conectar();
    struct Caso {
        std::string numero;
        std::string resposta;
    };
    const Caso casos[] = {
        {"123", negado},    // open document
        {"124", liberado},  // settled
        {"999", liberado},  // no such tab
        {"0000000124", liberado},
        {"12a", negado},  // unreadable: the gate stays shut
        {"", negado},
    };
    for (const auto& c : casos) {
        falsa.Enviar(Pedido(c.numero));
        EXPECT_EQ(falsa.Proxima(), c.resposta) << c.numero;
    }
    EXPECT_GT(catraca.Status().StatusBanco, SemDataHora);
    EXPECT_GT(catraca.Status().StatusCatraca, SemDataHora);
    EXPECT_EQ(Ocorrencias("Receiver:01+REON+000+0]123]"), 1) << Log();
    EXPECT_EQ(Ocorrencias("Enviando: " + liberado), 3);
    EXPECT_EQ(Ocorrencias("Número de comanda ilegível no pedido de acesso: "), 2);

    // Other messages of the turnstile are not access requests.
    falsa.Enviar("01+RH+000+15/05/24 10:20:30]");
    falsa.Enviar("");
    falsa.Enviar(Pedido("124"));
    EXPECT_EQ(falsa.Proxima(), liberado);
}

TEST_F(LigacaoCatraca, ATabThatCannotBeCheckedKeepsTheGateShut) {
    TDMCatraca& catraca = Conectar();
    Sql("ALTER TABLE CMD_NOTA RENAME TO CMD_NOTA_FORA");
    const TDateTime antes = catraca.Status().StatusBanco;
    falsa.Enviar(Pedido("124"));
    EXPECT_EQ(falsa.Proxima(), negado);
    EXPECT_EQ(Ocorrencias("Erro ao consultar comanda 124: "), 1) << Log();
    EXPECT_EQ(catraca.Status().StatusBanco, antes);
}

TEST_F(LigacaoCatraca, MergedSplitAndDamagedFrames) {
    Conectar();
    // Two requests in one TCP write: both answered, in order.
    falsa.EnviarBytes(MontarQuadroCatraca(Pedido("123")) + MontarQuadroCatraca(Pedido("124")));
    EXPECT_EQ(falsa.Proxima(), negado);
    EXPECT_EQ(falsa.Proxima(), liberado);
    // One request in pieces.
    const std::string quadro = MontarQuadroCatraca(Pedido("999"));
    for (std::size_t i = 0; i < quadro.size(); i += 4) {
        falsa.EnviarBytes(quadro.substr(i, 4));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(falsa.Proxima(), liberado);
    // A damaged checksum: not answered; the next frame is.
    std::string errado = MontarQuadroCatraca(Pedido("999"));
    errado[errado.size() - 2] ^= 0x55;
    falsa.EnviarBytes(errado);
    falsa.Enviar(Pedido("123"));
    EXPECT_EQ(falsa.Proxima(), negado);
    EXPECT_EQ(falsa.Proxima(300ms), std::nullopt);
    EXPECT_EQ(Ocorrencias("Dados da catraca descartados (checksum inválido): 02 "), 1) << Log();
}

// Bad data from the turnstile (or anyone on its network) is logged as one line per burst with the
// number of bytes dropped; the frames around it are answered.
TEST_F(LigacaoCatraca, AFloodOfStrayBytesIsOneCountedLineAndTheFramesAroundItAreAnswered) {
    Conectar();
    falsa.Enviar(Pedido("124"));
    EXPECT_EQ(falsa.Proxima(), liberado);
    falsa.EnviarBytes(std::string(100000, kInicioQuadro));
    falsa.Enviar(Pedido("123"));
    EXPECT_EQ(falsa.Proxima(), negado);
    EXPECT_EQ(Ocorrencias("Dados da catraca descartados"), 1) << Log().substr(0, 2000);
    EXPECT_EQ(Ocorrencias(" (100000 bytes)"), 1);
}

TEST_F(LigacaoCatraca, EachBurstOfBadDataEndedByAFrameIsOneLineWithItsCount) {
    Conectar();
    std::string checksumErrado = MontarQuadroCatraca(Pedido("999"));
    checksumErrado[checksumErrado.size() - 2] ^= 0x55;
    std::string semFim = MontarQuadroCatraca(Pedido("999"));
    semFim.back() = 'Z';
    struct Caso {
        const char* nome;
        std::vector<std::string> leituras;  // sent apart, so that the burst spans several reads
        std::size_t bytes;
    };
    const Caso casos[] = {
        {"stray bytes", {"lixo"}, 4},
        {"a damaged frame", {checksumErrado}, checksumErrado.size()},
        {"a mix over several reads",
         {"lixo", checksumErrado, std::string(3, kInicioQuadro), semFim, std::string(50000, kInicioQuadro)},
         4 + checksumErrado.size() + 3 + semFim.size() + 50000},
    };
    int linhas = 0;
    for (const auto& c : casos) {
        for (const auto& bytes : c.leituras) {
            falsa.EnviarBytes(bytes);
            std::this_thread::sleep_for(10ms);
        }
        falsa.Enviar(Pedido("124"));
        EXPECT_EQ(falsa.Proxima(), liberado) << c.nome;
        EXPECT_EQ(Ocorrencias("Dados da catraca descartados"), ++linhas) << c.nome;
        EXPECT_EQ(Ocorrencias(" (" + std::to_string(c.bytes) + " bytes)"), 1) << c.nome << "\n" << Log();
    }
    // Nothing else was sent back: the damaged requests were not answered.
    EXPECT_EQ(falsa.Proxima(300ms), std::nullopt);
}

TEST_F(LigacaoCatraca, ABurstEndedByTheLinkOrByAQuietMinuteIsLoggedWithItsCount) {
    TDMCatraca& catraca = Conectar();
    // The turnstile drops the link: the bytes of a frame start left waiting count too.
    falsa.EnviarBytes(std::string("lixo\x02\x02\x02", 7));
    falsa.Derrubar();
    for (int i = 0; i < 200 && Ocorrencias("Desconectado!") == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Ocorrencias("Dados da catraca descartados"), 1) << Log();
    EXPECT_EQ(Ocorrencias(" (7 bytes)"), 1);
    relogio.Avancar(60s);
    ASSERT_TRUE(falsa.AguardarConexoes(2));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(falsa.Proxima().has_value());

    // Bad data and then silence: the status tick a minute later logs the burst before it asks the
    // turnstile for its clock.
    const TDateTime antes = catraca.Status().StatusCatraca;
    data.agora = data.agora.load() + CodificarHora(0, 1, 0);
    falsa.EnviarBytes("ruido");
    for (int i = 0; i < 400 && catraca.Status().StatusCatraca == antes; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Ocorrencias(" (5 bytes)"), 0);  // still counting
    relogio.Avancar(60s);
    const std::string log = Log();
    const std::size_t linha = log.find(" (5 bytes)");
    ASSERT_NE(linha, std::string::npos) << log;
    EXPECT_LT(linha, log.rfind("Enviando: 95+RH+00")) << log;
    EXPECT_EQ(Ocorrencias("Dados da catraca descartados"), 2);
}

TEST_F(LigacaoCatraca, ClockQueryWaitsForTheAnswerOrGivesZero) {
    TOpcoesCatraca opcoes = Opcoes();
    opcoes.EsperaRelogio = 1000ms;
    TDMCatraca& catraca = Conectar(opcoes);
    EXPECT_EQ(catraca.ConsultarRelogioCatraca(), CodificarData(2024, 5, 15) + CodificarHora(10, 20, 30));
    EXPECT_EQ(falsa.Proxima(), "95+RH+00");
    falsa.responderRelogio = false;
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(catraca.ConsultarRelogioCatraca(), SemDataHora);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1000ms);
    EXPECT_EQ(falsa.Proxima(), "95+RH+00");

    // A customer at the gate while the clock is asked for: the request is answered and the wait
    // goes on until the clock arrives.
    std::thread catracaOcupada([&] {
        EXPECT_EQ(falsa.Proxima(), "95+RH+00");
        falsa.Enviar(Pedido("124"));
        EXPECT_EQ(falsa.Proxima(), liberado);
        falsa.Enviar("95+RH+000+16/05/24 08:00:00]1]");
    });
    EXPECT_EQ(catraca.ConsultarRelogioCatraca(), CodificarData(2024, 5, 16) + CodificarHora(8, 0, 0));
    catracaOcupada.join();
}

TEST_F(LigacaoCatraca, TheStatusTickReconnectsADroppedOrSilentTurnstile) {
    TOpcoesCatraca opcoes = Opcoes();
    opcoes.EsperaRelogio = 300ms;
    TDMCatraca& catraca = Conectar(opcoes);
    // Dropped by the turnstile: the next tick connects again (the host answers the ping).
    falsa.Derrubar();
    for (int i = 0; i < 200 && catraca.CatracaConectada(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(catraca.CatracaConectada());
    // The link's thread logs the drop right after it marks the link down.
    for (int i = 0; i < 200 && Ocorrencias("Desconectado!") == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Ocorrencias("Desconectado!"), 1) << Log();
    relogio.Avancar(60s);
    ASSERT_TRUE(falsa.AguardarConexoes(2));
    // The whole greeting again, frame by frame (on a busy machine its last frames may come late).
    EXPECT_EQ(falsa.Proxima(), "07+EC+00+MSG_LINHA1[Sorvanta");
    EXPECT_EQ(falsa.Proxima(), "05+EH+00+15/05/24 10:00:00]00/00/00]00/00/00");
    EXPECT_EQ(falsa.Proxima(), "07+EC+00+MSG_LINHA1[Volte sempre");
    falsa.Enviar(Pedido("124"));
    EXPECT_EQ(falsa.Proxima(), liberado);

    // A host that does not answer the ping is not reconnected.
    falsa.Derrubar();
    for (int i = 0; i < 200 && catraca.CatracaConectada(); ++i) std::this_thread::sleep_for(5ms);
    alcance->responde = false;
    relogio.Avancar(60s);
    EXPECT_EQ(Ocorrencias("127.0.0.1: OFF"), 1) << Log();
    EXPECT_EQ(falsa.Conexoes(), 2);

    // It answers the ping but not the clock query: reconnected at every tick.
    alcance->responde = true;
    relogio.Avancar(60s);
    ASSERT_TRUE(falsa.AguardarConexoes(3));
    falsa.responderRelogio = false;
    relogio.Avancar(60s);
    ASSERT_TRUE(falsa.AguardarConexoes(4));
    relogio.Avancar(60s);
    ASSERT_TRUE(falsa.AguardarConexoes(5));
}

TEST_F(LigacaoCatraca, TrafficPostponesTheStatusCheck) {
    Conectar();
    relogio.Avancar(40s);
    falsa.Enviar(Pedido("124"));
    EXPECT_EQ(falsa.Proxima(), liberado);  // the receipt has been handled
    relogio.Avancar(40s);                  // 80 s after the start, 40 s after the receipt
    EXPECT_EQ(falsa.Proxima(200ms), std::nullopt);
    relogio.Avancar(20s);  // a minute without traffic: the tick asks for the clock
    EXPECT_EQ(falsa.Proxima(), "95+RH+00");
}

}  // namespace
}  // namespace vorn::testes
