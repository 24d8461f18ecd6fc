// The cloud's remote commands against the cloud stand-in, with the store's database on SQLite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/RestFixture.h"
#include "cloud/unFuncoesWebMethods_Server.h"
#include "connections/ConexaoTestApoio.h"
#include "connections/unPadraoConexao.h"
#include "core/unJSONUtils.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "support/SqliteApoio.h"

namespace vorn::testing {
namespace {

// The store's own identifier. SetUp writes it into the configuration, each command's "cnpj" and
// "upd_cnpj" are compared with it, and Poll expects it as "par1" of every new answer.
constexpr const char* kCNPJ = "11222333000181";
constexpr const char* kCabecalho =
    "{05/03/2024 14:30:15 | 11222333000181 | Loja Demo | BancoTarkoMatriz | 5010} \r\n";

// One answer the store posted: which function, for which command, with which text.
struct Resposta {
    std::string funcao;
    // The command id as text. The cloud lists it as a number, but Poll reads "par3" as a string,
    // so command 10 comes back as "10".
    std::string id;
    std::string texto;     // the answer as posted ("par2")
    std::string anterior;  // updwebmethods: the answer it replaces ("par1")
};

// Each test gets a configured store, two SQLite databases in the log folder, and an environment
// whose clock and command runner are fixed, so every answer can be compared as an exact string.
class WebMethods : public RestTest {
  protected:
    void SetUp() override {
        RestTest::SetUp();
        // LiveInterval 3600 with no last LIVE makes the first LIVE due at once. Tempo 600 is the
        // value that CONFIGWEB tests see replaced.
        AlterarConfig([](TConfiguracao& c) {
            c.Config.CNPJ = kCNPJ;
            c.Config.NomeFantasia = "Loja Demo";
            c.Config.Banco = "BancoTarkoMatriz";
            c.Config.VerApp = 5010;
            c.Config.LogExtenso = true;
            c.Config.LogThreshold = -1;
            c.Web.LiveInterval = 3600;
            c.Web.UltimoLive = SemDataHora;
            c.Web.Tempo = 600;
        });
        const auto bancos = pastaLog.path() / "bancos";
        // The central database comes from the back-office fixture plus one LOJA row, whose
        // NOME_REDUZIDO the EXECSQL_LOCAL cases read back.
        teste::CriarBanco(bancos, "BancoTarkoMatriz",
                          {teste::Fixture("backoffice.sql"),
                           "INSERT INTO LOJA (COD_LOJA, CNPJ, RAZAO_SOCIAL, NOME_REDUZIDO) VALUES "
                           "(1, '11.222.333/0001-81', 'Demo Ltda', 'Loja Demo')"});
        // A second database, reached only through EXECSQL's named parameters. Its NULL in B is
        // what the "addnull" cases drop or keep.
        teste::CriarBanco(
            bancos, "Outro",
            {"CREATE TABLE T (A int, B varchar(10))", "INSERT INTO T VALUES (1, 'um'), (2, NULL)"});
        pastaBancos = bancos.string();
        conexao = std::make_shared<TConexaoPadrao>();
        // An ASSERT in SetUp ends the test, so no case runs without the central connection.
        ASSERT_TRUE(conexao->ConectaBanco(pastaBancos, "BancoTarkoMatriz", "", "", "SQLite"));

        // The environment gets its own copy of the shared connection, so EXECSQL_LOCAL runs on the
        // same kept connection that the tests also write through.
        ambiente.REST = rest;
        ambiente.Conexao = conexao;
        // A fixed clock makes both the header and the stored UltimoLive predictable.
        ambiente.Agora = [] { return CodificarData(2024, 3, 5) + CodificarHora(14, 30, 15); };
        // Records every command in order. Any SENDLOG_ command throws, so ADMINCOMMAND's failure
        // answer can be checked.
        ambiente.ExecutarComando = [this](const std::string& comando) {
            comandos.push_back(comando);
            if (comando.rfind("SENDLOG_", 0) == 0) throw std::runtime_error("data inválida");
        };
    }

