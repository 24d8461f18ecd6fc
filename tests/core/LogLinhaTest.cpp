// Log lines and outside text: every message is one line, its control characters written escaped,
// so text from clients cannot start a line of its own; the error count still finds such messages.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

using testes::PastaTemporaria;

TEST(LogLinha, CaracteresDeControleSaoEscritosEscapados) {
    struct Caso {
        std::string entrada;
        std::string escrita;
    };
    const std::vector<Caso> casos = {
        {"simples", "simples"},
        {"a\r\nb", "a\\r\\nb"},
        {"a\nb\rc", "a\\nb\\rc"},
        {"token\r\n01/01/24 00:00:00 - forjada", "token\\r\\n01/01/24 00:00:00 - forjada"},
        {"fim com quebras\r\n\r\n", "fim com quebras"},
        {"tab\tfica", "tab\tfica"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1B[31mvermelho\x7F", "\\x1B[31mvermelho\\x7F"},
        {"nel\xC2\x85 e c1\xC2\x9B", "nel\\u0085 e c1\\u009B"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
        {"acentuação \xC2\xA0 e travessão \xE2\x80\x94", "acentuação \xC2\xA0 e travessão \xE2\x80\x94"},
        {"barra \\ fica", "barra \\ fica"},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(EscaparTextoLog(c.entrada), c.escrita) << c.entrada;
}

class LogLinhaArquivo : public ::testing::Test {
  protected:
    // Fresh configuration, a temporary data root and device logging on; TearDown clears the cloud
    // sink and root so later tests write nothing here.
    void SetUp() override {
        RedefinirConfig();
        AplicarPadroesInicio();
        DefinirDiretorioAplicacao(pasta.Texto());
        AlterarConfig([](TConfiguracao& c) { c.Config.LogDisp = true; });
    }
    void TearDown() override {
        DefinirLogNuvem(nullptr);
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }
    PastaTemporaria pasta;
};

class NuvemContadora : public ILogNuvem {
  public:
    void GravaLogWeb(const std::string&) override {}
    // Records only the running count passed with each error report.
    void GravaLogWebErro(const std::string&, int n) override { contagens.push_back(n); }
    std::vector<int> contagens;
};

TEST_F(LogLinhaArquivo, CadaMensagemEhUmaLinhaEmTodoLog) {
    {
        // The scope names the device log after the client address digits; closing the block ends
        // it.
        const EscopoClienteLog cliente("10.0.0.7");
        GravaLog("REQUEST(10.0.0.7): TPelto.func/M/DEMO\r\n01/01/24 00:00:00 - forjada/", 0);
    }
    GravarLogArquivo("app.log", "linha\nfalsa", "");
    const std::string dia = LerLogData(Agora());
    // The daily log holds one line despite the CR LF, and the escaped break is followed by the
    // real line end.
    EXPECT_EQ(std::count(dia.begin(), dia.end(), '\n'), 1) << dia;
    EXPECT_NE(dia.find("DEMO\\r\\n01/01/24 00:00:00 - forjada/\r\n"), std::string::npos) << dia;
    const auto mes = DecodificarDataHora(Agora());
    const std::string pastaMes = fmt::format("{:04}{:02}/", mes.Ano, mes.Mes);
    // The device log sits under Logs/yyyymm in a file named ddmmyy_ plus the address digits.
    const std::string dispositivo =
        LerArquivoLog(fmt::format("{:02}{:02}{:02}_10007.log", mes.Dia, mes.Mes, mes.Ano % 100),
                      RetornaNomeAplicacao() + "/Logs/" + pastaMes);
    EXPECT_EQ(std::count(dispositivo.begin(), dispositivo.end(), '\n'), 1) << dispositivo;
    const std::string app = LerArquivoLog("app.log", "LOG/" + pastaMes);
    // The text after the first " - " is the escaped message.
    EXPECT_EQ(app.substr(app.find(" - ")), " - linha\\nfalsa\r\n");
}

TEST_F(LogLinhaArquivo, ContagemDeErrosAchaMensagensDeVariasLinhas) {
    auto nuvem = std::make_shared<NuvemContadora>();
    DefinirLogNuvem(nuvem);
    AlterarConfig([](TConfiguracao& c) { c.Config.LogThreshold = 2; });
    // With threshold 2, four two-line error messages report at the second and fourth, passing the
    // count.
    for (int i = 0; i < 4; ++i) GravaLog("Erro ao gravar:\r\nlinha dois");
    EXPECT_EQ(nuvem->contagens, (std::vector<int>{2, 4}));
}

}  // namespace
}  // namespace vorn
