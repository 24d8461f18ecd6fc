// The temporary connection pool on SQLite, with a fake sleeper: nothing here waits whole seconds.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "ConexaoTestApoio.h"
#include "connections/unPadraoConexao.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using teste::Instante;
using teste::TAmbiente;

// Counts the one-second steps of the pool and lets a test act at a given step.
struct TEsperaFalsa {
    // Number of calls to the fake wait. Each call is one step, numbered from 1, so a test can
    // assert exactly how many waits the pool made.
    std::atomic<int> passos{0};
    // Stays true only while every wait asks for exactly 1000 ms. A single wait of any other length
    // clears it, and nothing sets it back.
    std::atomic<bool> passoDeUmSegundo{true};
    // Called with the step number after it is counted. Tests use it to free a slot or unblock a
    // creation at a chosen step, so the pool sees the change at its next check.
    std::function<void(int)> aoEsperar;

    // Returns at once instead of sleeping, so the pool's waits cost no time unless the hook itself
    // sleeps.
    void operator()(std::chrono::milliseconds tempo) {
        if (tempo != 1000ms) passoDeUmSegundo = false;
        const int passo = ++passos;
        if (aoEsperar) aoEsperar(passo);
    }
};

// Each test gets fresh SQLite databases and a pool whose clock and waits the test controls.
class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ambiente.BancosPadrao();
        ambiente.RegistroPadrao();
        const std::string pasta = ambiente.PastaBancos();
        // BancoLoja7 is not reached by a code of its own but through this LOJA row, which gives
        // its folder, its name and the digit string that the formatted case cnpj_formatado
        // resolves to.
        teste::CriarBanco(ambiente.Bancos(), "BancoLoja7",
                          {"CREATE TABLE MARCA (NOME varchar(20))", "INSERT INTO MARCA VALUES ('loja7')"});
        teste::CriarBanco(
            ambiente.Bancos(), kBancoLojas,
            {"INSERT INTO LOJA VALUES (7, '" + pasta + "', 'BancoLoja7', '11222333000181', 'T', 'T')"});
        // One XML database per half year, chosen by the clock: code X at 30 June 2024 23:59:59
        // selects BancoXML_2024_01, and at 1 July 00:00:00 it selects BancoXML_2024_07.
        for (const char* xml : {"BancoXML_2024_01", "BancoXML_2024_07", "BancoXML_2023_01"}) {
            teste::CriarBanco(ambiente.Bancos(), xml,
                              {teste::Fixture("xmldb.sql"), "CREATE TABLE MARCA (NOME varchar(20))",
                               std::string("INSERT INTO MARCA VALUES ('") + xml + "')"});
        }
        // Every database holds its own name in MARCA, so Marca() reveals which database a slot
        // really opened.
        for (const char* banco : {"BancoTarkoMatriz", "BancoTerminal", "BancoCaixa"}) {
            teste::CriarBanco(ambiente.Bancos(), banco,
                              {"CREATE TABLE MARCA (NOME varchar(20))",
                               std::string("INSERT INTO MARCA VALUES ('") + banco + "')"});
        }
        // The pool is built only after every database exists.
        Criar();
    }

    // Replaces the current pool, dropping the old one and its slots. A factory lets a test
    // intercept or block the creation of each connection, and nullptr is passed on unchanged.
    void Criar(TConexaoPadrao::TFabricaConexao fabrica = nullptr) {
        TConexaoPadrao::TOpcoes opcoes;
        // The clock is read atomically so a test can move time while other threads are inside the
        // pool.
        opcoes.Relogio = [this] { return agora.load(); };
        opcoes.Esperar = [this](std::chrono::milliseconds tempo) { espera(tempo); };
        opcoes.FabricaConexao = std::move(fabrica);
        modulo = std::make_unique<TConexaoPadrao>(opcoes);
    }

    // Only valid while the slot is held: for a freed unkeyed slot ConexaoTemp throws
    // std::out_of_range.
    std::string Marca(int id) {
        return modulo->ConexaoTemp(id)->Consultar("select NOME from MARCA").at(0, "NOME").toText();
    }

    TAmbiente ambiente;
    TEsperaFalsa espera;
    // Starts at 1 July 2024 09:00, so code X selects BancoXML_2024_07 unless a case changes it.
    std::atomic<std::chrono::system_clock::time_point> agora{Instante(2024, 7, 1, 9, 0, 0)};
    std::unique_ptr<TConexaoPadrao> modulo;
};

// The pool starts empty and grows to 100 slots at the first request. An unkeyed slot is closed
// when freed, and a handle taken before the release reports not connected. Slot 0 is then handed
// out again.
TEST_F(PoolTest, SemChaveConexaoNovaFechadaNaLiberacao) {
    EXPECT_EQ(modulo->TamanhoPool(), 0U);
    const int id = modulo->CreateConexao("");
    ASSERT_EQ(id, 0);
    EXPECT_EQ(modulo->TamanhoPool(), 100U);
    EXPECT_TRUE(ambiente.LogContem("Conexão temporária criada [0]."));
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", id));
    EXPECT_EQ(Marca(id), "BancoTarkoMatriz");
    const auto conexao = modulo->ConexaoTemp(id);

    ASSERT_TRUE(modulo->FreeConexao(id, ""));
    EXPECT_TRUE(ambiente.LogContem("Conexão temporária liberada [0]."));
    EXPECT_FALSE(modulo->EstadoConexTemp(0).TemConexao);
    EXPECT_FALSE(conexao->Conectado());
    EXPECT_THROW(modulo->ConexaoTemp(id), std::out_of_range);

    EXPECT_EQ(modulo->CreateConexao(""), 0);
    EXPECT_TRUE(modulo->FreeConexao(0, ""));
}

// A keyed slot keeps its open connection and its key after release. The same key then gets the
// very same object, and connecting it to M again does not reopen it, so the log counts one
// connection. A different key takes slot 1 without any wait step.
TEST_F(PoolTest, ComChaveMesmaConexaoAbertaParaAProximaRequisicao) {
    const std::string chave = "10.0.0.5/M";
    const int id = modulo->CreateConexao(chave);
    ASSERT_EQ(id, 0);
    EXPECT_TRUE(ambiente.LogContem("Conexão temporária criada [0] para \"10.0.0.5/M\"."));
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", id));
    const auto conexao = modulo->ConexaoTemp(id);
    ASSERT_TRUE(modulo->FreeConexao(id, chave));
    const auto estado = modulo->EstadoConexTemp(0);
    EXPECT_TRUE(estado.TemConexao);
    EXPECT_FALSE(estado.EmUso);
    EXPECT_EQ(estado.Chave, chave);
    EXPECT_TRUE(conexao->Conectado());

    ASSERT_EQ(modulo->CreateConexao(chave), 0);
    EXPECT_EQ(modulo->ConexaoTemp(0), conexao);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", 0));
    EXPECT_EQ(ambiente.ContarLog("Conectado ao banco: BancoTarkoMatriz"), 1);

    EXPECT_EQ(modulo->CreateConexao("10.0.0.6/M"), 1);
    EXPECT_EQ(espera.passos.load(), 0);
}

// Once a slot is connected, a later request for another code still succeeds but leaves the first
// database in place.
TEST_F(PoolTest, SlotConectadoNaoMudaDeBanco) {
    const int id = modulo->CreateConexao("k");
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("T", id));
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("C", id));
    EXPECT_EQ(Marca(id), "BancoTerminal");
}

// A busy key makes the second request wait in 1000 ms steps. The hook frees the slot at step 12,
// so the request returns the same slot after exactly 12 steps.
TEST_F(PoolTest, MesmaChaveEsperaPassosDeUmSegundo) {
    const std::string chave = "10.0.0.5/M";
    const int primeiro = modulo->CreateConexao(chave);
    ASSERT_EQ(primeiro, 0);
    espera.aoEsperar = [&](int passo) {
        if (passo == 12) modulo->FreeConexao(primeiro, chave);
    };
    EXPECT_EQ(modulo->CreateConexao(chave), primeiro);
    EXPECT_EQ(espera.passos.load(), 12);
    EXPECT_TRUE(espera.passoDeUmSegundo.load());
    // One line when the wait starts, one when it grows long; not one per step.
    EXPECT_EQ(ambiente.ContarLog("A conexão temporária requisitada [0] está em uso. Aguardando..."), 1);
    // Ten one-second steps give the 10 s line, logged once even though two more steps follow.
    EXPECT_EQ(ambiente.ContarLog("A conexão temporária requisitada [0] ainda está em uso após 10 s."), 1);
}

