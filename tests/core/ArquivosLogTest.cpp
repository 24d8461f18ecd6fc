/*
 * Tests of the logging layer, all through process-wide state that each fixture sets and must undo:
 * the configuration, the application folder, the log clock and the cloud sink. GravaLog writes a
 * masked line to the day log, whose path is built from the clock as Logs/yyyymm/ddmmyy.log. The
 * level and LogExtenso decide whether it is written at all. Messages holding the word "erro" in
 * any letter case are counted, and every threshold-th one goes to the sink's error channel.
 * Further tests cover Weblog mirroring, per-client device logs, concurrent writers, file helpers,
 * falling back to standard error, and secret masking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "support/AmbienteDados.h"
#include "support/CapturaSaidaErro.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

using testes::PastaTemporaria;

// Records what reaches the sink under its own mutex, since writers run on several threads. When
// relogar is set, each web message makes the sink log a line itself, which must be written but not
// sent again.
class NuvemFalsa : public ILogNuvem {
  public:
    void GravaLogWeb(const std::string& msg) override {
        const std::lock_guard<std::mutex> lock(m);
        web.push_back(msg);
        if (relogar) GravaLog("ERRO ao enviar log web");  // a failing sink that logs
    }
    void GravaLogWebErro(const std::string& msg, int n) override {
        const std::lock_guard<std::mutex> lock(m);
        erros.emplace_back(msg, n);
    }
    std::mutex m;
    std::vector<std::string> web;
    std::vector<std::pair<std::string, int>> erros;
    bool relogar = false;
};

class LogTest : public ::testing::Test {
  protected:
    // The configuration is reset before the start defaults are applied. TearDown undoes every step
    // so the next test finds no sink, clock or folder left behind.
    void SetUp() override {
        RedefinirConfig();
        AplicarPadroesInicio();
        DefinirDiretorioAplicacao(pasta.Texto());
        DefinirRelogioLog([this] { return agora.load(); });
        DefinirLogNuvem(nuvem);
    }
    void TearDown() override {
        DefinirLogNuvem(nullptr);
        DefinirRelogioLog(nullptr);
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }
    // Fixed to 202403, the month of the fixture clock.
    std::filesystem::path PastaMes() const {
        return pasta.Caminho() / (RetornaNomeAplicacao() + "/Logs/202403");
    }
    // Gives an empty string when the file does not exist yet, so line counts start at zero.
    std::string DiaLog() const {
        const auto p = PastaMes() / "150324.log";
        return std::filesystem::exists(p) ? PastaTemporaria::Ler(p) : "";
    }
    // Counts only '\n', so a last line without one is not counted.
    static int Linhas(const std::string& texto) {
        return static_cast<int>(std::count(texto.begin(), texto.end(), '\n'));
    }

    PastaTemporaria pasta;
    // 15 March 2024 10:20:30 gives the file 150324.log and the line prefix "15/03/24 10:20:30 - ".
    std::atomic<std::chrono::system_clock::time_point> agora{teste::Instante(2024, 3, 15, 10, 20, 30)};
    std::shared_ptr<NuvemFalsa> nuvem = std::make_shared<NuvemFalsa>();
};

// The file stores '\n' endings while LerLogDia returns "\r\n". A day with no file throws
// std::runtime_error with the message checked below.
TEST_F(LogTest, DayLogFileAndLineForm) {
    GravaLog("Iniciando serviço (TH). Versão: 5010");
    EXPECT_EQ(DiaLog(), "15/03/24 10:20:30 - Iniciando serviço (TH). Versão: 5010\n");
    EXPECT_EQ(LerLogDia(CodificarData(2024, 3, 15)),
              "15/03/24 10:20:30 - Iniciando serviço (TH). Versão: 5010\r\n");
    EXPECT_EQ(LerLogData(CodificarData(2024, 3, 15)), LerLogDia(CodificarData(2024, 3, 15)));
    // the next day goes to its own file, the next month to its own folder
    agora = teste::Instante(2024, 4, 1, 0, 0, 1);
    GravaLog("outro dia");
    EXPECT_EQ(PastaTemporaria::Ler(pasta.Caminho() / (RetornaNomeAplicacao() + "/Logs/202404/010424.log")),
              "01/04/24 00:00:01 - outro dia\n");
    EXPECT_THROW(
        {
            try {
                LerLogDia(CodificarData(2024, 3, 16));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Arquivo .log não encontrado.");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(LogTest, LevelsAndExtendedLog) {
    struct Caso {
        int nivel;
        bool extenso;
        bool escrito;
    };
    // Level 0 is always written, level 1 only with LogExtenso, and levels 2 and -1 never.
    const Caso casos[] = {{0, false, true}, {0, true, true},  {1, false, false},
                          {1, true, true},  {2, true, false}, {-1, true, false}};
    // The same day file grows across cases, so the expected line count accumulates.
    int esperadas = 0;
    for (const auto& c : casos) {
        AlterarConfig([&c](TConfiguracao& cfg) { cfg.Config.LogExtenso = c.extenso; });
        GravaLog("mensagem " + std::to_string(c.nivel), c.nivel);
        if (c.escrito) ++esperadas;
        EXPECT_EQ(Linhas(DiaLog()), esperadas) << c.nivel << " " << c.extenso;
        // A message naming no error goes somewhere exactly when it is written.
        EXPECT_EQ(GravaLogTemDestino(c.nivel), c.escrito) << c.nivel << " " << c.extenso;
    }
}

// With the start defaults, thirty identical error messages reach the error channel at counts 10,
// 20 and 30 only.
TEST_F(LogTest, ErrorThresholdSendsEveryTenth) {
    for (int i = 1; i <= 30; ++i) GravaLog("Erro ao conectar banco");
    const std::vector<std::pair<std::string, int>> esperado = {
        {"Erro ao conectar banco", 10}, {"Erro ao conectar banco", 20}, {"Erro ao conectar banco", 30}};
    EXPECT_EQ(nuvem->erros, esperado);
    EXPECT_TRUE(nuvem->web.empty());  // Weblog off
}

TEST_F(LogTest, ErrorCountRules) {
    struct Caso {
        const char* nome;
        int threshold;
        int limite;
        const char* mensagem;
        int vezes;
        std::vector<int> enviados;
    };
    // A third argument to GravaLog overrides the threshold: limit 3 over 7 calls sends at 3 and 6.
    // "erro" matches in any case, accented text around it included. A negative limit, or both
    // values at 0, sends nothing.
    const Caso casos[] = {
        {"explicit limit", 10, 3, "ERRO x", 7, {3, 6}}, {"case ignored", 10, 2, "falha: erro y", 4, {2, 4}},
        {"accented upper", 10, 2, "erro ação", 2, {2}}, {"no ERRO", 10, 1, "aviso", 3, {}},
        {"negative limit", 1, -1, "ERRO z", 3, {}},     {"threshold off", 0, 0, "ERRO w", 3, {}},
    };
    for (const auto& c : casos) {
        nuvem->erros.clear();
        AlterarConfig([&c](TConfiguracao& cfg) { cfg.Config.LogThreshold = c.threshold; });
        agora = teste::Instante(2024, 3, 15, 10, 20, 30);
        // Each case starts on a clean day so the lines of earlier cases cannot add to its counts.
        std::filesystem::remove_all(pasta.Caminho() / RetornaNomeAplicacao());
        for (int i = 0; i < c.vezes; ++i) GravaLog(c.mensagem, 0, c.limite);
        std::vector<int> enviados;
        for (const auto& [msg, n] : nuvem->erros) enviados.push_back(n);
        EXPECT_EQ(enviados, c.enviados) << c.nome;
    }
}

// Long messages (whole documents) are searched for "ERRO" several bytes at a time: the word at
// any place, next to look-alikes, is found exactly when the upper-cased message holds it.
TEST_F(LogTest, ErrorWordFoundAnywhereInLongMessages) {
    AlterarConfig([](TConfiguracao& cfg) {
        // Threshold 1 sends every counted message. LogExtenso makes level 1 written, and counted.
        cfg.Config.LogThreshold = 1;
        cfg.Config.LogExtenso = true;
    });
    // Three real spellings plus look-alikes: "ERR0" has a zero and "EROO" a doubled O. In "éRRO"
    // the ASCII upper-casing below leaves the é bytes as they are.
    const std::string palavras[] = {"ErRo", "erro", "ERRO", "ERR0", "EROO", "éRRO", "eRR", "rro"};
    const std::string enchimento = "xrRoerrRxEoRr<é>";  // r, e and o next to each other, no ERRO
    int esperados = 0;
    int n = 0;
    for (const auto& palavra : palavras) {
        // Moving the word across twenty offsets puts it at every alignment of a multi-byte scan.
        // Padding makes every message at least 90 bytes.
        for (std::size_t antes = 0; antes < 20; ++antes) {
            std::string mensagem;
            for (std::size_t i = 0; i < antes; ++i) mensagem += enchimento[(i + antes) % enchimento.size()];
            mensagem += palavra + " #" + std::to_string(++n) + " ";
            while (mensagem.size() < 90) mensagem += enchimento;
            std::string maiuscula = mensagem;
            // ASCII-only upper-casing, so the expected count treats é as two untouched bytes.
            for (char& c : maiuscula) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            if (maiuscula.find("ERRO") != std::string::npos) ++esperados;
            GravaLog(mensagem, 1);
        }
    }
    // Three real spellings at twenty offsets make at least 60. Fillers may form a few more matches
    // at their edges.
    EXPECT_GE(esperados, 60);  // the three spellings of the word at every place, and a few made
    EXPECT_EQ(static_cast<int>(nuvem->erros.size()), esperados);
}

TEST_F(LogTest, LongerMessageRaisesTheShorterOnesCount) {
    // With threshold 2, a line counts toward every shorter message it contains, so only the longer
    // message reaches its own second count.
    AlterarConfig([](TConfiguracao& cfg) { cfg.Config.LogThreshold = 2; });
    GravaLog("Erro banco");
    GravaLog("Erro banco central");  // contains "Erro banco": that count is now 2 too
    GravaLog("Erro banco");          // 3 occurrences of "Erro banco": nothing
    GravaLog("Erro banco central");  // 2 of the longer one
    const std::vector<std::pair<std::string, int>> esperado = {{"Erro banco central", 2}};
    EXPECT_EQ(nuvem->erros, esperado);
}

// A level-1 line without LogExtenso is not written, and with no day log it adds no count.
TEST_F(LogTest, UnwrittenLevelOneErrorOnEmptyDayCountsNothing) {
    AlterarConfig([](TConfiguracao& cfg) { cfg.Config.LogThreshold = 1; });
    GravaLog("ERRO nivel um", 1);
    EXPECT_FALSE(std::filesystem::exists(PastaMes() / "150324.log"));
    EXPECT_TRUE(nuvem->erros.empty());
}

// Level 5 is mirrored to the web sink even though it is not written to the day log. The sink's own
// "ERRO" line neither reaches the web list nor the error channel.
TEST_F(LogTest, WeblogMirrorsEveryLevelWithoutReentry) {
    AlterarConfig([](TConfiguracao& cfg) {
        cfg.Config.Weblog = true;
        cfg.Config.LogThreshold = 1;
    });
    nuvem->relogar = true;
    GravaLog("primeira", 0);
    GravaLog("segunda", 5);
    // the sink's own log line is written but not sent again
    EXPECT_EQ(nuvem->web, (std::vector<std::string>{"primeira", "segunda"}));
    EXPECT_EQ(Linhas(DiaLog()), 3);
    EXPECT_TRUE(nuvem->erros.empty());
}

TEST_F(LogTest, DeviceLogUsesTheRequestAddress) {
    AlterarConfig([](TConfiguracao& cfg) { cfg.Config.LogDisp = true; });
    GravaLog("sem cliente");
    {
        const EscopoClienteLog escopo("10.0.0.7");
        EXPECT_EQ(EnderecoClienteAtual(), "10.0.0.7");
        {
            const EscopoClienteLog interno("192.168.0.2");
            GravaLog("interno", 3);  // every level reaches the device log
        }
        EXPECT_EQ(EnderecoClienteAtual(), "10.0.0.7");
        GravaLog("pedido recebido");
        std::thread([] { EXPECT_EQ(EnderecoClienteAtual(), ""); }).join();
    }
    EXPECT_EQ(EnderecoClienteAtual(), "");
    EXPECT_EQ(PastaTemporaria::Ler(PastaMes() / "150324_10007.log"), "15/03/24 10:20:30 - pedido recebido\n");
    EXPECT_EQ(PastaTemporaria::Ler(PastaMes() / "150324_19216802.log"), "15/03/24 10:20:30 - interno\n");
    EXPECT_EQ(Linhas(DiaLog()), 2);

    // With LogDisp off a client scope writes no device file.
    AlterarConfig([](TConfiguracao& cfg) { cfg.Config.LogDisp = false; });
    const EscopoClienteLog escopo("10.0.0.8");
    GravaLog("sem log de dispositivo");
    EXPECT_FALSE(std::filesystem::exists(PastaMes() / "150324_10008.log"));
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole) {
    constexpr int kThreads = 8;
    constexpr int kLinhas = 250;
    const std::string carga(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Eight threads append 250 lines each to the same day file at once.
        threads.emplace_back([t, &carga] {
            for (int i = 0; i < kLinhas; ++i) GravaLog("t" + std::to_string(t) + " " + carga + " fim");
        });
    }
    for (auto& th : threads) th.join();
    const std::string log = DiaLog();
    EXPECT_EQ(Linhas(log), kThreads * kLinhas);
    size_t inicio = 0;
    int intactas = 0;
    while (inicio < log.size()) {
        const size_t fim = log.find('\n', inicio);
        const std::string linha = log.substr(inicio, fim - inicio);
        // 21 bytes of prefix, one thread digit (t is below 8), a space, 200 'x' and " fim" make
        // 227 bytes, so any interleaving breaks the length or the ending.
        if (linha.rfind("15/03/24 10:20:30 - t", 0) == 0 && linha.size() == 21 + 1 + 1 + 200 + 4 &&
            linha.substr(linha.size() - 4) == " fim") {
            ++intactas;
        }
        inicio = fim + 1;
    }
    EXPECT_EQ(intactas, kThreads * kLinhas);
}

TEST_F(LogTest, FileOperations) {
    GravarLogArquivo("app.log", "linha 1", "");
    GravarLogArquivo("app.log", "linha 2", "");
    // Each write appends, and reading gives "\r\n" line endings.
    EXPECT_EQ(LerArquivoLog("app.log", "LOG/202403/"),
              "15/03/24 10:20:30 - linha 1\r\n15/03/24 10:20:30 - linha 2\r\n");
    // The backslash in the folder is accepted as a separator.
    GravarLogArquivo("c.log", "x", "app/@pelto/Logs\\");
    EXPECT_TRUE(std::filesystem::exists(pasta.Caminho() / "app/@pelto/Logs/202403/c.log"));
    // a name with a folder is used as the path; the folders of the log are still created
    const std::string fora = pasta.Texto() + "direto.log";
    GravarLogArquivo(fora, "y", "OUTRO/");
    EXPECT_EQ(PastaTemporaria::Ler(fora), "15/03/24 10:20:30 - y\n");
    EXPECT_TRUE(std::filesystem::is_directory(pasta.Caminho() / "OUTRO/202403"));
    EXPECT_EQ(LerArquivoLog(fora, "ignorada"), "15/03/24 10:20:30 - y\r\n");
    // A named daily file goes to the month folder of the application's Logs.
    GravarLogDiario("diario", "nomeado.log");
    EXPECT_EQ(PastaTemporaria::Ler(PastaMes() / "nomeado.log"), "15/03/24 10:20:30 - diario\n");
    EXPECT_THROW(LerArquivoLog("nenhum.log", ""), std::runtime_error);
    // An empty file reads as an empty string, and a last line without an ending gets "\r\n" added.
    pasta.Escrever("LOG/vazio.log", "");
    EXPECT_EQ(LerArquivoLog("vazio.log", ""), "");
    pasta.Escrever("LOG/win.log", "a\r\nb");
    EXPECT_EQ(LerArquivoLog("win.log", ""), "a\r\nb\r\n");
    // a folder that cannot be created drops the line without raising
    pasta.Escrever("bloqueio", "arquivo");
    EXPECT_NO_THROW(GravarLogArquivo("z.log", "perdida", "bloqueio/"));
}

using SaidaDeErro = testing::CapturaSaidaErro;

// Advances one byte past each hit, so overlapping occurrences count too.
int Ocorrencias(const std::string& texto, const std::string& trecho) {
    int n = 0;
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
    return n;
}

// A log folder that cannot be made (here a file stands where it goes; a read-only data folder
// behaves alike): the reason is said once, naming the folder, and every message still reaches
// standard error, where the service manager keeps it. Once the folder can be made the day log
// takes the lines again.
TEST_F(LogTest, UnwritableLogFolderNamesItOnceAndMessagesReachStandardError) {
    // A file placed where the application folder goes makes creating the Logs folder fail with
    // ENOTDIR.
    pasta.Escrever(RetornaNomeAplicacao(), "um arquivo onde iria a pasta");
    const std::string pastaLogs = pasta.Texto() + RetornaNomeAplicacao() + "/Logs/";
    {
        const SaidaDeErro erro;
        GravaLog("Iniciando serviço (TH). Versão: 5010");
        GravaLog("Pedido recebido senha=abc123");
        GravaLog("detalhe que o log extenso não pede", 1);
        const std::string saida = erro.Texto();
        EXPECT_EQ(Ocorrencias(saida, "Erro ao criar diretório: " + pastaLogs + ": " +
                                         std::system_category().message(ENOTDIR) + " (" +
                                         std::to_string(ENOTDIR) + ")"),
                  1)
            << saida;
        EXPECT_EQ(Ocorrencias(saida, "\nIniciando serviço (TH). Versão: 5010\n"), 1) << saida;
        // Echoed lines are masked too, so the secret never reaches standard error.
        EXPECT_EQ(Ocorrencias(saida, "\nPedido recebido senha=***\n"), 1) << saida;
        EXPECT_EQ(saida.find("abc123"), std::string::npos) << saida;
        // A level-1 line that the extended log does not ask for is not echoed either.
        EXPECT_EQ(saida.find("detalhe"), std::string::npos) << saida;
    }
    // Removing the blocking file lets the folder be made: a single recovery line goes to standard
    // error, and the messages go back to the day log only.
    std::filesystem::remove(pasta.Caminho() / RetornaNomeAplicacao());
    {
        const SaidaDeErro erro;
        GravaLog("de volta");
        GravaLog("e de novo");
        EXPECT_EQ(erro.Texto(), "Log gravado novamente em " + pastaLogs + "\n");
    }
    EXPECT_EQ(DiaLog(), "15/03/24 10:20:30 - de volta\n15/03/24 10:20:30 - e de novo\n");
}

// A finding of the start that the operator follows in the journal: one line in the day log and the
// same line once on standard error, masked alike; when the day log cannot be written, still once.
TEST_F(LogTest, LineForTheJournalGoesToTheDayLogAndOnceToStandardError) {
    {
        const SaidaDeErro erro;
        // With a writable day log, the journal line appears once on standard error and once in the
        // file, both masked.
        GravaLogJornal("Banco de dados danificado: /x/BancoTarkoCaixa.db senha=abc123");
        EXPECT_EQ(erro.Texto(), "Banco de dados danificado: /x/BancoTarkoCaixa.db senha=***\n");
    }
    EXPECT_EQ(DiaLog(), "15/03/24 10:20:30 - Banco de dados danificado: /x/BancoTarkoCaixa.db senha=***\n");
    std::filesystem::remove_all(pasta.Caminho() / RetornaNomeAplicacao());
    // The blocked folder again: the line still reaches standard error exactly once.
    pasta.Escrever(RetornaNomeAplicacao(), "um arquivo onde iria a pasta");
    const SaidaDeErro erro;
    GravaLogJornal("sem log do dia");
    EXPECT_EQ(Ocorrencias(erro.Texto(), "\nsem log do dia\n"), 1) << erro.Texto();
}

TEST(NomeArquivoSeguro, Table) {
    struct Caso {
        const char* nome;
        bool seguro;
    };
    // Only a single plain file name passes: empty names, "." and "..", any separator, a double dot
    // inside and control characters are rejected.
    const Caso casos[] = {
        {"150324.log", true}, {"app_10007.log", true}, {"pelto", true},    {"", false},
        {"..", false},        {"../x.log", false},     {"a/b.log", false}, {"a\\b.log", false},
        {"x..log", false},    {"/etc/passwd", false},  {"a\nb", false},    {".", false}};
    for (const auto& c : casos) EXPECT_EQ(NomeArquivoSeguro(c.nome), c.seguro) << c.nome;
}

TEST(MascararSegredos, Table) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    };
    // Values after a secret name are masked in query strings, JSON (escaped too), connection
    // strings, headers and SQL quotes. An empty value stays empty. A label ending in a secret name
    // followed by a reason is kept. Card numbers that pass the Luhn check keep only their last
    // four digits, and other long digit runs are kept.
    const Caso casos[] = {
        {"GET /datasnap/rest/TPelto/x?cod_fun=1&senha=MTIz&banco=2",
         "GET /datasnap/rest/TPelto/x?cod_fun=1&senha=***&banco=2"},
        {"{\"usuario\":\"ana\",\"Senha\":\"a\\\"b\",\"x\":1}",
         "{\"usuario\":\"ana\",\"Senha\":\"***\",\"x\":1}"},
        {"{\"password\": 1234}", "{\"password\": ***}"},
        {"Database=bo;User_Name=sa;Password=segredo;Server=srv",
         "Database=bo;User_Name=sa;Password=***;Server=srv"},
        {"DRIVER={FreeTDS};PWD={a;b}}c};UID=sa", "DRIVER={FreeTDS};PWD={***};UID=sa"},
        {"Authorization: Basic dXNlcjpwYXNz\r\nHost: x", "Authorization: ***\r\nHost: x"},
        {"access_token=abc.def&a=1", "access_token=***&a=1"},
        {"{\\\"token\\\":\\\"xyz\\\"}", "{\\\"token\\\":\\\"***\\\"}"},
        {"senha=&x=1", "senha=&x=1"},
        {"where senha='1234' and x=1", "where senha='***' and x=1"},
        {"senha = \"1234\";x=2", "senha = \"***\";x=2"},
        {"pwd='a''b c' fim", "pwd='***' fim"},
        {"senha='' x", "senha='' x"},
        {"senha='sem fim", "senha='***"},
        {"Erro: token inválido", "Erro: token inválido"},
        // headers: an authorization anywhere, another secret name at the start of a line, a value
        // with an authentication scheme
        {"Proxy-Authorization: Bearer abc.def", "Proxy-Authorization: ***"},
        {"X-Auth-Token: abc123\r\nHost: x", "X-Auth-Token: ***\r\nHost: x"},
        {"Host: x\r\n  X-Api-Token: abc123", "Host: x\r\n  X-Api-Token: ***"},
        {"Senha: 1234", "Senha: ***"},
        {"cabeçalhos enviados token: Bearer abc.def", "cabeçalhos enviados token: ***"},
        {"login {\"email\":\"a@b\",\"senha\":\"k7rdul5x@\"}", "login {\"email\":\"a@b\",\"senha\":\"***\"}"},
        {"resposta [{\"token\":\"eyJhbGci\"}]", "resposta [{\"token\":\"***\"}]"},
        {"sistema/getTerminal?token=CAIXA2", "sistema/getTerminal?token=***"},
        // messages whose label ends in a secret name keep their reason
        {"Erro ao buscar device_token: no such table: device_token",
         "Erro ao buscar device_token: no such table: device_token"},
        {"Erro ao obter token: Falha ao conectar", "Erro ao obter token: Falha ao conectar"},
        {"o login na API de cardápio não trouxe o token: Usuário inválido",
         "o login na API de cardápio não trouxe o token: Usuário inválido"},
        {"Erro ao validar senha: Funcionário não encontrado.",
         "Erro ao validar senha: Funcionário não encontrado."},
        {"cartao 4111111111111111 aprovado", "cartao ************1111 aprovado"},
        {"cartao 4111 1111 1111 1111.", "cartao **** **** **** 1111."},
        {"CNPJ 12345678000190", "CNPJ 12345678000190"},  // fails the Luhn check
        {"chave 35240312345678000190650010000001231000001234",
         "chave 35240312345678000190650010000001231000001234"},
        {"pedido 123 valor 45,90", "pedido 123 valor 45,90"},
    };
    for (const auto& c : casos) EXPECT_EQ(MascararSegredos(c.entrada), c.esperado) << c.entrada;
}

// The masked text is what reaches both the file and the cloud mirror.
TEST_F(LogTest, SecretsNeverReachFileOrCloud) {
    AlterarConfig([](TConfiguracao& cfg) { cfg.Config.Weblog = true; });
    GravaLog("login senha=abc123 recusado");
    EXPECT_EQ(DiaLog(), "15/03/24 10:20:30 - login senha=*** recusado\n");
    EXPECT_EQ(nuvem->web, (std::vector<std::string>{"login senha=*** recusado"}));
}

TEST_F(LogTest, FailureReasonAfterASecretNameReachesTheLog) {
    // The secret name is followed by ": " and a reason, and the whole line is kept.
    GravaLog("Erro ao buscar device_token: no such table: device_token");
    EXPECT_EQ(DiaLog(), "15/03/24 10:20:30 - Erro ao buscar device_token: no such table: device_token\n");
}

}  // namespace
}  // namespace vorn