    void TearDown() override {
        // Drops the fixture's reference before the base teardown; ambiente still holds its own.
        conexao.reset();
        RestTest::TearDown();
    }

    // Builds one entry of the cloud's command list. By default it is the store's own command, not
    // universal ("F"), with no store listed in "upd_cnpj" and no earlier answer. The "upd_cnpj"
    // values are CNPJs, each followed by ';'.
    static TJSONValor Comando(int id, const std::string& palavra, const std::string& parametros,
                              const std::string& cnpj = kCNPJ, const std::string& universal = "F",
                              const std::string& upd = "", const std::string& resposta = "") {
        return TJSONValor{{"id", id},
                          {"cnpj", cnpj},
                          {"chk_universal", universal},
                          {"upd_cnpj", upd},
                          {"comando", palavra},
                          {"parametros", parametros},
                          {"resposta", resposta}};
    }

    // Serves the commands, runs one poll and gives the answers the store posted.
    std::vector<Resposta> Poll(const TJSONValor& lista) {
        // The list is served as the answer to "getwebmethods". Recorded calls are cleared before
        // the poll, so only this poll's posts are read.
        stub.WriteAnswer("getwebmethods", lista.dump());
        stub.ClearCalls();
        ExecutarWebMethods(ambiente);
        std::vector<Resposta> respostas;
        for (const auto& chamada : stub.Calls()) {
            const std::string funcao = chamada["function"].get<std::string>();
            // Only answers are kept, in the order the store sent them; the "getwebmethods" fetch
            // itself is skipped.
            if (funcao != "postwebmethods" && funcao != "updwebmethods") continue;
            const TJSONValor corpo = CorpoDe(chamada);
            Resposta r;
            r.funcao = funcao;
            r.id = corpo["par3"].get<std::string>();
            if (funcao == "postwebmethods") {
                EXPECT_EQ(corpo["par1"], kCNPJ);
                r.texto = corpo["par2"].get<std::string>();
            } else {
                r.anterior = corpo["par1"].get<std::string>();
                r.texto = corpo["par2"].get<std::string>();
            }
            respostas.push_back(r);
        }
        return respostas;
    }

    // An answer posted with the text escaping of the cloud's string form.
    static std::string Formatado(const std::string& texto) { return EscaparTextoSQL(texto, false, false); }

    // Writes in binary mode, so a "\n" in the content stays a single byte on disk. GETLOG's "\r\n"
    // in the answers therefore comes from the store, not from the file.
    std::string EscreverLog(const std::string& relativo, const std::string& conteudo) const {
        const auto caminho = pastaLog.path() / relativo;
        std::filesystem::create_directories(caminho.parent_path());
        std::ofstream(caminho, std::ios::binary) << conteudo;
        return caminho.string();
    }