// With nobody freeing the slot, the request gives up after kPassosEsperaChave steps and returns
// -1, without taking the slot away from its holder.
TEST_F(PoolTest, EsperaPelaChaveTemLimite) {
    ASSERT_EQ(modulo->CreateConexao("k"), 0);
    EXPECT_EQ(modulo->CreateConexao("k"), -1);
    EXPECT_EQ(espera.passos.load(), TConexaoPadrao::kPassosEsperaChave);
    EXPECT_TRUE(
        ambiente.LogContem("Erro ao criar conexão temporária: Timeout ao aguardar a conexão [0] em uso."));
    EXPECT_TRUE(modulo->EstadoConexTemp(0).EmUso);  // the holder still has it
}

// The creation lock: a first request is held inside creation while a second one arrives.
class TravaCriacaoTest : public PoolTest {
  protected:
    void SetUp() override {
        PoolTest::SetUp();
        // Blocks only the first creation, since exchange(false) lets exactly one call through. It
        // signals that it is inside, then waits for liberarCriacao. Later creations return a plain
        // connection at once.
        Criar([this] {
            if (bloquearProxima.exchange(false)) {
                dentroDaCriacao.set_value();
                liberarCriacao.get_future().wait();
            }
            return std::make_shared<TConexaoBanco>("ConexTemp");
        });
    }
    std::atomic<bool> bloquearProxima{true};
    std::promise<void> dentroDaCriacao;
    std::promise<void> liberarCriacao;
};

// The second request meets the creation lock while the first is blocked inside it. At step 3 the
// hook unblocks the first request and waits for it to return. Only then does the second get its
// turn, so the first always ends with slot 0 and the second with slot 1.
TEST_F(TravaCriacaoTest, SegundaRequisicaoEntraNaFila) {
    auto primeira = std::async(std::launch::async, [&] { return modulo->CreateConexao(""); });
    dentroDaCriacao.get_future().wait();
    espera.aoEsperar = [&](int passo) {
        if (passo == 3) {
            liberarCriacao.set_value();
            primeira.wait();
        }
    };
    EXPECT_EQ(modulo->CreateConexao(""), 1);
    EXPECT_EQ(primeira.get(), 0);
    EXPECT_EQ(espera.passos.load(), 3);
    EXPECT_TRUE(ambiente.LogContem("Múltiplas requisições de conexão. Formando fila..."));
}

// Nothing unblocks the first request during the second's wait, so the second gives up at step 11.
// set_value must come before primeira.get(), or get would never return.
TEST_F(TravaCriacaoTest, DesisteNoDecimoPrimeiroPasso) {
    auto primeira = std::async(std::launch::async, [&] { return modulo->CreateConexao(""); });
    dentroDaCriacao.get_future().wait();
    EXPECT_EQ(modulo->CreateConexao(""), -1);
    EXPECT_EQ(espera.passos.load(), 11);
    EXPECT_TRUE(ambiente.LogContem("Erro ao criar conexão temporária: Timeout ao criar conexão."));
    liberarCriacao.set_value();
    EXPECT_EQ(primeira.get(), 0);
}

// All 100 slots hold idle keyed connections. A new key hits the limit, every idle slot is closed,
// slot 99's release is logged once, and the new key takes slot 0. Slots 1 to 99 are left without a
// connection.
TEST_F(PoolTest, LimiteComSlotsOciososReiniciaOsLivres) {
    for (int i = 0; i < 100; ++i) {
        const std::string chave = "10.0.0." + std::to_string(i) + "/M";
        ASSERT_EQ(modulo->CreateConexao(chave), i);
        ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", i));
        ASSERT_TRUE(modulo->FreeConexao(i, chave));
    }
    ambiente.LimparLog();
    EXPECT_EQ(modulo->CreateConexao("10.0.1.1/M"), 0);
    EXPECT_TRUE(
        ambiente.LogContem("Limite de conexões temporárias atingido. Forçando reinício das conexões."));
    EXPECT_EQ(ambiente.ContarLog("Conexão temporária liberada [99]."), 1);
    for (int i = 1; i < 100; ++i) {
        EXPECT_FALSE(modulo->EstadoConexTemp(i).TemConexao) << i;
    }
    EXPECT_EQ(modulo->EstadoConexTemp(0).Chave, "10.0.1.1/M");
}

