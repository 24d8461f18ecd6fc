// Gravou, the boundary of a write whose caller goes on after a failure: true when the write
// finished, false with the row's log line when it failed, and the caller's exception unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unFronteira.h"
#include "core/unWindowsUtils.h"
#include "platform/db/DbError.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

class FronteiraGravou : public ::testing::Test {
  protected:
    void SetUp() override {
        RedefinirConfig();
        AplicarPadroesInicio();
        DefinirDiretorioAplicacao(pasta.Texto());
    }
    void TearDown() override {
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }
    // Every log line written so far.
    std::string LogGravado() const {
        std::string texto;
        for (const auto& item : std::filesystem::recursive_directory_iterator(pasta.Caminho())) {
            if (item.is_regular_file() && item.path().extension() == ".log")
                texto += testes::PastaTemporaria::Ler(item.path());
        }
        return texto;
    }

    testes::PastaTemporaria pasta;
};

TEST_F(FronteiraGravou, VerdadeiroQuandoTerminaFalsoComALinhaDaLinhaQuandoFalha) {
    bool rodou = false;
    EXPECT_TRUE(Gravou("Erro ao gravar teste: ", [&] { rodou = true; }));
    EXPECT_TRUE(rodou);
    EXPECT_EQ(LogGravado().find("Erro ao"), std::string::npos);

    EXPECT_FALSE(Gravou("Erro ao gravar teste: ", [] { throw std::runtime_error("disco cheio"); }));
    const std::string log = LogGravado();
    const auto linha = log.find("Erro ao gravar teste: disco cheio");
    EXPECT_NE(linha, std::string::npos) << log;
    EXPECT_EQ(log.find("Erro ao gravar teste: disco cheio", linha + 1), std::string::npos) << "logged once";
}

TEST_F(FronteiraGravou, ExcecaoDoChamadorSaiComoEra) {
    EXPECT_THROW(
        Gravou("Erro ao gravar teste: ",
               [] { DoChamador([]() -> void { throw std::invalid_argument("requisição inválida"); }); }),
        std::invalid_argument);
    EXPECT_EQ(LogGravado().find("Erro ao"), std::string::npos);
}

// A write whose disk failed while it was committed may be in the file: its reply and its log line say
// so and must be checked, never that the write failed.
TEST_F(FronteiraGravou, UmaGravacaoDeDesfechoIncertoNaoEDadaComoFalha) {
    const std::string mensagem =
        "A gravação pode ter sido feita: o disco falhou ao confirmá-la (disk I/O error). Confira se ela está "
        "no "
        "banco antes de enviá-la de novo.";
    const auto incerta = [&] { throw db::DbOutcomeUnknown(mensagem, "SQLITE", 10); };
    EXPECT_EQ(ResponderOuErro("Erro ao gravar comandas: ", incerta), mensagem);
    EXPECT_FALSE(Gravou("Erro ao gravar teste: ", incerta));
    EXPECT_EQ(LerOuFalha(
                  "Erro ao gravar pedido: ",
                  [&]() -> std::string {
                      incerta();
                      return "";
                  },
                  [](const std::string& texto) { return texto; }),
              mensagem);
    const std::string log = LogGravado();
    EXPECT_EQ(log.find("Erro ao"), std::string::npos) << log;
    EXPECT_NE(log.find(mensagem + " [gravar comandas]"), std::string::npos) << log;
    EXPECT_NE(log.find(mensagem + " [gravar teste]"), std::string::npos) << log;
    // Any other failure is the operation's error, as before.
    EXPECT_EQ(
        ResponderOuErro("Erro ao gravar comandas: ", [] { throw db::DbError("database or disk is full"); }),
        "Erro ao gravar comandas: database or disk is full");
}

}  // namespace
}  // namespace vorn
