// The start of the real executable as the operator follows it in the journal (its standard output
// and error): every database the registry names is checked, the software house of production CF-e
// is judged where CF-e are issued, and an ini file that is no regular file or is too large is
// refused at once, SIGTERM or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

// A store that issues production CF-e with a software house the SAT refuses is told so at start in
// one line (journal and day log); a store that issues no CF-e hears nothing of the setting.
TEST(InicioLojaFimAFim, SoftwareHouseRecusadaNoInicioSoOndeHaCFe) {
    const std::string fim = ": as vendas e os cancelamentos de CF-e SAT de produção serão recusados.";
    struct Caso {
        const char* nome;
        std::string ini;
        bool cfe;
        std::string motivo;  // "" when no line is expected
    };
    const Caso casos[] = {
        {"SAT test CNPJ", "CNPJSoftwareHouse=16716114000172\n", true,
         " é o CNPJ de testes do SAT, que não vale em produção"},
        {"wrong check digit", "CNPJSoftwareHouse=11444777000162\n", true,
         " '11444777000162' não é um CNPJ válido de 14 dígitos"},
        {"no CF-e, no setting", "", false, ""},
        {"no CF-e, SAT test CNPJ", "CNPJSoftwareHouse=16716114000172\n", false, ""},
    };
    for (const auto& c : casos) {
        LojaDemo loja(c.ini);
        ASSERT_TRUE(loja.Falha().empty()) << loja.Falha();
        if (c.cfe) {
            for (const auto& banco : {loja.BancoMatriz(), loja.BancoTerminal()}) {
                ExecutarSqlite(banco,
                               "UPDATE NFE_TERMINAL SET TIPO_NF = 59; UPDATE NFE_CFG SET TIPO_AMBIENTE = 1");
            }
        }
        ASSERT_TRUE(loja.Iniciar()) << c.nome << ": " << loja.Falha();
        const auto linhas = LinhasCom(loja.Saida(), "CNPJSoftwareHouse");
        const auto doLog = LinhasCom(loja.Log(), "CNPJSoftwareHouse");
        if (c.motivo.empty()) {
            EXPECT_TRUE(linhas.empty()) << c.nome << "\n" << loja.Saida();
            EXPECT_TRUE(doLog.empty()) << c.nome << "\n" << loja.Log();
            continue;
        }
        const std::string linha = "Arquivo de configuração " + (loja.Dados() / "VornServer05.ini").string() +
                                  ": [CONFIG] CNPJSoftwareHouse" + c.motivo + fim;
        EXPECT_EQ(linhas, std::vector<std::string>{linha}) << c.nome << "\n" << loja.Saida();
        ASSERT_EQ(doLog.size(), 1u) << c.nome << "\n" << loja.Log();
        EXPECT_NE(doLog[0].find(" - " + linha), std::string::npos) << doLog[0];
    }
}

// An ini file that is a device, a FIFO (whose writer the test holds open: a read would wait for
// ever) or 20 MB large ends the start within a second with one line naming the file and the
// reason; a SIGTERM sent as the process starts ends it as soon, whatever the ini file is.
TEST(InicioLojaFimAFim, IniQueNaoEhArquivoComumOuGrandeDemaisParaOInicioNaHora) {
    if (!std::filesystem::exists(kServidorBinario)) GTEST_SKIP() << "build vornserver05 first";
    const vorn::testing::TempFolder pasta;
    const auto dados = pasta.path() / "dados";
    std::filesystem::create_directories(dados);
    const std::string fifo = (pasta.path() / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int escritor = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(escritor, 0);
    const std::string grande = (pasta.path() / "grande.ini").string();
    std::ofstream(grande) << "[CONFIG]\nLogDisp=NAO\n";
    std::filesystem::resize_file(grande, 20 * 1024 * 1024);
    struct Caso {
        std::string ini;
        std::string linha;
    };
    const Caso casos[] = {
        {"/dev/zero",
         "Arquivo de configuração /dev/zero não é um arquivo comum: é um dispositivo de caracteres."},
        {fifo, "Arquivo de configuração " + fifo + " não é um arquivo comum: é um FIFO (pipe nomeado)."},
        {grande, "Arquivo de configuração " + grande + " tem 20480 KB; o limite é 256 KB."},
    };
    const auto saida = pasta.path() / "saida.out";
    for (const auto& c : casos) {
        for (const bool sigterm : {false, true}) {
            const auto inicio = std::chrono::steady_clock::now();
            ProcessoServidor servidor({"--data-dir", dados.string(), "--ini", c.ini}, saida);
            if (sigterm) servidor.Sinal(SIGTERM);
            const std::optional<int> fim = servidor.EsperarFim(std::chrono::seconds(1));
            ASSERT_TRUE(fim.has_value())
                << c.ini << (sigterm ? " (SIGTERM)" : "") << ": still running after 1 s";
            EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1));
            if (!sigterm) {
                EXPECT_EQ(*fim, 1) << c.ini;
                EXPECT_EQ(LerArquivoTexto(saida), "vornserver05: " + c.linha + "\n") << c.ini;
            }
        }
    }
    ::close(escritor);
}

}  // namespace
}  // namespace vorn::testes