// With all 100 slots held, hitting the limit frees nothing and the request returns -1. Freeing
// slot 42 makes it the next one handed out.
TEST_F(PoolTest, CemSlotsEmUsoRespondemMenosUm) {
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(modulo->CreateConexao(""), i);
    }
    EXPECT_EQ(modulo->CreateConexao("outra"), -1);
    EXPECT_TRUE(
        ambiente.LogContem("Limite de conexões temporárias atingido. Forçando reinício das conexões."));
    EXPECT_TRUE(
        ambiente.LogContem("Erro ao criar conexão temporária: Todas as conexões temporárias estão em uso."));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(modulo->EstadoConexTemp(i).EmUso) << i;
    }
    ASSERT_TRUE(modulo->FreeConexao(42, ""));
    EXPECT_EQ(modulo->CreateConexao(""), 42);
}

// A reset closes only the idle slot 0. Held slots 1 and 2 keep their connections, but the keyed
// slot loses its key and is marked FecharAoLiberar, so its release closes it like an unkeyed one.
TEST_F(PoolTest, ResetNaoTiraConexaoDeQuemAUsa) {
    ASSERT_EQ(modulo->CreateConexao("ocioso"), 0);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", 0));
    ASSERT_TRUE(modulo->FreeConexao(0, "ocioso"));
    ASSERT_EQ(modulo->CreateConexao("em-uso"), 1);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("T", 1));
    ASSERT_EQ(modulo->CreateConexao(""), 2);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("C", 2));

    ASSERT_TRUE(modulo->Resetar_ConexTemp());
    EXPECT_TRUE(ambiente.LogContem("Conexão temporária liberada [0]."));
    EXPECT_FALSE(modulo->EstadoConexTemp(0).TemConexao);
    // Held slots keep working for their requests.
    EXPECT_EQ(Marca(1), "BancoTerminal");
    EXPECT_EQ(Marca(2), "BancoCaixa");
    EXPECT_EQ(modulo->EstadoConexTemp(1).Chave, "");
    EXPECT_TRUE(modulo->EstadoConexTemp(1).FecharAoLiberar);

    // The key no longer leads to the held slot: a new request gets a new slot.
    EXPECT_EQ(modulo->CreateConexao("em-uso"), 0);
    ASSERT_TRUE(modulo->FreeConexao(1, "em-uso"));
    EXPECT_TRUE(ambiente.LogContem("Conexão temporária liberada [1]."));
    EXPECT_FALSE(modulo->EstadoConexTemp(1).TemConexao);
    ASSERT_TRUE(modulo->FreeConexao(2, ""));
    EXPECT_FALSE(modulo->EstadoConexTemp(2).TemConexao);
}

TEST_F(PoolTest, ConexaoComChaveQueNaoRespondeEReconectada) {
    std::vector<std::shared_ptr<teste::TConexaoSondada>> criadas;
    // The factory keeps every connection it makes, so the test can stop one from answering and
    // count how many times it was opened.
    Criar([&] {
        criadas.push_back(std::make_shared<teste::TConexaoSondada>("ConexTemp"));
        return criadas.back();
    });
    ASSERT_EQ(modulo->CreateConexao("k"), 0);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", 0));
    ASSERT_TRUE(modulo->FreeConexao(0, "k"));
    ASSERT_EQ(criadas.size(), 1U);
    // The kept connection now fails its liveness probe, so the next request on this key must
    // reopen it: aberturas goes from 1 to 2.
    criadas[0]->viva = false;

    ASSERT_EQ(modulo->CreateConexao("k"), 0);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", 0));
    EXPECT_EQ(criadas[0]->aberturas.load(), 2);
    EXPECT_TRUE(ambiente.LogContem("Conexão temporária [0] sem resposta. Reconectando."));
    // Restored so the query below can run on the reopened connection.
    criadas[0]->viva = true;
    EXPECT_EQ(Marca(0), "BancoTarkoMatriz");

    // A live one is not opened again.
    ASSERT_TRUE(modulo->FreeConexao(0, "k"));
    ASSERT_EQ(modulo->CreateConexao("k"), 0);
    ASSERT_TRUE(modulo->ConectaBanco_ConexTemp("M", 0));
    EXPECT_EQ(criadas[0]->aberturas.load(), 2);
}