    // The folder that holds both .db files; EXECSQL cases name it as "instance".
    std::string pastaBancos;
    std::shared_ptr<TConexaoPadrao> conexao;
    TAmbienteWebMethods ambiente;
    // Every command line ExecutarComando received, in order, including the ones that threw.
    std::vector<std::string> comandos;
};

TEST_F(WebMethods, CommandsAnsweredAndSkippedByTheStoreRules) {
    struct Caso {
        const char* nome;
        TJSONValor comando;
        bool respondido;
    };
    // Case by case: a non-universal command for another CNPJ is ignored. A universal one is
    // answered until the own CNPJ appears in "upd_cnpj". An own command is skipped once listed
    // there. EXECSQL_LOCAL marked universal is never run. Words match only as written, so
    // "getconfig" and "REBOOT" get no answer.
    const Caso casos[] = {
        {"another store's command", Comando(1, "GETCONFIG", "", "99888777000166", "F"), false},
        {"universal, not yet answered", Comando(2, "GETCONFIG", "", "99888777000166", "T", "99888777000166;"),
         true},
        {"universal, already answered",
         Comando(3, "GETCONFIG", "", "99888777000166", "T", std::string(kCNPJ) + ";"), false},
        {"own, already answered", Comando(4, "CONFIGWEB", "30", kCNPJ, "F", std::string(kCNPJ) + ";"), false},
        {"universal EXECSQL", Comando(5, "EXECSQL_LOCAL", R"({"sql":"select 1 as um"})", kCNPJ, "T"), false},
        {"unknown word", Comando(6, "REBOOT", "", kCNPJ), false},
        {"word in another case", Comando(7, "getconfig", "", kCNPJ), false},
    };
    for (const auto& c : casos) {
        // Each case is polled alone, so an answer can only belong to that case.
        const auto respostas = Poll(TJSONValor::array({c.comando}));
        EXPECT_EQ(respostas.size(), c.respondido ? 1u : 0u) << c.nome;
    }
}

TEST_F(WebMethods, GetConfigAnswersTheHeaderAndTheConfigurationText) {
    const auto respostas = Poll(TJSONValor::array({Comando(10, "GETCONFIG", "")}));
    ASSERT_EQ(respostas.size(), 1u);
    EXPECT_EQ(respostas[0].id, "10");
    // The configuration text is built with these external values, so the answer's body must match
    // it byte for byte after the header.
    const std::string texto = MontarTextoConfiguracao(TValoresExternosConfig{5000, 1, "", "", "", 0});
    EXPECT_EQ(respostas[0].texto, Formatado(kCabecalho + texto));
}

TEST_F(WebMethods, ConfigWebChangesTheIntervalOrAnswersTheError) {
    auto respostas = Poll(TJSONValor::array({Comando(11, "CONFIGWEB", "30")}));
    ASSERT_EQ(respostas.size(), 1u);
    EXPECT_EQ(respostas[0].texto,
              Formatado(std::string(kCabecalho) + "Configweb ajustado para 30 segundos."));
    // A valid integer is written to the stored configuration, not only reported in the answer.
    EXPECT_EQ(LerConfig()->Web.Tempo, 30);

    respostas = Poll(TJSONValor::array({Comando(12, "CONFIGWEB", "trinta")}));
    ASSERT_EQ(respostas.size(), 1u);
    EXPECT_EQ(respostas[0].texto,
              Formatado(std::string(kCabecalho) + "CONFIGWEB: 'trinta' não é um valor inteiro válido."));
    // A text that is not an integer leaves the 30 from the first poll, answers the error, and logs
    // it with the "Erro ao executar webmethod:" prefix.
    EXPECT_EQ(LerConfig()->Web.Tempo, 30);
    EXPECT_NE(
        LogDoDia().find("Erro ao executar webmethod: CONFIGWEB: 'trinta' não é um valor inteiro válido."),
        std::string::npos);
}

TEST_F(WebMethods, LiveIsPostedOnceThenReplacesItsOwnLine) {
    // The LIVE line repeats the header fields but not the header's formatted time, and it ends
    // with the greeting instead of "\r\n".
    const std::string live = std::string("{',cast(now() as char),' | ") + kCNPJ +
                             " | Loja Demo | BancoTarkoMatriz | 5010} Olá, Servidor!";
    auto respostas = Poll(TJSONValor::array({Comando(20, "LIVE", "")}));
    ASSERT_EQ(respostas.size(), 1u);
    EXPECT_EQ(respostas[0].funcao, "postwebmethods");
    EXPECT_EQ(respostas[0].texto, live);  // sent unchanged, not in the escaped string form
    // A posted LIVE stores the poll's time, which the next poll compares against the 3600-second
    // interval.
    EXPECT_EQ(LerConfig()->Web.UltimoLive, CodificarData(2024, 3, 5) + CodificarHora(14, 30, 15));

    // Not due again within the interval.
    EXPECT_TRUE(Poll(TJSONValor::array({Comando(20, "LIVE", "")})).empty());

    // Due again; the store's earlier line is replaced, even when the store stands in "upd_cnpj".
    AlterarConfig([](TConfiguracao& c) { c.Web.UltimoLive = SemDataHora; });
    const std::string anterior = std::string("{old | ") + kCNPJ + " | Loja Demo} Olá, Servidor!";
    // The command is universal, for another CNPJ, and already lists the own CNPJ in "upd_cnpj", a
    // case that skips GETCONFIG. LIVE is answered anyway. Of the two lines in "resposta", the one
    // that holds the own CNPJ is picked as the line to replace.
    respostas =
        Poll(TJSONValor::array({Comando(20, "LIVE", "", "00000000000000", "T", std::string(kCNPJ) + ";",
                                        "{x | 99888777000166} Olá\r\n" + anterior + "\r\n")}));
    ASSERT_EQ(respostas.size(), 1u);
    EXPECT_EQ(respostas[0].funcao, "updwebmethods");
    EXPECT_EQ(respostas[0].anterior, anterior);
    EXPECT_EQ(respostas[0].texto, live);
}

TEST_F(WebMethods, LiveRefusedByTheCloudLeavesTheLastLiveAlone) {
    // The cloud's answer to the post reports a result other than success. The stored time stays
    // unset, so the next poll finds LIVE due again.
    stub.WriteAnswer("postwebmethods", R"([{"result":"falhou"}])");
    Poll(TJSONValor::array({Comando(21, "LIVE", "")}));
    EXPECT_EQ(LerConfig()->Web.UltimoLive, SemDataHora);
}

TEST_F(WebMethods, GetLogReadsADayOrAFileInsideTheLogFolders) {
    const std::string exe = RetornaNomeAplicacao();
    // Day logs sit under the program's folder as Logs/YYYYMM/DDMMYY.log, and a second log folder
    // is LOG. registry.ini sits outside both.
    EscreverLog(exe + "/Logs/202403/050324.log", "05/03/24 10:00:00 - Iniciando serviço\n");
    EscreverLog("LOG/202403/api.log", "linha da api\n");
    EscreverLog("registry.ini", "[segredo]\nsenha=x\n");
    struct Caso {
        std::string parametro;
        std::string corpo;
    };
    // A six-digit parameter names a day, and "x_" names a relative path, with '\\' taken as '/'.
    // Every '\n' comes back as "\r\n". A valid but missing day, an impossible date (31/02), and
    // any path that leaves the log folders are each answered with their own error, including
    // through "..", an absolute path, or from inside the program's folder.
    const Caso casos[] = {
        {"050324", "05/03/24 10:00:00 - Iniciando serviço\r\n"},
        {"x_" + exe + "/Logs/202403/050324.log", "05/03/24 10:00:00 - Iniciando serviço\r\n"},
        {"x_LOG\\202403\\api.log", "linha da api\r\n"},
        {"060324", "GETLOG: Arquivo .log não encontrado."},
        {"310224", "GETLOG: '310224' não é uma data válida."},
        {"x_registry.ini", "GETLOG: Arquivo fora das pastas de log."},
        {"x_LOG/../registry.ini", "GETLOG: Arquivo fora das pastas de log."},
        {"x_/etc/passwd", "GETLOG: Arquivo fora das pastas de log."},
        {"x_" + exe + "/../registry.ini", "GETLOG: Arquivo fora das pastas de log."},
    };
    for (const auto& c : casos) {
        const auto respostas = Poll(TJSONValor::array({Comando(30, "GETLOG", c.parametro)}));
        ASSERT_EQ(respostas.size(), 1u) << c.parametro;
        EXPECT_EQ(respostas[0].texto, Formatado(kCabecalho + c.corpo)) << c.parametro;
    }
    EXPECT_NE(LogDoDia().find("Erro ao executar webmethod: GETLOG: Arquivo .log não encontrado."),
              std::string::npos);
}

TEST_F(WebMethods, AdminCommandRunsTheCommandAndAnswersItsOutcome) {
    // "/" becomes "_" before the command is run. The first command's success and the second's
    // exception are each answered, and both commands still run.
    const auto respostas = Poll(TJSONValor::array({Comando(40, "ADMINCOMMAND", "DROPCLASS/TPelto"),
                                                   Comando(41, "ADMINCOMMAND", "SENDLOG/31/02/2024")}));
    EXPECT_EQ(comandos, (std::vector<std::string>{"DROPCLASS_TPelto", "SENDLOG_31_02_2024"}));
    ASSERT_EQ(respostas.size(), 2u);
    EXPECT_EQ(respostas[0].texto, Formatado(std::string(kCabecalho) + "Comando executado."));
    EXPECT_EQ(respostas[1].texto,
              Formatado(std::string(kCabecalho) + "Falha ao executar comando: data inválida"));
}

TEST_F(WebMethods, ExecSqlLocalRowsAsLinesOrJsonAndStatementsWithoutResult) {
    struct Caso {
        std::string parametros;
        std::string corpo;
        bool inicio = false;  // database messages vary: only the beginning is compared
    };
    // Without "json", each row is written as NAME=value lines followed by a blank line. With
    // "json", the rows become an array of text values. A NULL column is kept as "TEL=" unless
    // "addnull" is FALSE, which leaves only the row's "\r\n". The update's answer is empty and the
    // next select sees it. The backslash in 'a\b' is doubled before JSON parsing, so the SQL holds
    // one backslash, and the JSON answer escapes it back to "\\".
    const Caso casos[] = {
        {R"({"sql":"select cod_loja as COD, nome_reduzido as NOME from loja"})",
         "COD=1\r\nNOME=Loja Demo\r\n\r\n"},
        {R"({"sql":"select cod_loja as COD from loja","json":"true","tipo":"SELECT"})", R"([{"COD":"1"}])"},
        {R"({"sql":"select telefone as TEL from loja","addnull":"FALSE"})", "\r\n"},
        {R"({"sql":"select telefone as TEL from loja"})", "TEL=\r\n\r\n"},
        {R"({"sql":"update loja set telefone = '1133334444'","tipo":"UPDATE","json":"true"})", ""},
        {R"({"sql":"select telefone as TEL from loja","json":"true"})", R"([{"TEL":"1133334444"}])"},
        {R"({"sql":"select 'a\b' as BARRA","json":"true"})", R"([{"BARRA":"a\\b"}])"},
        {R"({"sql":"select * from tabela_que_nao_existe"})",
         "EXECSQL_LOCAL: Erro ao montar JSONArray: ", true},
        // The cloud's free SQL cannot create files beside the database on SQLite.
        {R"({"sql":"ATTACH DATABASE 'fora.db' AS fora","tipo":"ATTACH"})", "EXECSQL_LOCAL: ", true},
        {R"({"sql":"VACUUM INTO 'copia.db'","tipo":"VACUUM"})", "EXECSQL_LOCAL: ", true},
        {R"({"tipo":"SELECT"})", "EXECSQL_LOCAL: Parâmetro \"sql\" não informado."},
        {R"(nada)", "EXECSQL_LOCAL: Parâmetros inválidos: não é um objeto JSON."},
    };
    for (const auto& c : casos) {
        const auto respostas = Poll(TJSONValor::array({Comando(50, "EXECSQL_LOCAL", c.parametros)}));
        ASSERT_EQ(respostas.size(), 1u) << c.parametros;
        const std::string esperado = Formatado(kCabecalho + c.corpo);
        // For database errors, only the first esperado.size() characters of the answer are
        // compared.
        const std::string obtido =
            c.inicio ? respostas[0].texto.substr(0, esperado.size()) : respostas[0].texto;
        EXPECT_EQ(obtido, esperado) << c.parametros;
    }
    // ATTACH and VACUUM INTO must create no file, neither in the database folder nor in the
    // working directory, which a relative name could reach.
    for (const char* arquivo : {"fora.db", "copia.db"}) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pastaBancos) / arquivo)) << arquivo;
        EXPECT_FALSE(std::filesystem::exists(arquivo)) << arquivo;
    }
}

