// The addresses and service accounts of the cloud menu API and the terminal API from the service's
// ini file: a key that is set replaces the built-in value, a missing or empty key keeps it.
#include <gtest/gtest.h>

#include "core/unConfig.h"
#include "core/unConfigServicosWeb.h"
#include "core/unWindowsUtils.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

class ServicosWebIni : public ::testing::Test {
  protected:
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        original = LerConfigServicosWeb();
    }
    void TearDown() override {
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) { s = original; });
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }
    testes::PastaTemporaria pasta;
    TConfigServicosWeb original;
};

TEST_F(ServicosWebIni, KeysThatAreSetReplaceTheBuiltInValues) {
    pasta.Escrever(
        "VornServer05.ini",
        "[CONFIG]\nCardapioURL=https://cardapio.exemplo/api/\nCardapioSenha=outra-senha\n"
        "TerminalURL=https://terminal.exemplo/\nTerminalEmail=caixa@loja.exemplo\nTerminalSenha=\n");
    LerIniServico();
    const TConfigServicosWeb s = LerConfigServicosWeb();
    EXPECT_EQ(s.CardapioURL, "https://cardapio.exemplo/api/");
    EXPECT_EQ(s.CardapioEmail, original.CardapioEmail);
    EXPECT_EQ(s.CardapioSenha, "outra-senha");
    EXPECT_EQ(s.TerminalURL, "https://terminal.exemplo/");
    EXPECT_EQ(s.TerminalEmail, "caixa@loja.exemplo");
    EXPECT_EQ(s.TerminalSenha, "r8qz5mkd") << "an empty key keeps the built-in password";
}

TEST_F(ServicosWebIni, BuiltInPasswordsAreTheServiceAccountsOnes) {
    LerIniServico();
    const TConfigServicosWeb s = LerConfigServicosWeb();
    EXPECT_EQ(s.CardapioSenha, "k7rdul5x@");
    EXPECT_EQ(s.TerminalSenha, "r8qz5mkd");
}

}  // namespace
}  // namespace vorn
