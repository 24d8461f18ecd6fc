/*
 * Tests how the service reads its ini files into the shared settings: LerIni for single keys,
 * LerIniServico for the whole service file, start defaults and the configuration text. Every case
 * runs in a temporary folder set as the application directory, with settings reset and the log
 * clock pinned. That way the log lines of one case land in a single day log, which LogLido reads
 * and then deletes. Cases usually rewrite VornServer05.ini, call LerIniServico, and check both the
 * returned values and LerConfig. Refusals are captured as the runtime_error message through
 * Recusa, where an empty string means the file was accepted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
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

// Fixture shared by every case; plain ini names resolve in the temporary folder because SetUp
// makes it the application directory.
class ConfigIni : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset first so no setting stored by an earlier case or suite is seen here.
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        // The log clock and the day passed to CodificarData in LogLido must name the same day, or
        // LogLido finds no log and returns empty.
        DefinirRelogioLog([] { return DiaDoLog(); });
    }
    void TearDown() override {
        // Clearing the clock lets later suites log at the real time; settings and directory are
        // reset too, so nothing points into this fixture's folder.
        DefinirRelogioLog(nullptr);
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }
    // A fixed local time built with mktime; tm_isdst -1 lets mktime pick daylight saving, so the
    // calendar day stays the one set in any time zone.
    static std::chrono::system_clock::time_point DiaDoLog() {
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 15;
        t.tm_hour = 9;
        t.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(mktime(&t));
    }
    // The day log, then emptied for the next case.
    std::string LogLido() const {
        std::string log;
        // A missing day log raises runtime_error, which is swallowed, so a case that logged
        // nothing compares against an empty string.
        try {
            log = LerLogDia(CodificarData(2024, 3, 15));
        } catch (const std::runtime_error&) {
        }
        // Deleting the application's folder under the temporary root removes the day log, so the
        // next case sees only its own lines.
        std::filesystem::remove_all(pasta.Caminho() / RetornaNomeAplicacao());
        return log;
    }
    // The message of what LerIniServico raised; empty when it did not raise.
    static std::string Recusa(const std::string& arquivo = ArquivoIniServico) {
        // Only runtime_error counts as a refusal; any other exception escapes and fails the test.
        try {
            LerIniServico(arquivo);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
    // Full path of the default file in the temporary folder, written the way the messages name it.
    std::string Ini() const { return pasta.Texto() + ArquivoIniServico; }
    PastaTemporaria pasta;
};

TEST_F(ConfigIni, LerIniRules) {
    // The first case shows section and key match regardless of case; Vazio shows a present but
    // empty key returns empty, not the default.
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nConexaoIP=sim\nVazio=\n");
    pasta.Escrever("sub/outro.ini", "[X]\nY=z\n");
    struct Caso {
        std::string arquivo, secao, chave, padrao, esperado;
    };
    const Caso casos[] = {
        {"VornServer05.ini", "config", "CONEXAOIP", "NAO", "sim"},
        {"VornServer05.ini", "CONFIG", "Vazio", "padrao", ""},  // present but empty
        {"VornServer05.ini", "CONFIG", "Falta", "padrao", "padrao"},
        {"VornServer05.ini", "OUTRA", "ConexaoIP", "p", "p"},
        {"nao_existe.ini", "CONFIG", "ConexaoIP", "SIM", "SIM"},
        {pasta.Texto() + "sub/outro.ini", "x", "y", "", "z"},
        {"outro.ini", "X", "Y", "fora", "fora"},  // a plain name is looked up in the data root only
    };
    // The full path reaches sub/outro.ini, but the plain name outro.ini is looked up only in the
    // root, where it is absent, so the default comes back.
    for (const auto& c : casos) {
        EXPECT_EQ(LerIni(c.arquivo, c.secao, c.chave, c.padrao), c.esperado) << c.arquivo << " " << c.chave;
    }
}

TEST_F(ConfigIni, NoIniFileGivesDefaults) {
    // With no ini in the folder, LerIniServico returns the built-in values and LerConfig holds the
    // same.
    const auto v = LerIniServico();
    EXPECT_TRUE(v.ConexaoIP);
    EXPECT_FALSE(v.LogDisp);
    EXPECT_FALSE(v.NoAuthAllowed);
    EXPECT_TRUE(v.CloseSessionAfterInvocationActive);
    EXPECT_FALSE(v.CloseSessionAfterInvocationSingle);
    EXPECT_FALSE(v.DunmarisAtivo);
    EXPECT_EQ(v.Vorn_URL, "");
    EXPECT_EQ(v.Vorn_URL_JSON, "");
    const auto c = LerConfig();
    EXPECT_TRUE(c->Config.ConexaoIP);
    EXPECT_FALSE(c->Config.LogDisp);
    EXPECT_FALSE(c->ConfigPromocoes.Ativo);
    EXPECT_EQ(c->ConfigPromocoes.ServerURL, "");
}

TEST_F(ConfigIni, SwitchValues) {
    struct Caso {
        const char* valor;
        bool ligado;
    };
    // Only SIM, in any case and with surrounding blanks trimmed, turns a switch on; S, SIMM and
    // empty stay off.
    const Caso casos[] = {{"SIM", true},  {"sim", true}, {"Sim", true},   {"S", false},
                          {"NAO", false}, {"", false},   {" sim ", true}, {"SIMM", false}};
    for (const auto& c : casos) {
        // The whole file is rewritten for each value, and the value goes to three keys in two
        // sections, so nothing from the previous value survives.
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\nConexaoIP=") + c.valor + "\nLogDisp=" +
                                               c.valor + "\n[DUNMARIS]\nAtivo=" + c.valor + "\n");
        const auto v = LerIniServico();
        EXPECT_EQ(v.ConexaoIP, c.ligado) << c.valor;
        EXPECT_EQ(v.LogDisp, c.ligado) << c.valor;
        EXPECT_EQ(v.DunmarisAtivo, c.ligado) << c.valor;
        EXPECT_EQ(LerConfig()->Config.ConexaoIP, c.ligado) << c.valor;
        EXPECT_EQ(LerConfig()->ConfigPromocoes.Ativo, c.ligado) << c.valor;
    }
}

TEST_F(ConfigIni, ValuesOfOtherModulesAndEmptyUrls) {
    pasta.Escrever("VornServer05.ini",
                   "[CONFIG]\nVorn_URL=\nVorn_URL_JSON=https://json.example/api\nNoAuthAllowed=sim\n"
                   "CloseSessionAfterInvocationActive=nao\nCloseSessionAfterInvocationSingle=SIM\n"
                   "[DUNMARIS]\nServerURL=http://promo:8080\n");
    // ServerURL is seeded before the read, so the check after it shows the file's value replaced
    // it.
    AlterarConfig([](TConfiguracao& c) { c.ConfigPromocoes.ServerURL = "anterior"; });
    auto v = LerIniServico();
    EXPECT_EQ(v.Vorn_URL, "");
    EXPECT_EQ(v.Vorn_URL_JSON, "https://json.example/api");
    EXPECT_TRUE(v.NoAuthAllowed);
    EXPECT_FALSE(v.CloseSessionAfterInvocationActive);
    EXPECT_TRUE(v.CloseSessionAfterInvocationSingle);
    EXPECT_EQ(LerConfig()->ConfigPromocoes.ServerURL, "http://promo:8080");

    pasta.Escrever("VornServer05.ini", "[DUNMARIS]\nServerURL=\n");
    v = LerIniServico();
    // The second read finds ServerURL empty and leaves the earlier value untouched.
    EXPECT_EQ(LerConfig()->ConfigPromocoes.ServerURL, "http://promo:8080");  // empty leaves it
}

TEST_F(ConfigIni, LargestCategoryPicture) {
    // The default is 1024. Blanks are trimmed and an empty value keeps the default silently. Zero,
    // negatives, units, text, or a value too large such as 99999999999 also keep 1024, but they
    // log the line built below.
    EXPECT_EQ(LerConfig()->Config.MaxImagemCategoriaKB, 1024);
    struct Caso {
        const char* valor;
        int kb;
        bool dito;  // a line names the key, the value and the default used
    };
    const Caso casos[] = {{"256", 256, false}, {" 2048 ", 2048, false},    {"", 1024, false},
                          {"0", 1024, true},   {"-5", 1024, true},         {"1MB", 1024, true},
                          {"abc", 1024, true}, {"99999999999", 1024, true}};
    for (const auto& c : casos) {
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\nMaxImagemCategoriaKB=") + c.valor + "\n");
        EXPECT_EQ(LerIniServico().MaxImagemCategoriaKB, c.kb) << c.valor;
        EXPECT_EQ(LerConfig()->Config.MaxImagemCategoriaKB, c.kb) << c.valor;
        const std::string linha = "Arquivo de configuração " + Ini() +
                                  ": [CONFIG] MaxImagemCategoriaKB=" + std::string(c.valor) +
                                  " não é um número inteiro de 1 a 1048576: usando 1024.";
        // LogLido also clears the log, so each value is checked against its own line only.
        EXPECT_EQ(LogLido().find(linha) != std::string::npos, c.dito) << c.valor;
    }
}

// Values read at start (the software house) and the ones read from the file later (the
// turnstile's section) come from the file the service was started with, not from the default name.
TEST_F(ConfigIni, TheIniFileTheServiceReadIsKeptForLaterReads) {
    EXPECT_EQ(LerConfig()->ArquivoIni, ArquivoIniServico);
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=11111111111111\n");
    pasta.Escrever("loja.ini", "[CONFIG]\nCNPJSoftwareHouse=22222222222222\n");
    // Reading loja.ini records it as ArquivoIni, so a later LerIni that uses ArquivoIni reads
    // loja.ini and not the default file.
    LerIniServico("loja.ini");
    EXPECT_EQ(LerConfig()->ArquivoIni, "loja.ini");
    EXPECT_EQ(LerConfig()->CNPJSoftwareHouse, "22222222222222");
    EXPECT_EQ(LerIni(LerConfig()->ArquivoIni, "CONFIG", "CNPJSoftwareHouse", ""), "22222222222222");
}

TEST_F(ConfigIni, FallbackAccountIsASetting) {
    // AplicarPadroesInicio fills the fallback account; the later LerIniServico replaces both
    // fields from the file.
    AplicarPadroesInicio();
    EXPECT_EQ(LerConfig()->UsuarioBancoPadrao, "Administrador");
    EXPECT_EQ(LerConfig()->SenhaBancoPadrao, "5908150931059810dc");
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nUsuarioBancoPadrao=sa2\nSenhaBancoPadrao=outra\n");
    LerIniServico();
    EXPECT_EQ(LerConfig()->UsuarioBancoPadrao, "sa2");
    EXPECT_EQ(LerConfig()->SenhaBancoPadrao, "outra");
}

// Staff write money as "5.000,00"; the fiscal limits read it so, and as "5000,00" or "5000.00".
TEST_F(ConfigIni, FiscalLimitsReadMoneyAsStaffWriteIt) {
    // These are the national limits, in place before any file is read.
    EXPECT_EQ(LerConfig()->LimiteNFCeSemDestinatario, 10000.0);
    EXPECT_EQ(LerConfig()->LimiteTotalNFCe, 200000.0);
    struct Caso {
        const char* valor;
        double reais;
    };
    // A dot or a comma may be the decimal mark. A dot followed by three digits is thousands, so
    // "5.000" is 5000. "R$" and surrounding blanks are dropped.
    const Caso casos[] = {
        {"5.000,00", 5000.0}, {"5000,00", 5000.0}, {"5000.00", 5000.0},
        {"5000", 5000.0},     {"5.000", 5000.0},   {" R$ 5.000,50 ", 5000.5},
        {"3000,5", 3000.5},   {"3000.5", 3000.5},  {"1.234.567,89", 1234567.89},
        {"0,01", 0.01},
    };
    for (const char* chave : {"LimiteNFCeSemDestinatario", "LimiteTotalNFCe"}) {
        for (const auto& c : casos) {
            // Both limits are set to 1 before each read, so the key not written must come back as
            // its default rather than as a leftover 1.
            AlterarConfig([](TConfiguracao& cfg) {
                cfg.LimiteNFCeSemDestinatario = 1;
                cfg.LimiteTotalNFCe = 1;
            });
            pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\n") + chave + "=" + c.valor + "\n");
            EXPECT_EQ(Recusa(), "") << chave << " " << c.valor;
            const auto cfg = LerConfig();
            const bool semDestinatario = std::string(chave) == "LimiteNFCeSemDestinatario";
            EXPECT_EQ(cfg->LimiteNFCeSemDestinatario, semDestinatario ? c.reais : 10000.0) << c.valor;
            EXPECT_EQ(cfg->LimiteTotalNFCe, semDestinatario ? 200000.0 : c.reais) << c.valor;
        }
    }
    // Absent or empty: the national limits; 0 without buyer asks every NFC-e for the buyer.
    for (const char* linha :
         {"", "LimiteNFCeSemDestinatario=\nLimiteTotalNFCe=\n", "LimiteNFCeSemDestinatario=0\n"}) {
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\n") + linha);
        EXPECT_EQ(Recusa(), "") << linha;
        // Only the "=0" line sets the no-buyer limit to 0; an absent or empty key gives the
        // default of 10000.
        EXPECT_EQ(LerConfig()->LimiteNFCeSemDestinatario,
                  std::string(linha).find("=0") != std::string::npos ? 0.0 : 10000.0);
        EXPECT_EQ(LerConfig()->LimiteTotalNFCe, 200000.0);
    }
}

// A fiscal limit that cannot be read stops the start with the file, the key and the value: falling
// back to the national limit could store documents the store's state refuses.
TEST_F(ConfigIni, UnreadableFiscalLimitStopsTheStart) {
    struct Caso {
        const char* linha;
        const char* motivo;
    };
    // Text, negatives, a comma followed by three digits, and uneven dot groups are all refused
    // rather than guessed. Zero is refused for the total limit but accepted for the no-buyer
    // limit.
    const Caso casos[] = {
        {"LimiteNFCeSemDestinatario=abc",
         "não é um valor em reais (escreva, por exemplo, 5.000,00); corrija o "
         "valor ou apague a linha para usar o padrão 10.000,00."},
        {"LimiteNFCeSemDestinatario=-1",
         "não é um valor em reais (escreva, por exemplo, 5.000,00); corrija o "
         "valor ou apague a linha para usar o padrão 10.000,00."},
        {"LimiteNFCeSemDestinatario=5,000",
         "não é um valor em reais (escreva, por exemplo, 5.000,00); corrija "
         "o valor ou apague a linha para usar o padrão 10.000,00."},
        {"LimiteNFCeSemDestinatario=10.00.000",
         "não é um valor em reais (escreva, por exemplo, 5.000,00); "
         "corrija o valor ou apague a linha para usar o padrão 10.000,00."},
        {"LimiteNFCeSemDestinatario=1,005",
         "não é um valor em reais (escreva, por exemplo, 5.000,00); corrija "
         "o valor ou apague a linha para usar o padrão 10.000,00."},
        {"LimiteTotalNFCe=duzentos mil",
         "não é um valor em reais (escreva, por exemplo, 5.000,00); corrija o "
         "valor ou apague a linha para usar o padrão 200.000,00."},
        {"LimiteTotalNFCe=0,00", "deve ser maior que zero."},
    };
    for (const auto& c : casos) {
        // Reset per case, so the checks below compare against the defaults and not against an
        // earlier case.
        RedefinirConfig();
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\n") + c.linha + "\n");
        // Message shape: "Arquivo de configuração <path>: [CONFIG] <line as written> <reason>".
        EXPECT_EQ(Recusa(), "Arquivo de configuração " + Ini() + ": [CONFIG] " + c.linha + " " + c.motivo);
        // nothing of the file was applied
        EXPECT_EQ(LerConfig()->LimiteNFCeSemDestinatario, 10000.0) << c.linha;
        // ArquivoIni still holding the default name shows the refusal came before any value of the
        // file was stored.
        EXPECT_EQ(LerConfig()->ArquivoIni, ArquivoIniServico) << c.linha;
    }
}

// What is wrong with the file itself. The file the operator named (--ini) must be there and hold
// settings; the default file may be missing (one line says the built-in values are in use).
TEST_F(ConfigIni, IniFileThatCannotBeUsed) {
    // A fixed-seed linear congruential step keeping each state's high byte yields the same 4096
    // non-text bytes every run.
    std::string aleatorio;
    std::uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        aleatorio.push_back(static_cast<char>(x >> 24));
    }
    const std::string nomeado = pasta.Texto() + "loja.ini";
    struct Caso {
        const char* nome;
        std::string arquivo;                  // what LerIniServico is given
        std::optional<std::string> conteudo;  // nullopt: no file
        std::string recusa;                   // "" when the start goes on
        std::string linha;                    // a line of the day log, when it goes on
    };
    const std::string semSecao = "não tem nenhuma seção ([CONFIG], [DUNMARIS]).";
    const Caso casos[] = {
        {"padrão ausente", ArquivoIniServico, std::nullopt, "",
         "Arquivo de configuração " + Ini() + " não encontrado: usando os valores padrão."},
        {"padrão vazio", ArquivoIniServico, "", "",
         "Arquivo de configuração " + Ini() + " não tem nenhuma seção: usando os valores padrão."},
        {"nomeado ausente", nomeado, std::nullopt, "Arquivo de configuração " + nomeado + " não encontrado.",
         ""},
        {"nomeado vazio", nomeado, "", "Arquivo de configuração " + nomeado + " " + semSecao, ""},
        {"nomeado só com comentários", nomeado, "; nada\n\n# nada\n",
         "Arquivo de configuração " + nomeado + " " + semSecao, ""},
        {"nomeado sem seções", nomeado, "ConexaoIP=NAO\n",
         "Arquivo de configuração " + nomeado + " " + semSecao, ""},
        {"bytes aleatórios", nomeado, aleatorio,
         "Arquivo de configuração " + nomeado + " não é um arquivo de texto*", ""},
        {"bytes aleatórios no padrão", ArquivoIniServico, aleatorio,
         "Arquivo de configuração " + Ini() + " não é um arquivo de texto*", ""},
        {"UTF-16", nomeado, std::string("\xFF\xFE[\0C\0", 6),
         "Arquivo de configuração " + nomeado + " está gravado em UTF-16; salve-o como texto UTF-8 ou ANSI.",
         ""},
        {"uma pasta", pasta.Texto() + "pasta.ini", std::nullopt,
         "Erro ao ler " + pasta.Texto() + "pasta.ini: Is a directory", ""},
        {"linhas que não são chave=valor", nomeado,
         "ConexaoIP=NAO\n[CONFIG]\nLogDisp SIM\n[DUNMARIS\nAtivo=SIM\n", "",
         "Arquivo de configuração " + nomeado +
             ": linhas ignoradas (nem [seção] nem chave=valor dentro de uma seção): 1, 3, 4."},
        {"fim de texto do DOS", nomeado, "[CONFIG]\nLogDisp=SIM\r\n\x1A", "", ""},
    };
    for (const auto& c : casos) {
        // Both candidate files are removed first, so a file left by a previous case is never read.
        std::filesystem::remove(pasta.Caminho() / ArquivoIniServico);
        std::filesystem::remove(nomeado);
        // Content goes to loja.ini when the case uses the named path, and to the default file
        // otherwise.
        if (c.conteudo) pasta.Escrever(c.arquivo == nomeado ? "loja.ini" : ArquivoIniServico, *c.conteudo);
        if (std::string(c.nome) == "uma pasta")
            std::filesystem::create_directories(pasta.Caminho() / "pasta.ini");
        const std::string recusa = Recusa(c.arquivo);
        // A trailing '*' on the expected refusal marks a prefix match; the rest of that message is
        // not compared.
        if (!c.recusa.empty() && c.recusa.back() == '*') {
            EXPECT_EQ(recusa.substr(0, c.recusa.size() - 1), c.recusa.substr(0, c.recusa.size() - 1))
                << c.nome;
        } else {
            EXPECT_EQ(recusa, c.recusa) << c.nome;
        }
        const std::string log = LogLido();
        if (!c.linha.empty()) {
            EXPECT_NE(log.find(c.linha), std::string::npos) << c.nome << "\n" << log;
        }
        if (!c.recusa.empty()) {
            // A refused file must leave ArquivoIni at the default name, proving nothing of it was
            // applied.
            EXPECT_EQ(LerConfig()->ArquivoIni, ArquivoIniServico) << c.nome;  // nothing applied
        }
    }
    // the DOS end of text does not spoil the file
    EXPECT_TRUE(LerConfig()->Config.LogDisp);
}

// Values read with care: a switch that is neither SIM nor NAO is said (and off, as always). The
// software house of production CF-e is kept as read (blanks around it dropped) and said nothing of
// here: the start judges it only on stores that issue production CF-e (the cart's start step).
TEST_F(ConfigIni, LinesForSwitchesAndTheSoftwareHouse) {
    // Every expected line starts with this prefix: the file's full path followed by a colon.
    const std::string prefixo = "Arquivo de configuração " + Ini() + ": ";
    struct Caso {
        std::string ini;
        std::vector<std::string> linhas;  // expected in the day log
        std::vector<std::string> ausentes;
        std::string softwareHouse;  // as kept in the settings
    };
    // In the first case, S is reported while LogDisp=não passes without a line. No case logs
    // anything for the software house.
    const Caso casos[] = {
        {"[CONFIG]\nConexaoIP=S\nLogDisp=não\nNoAuthAllowed=NAO\nCNPJSoftwareHouse=11222333000181\n",
         {prefixo + "[CONFIG] ConexaoIP=S não é SIM nem NAO: lida como NAO."},
         {"LogDisp", "NoAuthAllowed", "CNPJSoftwareHouse"},
         "11222333000181"},
        {"[CONFIG]\nCNPJSoftwareHouse=\n[DUNMARIS]\nAtivo=yes\n",
         {prefixo + "[DUNMARIS] Ativo=yes não é SIM nem NAO: lida como NAO."},
         {"CNPJSoftwareHouse"},
         ""},
        {"[CONFIG]\nCNPJSoftwareHouse= 11.222.333/0001-81 \n",
         {},
         {"CNPJSoftwareHouse"},
         "11.222.333/0001-81"},
        {"[CONFIG]\nCNPJSoftwareHouse=16716114000172\n", {}, {"CNPJSoftwareHouse"}, "16716114000172"},
        {"[CONFIG]\nConexaoIP=sim\n", {}, {"ConexaoIP", "CNPJSoftwareHouse"}, ""},
    };
    for (const auto& c : casos) {
        pasta.Escrever("VornServer05.ini", c.ini);
        EXPECT_EQ(Recusa(), "") << c.ini;
        // The software house is kept trimmed but otherwise as written, punctuation included.
        EXPECT_EQ(LerConfig()->CNPJSoftwareHouse, c.softwareHouse) << c.ini;
        const std::string log = LogLido();
        for (const auto& linha : c.linhas)
            EXPECT_NE(log.find(linha), std::string::npos) << c.ini << "\n" << log;
        for (const auto& chave : c.ausentes)
            EXPECT_EQ(log.find(chave), std::string::npos) << c.ini << "\n" << log;
    }
}

// An ini file that is not a regular file of at most kTamanhoMaximoIni bytes is refused at once,
// naming the path and the reason, before any byte of it is parsed: a device that never ends, a FIFO
// whose writer never sends its end (the test holds one open, so a read would wait for ever), a file
// of 20 MB. Both readers of the file refuse it alike. A file of exactly the limit is read.
TEST_F(ConfigIni, IniThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    const std::string fifo = pasta.Texto() + "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO with O_RDWR keeps a writer present, so a reader that tried to read it would
    // block instead of seeing an end.
    const int escritor = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never closes
    ASSERT_GE(escritor, 0);
    const std::string grande = pasta.Texto() + "grande.ini";
    pasta.Escrever("grande.ini", "[CONFIG]\nLogDisp=SIM\n");
    // The header is valid, and resize_file pads the file with zero bytes up to 20 MB.
    std::filesystem::resize_file(grande, 20 * 1024 * 1024);
    const std::string limite = pasta.Texto() + "limite.ini";
    const std::string cabecalho = "[CONFIG]\nLogDisp=SIM\n";
    // limite.ini is exactly kTamanhoMaximoIni bytes and acima.ini one byte more. That extra byte
    // is reported as 257 KB, so sizes are shown rounded up to whole KB.
    pasta.Escrever("limite.ini", cabecalho + std::string(kTamanhoMaximoIni - cabecalho.size(), '\n'));
    const std::string acima = pasta.Texto() + "acima.ini";
    pasta.Escrever("acima.ini", cabecalho + std::string(kTamanhoMaximoIni - cabecalho.size() + 1, '\n'));
    struct Caso {
        std::string arquivo;
        std::string recusa;  // "" when it is read
    };
    const Caso casos[] = {
        {"/dev/zero",
         "Arquivo de configuração /dev/zero não é um arquivo comum: é um dispositivo de caracteres."},
        {fifo, "Arquivo de configuração " + fifo + " não é um arquivo comum: é um FIFO (pipe nomeado)."},
        {grande, "Arquivo de configuração " + grande + " tem 20480 KB; o limite é 256 KB."},
        {acima, "Arquivo de configuração " + acima + " tem 257 KB; o limite é 256 KB."},
        {limite, ""},
    };
    for (const auto& c : casos) {
        // The one-second bound shows the refusal comes from checking the file's kind and size, not
        // from reading it; /dev/zero or the FIFO would never finish.
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(Recusa(c.arquivo), c.recusa) << c.arquivo;
        std::string recusaLerIni;
        try {
            // LerIni must refuse the same files with the same message as LerIniServico.
            LerIni(c.arquivo, "CONFIG", "LogDisp", "");
        } catch (const std::runtime_error& e) {
            recusaLerIni = e.what();
        }
        EXPECT_EQ(recusaLerIni, c.recusa) << c.arquivo;
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1)) << c.arquivo;
    }
    // Only limite.ini was applied, and it turns LogDisp on.
    EXPECT_TRUE(LerConfig()->Config.LogDisp);  // the file of exactly the limit was applied
    ::close(escritor);
}

TEST_F(ConfigIni, SqlServerConnectTimeout) {
    // The default is 10. Values from 3 to 300 are taken. Zero, 301, "10s" and -1 fall back to 10
    // and log a line naming the key; an empty value falls back silently.
    EXPECT_EQ(LerConfig()->TempoConexaoBanco, 10);
    struct Caso {
        const char* valor;
        int segundos;
        bool dito;
    };
    const Caso casos[] = {{"", 10, false},   {"3", 3, false},   {"300", 300, false}, {"0", 10, true},
                          {"301", 10, true}, {"10s", 10, true}, {"-1", 10, true}};
    for (const auto& c : casos) {
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\nTempoConexaoBanco=") + c.valor + "\n");
        LerIniServico();
        EXPECT_EQ(LerConfig()->TempoConexaoBanco, c.segundos) << c.valor;
        EXPECT_EQ(LogLido().find("TempoConexaoBanco=") != std::string::npos, c.dito) << c.valor;
    }
}

TEST_F(ConfigIni, StartDefaults) {
    AplicarPadroesInicio();
    const auto c = LerConfig();
    EXPECT_EQ(c->Config.Appname, "ServerComandas");
    EXPECT_EQ(c->Config.SiglaApp, "S05");
    // VerApp is the file version read as an integer, and AgentUser joins the app name with that
    // same version text.
    EXPECT_EQ(c->Config.VerApp, std::stoll(RetornaVersaoArquivo()));
    EXPECT_EQ(c->Config.AgentUser, "ServerComandas " + RetornaVersaoArquivo());
    EXPECT_EQ(c->Config.LogThreshold, 10);
    EXPECT_EQ(c->Config.MaxMemory, 500);
    EXPECT_TRUE(c->Config.ConexaoIP);
    EXPECT_EQ(c->Web.Tempo, 600);
    EXPECT_EQ(c->Web.LiveInterval, 3600);
    EXPECT_TRUE(c->Imp.Ativo);
    EXPECT_EQ(c->Imp.Tempo, 5);
    EXPECT_EQ(c->Cardapio.Tempo, 120);
    EXPECT_FALSE(c->Cardapio.Ativo);
    EXPECT_EQ(c->Marketplace.IntervaloIni, 100000);
    EXPECT_EQ(c->Marketplace.IntervaloFin, 999999);
    EXPECT_EQ(c->MontagemCardapio.Tempo, 10);
    EXPECT_FALSE(c->MontagemCardapio.Ativo);
}

TEST_F(ConfigIni, ConfigurationTextAfterStart) {
    AplicarPadroesInicio();
    // These fields come from the settings, while externos supplies the REST and printing values
    // the text takes from outside them.
    AlterarConfig([](TConfiguracao& c) {
        c.Config.VerApp = 5010;
        c.Config.CNPJ = "12345678000190";
        c.Config.RazaoSocial = "Restaurante Exemplo Ltda";
        c.Config.NomeFantasia = "Exemplo";
        c.Config.Banco = "bo_loja";
        c.Config.Instancia = "srv\\sql";
    });
    TValoresExternosConfig externos;
    externos.Timeout = 15000;
    externos.Retry = 1;
    externos.PathPDF = "/var/lib/vorn/pdf/";
    externos.ImpressoraPadrao = "Cozinha";
    externos.FilaCount = 2;
    // Every entry is "Name = value;" ending in CRLF. Booleans print as True or False, and an empty
    // value leaves nothing before the semicolon.
    const std::string esperado =
        "App = ServerComandas;\r\n"
        "VerApp = 5010;\r\n"
        "CNPJ = 12345678000190;\r\n"
        "RazaoSocial = Restaurante Exemplo Ltda;\r\n"
        "Fantasia = Exemplo;\r\n"
        "LogExtenso = False;\r\n"
        "LogThreshold = 10;\r\n"
        "Weblog = False;\r\n"
        "Banco = bo_loja;\r\n"
        "Instancia = srv\\sql;\r\n"
        "Web.Tempo = 600;\r\n"
        "Web.LiveInterval = 3600;\r\n"
        "Web.UsarWebMethods = False;\r\n"
        "REST.Timeout = 15000;\r\n"
        "REST.Retry = 1;\r\n"
        "UsaCatraca = False;\r\n"
        "CaracterBipaFicha = ;\r\n"
        "IntervaloTicketsIni = 0;\r\n"
        "IntervaloTicketsFim = 0;\r\n"
        "IntervaloTicketsOfflineIni = 0;\r\n"
        "IntervaloTicketsOfflineFim = 0;\r\n"
        "ResetTickets = 0;\r\n"
        "Imp.PathPDF = /var/lib/vorn/pdf/;\r\n"
        "Imp.PathImp = ;\r\n"
        "Imp.ImpressoraPadrao = Cozinha;\r\n"
        "Imp.FilaCount = 2;\r\n"
        "Cardapio.Tempo = 120;\r\n"
        "Cardapio.Ativo = False;\r\n"
        "MontagemCardapio.Tempo = 10;\r\n"
        "MontagemCardapio.Ativo = False;\r\n";
    EXPECT_EQ(MontarTextoConfiguracao(externos), esperado);

    AlterarConfig([](TConfiguracao& c) {
        c.Config.LogExtenso = true;
        c.Cardapio.Ativo = true;
    });
    const std::string texto = MontarTextoConfiguracao(externos);
    // The leading CRLF makes the search match a whole line, not the key's text inside another
    // entry.
    EXPECT_NE(texto.find("\r\nLogExtenso = True;\r\n"), std::string::npos);
    EXPECT_NE(texto.find("\r\nCardapio.Ativo = True;\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn
