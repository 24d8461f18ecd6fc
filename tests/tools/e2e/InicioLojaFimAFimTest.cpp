// The start of the real executable as the operator follows it in the journal (its standard output
// and error): every database the registry names is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

// The lines of `texto` that hold `trecho`.
std::vector<std::string> LinhasCom(const std::string& texto, const std::string& trecho) {
    std::vector<std::string> linhas;
    std::istringstream entrada(texto);
    for (std::string linha; std::getline(entrada, linha);) {
        if (linha.find(trecho) != std::string::npos) linhas.push_back(linha);
    }
    return linhas;
}

// The cash and terminal databases cut short as `truncate -s 50000` leaves them: the store starts
// and serves, and the journal has a line naming each file.
TEST(InicioLojaFimAFim, CaixaETerminalCortadosSaoDitosNoJornal) {
    LojaDemo loja;
    ASSERT_TRUE(loja.Falha().empty()) << loja.Falha();
    const auto caixa = loja.Dados() / "db" / "BancoTarkoCaixa.db";
    const auto terminal = loja.BancoTerminal();
    std::filesystem::resize_file(caixa, 50000);
    std::filesystem::resize_file(terminal, 50000);
    ASSERT_TRUE(loja.Iniciar()) << loja.Falha();
    const std::string saida = loja.Saida();
    for (const auto& banco : {caixa, terminal}) {
        const auto linhas = LinhasCom(saida, banco.string());
        ASSERT_EQ(linhas.size(), 1u) << banco << "\n" << saida;
        EXPECT_NE(linhas[0].find("database disk image is malformed"), std::string::npos) << linhas[0];
        EXPECT_NE(loja.Log().find(linhas[0]), std::string::npos) << linhas[0];
    }
    EXPECT_TRUE(LinhasCom(saida, loja.BancoMatriz().string()).empty()) << saida;
}

}  // namespace
}  // namespace vorn::testes