// The cloud's free SQL leaves no transaction behind on the connections the store's other calls use
// (EXECSQL_LOCAL on the central database's kept connection, EXECSQL on the auxiliary one): each
// form is undone as its command ends, and the next writes of another connection are committed.
TEST_F(WebMethods, ExecSqlLeavesNoTransactionOpen) {
    // The opening of the EXECSQL object for "Outro". It ends in a comma, so each case appends
    // "sql" and the closing brace.
    const auto outro = R"({"instance":")" + pastaBancos +
                       R"(","database":"Outro","username":"u","password":"p",)" + R"("driver":"SQLite",)";
    struct Caso {
        std::string comando, parametros, banco;
    };
    // Each case leaves a transaction open in its own way: a plain BEGIN, BEGIN IMMEDIATE, a
    // SAVEPOINT followed by a failing statement, and on EXECSQL a BEGIN with an insert.
    const Caso casos[] = {
        {"EXECSQL_LOCAL", R"({"sql":"BEGIN","tipo":"UPDATE"})", "BancoTarkoMatriz"},
        {"EXECSQL_LOCAL", R"({"sql":"begin immediate"})", "BancoTarkoMatriz"},
        {"EXECSQL_LOCAL",
         R"({"sql":"SAVEPOINT x; update loja set telefone = '1' where 0; update nosuch set x = 1","tipo":"UPDATE"})",
         "BancoTarkoMatriz"},
        {"EXECSQL", outro + R"J("sql":"BEGIN; insert into T values (9, 'nove')","return":"false"})J",
         "Outro"},
    };
    int n = 10;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.parametros);
        ASSERT_EQ(Poll(TJSONValor::array({Comando(70, c.comando, c.parametros)})).size(), 1u);
        // Creates W through a separate path on each pass; IF NOT EXISTS lets the central
        // database's table survive later passes.
        teste::CriarBanco(pastaBancos, c.banco, {"CREATE TABLE IF NOT EXISTS W (N int)"});
        // A new connection writes and the file is read by yet another reader. A write held back or
        // blocked by the transaction left open would show here as a failure or a count of 0.
        TConexaoBanco loja("loja");
        loja.DefinirTextoConexao(MontarTextoConexao(pastaBancos, c.banco, "", "", "SQLite"));
        loja.Conectar();
        loja.Executar("INSERT INTO W VALUES (:n)", {{"n", ++n}});
        const auto arquivo = std::filesystem::path(pastaBancos) / (c.banco + ".db");
        EXPECT_EQ(testes::ConsultarSqlite(arquivo, "select count(*) from W where N = " + std::to_string(n)),
                  "1");
        if (c.banco == "Outro") {
            // The insert that EXECSQL ran after its BEGIN was undone, so no row with A = 9 reached
            // the file.
            EXPECT_EQ(testes::ConsultarSqlite(arquivo, "select count(*) from T where A = 9"), "0");
        }
        // The central database's kept connection writes too.
        conexao->ExecutaComandoSQL("update loja set telefone = '" + std::to_string(n) + "'", true);
        EXPECT_EQ(testes::ConsultarSqlite(std::filesystem::path(pastaBancos) / "BancoTarkoMatriz.db",
                                          "select telefone from loja"),
                  std::to_string(n));
    }
}

