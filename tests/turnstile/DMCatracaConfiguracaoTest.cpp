// The turnstile module's configuration: the database link and its built-in values, the turnstile
// tables, the store's row of ctr_cfg or the cloud's configuration, and the start sequence with its
// retries, on a terminal database made from the back-office fixture and the cloud stand-in.
#include <gtest/gtest.h>

#include <string>

#include "cloud/unDMRest.h"
#include "platform/sys/DataHora.h"
#include "turnstile/CatracaTestApoio.h"

namespace vorn::testes {
namespace {

// Tests the turnstile data module's configuration against a terminal SQLite database and a cloud
// stub process. It covers building the database link, reading the ini options, creating and
// extending the turnstile tables, loading the store's ctr_cfg row or importing the cloud's
// configuration, and the timed start sequence with its retries. The fixture derives from
// AmbienteCatraca, which supplies Criar, LerConfig, the log counter Ocorrencias, the SQL helpers
// and a test clock. SetUp points a fresh REST module at the stub, so every cloud call in a test
// lands in nuvem. ConfiguracaoNaNuvem queues the cloud's answer, and Iniciar runs the service's
// start step and then lets the clock fire the start timer.
class ConfiguracaoCatraca : public AmbienteCatraca {
  protected:
    // The base environment is set up first; the REST module is built after it and installed as the
    // module the turnstile code calls.
    void SetUp() override {
        AmbienteCatraca::SetUp();
        auto rest = std::make_shared<TDMRest>();
        const std::string base = nuvem.BaseUrl();
        // A 5000 ms timeout and no retries keep a failed cloud call short. Both the function and
        // the JSON endpoints share the stub's base URL, so the stub records each call.
        rest->AlterarConfigRest([&](TConfigRest& c) {
            c.Timeout = 5000;
            c.Retry = 0;
            c.Vorn_URL = base + "getdadosfuncao/";
            c.Vorn_URL_JSON = base + "getdadosjson/";
        });
        DefinirModuloREST(rest);
    }

    // The cloud's configuration of the store (and of another store, which must not be taken).
    void ConfiguracaoNaNuvem(const std::string& modelo, int porta,
                             const std::string& mensagem = "Bem-vindo") const {
        // Every field is a string, numbers included, and addresses 3 to 5 are empty. The port is
        // the fake turnstile's, so a stored configuration leads to a real connection.
        TJSONValor linha = {{"cnpj", kCnpjLoja},
                            {"modelo_catraca", modelo},
                            {"pasta_xml", "C:\\xml"},
                            {"tempo_evento", "5000"},
                            {"tempo_giro", "7"},
                            {"digitos_comanda", "4"},
                            {"state", "1"},
                            {"mensagem_padrao", mensagem},
                            {"prefixo", "77"},
                            {"ip_catraca", "127.0.0.1"},
                            {"ip_catraca2", "10.0.0.2"},
                            {"ip_catraca3", ""},
                            {"ip_catraca4", ""},
                            {"ip_catraca5", ""},
                            {"porta_catraca", std::to_string(porta)}};
        // The copy differs only in cnpj and model and is placed first in the array, so the code
        // must pick the row by the store's CNPJ and not by its position.
        TJSONValor outra = linha;
        outra["cnpj"] = "55666777000188";
        outra["modelo_catraca"] = "KLD";
        // Queued as the stub's answer to the ctrimportacfg function.
        nuvem.WriteAnswer("ctrimportacfg", TJSONValor::array({outra, linha}).dump());
    }

    // Runs the start sequence: the service's step, then the start timer.
    void Iniciar(TDMCatraca& catraca, const std::string& banco = "terminal") {
        // The terminal connection of the connection module, as the service start hands it over.
        TConexaoBanco terminal("FDConexaoTerminal");
        // The link is built for SQLite over the test database folder, with an empty user and
        // password; banco names the database file without its extension.
        terminal.DefinirTextoConexao(MontarTextoConexao(pastaBancos().string(), banco, "", "", "SQLite"));
        catraca.IniciarCatraca(terminal);
        // Advancing the test clock by ten seconds lets the start timer armed by IniciarCatraca
        // fire and run the configuration steps.
        relogio.Avancar(10s);
    }