// One database code case: nome names the test, banco is the code passed, agora sets the clock,
// conecta is the expected result, and marca is the expected MARCA value.
struct CasoCodigoPool {
    const char* nome;
    std::string banco;
    std::chrono::system_clock::time_point agora;
    bool conecta;
    std::string marca;
};

class CodigoPoolTest : public PoolTest, public ::testing::WithParamInterface<CasoCodigoPool> {};

// The clock is set before the slot is taken. The slot is freed even when connecting fails, and
// that release must still succeed.
TEST_P(CodigoPoolTest, CodigoDoBancoEscolheOBanco) {
    const auto& caso = GetParam();
    agora = caso.agora;
    const int id = modulo->CreateConexao("");
    ASSERT_GE(id, 0);
    EXPECT_EQ(modulo->ConectaBanco_ConexTemp(caso.banco, id), caso.conecta);
    if (caso.conecta) {
        EXPECT_EQ(Marca(id), caso.marca);
    }
    EXPECT_TRUE(modulo->FreeConexao(id, ""));
}

// Codes are case-sensitive: "m" fails while "M" and "0" open the matriz. An empty code fails, and
// a name with a path separator fails even though it ends in a real database name.
INSTANTIATE_TEST_SUITE_P(
    Codigos, CodigoPoolTest,
    ::testing::Values(
        CasoCodigoPool{"M", "M", Instante(2024, 7, 1), true, "BancoTarkoMatriz"},
        CasoCodigoPool{"zero", "0", Instante(2024, 7, 1), true, "BancoTarkoMatriz"},
        CasoCodigoPool{"T", "T", Instante(2024, 7, 1), true, "BancoTerminal"},
        CasoCodigoPool{"C", "C", Instante(2024, 7, 1), true, "BancoCaixa"},
        CasoCodigoPool{"X_30_junho", "X", Instante(2024, 6, 30, 23, 59, 59), true, "BancoXML_2024_01"},
        CasoCodigoPool{"X_1_julho", "X", Instante(2024, 7, 1, 0, 0, 0), true, "BancoXML_2024_07"},
        CasoCodigoPool{"cnpj_formatado", "11.222.333/0001-81", Instante(2024, 7, 1), true, "loja7"},
        CasoCodigoPool{"nome_de_banco_xml_antigo", "BancoXML_2023_01", Instante(2024, 7, 1), true,
                       "BancoXML_2023_01"},
        CasoCodigoPool{"nome_direto", "BancoTerminal", Instante(2024, 7, 1), true, "BancoTerminal"},
        CasoCodigoPool{"m_minusculo_e_outro_banco", "m", Instante(2024, 7, 1), false, ""},
        CasoCodigoPool{"vazio", "", Instante(2024, 7, 1), false, ""},
        CasoCodigoPool{"nome_com_separador", "../BancoTerminal", Instante(2024, 7, 1), false, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

// Before any request the pool has no slots, so index 5 is refused. After the first request the
// pool has 100 slots: index 3 is in range but free, and freeing it succeeds with nothing to do,
// while index 100 is past the last slot, 99.
TEST_F(PoolTest, IndicesInvalidos) {
    EXPECT_FALSE(modulo->ConectaBanco_ConexTemp("M", 5));
    EXPECT_FALSE(modulo->FreeConexao(-1, ""));
    EXPECT_TRUE(ambiente.LogContem("Erro ao liberar conexão temporária: índice -1 fora do limite."));
    ASSERT_EQ(modulo->CreateConexao(""), 0);
    EXPECT_TRUE(modulo->FreeConexao(3, ""));  // a free slot: nothing to release
    EXPECT_FALSE(modulo->FreeConexao(100, ""));
}

TEST_F(PoolTest, RequisicoesSimultaneasNuncaDividemUmSlot) {
    // Starts from a fresh pool.
    Criar();
    // A "second" of the pool's waits lasts 10 ms here: long enough for the opening of a database
    // under a slow build (ThreadSanitizer), so the creation lock's eleven steps are not outrun.
    espera.aoEsperar = [](int) { std::this_thread::sleep_for(10ms); };
    std::atomic<int> falhas{0};
    // Counts the current holders of each slot. std::atomic cannot be copied or moved, so the
    // vector is sized at construction.
    std::vector<std::atomic<int>> usuarios(TConexaoPadrao::kTamanhoPool);
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // One call in three is unkeyed, the others use four keys. For example, t=1 and i=0
                // give (1+0)%3=1, so the key is "cliente" + 1%4, which is cliente1.
                const std::string chave =
                    (t + i) % 3 == 0 ? std::string() : "cliente" + std::to_string((t + i) % 4);
                const int id = modulo->CreateConexao(chave);
                if (id < 0) {
                    ++falhas;
                    continue;
                }
                // A count other than 1 right after the increment means two threads held the same
                // slot at once.
                if (++usuarios[static_cast<std::size_t>(id)] != 1) ++falhas;
                if (!modulo->ConectaBanco_ConexTemp("M", id) || Marca(id) != "BancoTarkoMatriz") ++falhas;
                --usuarios[static_cast<std::size_t>(id)];
                if (!modulo->FreeConexao(id, chave)) ++falhas;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(falhas.load(), 0);
    // Only the four keys keep connections.
    std::multiset<std::string> chaves;
    for (int i = 0; i < TConexaoPadrao::kTamanhoPool; ++i) {
        const auto estado = modulo->EstadoConexTemp(i);
        if (estado.TemConexao) chaves.insert(estado.Chave);
        EXPECT_FALSE(estado.EmUso);
    }
    // Exactly one kept connection per key: no key ever took a second slot.
    EXPECT_EQ(chaves, (std::multiset<std::string>{"cliente0", "cliente1", "cliente2", "cliente3"}));
}

// ---- The lease

TEST_F(PoolTest, LeaseGivesBackItsSlotAlsoWhenTheHolderRaises) {
    // Each use throws after the query, so only the lease's destructor can give the slot back.
    const auto usar = [&](const std::string& chave) {
        TConexaoPool lease(*modulo, chave, "M");
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease->Consultar("select NOME from MARCA").at(0, "NOME").toText(), "BancoTarkoMatriz");
        throw std::runtime_error("falha do trabalho");
    };
    EXPECT_THROW(usar(""), std::runtime_error);
    // The slot is free again, so the keyed lease below reuses slot 0.
    EXPECT_FALSE(modulo->EstadoConexTemp(0).TemConexao);  // unkeyed: closed
    EXPECT_THROW(usar("10.0.0.5/M"), std::runtime_error);
    const auto estado = modulo->EstadoConexTemp(0);
    EXPECT_TRUE(estado.TemConexao);  // keyed: open for the next call, and free
    EXPECT_FALSE(estado.EmUso);
    // The keyed slot was left free, so this lease gets it without a single wait step.
    TConexaoPool seguinte(*modulo, "10.0.0.5/M", "M");
    EXPECT_EQ(seguinte.Slot(), 0);
    EXPECT_EQ(espera.passos.load(), 0);
}

TEST_F(PoolTest, LeaseOnADatabaseThatCannotOpenIsNotConnectedAndFreesTheSlot) {
    {
        // The database cannot open, yet the lease still holds a slot index. It tests false,
        // dereferencing it throws std::logic_error, and leaving the scope frees the slot.
        TConexaoPool lease(*modulo, "", "BancoQueNaoExiste");
        EXPECT_FALSE(lease);
        EXPECT_GE(lease.Slot(), 0);
        EXPECT_THROW(*lease, std::logic_error);
    }
    EXPECT_FALSE(modulo->EstadoConexTemp(0).EmUso);
}

// With the real clock a waiting call wakes at the release, not at the next whole second.
TEST(PoolEspera, KeyedWaitWakesWhenTheSlotIsGivenBack) {
    TAmbiente ambiente;
    ambiente.BancosPadrao();
    ambiente.RegistroPadrao();
    TConexaoPadrao modulo;
    auto primeiro = std::make_unique<TConexaoPool>(modulo, "10.0.0.9/M", "M");
    ASSERT_TRUE(*primeiro);
    std::promise<void> esperando;
    auto segundo = std::async(std::launch::async, [&] {
        esperando.set_value();
        const auto inicio = std::chrono::steady_clock::now();
        TConexaoPool lease(modulo, "10.0.0.9/M", "M");
        return std::make_pair(lease.Slot(), std::chrono::steady_clock::now() - inicio);
    });
    esperando.get_future().wait();
    std::this_thread::sleep_for(50ms);
    primeiro.reset();
    const auto [slot, tempo] = segundo.get();
    EXPECT_EQ(slot, 0);
    EXPECT_LT(tempo, 900ms);
    EXPECT_TRUE(ambiente.LogContem("A conexão temporária requisitada [0] está em uso. Aguardando..."));
}

// ---- Connections kept for the cart contexts

TEST_F(PoolTest, KeptConnectionIsReusedByTheNextCallOnTheSameDatabase) {
    TConexaoBanco* primeira = nullptr;
    {
        TConexaoReutilizada c(*modulo, "M");
        ASSERT_TRUE(c);
        primeira = &*c;
        c->Executar("insert into MARCA values ('x')");
    }
    EXPECT_EQ(modulo->ConexoesOciosas(), 1u);
    {
        TConexaoReutilizada c(*modulo, "M");
        EXPECT_EQ(&*c, primeira);
        TConexaoReutilizada outra(*modulo, "M");  // a second call at the same time gets its own
        EXPECT_NE(&*outra, primeira);
        TConexaoReutilizada terminal(*modulo, "T");
        EXPECT_EQ(terminal->Consultar("select NOME from MARCA").at(0, "NOME").toText(), "BancoTerminal");
    }
    EXPECT_EQ(modulo->ConexoesOciosas(), 3u);
    EXPECT_EQ(ambiente.ContarLog("Conectado ao banco: BancoTarkoMatriz"), 2);
}

TEST_F(PoolTest, KeptConnectionsAreNotKeptInATransactionAndAreDroppedByAReset) {
    {
        TConexaoReutilizada c(*modulo, "M");
        // A transaction still open when the connection is given back keeps it from being kept.
        c->Banco()->begin();  // left open by its holder: not fit to be kept
    }
    EXPECT_EQ(modulo->ConexoesOciosas(), 0u);
    { TConexaoReutilizada c(*modulo, "M"); }
    EXPECT_EQ(modulo->ConexoesOciosas(), 1u);
    {
        TConexaoReutilizada c(*modulo, "M");
        // A connection taken before a reset is closed when given back, not kept.
        modulo->Resetar_ConexTemp();  // taken before the reset: closed when given back
    }
    EXPECT_EQ(modulo->ConexoesOciosas(), 0u);
    // A database that cannot open gives a connection that tests false.
    TConexaoReutilizada semBanco(*modulo, "BancoQueNaoExiste");
    EXPECT_FALSE(semBanco);
}

TEST_F(PoolTest, AKeptConnectionThatStoppedAnsweringIsReplaced) {
    TConexaoBanco* primeira = nullptr;
    {
        TConexaoReutilizada c(*modulo, "M");
        primeira = &*c;
    }
    // Closed behind the pool's back. The next taker must get a working connection instead of this
    // dead one.
    primeira->Fechar();
    TConexaoReutilizada c(*modulo, "M");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Conectado());
    EXPECT_EQ(c->Consultar("select NOME from MARCA").at(0, "NOME").toText(), "BancoTarkoMatriz");
}

}  // namespace
}  // namespace vorn