TEST_F(WebMethods, ExecSqlRunsOnTheNamedDatabase) {
    // Builds a full EXECSQL object for "Outro" around the given extra pairs.
    const auto parametros = [&](const std::string& extra) {
        return R"({"instance":")" + pastaBancos + R"(","database":"Outro","username":"u","password":"p",)" +
               R"("driver":"SQLite",)" + extra + "}";
    };
    struct Caso {
        std::string parametros;
        std::string corpo;
    };
    // The insert answers an empty body. The following count of 3 shows it was committed on the
    // named database. An unknown database and a missing "instance" each get their own message.
    const Caso casos[] = {
        {parametros(R"("sql":"select A, B from T order by A","json":"true")"),
         R"([{"A":"1","B":"um"},{"A":"2","B":null}])"},
        {parametros(R"("sql":"select A, B from T order by A","json":"true","addnull":"false")"),
         R"([{"A":"1","B":"um"},{"A":"2"}])"},
        {parametros(R"J("sql":"insert into T values (3, 'tres')","return":"False")J"), ""},
        {parametros(R"J("sql":"select count(*) as N from T")J"), "N=3\r\n\r\n"},
        {R"({"instance":")" + pastaBancos + R"(","database":"NaoExiste","username":"u","password":"p",)" +
             R"("driver":"SQLite","sql":"select 1"})",
         "EXECSQL: Não foi possível conectar ao banco NaoExiste."},
        {R"({"database":"Outro","username":"u","password":"p","sql":"select 1"})",
         "EXECSQL: Parâmetro \"instance\" não informado."},
    };
    for (const auto& c : casos) {
        const auto respostas = Poll(TJSONValor::array({Comando(60, "EXECSQL", c.parametros)}));
        ASSERT_EQ(respostas.size(), 1u) << c.parametros;
        EXPECT_EQ(respostas[0].texto, Formatado(kCabecalho + c.corpo)) << c.parametros;
    }
}