    // The cloud stub: WriteAnswer queues its answers and Calls reads back the requests it
    // received.
    testing::CloudStubProcess nuvem;
};

TEST_F(ConfiguracaoCatraca, TheLinkTakesTheBuiltInValuesOnlyForEmptyOnesAndNeverLogsThePassword) {
    TDMCatraca& catraca = Criar();
    // Empty arguments take the built-in database, user, password and instance, and the MSSQL
    // driver with MARS.
    catraca.LeConfiguracaoBanco("", "", "", "");
    EXPECT_EQ(
        LerConfig()->Config.StringCmd,
        "Database=TarkoECF;User_Name=TarkoEcf;Password=5098460;Server=.\\Tarko;DriverID=MSSQL;MARS=Yes");
    // Given values are used exactly as passed, and the fifth argument names the driver.
    catraca.LeConfiguracaoBanco("Loja", "srv\\inst", "usr", "segredo", "MSSQL");
    EXPECT_EQ(LerConfig()->Config.StringCmd,
              "Database=Loja;User_Name=usr;Password=segredo;Server=srv\\inst;DriverID=MSSQL;MARS=Yes");
    // A semicolon in a value could add its own keys to the connection text, so such a value is
    // rejected with invalid_argument and not built into the link.
    EXPECT_THROW(catraca.LeConfiguracaoBanco("a;Server=x", "", "", ""), std::invalid_argument);

    // The log names the user, database and instance of each call, but neither call's password
    // appears anywhere in it.
    EXPECT_EQ(Ocorrencias("Usuario: TarkoEcf Banco: TarkoECF Instancia: .\\Tarko"), 1) << Log();
    EXPECT_EQ(Ocorrencias("Usuario: usr Banco: Loja Instancia: srv\\inst"), 1);
    EXPECT_EQ(Ocorrencias(std::string(64, '=')), 3);  // one more for the test link
    EXPECT_EQ(Ocorrencias("5098460"), 0);
    EXPECT_EQ(Ocorrencias("segredo"), 0);

    // The built-in password is a setting, also of the ini file.
    TOpcoesCatraca opcoes = Opcoes();
    // SenhaPadrao replaces only the built-in password, which is used when the password argument is
    // empty.
    opcoes.SenhaPadrao = "outra";
    TDMCatraca outro(opcoes);
    outro.LeConfiguracaoBanco("", "", "", "");
    EXPECT_NE(LerConfig()->Config.StringCmd.find("Password=outra;"), std::string::npos);
    // The ini file mixes a padded valid value, a non-number and a negative number. Each time
    // setting must be a whole number of milliseconds greater than zero.
    pasta.Escrever("VornServer05.ini",
                   "[CATRACA]\nSenhaBancoPadrao=daini\nTempoInicio= 250\nTempoStatus=abc\nTempoConexao=900\n"
                   "TempoNovaTentativa=-5\n");
    const TOpcoesCatraca ini = OpcoesCatracaIni();
    EXPECT_EQ(ini.SenhaPadrao, "daini");
    // " 250" reads as 250 ms because surrounding spaces are accepted.
    EXPECT_EQ(ini.TempoInicio, 250ms);
    EXPECT_EQ(ini.TempoStatus, 60000ms);  // not a number: the built-in value, said once
    // -5 fails the greater-than-zero rule, so it falls back to 60000 ms with its own warning.
    EXPECT_EQ(ini.TempoNovaTentativa, 60000ms);
    EXPECT_EQ(ini.TempoConexaoCatraca, 900ms);
    EXPECT_EQ(Ocorrencias("VornServer05.ini: [CATRACA] TempoStatus=abc não é um número inteiro de "
                          "milissegundos maior que zero: usando 60000."),
              1)
        << Log();
    EXPECT_EQ(Ocorrencias("[CATRACA] TempoNovaTentativa=-5 não é"), 1);
    // Valid values produce no warning, so neither key appears in the log.
    EXPECT_EQ(Ocorrencias("TempoInicio"), 0);
    EXPECT_EQ(Ocorrencias("TempoConexao="), 0);
    // The ini file changed only the options read from it; default-constructed options keep the
    // built-in password.
    EXPECT_EQ(TOpcoesCatraca{}.SenhaPadrao, "5098460");
}

// A SQLite link to a missing database fails. The module must keep that same link and not fall back
// to the built-in one, so that a later attempt reaches the database once it exists.
TEST_F(ConfiguracaoCatraca, AFailedConnectionKeepsTheConfiguredLink) {
    TDMCatraca& catraca = Criar();
    catraca.LeConfiguracaoBanco("naoexiste", pastaBancos().string(), "", "", "SQLite");
    const std::string configurado = LerConfig()->Config.StringCmd;
    catraca.Conexao().DefinirTextoConexao(configurado);
    EXPECT_FALSE(catraca.ConectaBanco());
    EXPECT_EQ(Ocorrencias("Erro ao conectar ao banco: "), 1) << Log();
    // Both the connection's text and the stored configuration still hold the configured link.
    EXPECT_EQ(catraca.Conexao().TextoConexao(), configurado);
    EXPECT_EQ(LerConfig()->Config.StringCmd, configurado);
    // The database appears: the same link connects.
    std::filesystem::copy_file(Banco(), pastaBancos() / "naoexiste.db");
    EXPECT_TRUE(catraca.ConectaBanco());
    EXPECT_EQ(catraca.CnpjBanco(), kCnpjLoja);
}

TEST_F(ConfiguracaoCatraca, StructureIsCreatedOnceAndOlderTablesAreExtended) {
    // An older terminal database: CMD_NOTA without the turnstile columns, ctr_cfg without the
    // later addresses.
    const auto antigo = pastaBancos() / "antigo.db";
    // The seed row has only two columns. Its survival after the check shows that VerificaEstrutura
    // adds the missing columns in place and does not recreate the table.
    ExecutarSqlite(
        antigo,
        "CREATE TABLE CMD_NOTA (DOCUMENTO INTEGER PRIMARY KEY, NUM_COMANDA int, CHK_BAIXA varchar(1));"
        "CREATE TABLE ctr_cfg (cnpj varchar(14) NOT NULL PRIMARY KEY, modelo_catraca varchar(3));"
        "INSERT INTO ctr_cfg VALUES ('1', 'HRY');");
    TDMCatraca& catraca = Criar();
    catraca.Conexao().DefinirTextoConexao(
        MontarTextoConexao(pastaBancos().string(), "antigo", "", "", "SQLite"));
    // The structure check needs a live connection, so a failure here stops the test.
    ASSERT_TRUE(catraca.ConectaBanco());
    catraca.VerificaEstrutura();
    const auto colunas = [&](const std::string& tabela) {
        return ConsultarSqlite(antigo,
                               "SELECT group_concat(name, ',') FROM pragma_table_info('" + tabela + "')");
    };
    // Missing columns are appended after the existing ones in the order shown; ctr_cmd and ctr_vnd
    // are created whole.
    EXPECT_EQ(colunas("CMD_NOTA"), "DOCUMENTO,NUM_COMANDA,CHK_BAIXA,STS_CATRACA,CHK_CANCELADO");
    EXPECT_EQ(colunas("ctr_cfg"), "cnpj,modelo_catraca,ip_catraca2,ip_catraca3,ip_catraca4,ip_catraca5");
    EXPECT_EQ(colunas("ctr_cmd"), "num_comanda,ultima_data,flg_status");
    EXPECT_EQ(colunas("ctr_vnd"), "nf_chave,data_liberacao,serie,numero");
    // The whole schema text is captured, so a second run can be shown to change nothing.
    const std::string estrutura = ConsultarSqlite(antigo, "SELECT group_concat(sql, ';') FROM sqlite_master");
    catraca.VerificaEstrutura();
    // sqlite_master is identical after the second run, so both the creation and the extension
    // steps run only when something is missing.
    EXPECT_EQ(ConsultarSqlite(antigo, "SELECT group_concat(sql, ';') FROM sqlite_master"), estrutura);
    EXPECT_EQ(ConsultarSqlite(antigo, "SELECT modelo_catraca FROM ctr_cfg"), "HRY");
    // Each run logs its start, which gives two lines, and neither run logged an error.
    EXPECT_EQ(Ocorrencias("Verificando estrutura do Banco de catracas."), 2);
    EXPECT_EQ(Ocorrencias("Erro ao verificar estrutura"), 0) << Log();
}

TEST_F(ConfiguracaoCatraca, WithoutRowOrCloudConfigurationNothingStartsAndTheStoreIdentityStays) {
    CatracaFalsa catracaFalsa;
    TDMCatraca& catraca = Criar();
    Iniciar(catraca);
    // No ctr_cfg row and no queued cloud answer: the model stays ACS, the turnstile number stays
    // 1, and no connection is made to the fake turnstile.
    EXPECT_EQ(Ocorrencias("Nenhuma configuração de catraca foi encontrada na nuvem."), 1) << Log();
    EXPECT_EQ(LerConfig()->Config.TipoCatraca, TTipoCatraca::ACS);
    EXPECT_EQ(LerConfig()->ConfigCatraca.NumCatraca, 1);
    // CNPJCatraca is the store's CNPJ read from the turnstile database, while CNPJ keeps the
    // environment's value.
    EXPECT_EQ(LerConfig()->Config.CNPJCatraca, kCnpjLoja);
    EXPECT_EQ(LerConfig()->Config.CNPJ, "99888777000166");  // never replaced by the turnstile's
    EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cfg"), "0");
    EXPECT_EQ(catracaFalsa.Conexoes(), 0);
    EXPECT_FALSE(catraca.CatracaConectada());
    // The cloud was asked for the store of the turnstile database.
    bool perguntou = false;
    // Calls holds every request the stub received. Each ctrimportacfg call must send the store's
    // CNPJ as its only parameter.
    for (const auto& chamada : nuvem.Calls()) {
        if (chamada["function"] == "ctrimportacfg") {
            perguntou = true;
            EXPECT_EQ(chamada["params"], TJSONValor::array({kCnpjLoja}));
        }
    }
    EXPECT_TRUE(perguntou);
}

TEST_F(ConfiguracaoCatraca, TheCloudConfigurationIsStoredThenTheRowWins) {
    CatracaFalsa catracaFalsa;
    ConfiguracaoNaNuvem("HRY", catracaFalsa.Porta());
    {
        TDMCatraca& catraca = Criar();
        // The first start finds no row, imports this store's cloud row into ctr_cfg, loads it and
        // connects to the turnstile.
        Iniciar(catraca);
        // The stored row is this store's, not the other store's KLD row listed first. The port and
        // the numbers come from the cloud's strings.
        EXPECT_EQ(
            Valor("SELECT cnpj || '|' || modelo_catraca || '|' || ip_catraca || '|' || ip_catraca2 || '|' || "
                  "porta_catraca || '|' || tempo_giro || '|' || mensagem_padrao || '|' || prefixo FROM "
                  "ctr_cfg"),
            std::string(kCnpjLoja) + "|HRY|127.0.0.1|10.0.0.2|" + std::to_string(catracaFalsa.Porta()) +
                "|7|Bem-vindo|77");
        const auto config = LerConfig()->Config;
        EXPECT_EQ(config.TipoCatraca, TTipoCatraca::HRY);
        EXPECT_EQ(config.TempoGiro, 7);
        EXPECT_EQ(config.TempoEvento, 5000);
        EXPECT_EQ(config.DigitosComanda, 4);
        EXPECT_EQ(config.State, 1);
        EXPECT_EQ(config.Prefixo, "77");
        EXPECT_EQ(config.IPCatraca, "127.0.0.1");
        // The folder gains a trailing backslash when it is loaded.
        EXPECT_EQ(config.PastaXml, "C:\\xml\\");
        EXPECT_EQ(config.CNPJ, "99888777000166");
        // The test waits for one connection to the fake turnstile; the first message that
        // connection receives is a display message.
        ASSERT_TRUE(catracaFalsa.AguardarConexoes(1));
        EXPECT_EQ(catracaFalsa.Proxima(), "07+EC+00+MSG_LINHA1[Sorvanta");
        EXPECT_TRUE(catraca.CatracaConectada());
        EXPECT_EQ(Ocorrencias("Catraca: Henry"), 1) << Log();
        // Loaded twice: without a row (model unchanged), then the stored row.
        EXPECT_EQ(Ocorrencias("Catraca: Acesso"), 1);
        // Both loads log the turnstile number line, and each load prints one star banner.
        EXPECT_EQ(Ocorrencias("Catraca 01 - "), 2);
        EXPECT_EQ(Ocorrencias("Pasta: C:\\xml\\"), 1);
        EXPECT_EQ(Ocorrencias(std::string(50, '*')), 2);
        // Destroying the module closes its connection before the second start.
        modulo.reset();
    }
    // Next start: the cloud says otherwise, the store's row is what runs.
    RedefinirConfig();
    AplicarPadroesInicio();
    // The cloud now offers another model and message for the same store.
    ConfiguracaoNaNuvem("KLD", catracaFalsa.Porta(), "Outra");
    TDMCatraca& catraca = Criar();
    Iniciar(catraca);
    // The existing row is not overwritten. The running configuration keeps HRY and the old
    // message, while ConfigCatraca takes the cloud's latest values.
    EXPECT_EQ(LerConfig()->Config.TipoCatraca, TTipoCatraca::HRY);
    EXPECT_EQ(LerConfig()->Config.MensagemPadrao, "Bem-vindo");
    EXPECT_EQ(LerConfig()->ConfigCatraca.TipoCatraca, TTipoCatraca::KLD);  // only refreshed
    EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cfg"), "1");
    // The second module makes its own connection to the fake turnstile.
    ASSERT_TRUE(catracaFalsa.AguardarConexoes(2));
}

TEST_F(ConfiguracaoCatraca, TurnstileNumberAndFolderOfTheStoreRow) {
    TDMCatraca& catraca = Criar();
    ASSERT_TRUE(catraca.ConectaBanco());
    catraca.VerificaEstrutura();
    // The row has two addresses, a lowercase model, a folder already ending in a backslash and a
    // status timestamp.
    Sql("INSERT INTO ctr_cfg (cnpj, modelo_catraca, ip_catraca, ip_catraca2, porta_catraca, pasta_xml, "
        "sts_bco) "
        "VALUES ('11222333000181', 'hry', '10.0.0.1', '10.0.0.2', 3000, 'C:\\xml\\', '2024-05-14 08:00:00')");
    // With turnstile number 2 the module reads ip_catraca2, the column CampoIPCatraca gives for
    // that number.
    AlterarConfig([](TConfiguracao& c) { c.ConfigCatraca.NumCatraca = 2; });
    EXPECT_TRUE(catraca.CarregaConfiguracaoBanco());
    EXPECT_EQ(LerConfig()->Config.IPCatraca, "10.0.0.2");
    EXPECT_EQ(LerConfig()->Config.PastaXml, "C:\\xml\\");           // no second backslash
    EXPECT_EQ(LerConfig()->Config.TipoCatraca, TTipoCatraca::ACS);  // "hry" is no model code
    // The timestamp text becomes a TDateTime of date plus time. SalvoBanco starts equal to
    // StatusBanco, and no turnstile status has been seen yet.
    EXPECT_EQ(catraca.Status().StatusBanco, CodificarData(2024, 5, 14) + CodificarHora(8, 0, 0));
    EXPECT_EQ(catraca.Status().SalvoBanco, catraca.Status().StatusBanco);
    EXPECT_EQ(catraca.Status().StatusCatraca, SemDataHora);
    EXPECT_EQ(Ocorrencias("Catraca 02 - "), 1) << Log();

    // The TEC list: the open tabs marked for the turnstile, with the prefix of the configuration.
    Sql("UPDATE ctr_cfg SET prefixo = '5'");
    // The rows: 7 twice, 1234, 8 already closed with CHK_BAIXA 'T', and 9 not marked for the
    // turnstile.
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA, STS_CATRACA) VALUES (7, 'F', 'C'), (7, 'F', 'C'), "
        "(1234, 'F', 'C'), (8, 'T', 'C'), (9, 'F', NULL)");
    EXPECT_TRUE(catraca.CarregaConfiguracaoBanco());
    // Only open, marked tabs count, and a duplicate counts once. Each code is twelve zeros, prefix
    // 5, then the last three digits: 7 gives 0000000000005007 and 1234 gives 0000000000005234.
    EXPECT_EQ(catraca.ComandasTec(), (std::vector<std::string>{"0000000000005007", "0000000000005234"}));
}

