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

}  // namespace
}  // namespace vorn