TEST_F(WebMethods, AFailingCommandDoesNotBlockTheNextOne) {
    // 010199 is a valid date with no file, so the first command fails inside GETLOG while the
    // second still runs.
    const auto respostas =
        Poll(TJSONValor::array({Comando(70, "GETLOG", "010199"), Comando(71, "CONFIGWEB", "45")}));
    ASSERT_EQ(respostas.size(), 2u);
    EXPECT_EQ(respostas[0].id, "70");
    EXPECT_EQ(respostas[0].texto,
              Formatado(std::string(kCabecalho) + "GETLOG: Arquivo .log não encontrado."));
    EXPECT_EQ(respostas[1].id, "71");
    // The failed GETLOG changed nothing, and the CONFIGWEB after it was applied.
    EXPECT_EQ(LerConfig()->Web.Tempo, 45);
}

TEST(WebMethodsRules, DayOfALogArgument) {
    const TDateTime hoje = CodificarData(2025, 6, 1);
    struct Caso {
        const char* texto;
        int ano, mes, dia;  // 0: not a date
    };
    // With today in 2025, the two-digit year 74 reads as 2074 and 75 as 1975. 29/02 is accepted
    // only in a leap year. Texts with the wrong length or with non-digits are refused.
    const Caso casos[] = {
        {"050324", 2024, 3, 5},  {"311299", 1999, 12, 31}, {"010174", 2074, 1, 1}, {"010175", 1975, 1, 1},
        {"290224", 2024, 2, 29}, {"290223", 0, 0, 0},      {"5324", 0, 0, 0},      {"05-324", 0, 0, 0},
    };
    for (const auto& c : casos) {
        const auto dia = LerDiaLog(c.texto, hoje);
        if (c.ano == 0) {
            EXPECT_FALSE(dia.has_value()) << c.texto;
        } else {
            ASSERT_TRUE(dia.has_value()) << c.texto;
            EXPECT_EQ(*dia, CodificarData(c.ano, c.mes, c.dia)) << c.texto;
        }
    }
}