TEST_F(ConfiguracaoCatraca, AnUnreachableDatabaseIsTriedAgainWithTheSameLink) {
    TOpcoesCatraca opcoes = Opcoes();
    // With a 30 s retry period, a missing database is retried each period with the same link, and
    // configuration runs once the database appears.
    opcoes.TempoNovaTentativa = 30s;
    TDMCatraca& catraca = Criar(opcoes);
    // Moving the database away makes the first start fail to connect.
    std::filesystem::rename(Banco(), pastaBancos() / "guardado.db");
    Iniciar(catraca);
    EXPECT_EQ(Ocorrencias("Erro ao conectar ao banco: "), 1) << Log();
    // No structure check runs without a connection.
    EXPECT_EQ(Ocorrencias("Verificando estrutura do Banco de catracas."), 0);
    relogio.Avancar(30s);
    EXPECT_EQ(Ocorrencias("Erro ao conectar ao banco: "), 2);
    // The link still points to the terminal database, not to the built-in one.
    EXPECT_NE(LerConfig()->Config.StringCmd.find("Database=terminal;"), std::string::npos);
    std::filesystem::rename(pastaBancos() / "guardado.db", Banco());
    relogio.Avancar(30s);
    EXPECT_EQ(Ocorrencias("Verificando estrutura do Banco de catracas."), 1) << Log();
    EXPECT_EQ(Ocorrencias("Nenhuma configuração de catraca foi encontrada na nuvem."), 1);
    // Once configuration has run, further time triggers nothing again.
    relogio.Avancar(120s);
    EXPECT_EQ(Ocorrencias("Verificando estrutura do Banco de catracas."), 1);  // configured once
}

}  // namespace
}  // namespace vorn::testes