TEST(WebMethodsRules, SqlParametersDoubleEveryBackslash) {
    // Without the doubling, JSON would read "\t" as a tab. Doubled, the parsed SQL keeps C:\temp
    // as written.
    EXPECT_EQ(LerParametrosSQL(R"({"sql":"select 'C:\temp'"})")["sql"], "select 'C:\\temp'");
    EXPECT_EQ(LerParametrosSQL(R"({"sql":"ação"})")["sql"], "ação");  // UTF-8 kept
    // A JSON value that is not an object throws, which EXECSQL_LOCAL answers as "não é um objeto
    // JSON".
    EXPECT_THROW(LerParametrosSQL("[1]"), std::runtime_error);
}

TEST(WebMethodsRules, LiveIsDueOnlyAfterMoreThanTheIntervalInWholeSeconds) {
    using namespace std::chrono_literals;
    const TDateTime base = SemDataHora + std::chrono::days{45000};
    // With no last LIVE, it is due whatever the interval.
    EXPECT_TRUE(LiveVencido(SemDataHora, 3600, base));
    EXPECT_FALSE(LiveVencido(base, 3600, base + 3600s));
    EXPECT_TRUE(LiveVencido(base, 3600, base + 3601s));
    // Only whole seconds count, and they must exceed the interval: 3600 s after the last one is
    // not due, 3601 s is; with interval 0, 999 ms is not due and 1 s is.
    EXPECT_FALSE(LiveVencido(base, 0, base + 999ms));
    EXPECT_TRUE(LiveVencido(base, 0, base + 1s));
}

}  // namespace
}  // namespace vorn::testing
