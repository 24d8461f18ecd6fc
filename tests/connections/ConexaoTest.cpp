// Connection module: library texts, `banco` codes, the registry source, the stores list and the
// connect operations, on SQLite databases made from the back-office fixtures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "ConexaoTestApoio.h"
#include "connections/unBibliotecaConexao.h"
#include "connections/unPadraoConexao.h"
#include "support/SqliteApoio.h"

namespace vorn {
namespace {

using teste::Instante;
using teste::TAmbiente;

// ---------------------------------------------------------------------------------------------
// Library connection texts

struct CasoTextoBiblioteca {
    // The case name also names the generated test instance.
    const char* nome;
    const char* entrada;
    const char* esperado;
};

class ConverterTextoConexaoTest : public ::testing::TestWithParam<CasoTextoBiblioteca> {};

// The library's text is turned into the system's form. Initial Catalog goes to Database, User ID
// to User_Name, Password to Password, and Data Source to Server, always followed by
// DriverID=MSSQL;MARS=Yes.
TEST_P(ConverterTextoConexaoTest, QuatroValoresNaFormaDoSistema) {
    EXPECT_EQ(ConverterTextoConexao(GetParam().entrada), GetParam().esperado);
}

// Taken from the cases: a final pair without ';' is dropped, so "Data Source=SRV" gives an empty
// Server. A missing key takes the value of the text's first pair (P1 from Provider). Keys match
// only in their exact case, so "initial catalog" also falls to P1.
INSTANTIATE_TEST_SUITE_P(
    Casos, ConverterTextoConexaoTest,
    ::testing::Values(
        CasoTextoBiblioteca{
            "completo",
            "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
            "Initial Catalog=BancoTarkoMatriz;Data Source=.\\Tarko;",
            "Database=BancoTarkoMatriz;User_Name=sa;Password=pw;Server=.\\Tarko;DriverID=MSSQL;MARS=Yes"},
        CasoTextoBiblioteca{"vazio", "", ""},
        CasoTextoBiblioteca{"ultimo_par_sem_ponto_e_virgula",
                            "Password=pw;User ID=sa;Initial Catalog=B;Data Source=SRV",
                            "Database=B;User_Name=sa;Password=pw;Server=;DriverID=MSSQL;MARS=Yes"},
        CasoTextoBiblioteca{"chave_ausente_da_o_primeiro_par",
                            "Provider=P1;User ID=sa;Initial Catalog=B;Data Source=S;",
                            "Database=B;User_Name=sa;Password=P1;Server=S;DriverID=MSSQL;MARS=Yes"},
        CasoTextoBiblioteca{"chave_com_caixa_diferente",
                            "Provider=P1;initial catalog=b;User ID=u;Password=p;Data Source=S;",
                            "Database=P1;User_Name=u;Password=p;Server=S;DriverID=MSSQL;MARS=Yes"}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------------------------
// `banco` codes

struct CasoCodigo {
    const char* nome;
    std::string codigo;
    // The moment the XML database's half-year is worked out from.
    std::chrono::system_clock::time_point agora;
    TTipoBanco tipo;
    std::string banco;
};

class ResolverCodigoBancoTest : public ::testing::TestWithParam<CasoCodigo> {};

// Checks both the kind of database the code picks and the name carried with it. The matrix,
// terminal and cashier kinds carry an empty name.
TEST_P(ResolverCodigoBancoTest, CodigoEscolheOBanco) {
    const auto destino = ResolverCodigoBanco(GetParam().codigo, GetParam().agora);
    EXPECT_EQ(destino.Tipo, GetParam().tipo);
    EXPECT_EQ(destino.Banco, GetParam().banco);
}

// The last second of the first half-year and the first second of the second; the "X" cases sit on
// either side of this boundary.
const auto kJunho = Instante(2024, 6, 30, 23, 59, 59);
const auto kJulho = Instante(2024, 7, 1, 0, 0, 0);

// "M" and "0" pick the matrix, but "m" is just a name. "X" gives BancoXML_<year>_01 for January to
// June and _07 for July to December. A CNPJ is accepted formatted or as 14 digits. A wrong last
// digit, 13 digits, an old XML name, or empty text are all plain names.
INSTANTIATE_TEST_SUITE_P(
    Codigos, ResolverCodigoBancoTest,
    ::testing::Values(
        CasoCodigo{"M", "M", kJulho, TTipoBanco::Matriz, ""},
        CasoCodigo{"zero", "0", kJulho, TTipoBanco::Matriz, ""},
        CasoCodigo{"m_minusculo_e_nome", "m", kJulho, TTipoBanco::Nome, "m"},
        CasoCodigo{"T", "T", kJulho, TTipoBanco::Terminal, ""},
        CasoCodigo{"C", "C", kJulho, TTipoBanco::Caixa, ""},
        CasoCodigo{"X_30_junho", "X", kJunho, TTipoBanco::XML, "BancoXML_2024_01"},
        CasoCodigo{"X_1_julho", "X", kJulho, TTipoBanco::XML, "BancoXML_2024_07"},
        CasoCodigo{"cnpj_formatado", "11.222.333/0001-81", kJulho, TTipoBanco::CNPJ, "11.222.333/0001-81"},
        CasoCodigo{"cnpj_digitos", "11222333000181", kJulho, TTipoBanco::CNPJ, "11222333000181"},
        CasoCodigo{"cnpj_alfanumerico_formatado", "12.ABC.345/01DE-35", kJulho, TTipoBanco::CNPJ,
                   "12.ABC.345/01DE-35"},
        // the 12th and 13th characters of the code itself must be digits
        CasoCodigo{"cnpj_alfanumerico_sem_formato", "12ABC34501DE35", kJulho, TTipoBanco::Nome,
                   "12ABC34501DE35"},
        CasoCodigo{"digito_verificador_errado", "11222333000182", kJulho, TTipoBanco::Nome, "11222333000182"},
        CasoCodigo{"banco_xml_de_semestre_passado", "BancoXML_2023_01", kJulho, TTipoBanco::Nome,
                   "BancoXML_2023_01"},
        CasoCodigo{"treze_digitos", "1122233300018", kJulho, TTipoBanco::Nome, "1122233300018"},
        CasoCodigo{"vazio", "", kJulho, TTipoBanco::Nome, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

// The suffix is the first month of the half-year: 01 for months 1 to 6, 07 for months 7 to 12.
TEST(NomeBancoXMLTest, SemestreDaDataLocal) {
    EXPECT_EQ(NomeBancoXML(Instante(2025, 1, 1, 0, 0, 0)), "BancoXML_2025_01");
    EXPECT_EQ(NomeBancoXML(Instante(2024, 6, 30, 23, 59, 59)), "BancoXML_2024_01");
    EXPECT_EQ(NomeBancoXML(Instante(2024, 7, 1, 0, 0, 0)), "BancoXML_2024_07");
    EXPECT_EQ(NomeBancoXML(Instante(2024, 12, 31, 23, 59, 59)), "BancoXML_2024_07");
}

TEST(RetornaBancoXMLTest, UsaORelogioDoModulo) {
    auto agora = kJunho;
    TConexaoPadrao::TOpcoes opcoes;
    // The clock is read on each call, and agora is captured by reference, so changing it between
    // calls changes the result.
    opcoes.Relogio = [&] { return agora; };
    TConexaoPadrao conexao(opcoes);
    EXPECT_EQ(conexao.RetornaBancoXML(), "BancoXML_2024_01");
    agora = kJulho;
    EXPECT_EQ(conexao.RetornaBancoXML(), "BancoXML_2024_07");
}

TEST(MontarTextoConexaoTest, FormaFixaERecusaPontoEVirgula) {
    EXPECT_EQ(MontarTextoConexao("srv", "db", "u", "p", "MSSQL"),
              "Database=db;User_Name=u;Password=p;Server=srv;DriverID=MSSQL;MARS=Yes");
    // A ';' in a value would add a pair of its own, such as a second Server, so the text is
    // refused with invalid_argument instead of being built.
    EXPECT_THROW(MontarTextoConexao("srv", "db;Server=outro", "u", "p", "MSSQL"), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Connect operations through the registry store

class ConexaoRegistroTest : public ::testing::Test {
  protected:
    // Each test starts with the default databases. The registry file is written by the test
    // itself, since its contents are what the tests vary.
    void SetUp() override { ambiente.BancosPadrao(); }
    TAmbiente ambiente;
};

struct CasoNomeado {
    const char* nome;
    // Calls one connect operation of the module on the given connection and returns its result.
    std::function<bool(TConexaoPadrao&, TConexaoBanco&)> conectar;
    const char* banco;
    const char* prefixoErro;
    const char* erroSemRegistro;
};

class ConectaNomeadoTest : public ConexaoRegistroTest, public ::testing::WithParamInterface<CasoNomeado> {};

TEST_P(ConectaNomeadoTest, ConectaPeloRegistroELogaOResultado) {
    const CasoNomeado& caso = GetParam();
    ambiente.RegistroPadrao();
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    ASSERT_TRUE(caso.conectar(modulo, conexao));
    EXPECT_EQ(teste::BancoAberto(conexao), caso.banco);
    EXPECT_TRUE(ambiente.LogContem(std::string("Conectado ao banco: ") + caso.banco))
        << ambiente.LogInteiro();
    // The whole log is searched, so no line may carry that text from the registry.
    EXPECT_EQ(ambiente.LogInteiro().find("SenhaSecreta42"), std::string::npos);
}

TEST_P(ConectaNomeadoTest, SemValoresNoRegistroFalhaComAMensagem) {
    const CasoNomeado& caso = GetParam();
    // The service's key exists but holds neither the instance nor the database.
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\noutro=1\n");
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    EXPECT_FALSE(caso.conectar(modulo, conexao));
    EXPECT_FALSE(conexao.Conectado());
    EXPECT_TRUE(ambiente.LogContem(std::string(caso.prefixoErro) + caso.erroSemRegistro))
        << ambiente.LogInteiro();
}

// The stores list needs only an instance, so its message differs from the database operations'.
INSTANTIATE_TEST_SUITE_P(
    Operacoes, ConectaNomeadoTest,
    ::testing::Values(
        CasoNomeado{"matriz", [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoMatriz(c); },
                    "BancoTarkoMatriz",
                    "Erro ao conectar no banco principal: ", "Instância e banco não encontrados."},
        CasoNomeado{"terminal", [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoTerminal(c); },
                    "BancoTerminal",
                    "Erro ao conectar no banco terminal: ", "Instância e banco não encontrados."},
        CasoNomeado{"auxiliar", [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoAuxiliar(c); },
                    "BancoAux", "Erro ao conectar no banco auxiliar: ", "Instância e banco não encontrados."},
        CasoNomeado{"caixa", [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoCaixa(c); },
                    "BancoCaixa", "Erro ao conectar no banco caixa: ", "Instância e banco não encontrados."},
        CasoNomeado{"lojas", [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaTarkoLojas(c); },
                    "TARKO_LOJAS", "Erro ao conectar no Tarko Lojas: ", "Instância não encontrada."}),
    [](const auto& info) { return std::string(info.param.nome); });

// Why the registry gives no database, naming the file: each state of the file, and the same values
// under the back office's key (the fallback) that leave nothing to say.
TEST_F(ConexaoRegistroTest, MotivoRegistroSemBancoNomeiaOArquivo) {
    // The registry file in the data folder, which each case replaces.
    const std::string arquivo = (ambiente.Dados() / "registry.ini").string();
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::string motivo;
    };
    // Missing, blank, a folder in its place, and a key without the database each produce their own
    // reason. Values found only under the back office's key give an empty reason.
    const Caso casos[] = {
        {"ausente", [&] { std::filesystem::remove(arquivo); },
         "Arquivo de registro não encontrado: " + arquivo},
        {"vazio", [&] { ambiente.Registro(" \n\n"); }, "Arquivo de registro vazio: " + arquivo},
        {"pasta",
         [&] {
             std::filesystem::remove(arquivo);
             std::filesystem::create_directory(arquivo);
         },
         "Arquivo de registro ilegível: " + arquivo},
        {"sem banco", [&] { ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=x\n"); },
         "Instância e banco não encontrados no arquivo de registro " + arquivo +
             ": faltam os valores \"instancia\" e \"banco\" na chave [SOFTWARE\\Vorn\\VornServer05] ou na "
             "[SOFTWARE\\Tarko]."},
        {"na retaguarda", [&] { ambiente.Registro("[SOFTWARE\\Tarko]\ninstancia=x\nbanco=y\n"); }, ""},
    };
    // remove_all is used because the "pasta" case leaves a directory, which a plain remove of a
    // file path would not clear.
    for (const auto& c : casos) {
        std::filesystem::remove_all(arquivo);
        c.preparar();
        const std::string motivo = MotivoRegistroSemBanco("instancia", "banco");
        // Only the start is compared, since the "pasta" reason may go on with the system's error
        // text.
        EXPECT_EQ(motivo.substr(0, c.motivo.size()), c.motivo) << c.nome;
        // Checks on its own that the fallback case gives an empty text, which the prefix
        // comparison with "" would let pass.
        EXPECT_EQ(motivo.empty(), c.motivo.empty()) << c.nome << ": " << motivo;
    }
}

// The overloads without a connection fill the module's own members, one for each operation.
TEST_F(ConexaoRegistroTest, ConexoesPadraoSaoAsNomeadas) {
    ambiente.RegistroPadrao();
    TConexaoPadrao modulo;
    ASSERT_TRUE(modulo.ConectaBancoMatriz());
    ASSERT_TRUE(modulo.ConectaBancoTerminal());
    ASSERT_TRUE(modulo.ConectaBancoAuxiliar());
    ASSERT_TRUE(modulo.ConectaTarkoLojas());
    EXPECT_EQ(teste::BancoAberto(modulo.FDConexaoMatriz), "BancoTarkoMatriz");
    EXPECT_EQ(teste::BancoAberto(modulo.FDConexaoTerminal), "BancoTerminal");
    EXPECT_EQ(teste::BancoAberto(modulo.FDConexaoAux), "BancoAux");
    EXPECT_EQ(teste::BancoAberto(modulo.FDConexaoLojas), "TARKO_LOJAS");
    // The registry's instance becomes the connection's Server parameter.
    EXPECT_EQ(modulo.FDConexaoMatriz.Parametro("server"), ambiente.PastaBancos());
    EXPECT_EQ(modulo.FDConexaoMatriz.Parametro("USER_NAME"), "servico");
    modulo.FechaConexoes();
    // FechaConexoes closes all five connections, including the multi-store one that was never
    // opened.
    for (TConexaoBanco* c : {&modulo.FDConexaoMatriz, &modulo.FDConexaoTerminal, &modulo.FDConexaoAux,
                             &modulo.FDConexaoLojas, &modulo.FDConexaoMultiLojas}) {
        EXPECT_FALSE(c->Conectado()) << c->Nome();
    }
}

TEST_F(ConexaoRegistroTest, RecuoLeOsDoisValoresDaChaveDaRetaguarda) {
    // The instance is under the server's key, the database only under the back office's key: both
    // are read again from the back office's key, so its instance is the one used.
    const auto outraPasta = ambiente.Bancos() / "outra";
    teste::CriarBanco(outraPasta, "BancoTarkoMatriz", {"CREATE TABLE MARCA (ORIGEM varchar(10))"});
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" + ambiente.PastaBancos() +
                      "\n[SOFTWARE\\Tarko]\ninstancia=" + outraPasta.string() +
                      "\nbanco=BancoTarkoMatriz\ndriver=SQLite\n");
    TConexaoPadrao modulo;
    ASSERT_TRUE(modulo.ConectaBancoMatriz());
    EXPECT_EQ(modulo.FDConexaoMatriz.Parametro("Server"), outraPasta.string());
    EXPECT_NO_THROW(modulo.FDConexaoMatriz.Consultar("select ORIGEM from MARCA"));
}

// Falling back re-reads both values from the back office's key, so the instance under the
// service's key is not used, and the connection fails.
TEST_F(ConexaoRegistroTest, RecuoComInstanciaAusenteNaRetaguardaFalha) {
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" + ambiente.PastaBancos() +
                      "\ndriver=SQLite\n[SOFTWARE\\Tarko]\nbanco=BancoTarkoMatriz\n");
    TConexaoPadrao modulo;
    EXPECT_FALSE(modulo.ConectaBancoMatriz());
    EXPECT_TRUE(
        ambiente.LogContem("Erro ao conectar no banco principal: Instância e banco não encontrados."));
}

TEST_F(ConexaoRegistroTest, DriverPadraoESQLServer) {
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=x\n");
    // With no driver under either key, the driver defaults to "MSSQL". Under the back office's key
    // alone, that value is taken.
    EXPECT_EQ(TConexaoPadrao().DriverBanco(), "MSSQL");
    ambiente.Registro("[SOFTWARE\\Tarko]\ndriver=SQLite\n");
    EXPECT_EQ(TConexaoPadrao().DriverBanco(), "SQLite");
}

// SQL Server connections: the connect and login time-out of the settings and the TDS version of
// the registry (the service's key, then the back office's; 7.4 when neither names one).
TEST_F(ConexaoRegistroTest, SQLServerLevaOTempoLimiteEAVersaoTDS) {
    // A 3-second connection time appears as loginTimeout in each SQL Server case.
    AlterarConfig([](TConfiguracao& c) { c.TempoConexaoBanco = 3; });
    const std::string sqlServer = MontarTextoConexao("srv\\TARKO", "BancoTarkoMatriz", "u", "p", "MSSQL");
    struct Caso {
        const char* registro;
        const char* versao;
    };
    // No value gives 7.4. A blank value under the service's key counts as absent, so the back
    // office's 7.3 is used. When both keys name a version, the service's wins.
    const Caso casos[] = {
        {"", "7.4"},
        {"[SOFTWARE\\Vorn\\VornServer05]\ntds_version=7.2\n", "7.2"},
        {"[SOFTWARE\\Vorn\\VornServer05]\ntds_version= \n[SOFTWARE\\Tarko]\ntds_version=7.3\n", "7.3"},
        {"[SOFTWARE\\Vorn\\VornServer05]\ntds_version=7.1\n[SOFTWARE\\Tarko]\ntds_version=7.3\n", "7.1"},
    };
    for (const Caso& c : casos) {
        ambiente.Registro(c.registro);
        const db::ConnectionOptions opcoes = OpcoesAbertura(sqlServer);
        EXPECT_EQ(opcoes.tdsVersion, c.versao) << c.registro;
        EXPECT_EQ(opcoes.loginTimeout, std::chrono::seconds(3)) << c.registro;
    }
    // A SQLite text keeps the process's options.
    const db::ConnectionOptions sqlite =
        OpcoesAbertura(MontarTextoConexao(ambiente.PastaBancos(), "BancoTarkoMatriz", "", "", "SQLite"));
    // Only SQL Server texts get the settings' time-out and the registry's version; SQLite keeps
    // OpcoesBanco()'s values.
    EXPECT_EQ(sqlite.loginTimeout, OpcoesBanco().loginTimeout);
    EXPECT_EQ(sqlite.tdsVersion, OpcoesBanco().tdsVersion);
}

// A SQL Server that cannot be reached is named in the connection's log line; a TDS version the
// driver would not take is refused before anything is tried.
TEST_F(ConexaoRegistroTest, FalhaDoSQLServerNomeiaOServidor) {
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    // An empty registry leaves the default TDS version, so the failure can only come from the
    // server.
    ambiente.Registro("");
    // Port 1 on the loopback address is meant to be unreachable. The log line starts with the
    // database name, then "SQL Server" and the server text as given.
    EXPECT_FALSE(
        modulo.ConectaBanco("127.0.0.1,1", "BancoTarkoMatriz", "u", "segredo-xyz", "MSSQL", conexao));
    bool nomeado = false;
    for (const auto& linha : ambiente.Log()) {
        nomeado |=
            linha.rfind("Erro ao conectar no banco BancoTarkoMatriz: SQL Server 127.0.0.1,1: ", 0) == 0;
        // The password passed in must not appear in any log line.
        EXPECT_EQ(linha.find("segredo-xyz"), std::string::npos) << linha;
    }
    EXPECT_TRUE(nomeado);

    // An unknown version is refused with the allowed range, before any connection is attempted.
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ntds_version=auto\n");
    EXPECT_FALSE(modulo.ConectaBanco("127.0.0.1,1", "BancoTarkoMatriz", "u", "p", "MSSQL", conexao));
    EXPECT_TRUE(
        ambiente.LogContem("Erro ao conectar no banco BancoTarkoMatriz: SQL Server 127.0.0.1,1: Versão "
                           "TDS não aceita: 'auto' (use 7.0 a 7.4 ou 8.0)."));
}

// ---------------------------------------------------------------------------------------------
// ConectaBanco with parameters and with a text

TEST_F(ConexaoRegistroTest, ConectaBancoComParametros) {
    // Unlike the named operations, this one gets server and database directly, with no registry.
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    ASSERT_TRUE(modulo.ConectaBanco(ambiente.PastaBancos(), "BancoTerminal", "u", "p", "SQLite", conexao));
    EXPECT_TRUE(ambiente.LogContem("Conectado ao banco: BancoTerminal"));

    // Empty server or database: False, the open connection is left alone.
    EXPECT_FALSE(modulo.ConectaBanco("", "BancoAux", "u", "p", "SQLite", conexao));
    // A refused call returns early and leaves the earlier open connection as it was.
    EXPECT_FALSE(modulo.ConectaBanco(ambiente.PastaBancos(), "", "u", "p", "SQLite", conexao));
    ASSERT_TRUE(conexao.Conectado());
    EXPECT_EQ(teste::BancoAberto(conexao), "BancoTerminal");

    // A database that does not exist: False and the reason in the log.
    EXPECT_FALSE(modulo.ConectaBanco(ambiente.PastaBancos(), "NaoExiste", "u", "p", "SQLite", conexao));
    EXPECT_FALSE(conexao.Conectado());
    const auto log = ambiente.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("Erro ao conectar no banco NaoExiste: ", 0) == 0;
    })) << ambiente.LogInteiro();
}

// The module and connection come from this test alone, so nothing from the registry can supply a
// server.
TEST_F(ConexaoRegistroTest, NomeComPontoEVirgulaNaoMudaOServidor) {
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    const auto outra = ambiente.Bancos() / "outra";
    // Alvo exists only in the other folder, so opening it would mean the ';Server=' inside the
    // name had redirected the connection.
    teste::CriarBanco(outra, "Alvo", {});
    EXPECT_FALSE(modulo.ConectaBanco(ambiente.PastaBancos(), "Alvo;Server=" + outra.string(), "u", "p",
                                     "SQLite", conexao));
    EXPECT_FALSE(conexao.Conectado());
}

TEST_F(ConexaoRegistroTest, ConectaBancoComTexto) {
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    // An empty text fails before any attempt is made.
    EXPECT_FALSE(modulo.ConectaBanco(std::string(), conexao));
    ASSERT_TRUE(modulo.ConectaBanco("Database=BancoAux;User_Name=u;Password=p;Server=" +
                                        ambiente.PastaBancos() + ";DriverID=SQLite;MARS=Yes",
                                    conexao));
    EXPECT_TRUE(ambiente.LogContem("Conectado ao banco de dados."));
    // A text with a pair that has no '=' fails, and is logged with the general prefix.
    EXPECT_FALSE(modulo.ConectaBanco("Database=x;Nada", conexao));
    const auto log = ambiente.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("Erro ao conectar no banco de dados: ", 0) == 0;
    }));
}

// ---------------------------------------------------------------------------------------------
// Stores list

class LojasTest : public ConexaoRegistroTest {
  protected:
    // Stores 7 and 8 each get a database whose MARCA row holds their id. The stores list pairs
    // each id with the folder, database name, CNPJ and two flags.
    void SetUp() override {
        ConexaoRegistroTest::SetUp();
        const std::string pasta = ambiente.PastaBancos();
        teste::CriarBanco(ambiente.Bancos(), "BancoLoja7",
                          {"CREATE TABLE MARCA (LOJA int)", "INSERT INTO MARCA VALUES (7)"});
        teste::CriarBanco(ambiente.Bancos(), "BancoLoja8",
                          {"CREATE TABLE MARCA (LOJA int)", "INSERT INTO MARCA VALUES (8)"});
        teste::CriarBanco(
            ambiente.Bancos(), kBancoLojas,
            {"INSERT INTO LOJA VALUES (7, '" + pasta + "', 'BancoLoja7', '11222333000181', 'T', 'T')",
             "INSERT INTO LOJA VALUES (8, '" + pasta + "', 'BancoLoja8', '22333444000181', 'T', 'F')"});
    }
    // The registry of the embedded run with the multi-store switch; without the stores list its
    // database file is removed, so that it cannot be reached.
    void Registro(const std::string& multiloja, bool comLojas = true) {
        // The embedded run's registry, with the multi-store switch set to the value given.
        ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" + ambiente.PastaBancos() +
                          "\nbanco=BancoTarkoMatriz\ndriver=SQLite\nmultiloja=" + multiloja + "\n");
        if (!comLojas) {
            // The -wal and -shm files are removed too, so no part of the SQLite database is left
            // to open.
            for (const char* sufixo : {".db", ".db-wal", ".db-shm"}) {
                std::filesystem::remove(ambiente.Bancos() / (std::string(kBancoLojas) + sufixo));
            }
        }
    }
    // Reads the id stored in MARCA, which tells which store's database the connection opened.
    static int Marca(TConexaoBanco& conexao) {
        return static_cast<int>(*conexao.Consultar("select LOJA from MARCA").at(0, "LOJA").toInt64());
    }
};

// Id 8 opens store 8's database. An id missing from the list fails with a log line. The overload
// without a connection fills FDConexaoMultiLojas.
TEST_F(LojasTest, ConectaBancoLojaPeloId) {
    Registro("NAO");
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    ASSERT_TRUE(modulo.ConectaBancoLoja(8, conexao));
    EXPECT_EQ(Marca(conexao), 8);
    // 99 has no row in the list, so there is no instance or database to connect to.
    EXPECT_FALSE(modulo.ConectaBancoLoja(99, conexao));
    EXPECT_TRUE(ambiente.LogContem("Erro ao conectar no banco ID 99: Instância e banco não encontrados."));
    ASSERT_TRUE(modulo.ConectaBancoLoja(7));
    EXPECT_EQ(Marca(modulo.FDConexaoMultiLojas), 7);
}

// Without the list's database, the lookup fails and the message names it.
TEST_F(LojasTest, ConectaBancoLojaSemListaDeLojas) {
    Registro("NAO", false);
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    EXPECT_FALSE(modulo.ConectaBancoLoja(7, conexao));
    EXPECT_TRUE(ambiente.LogContem(
        "Erro ao conectar no banco ID 7: Não foi possível conectar no banco TARKO_LOJAS."));
}

TEST_F(LojasTest, ConectaBancoCNPJFormatadoPelosDigitos) {
    Registro("SIM");
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    // The formatted CNPJ matches the list's unformatted one, digit for digit.
    ASSERT_TRUE(modulo.ConectaBancoCNPJ("11.222.333/0001-81", conexao));
    EXPECT_EQ(Marca(conexao), 7);
}

struct CasoCNPJSemLoja {
    const char* nome;
    const char* multiloja;
    bool comLojas;
    bool resultado;
    const char* linha;
};

class CNPJSemLojaTest : public LojasTest, public ::testing::WithParamInterface<CasoCNPJSemLoja> {};

// The CNPJ is in no list, or there is no list at all. With multi-store off, the module falls back
// to the central database and succeeds. With it on ("sim" or "SIM"), it fails with a reason.
TEST_P(CNPJSemLojaTest, MultilojasDecide) {
    const auto& caso = GetParam();
    Registro(caso.multiloja, caso.comLojas);
    TConexaoPadrao modulo;
    TConexaoBanco conexao;
    EXPECT_EQ(modulo.ConectaBancoCNPJ("99.888.777/0001-66", conexao), caso.resultado);
    EXPECT_TRUE(ambiente.LogContem(caso.linha)) << ambiente.LogInteiro();
    if (caso.resultado) {
        EXPECT_EQ(teste::BancoAberto(conexao), "BancoTarkoMatriz");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CNPJSemLojaTest,
    ::testing::Values(
        CasoCNPJSemLoja{"sem_lista_multilojas_desligado", "NAO", false, true,
                        "Multilojas desativado. Conectando ao banco principal."},
        CasoCNPJSemLoja{
            "sem_lista_multilojas_ligado", "sim", false, false,
            "Erro ao conectar no banco 99888777000166: Multilojas está ativado, mas não foi possível "
            "conectar ao TARKO_LOJAS."},
        CasoCNPJSemLoja{"cnpj_desconhecido_multilojas_desligado", "", true, true,
                        "Multilojas desativado. Conectando ao banco principal."},
        CasoCNPJSemLoja{
            "cnpj_desconhecido_multilojas_ligado", "SIM", true, false,
            "Erro ao conectar no banco 99888777000166: Multilojas está ativado, mas não foi possível "
            "encontrar um banco com este CNPJ."}),
    [](const auto& info) { return std::string(info.param.nome); });

// Ids are found by database name or by CNPJ.
TEST_F(LojasTest, RetornaMultilojaIDComValoresVinculados) {
    Registro("NAO");
    TConexaoPadrao modulo;
    EXPECT_EQ(modulo.RetornaMultiloja_ID("BancoLoja8", false), 8);
    EXPECT_EQ(modulo.RetornaMultiloja_ID("11222333000181", false), 7);
    EXPECT_EQ(modulo.RetornaMultiloja_ID("BancoLoja8", true), 1);  // not a real company; switch off
    // A text that would widen a spliced filter is just a name that matches nothing.
    EXPECT_EQ(modulo.RetornaMultiloja_ID("x' or '1'='1", false), 1);
    EXPECT_EQ(modulo.RetornaMultiloja_ID("x') or ('1'='1", false), 1);
    Registro("SIM");
    EXPECT_EQ(modulo.RetornaMultiloja_ID("BancoLoja8", true), 0);
}

// Without the list, the result is 0 and the reason is logged.
TEST_F(LojasTest, RetornaMultilojaIDSemListaDeLojas) {
    Registro("NAO", false);
    TConexaoPadrao modulo;
    EXPECT_EQ(modulo.RetornaMultiloja_ID("BancoLoja8", false), 0);
    EXPECT_TRUE(ambiente.LogContem(
        "Erro ao retornar ID Multiloja: Não foi possível se conectar no banco TARKO_LOJAS."));
}

// Eight threads share one module, each with its own connection, looking up and connecting to
// stores 7 and 8 in turn. Any wrong id or wrong MARCA value counts as an error.
TEST_F(LojasTest, ConsultasSimultaneasDeLojas) {
    Registro("NAO");
    TConexaoPadrao modulo;
    std::atomic<int> erros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            TConexaoBanco conexao;
            for (int i = 0; i < 10; ++i) {
                // Alternates by thread and step, so at any moment some threads ask for store 7 and
                // others for store 8.
                const bool par = (t + i) % 2 == 0;
                if (modulo.RetornaMultiloja_ID(par ? "BancoLoja7" : "BancoLoja8", false) != (par ? 7 : 8))
                    ++erros;
                if (!modulo.ConectaBancoCNPJ(par ? "11222333000181" : "22333444000181", conexao) ||
                    Marca(conexao) != (par ? 7 : 8)) {
                    ++erros;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(erros.load(), 0);
}

struct CasoMultiloja {
    const char* nome;
    const char* registro;
    bool esperado;
};

class RetornaMultilojaTest : public ConexaoRegistroTest,
                             public ::testing::WithParamInterface<CasoMultiloja> {};

// The registry value is read without regard to case, and falls back to the back office's key. With
// no value, multi-store is off.
TEST_P(RetornaMultilojaTest, ValorDoRegistro) {
    ambiente.Registro(GetParam().registro);
    EXPECT_EQ(TConexaoPadrao().RetornaMultiloja(), GetParam().esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RetornaMultilojaTest,
    ::testing::Values(CasoMultiloja{"sim_minusculo", "[SOFTWARE\\Vorn\\VornServer05]\nmultiloja=sim\n", true},
                      CasoMultiloja{"nao", "[SOFTWARE\\Vorn\\VornServer05]\nmultiloja=NAO\n", false},
                      CasoMultiloja{"recuo_para_retaguarda", "[SOFTWARE\\Tarko]\nmultiloja=SIM\n", true},
                      CasoMultiloja{"ausente", "", false}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------------------------
// The connection library, through a double of its exports

class TBibliotecaFalsa final : public IBibliotecaConexao {
  public:
    // Every export looks up a text by key, and ConexaoTarko(true) uses "aux".
    bool PodeCarregar() const override { return true; }
    std::string StringConexaoAdm() override { return Texto("adm"); }
    std::string StrConexaoLoja() override { return Texto("lojas"); }
    std::string StringConexaoMultiLoja(int32_t LojaID) override {
        return Texto("loja" + std::to_string(LojaID));
    }
    std::string StringConexaoPreatendimento() override { return Texto("terminal"); }
    std::string ConexaoTarko(bool Valor) override { return Texto(Valor ? "aux" : "aux-falso"); }
    // Returns the multiloja field, or throws the library's error when falharMultiloja is set.
    bool GetMultiLoja() override {
        if (falharMultiloja) throw std::runtime_error(kErroUsarBiblioteca);
        return multiloja;
    }

    // Texts by export key; a key with no entry makes that export throw.
    std::map<std::string, std::string> textos;
    // Keys in call order, letting tests check that each operation used exactly one export.
    std::vector<std::string> chamadas;
    bool multiloja = false;
    bool falharMultiloja = false;

  private:
    // Records the key before looking it up, so even a failing export call is listed.
    std::string Texto(const std::string& qual) {
        chamadas.push_back(qual);
        const auto it = textos.find(qual);
        if (it == textos.end()) throw std::runtime_error(kErroUsarBiblioteca);
        return it->second;
    }
};

// Opens SQL Server texts (which the library hands out) without a server: it records the text
// and accepts it when it names a server; other texts open for real.
class TConexaoSQLServerFalsa : public TConexaoBanco {
  public:
    using TConexaoBanco::TConexaoBanco;
    // A non-MSSQL text opens for real, which is how the fallback to the SQLite registry databases
    // is checked.
    void Conectar() override {
        if (Parametro("DriverID") != "MSSQL") {
            TConexaoBanco::Conectar();
            sqlServer_ = false;
            return;
        }
        textos.push_back(TextoConexao());
        // An empty Server makes the SQL Server attempt fail, as a text without a server would.
        if (Parametro("Server").empty()) throw std::runtime_error("servidor não encontrado");
        sqlServer_ = true;
    }
    // Clears the SQL Server flag before the base close, so Conectado reports false afterward.
    void Fechar() noexcept override {
        sqlServer_ = false;
        TConexaoBanco::Fechar();
    }
    bool Conectado() const noexcept override { return sqlServer_ || TConexaoBanco::Conectado(); }

    // Every MSSQL text that was tried, in order.
    std::vector<std::string> textos;

  private:
    bool sqlServer_ = false;
};

class BibliotecaTest : public ConexaoRegistroTest {
  protected:
    // The registry is still written, so the tests where the library falls back have SQLite
    // databases to reach.
    void SetUp() override {
        ConexaoRegistroTest::SetUp();
        ambiente.RegistroPadrao();
        std::filesystem::create_directories(pastaBiblioteca);
        std::ofstream(pastaBiblioteca / "Tarko_Con.dll") << "x";
        std::ofstream(pastaBiblioteca / "tarko_sys.conf") << "x";
        biblioteca->textos["adm"] = "Password=pw;User ID=sa;Initial Catalog=Central;Data Source=SRV\\Tarko;";
    }
    // The connection module's options with the fake library in its folder.
    TConexaoPadrao::TOpcoes OpcoesComBiblioteca() const {
        TConexaoPadrao::TOpcoes opcoes;
        opcoes.Biblioteca = biblioteca;
        opcoes.PastaBiblioteca = pastaBiblioteca.string();
        return opcoes;
    }

    // ambiente belongs to the base fixture, which is built before this member, so Dados() is ready
    // here.
    std::filesystem::path pastaBiblioteca = ambiente.Dados() / "exe";
    std::shared_ptr<TBibliotecaFalsa> biblioteca = std::make_shared<TBibliotecaFalsa>();
};

TEST_F(BibliotecaTest, TextoDaBibliotecaConectaEAvisa) {
    TConexaoPadrao modulo(OpcoesComBiblioteca());
    TConexaoSQLServerFalsa conexao;
    ASSERT_TRUE(modulo.ConectaBancoMatriz(conexao));
    ASSERT_EQ(conexao.textos.size(), 1U);
    EXPECT_EQ(conexao.textos[0],
              "Database=Central;User_Name=sa;Password=pw;Server=SRV\\Tarko;DriverID=MSSQL;MARS=Yes");
    EXPECT_TRUE(ambiente.LogContem("Conectado ao banco principal."));
    // The password from the library's text must not reach the log.
    EXPECT_EQ(ambiente.LogInteiro().find("pw;"), std::string::npos);
}

struct CasoBibliotecaOperacao {
    const char* nome;
    const char* exportacao;
    std::function<bool(TConexaoPadrao&, TConexaoBanco&)> conectar;
    const char* aviso;
};

class BibliotecaOperacaoTest : public BibliotecaTest,
                               public ::testing::WithParamInterface<CasoBibliotecaOperacao> {};

// Each operation must make exactly one library call, to its own export, and log its own success
// line.
TEST_P(BibliotecaOperacaoTest, CadaOperacaoUsaSuaExportacao) {
    const auto& caso = GetParam();
    biblioteca->textos[caso.exportacao] = "Password=pw;User ID=sa;Initial Catalog=B;Data Source=S;";
    TConexaoPadrao modulo(OpcoesComBiblioteca());
    TConexaoSQLServerFalsa conexao;
    ASSERT_TRUE(caso.conectar(modulo, conexao));
    EXPECT_EQ(biblioteca->chamadas, std::vector<std::string>{caso.exportacao});
    EXPECT_TRUE(ambiente.LogContem(caso.aviso)) << ambiente.LogInteiro();
}

INSTANTIATE_TEST_SUITE_P(
    Exportacoes, BibliotecaOperacaoTest,
    ::testing::Values(
        CasoBibliotecaOperacao{"lojas", "lojas",
                               [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaTarkoLojas(c); },
                               "Conectado ao tarko_lojas."},
        CasoBibliotecaOperacao{"terminal", "terminal",
                               [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoTerminal(c); },
                               "Conectado ao banco terminal."},
        CasoBibliotecaOperacao{"auxiliar", "aux",
                               [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoAuxiliar(c); },
                               "Conectado ao banco auxiliar."},
        CasoBibliotecaOperacao{"loja_por_id", "loja5",
                               [](TConexaoPadrao& m, TConexaoBanco& c) { return m.ConectaBancoLoja(5, c); },
                               "Conectado ao banco ID 5."}),
    [](const auto& info) { return std::string(info.param.nome); });

// Without the configuration file, the library is never asked and no SQL Server text is tried.
TEST_F(BibliotecaTest, SemArquivoDeConfiguracaoUsaORegistro) {
    std::filesystem::remove(pastaBiblioteca / "tarko_sys.conf");
    TConexaoPadrao modulo(OpcoesComBiblioteca());
    TConexaoSQLServerFalsa conexao;
    ASSERT_TRUE(modulo.ConectaBancoMatriz(conexao));
    EXPECT_TRUE(biblioteca->chamadas.empty());
    EXPECT_TRUE(conexao.textos.empty());
    EXPECT_EQ(teste::BancoAberto(conexao), "BancoTarkoMatriz");
}

TEST_F(BibliotecaTest, TextoSemServidorRecuaParaORegistroSemLog) {
    // Without a final ';', Data Source is dropped, so the converted text has an empty Server.
    biblioteca->textos["adm"] = "Password=pw;User ID=sa;Initial Catalog=Central;Data Source=SRV";
    TConexaoPadrao modulo(OpcoesComBiblioteca());
    TConexaoSQLServerFalsa conexao;
    ASSERT_TRUE(modulo.ConectaBancoMatriz(conexao));
    ASSERT_EQ(conexao.textos.size(), 1U);
    EXPECT_NE(conexao.textos[0].find(";Server=;"), std::string::npos);
    EXPECT_EQ(teste::BancoAberto(conexao), "BancoTarkoMatriz");
    // The fallback is silent: no error line, and no line claiming the library's connection worked.
    for (const auto& linha : ambiente.Log()) {
        EXPECT_EQ(linha.find("ERRO AO CONECTAR"), std::string::npos) << linha;
        EXPECT_NE(linha, "Conectado ao banco principal.");
    }
}

TEST_F(BibliotecaTest, ExportacaoAusenteRecuaParaORegistro) {
    // Every export throws, and the matrix still opens from the registry.
    biblioteca->textos.clear();
    TConexaoPadrao modulo(OpcoesComBiblioteca());
    TConexaoSQLServerFalsa conexao;
    ASSERT_TRUE(modulo.ConectaBancoMatriz(conexao));
    EXPECT_EQ(teste::BancoAberto(conexao), "BancoTarkoMatriz");
}

TEST_F(BibliotecaTest, MultilojaDaBibliotecaOuDoRegistro) {
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\nmultiloja=SIM\n");
    TConexaoPadrao modulo(OpcoesComBiblioteca());
    biblioteca->multiloja = false;
    // The library's answer wins over the registry's SIM.
    EXPECT_FALSE(modulo.RetornaMultiloja());
    biblioteca->falharMultiloja = true;
    // When the library throws, the registry's SIM is used.
    EXPECT_TRUE(modulo.RetornaMultiloja());
}

TEST(BibliotecaAusenteTest, PadraoNaoDisponivelEFalhaAoCarregar) {
    TBibliotecaConexaoAusente ausente;
    EXPECT_FALSE(ausente.PodeCarregar());
    try {
        // ChamarBiblioteca turns the absent library's failure into this message.
        ChamarBiblioteca([&] { return ausente.StringConexaoAdm(); });
        FAIL() << "esperava erro";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ERRO AO CONECTAR: Falha ao carregar \"Tarko_Con.dll\".");
    }
}

TEST(BibliotecaAusenteTest, ArquivosPresentesIgnoraCaixa) {
    teste::TPastaTemp pasta;
    EXPECT_FALSE(ArquivosBibliotecaPresentes(pasta.Texto()));
    std::ofstream(pasta.Caminho() / "TARKO_CON.DLL") << "x";
    // One file alone is not enough. Names match without regard to case, and a missing folder gives
    // false.
    EXPECT_FALSE(ArquivosBibliotecaPresentes(pasta.Texto()));
    std::ofstream(pasta.Caminho() / "Tarko_Sys.conf") << "x";
    EXPECT_TRUE(ArquivosBibliotecaPresentes(pasta.Texto()));
    EXPECT_FALSE(ArquivosBibliotecaPresentes((pasta.Caminho() / "nao-existe").string()));
}

// ---------------------------------------------------------------------------------------------
// Statements

TEST_F(ConexaoRegistroTest, ExecutaComandoSQLLogaOuLevanta) {
    ambiente.RegistroPadrao();
    TConexaoPadrao modulo;
    ASSERT_TRUE(modulo.ConectaBancoMatriz());
    // Several statements are accepted in one call, and the count of 2 shows that they all ran.
    EXPECT_TRUE(modulo.ExecutaComandoSQL(
        "CREATE TABLE T1 (A int); INSERT INTO T1 VALUES (1); INSERT INTO T1 VALUES (2)"));
    EXPECT_EQ(modulo.FDConexaoMatriz.Consultar("select count(*) as n from T1").at(0, "n").toInt64(), 2);

    EXPECT_FALSE(modulo.ExecutaComandoSQL("INSERT INTO NADA VALUES (1)"));
    const auto log = ambiente.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Erro ao executar comando! ", 0), 0U) << log.back();

    ambiente.LimparLog();
    try {
        // With true, the failure is raised with the same prefix instead of being logged.
        modulo.ExecutaComandoSQL("INSERT INTO NADA VALUES (1)", true);
        FAIL() << "esperava erro";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao executar comando! ", 0), 0U);
    }
    EXPECT_TRUE(ambiente.Log().empty());
    // With false, it returns false and writes exactly one log line.
    EXPECT_FALSE(modulo.ExecutaComandoSQL("INSERT INTO NADA VALUES (1)", false));
    EXPECT_EQ(ambiente.Log().size(), 1U);
}

// Free SQL through a driver whose engine says nothing of an open transaction (the SQLite ODBC driver,
// as SQL Server through FreeTDS): a transaction the statements leave open is rolled back as the call
// ends, and the log says so; the next writes of the same connection are committed when answered.
TEST_F(ConexaoRegistroTest, SqlLivreNaoDeixaTransacaoAbertaPeloOdbc) {
    // The SQLite ODBC driver reports no open transaction, so the rollback must come from the
    // module itself.
    ambiente.RegistroPadrao();
    teste::CriarBanco(ambiente.Bancos(), "Livre", {"CREATE TABLE T (A int)"});
    TConexaoPadrao modulo;
    TConexaoBanco conexao("FDConexaoAux");
    conexao.DefinirTextoConexao(MontarTextoConexao(ambiente.PastaBancos(), "Livre", "", "", "SQLiteODBC"));
    conexao.Conectar();
    const auto arquivo = ambiente.Bancos() / "Livre.db";
    // Reads the file through a separate reader, so only committed rows are counted.
    const auto contar = [&](int a) {
        return testes::ConsultarSqlite(arquivo, "select count(*) from T where A = " + std::to_string(a));
    };
    struct Caso {
        const char* sql;
        bool comRetorno;
    };
    // A BEGIN with a write, a SAVEPOINT followed by a select, and a bare BEGIN run with a result
    // are each left open.
    const Caso casos[] = {{"BEGIN; INSERT INTO T VALUES (1)", false},
                          {"SAVEPOINT x; INSERT INTO T VALUES (1); SELECT 1 AS um", false},
                          {"BEGIN", true}};
    int n = 10;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sql);
        ambiente.LimparLog();
        modulo.ExecutarSQLLivre(c.sql, c.comRetorno, true, false, conexao);
        EXPECT_EQ(contar(1), "0");
        EXPECT_TRUE(
            ambiente.LogContem("SQL livre deixou uma transação aberta na conexão FDConexaoAux (BEGIN ou "
                               "SAVEPOINT sem COMMIT); ela "
                               "foi desfeita e nada dela foi gravado."))
            << ambiente.LogInteiro();
        // A plain insert on the same connection must be committed at once, proving that the
        // rollback ended the transaction.
        modulo.ExecutarSQLLivre("INSERT INTO T VALUES (" + std::to_string(++n) + ")", false, true, false,
                                conexao);
        EXPECT_EQ(contar(n), "1");
    }
    // A batch that ends its own transaction is the administrator's to write, and says nothing.
    ambiente.LimparLog();
    // The batch commits itself, so its row stays and nothing is logged.
    modulo.ExecutarSQLLivre("BEGIN; INSERT INTO T VALUES (2); COMMIT", false, true, false, conexao);
    EXPECT_EQ(contar(2), "1");
    EXPECT_TRUE(ambiente.Log().empty()) << ambiente.LogInteiro();
}

TEST_F(ConexaoRegistroTest, ComandosVinculadosNumaTransacao) {
    ambiente.RegistroPadrao();
    TConexaoPadrao modulo;
    ASSERT_TRUE(modulo.ConectaBancoMatriz());
    ASSERT_TRUE(modulo.ExecutaComandoSQL("CREATE TABLE T2 (A int PRIMARY KEY, B varchar(10))"));
    // The second command repeats the first's key, so the batch fails. The first insert is undone
    // with it, and the count stays 0.
    const std::vector<TComandoSQL> comandos{{"INSERT INTO T2 VALUES (:a, :b)", {{"a", 1}, {"b", "x'; --"}}},
                                            {"INSERT INTO T2 VALUES (:a, :b)", {{"a", 1}, {"b", "dup"}}}};
    EXPECT_FALSE(modulo.ExecutaComandoSQL(comandos, false, modulo.FDConexaoMatriz));
    EXPECT_EQ(modulo.FDConexaoMatriz.Consultar("select count(*) as n from T2").at(0, "n").toInt64(), 0);
    // The quote and the comment marks are stored as written, since the values are bound, not
    // spliced.
    EXPECT_TRUE(modulo.ExecutaComandoSQL({comandos[0]}, false, modulo.FDConexaoMatriz));
    EXPECT_EQ(modulo.FDConexaoMatriz.Consultar("select B from T2").at(0, "B").toText(), "x'; --");
}

TEST_F(ConexaoRegistroTest, GerarJSONTableComTiposDeclarados) {
    ambiente.RegistroPadrao();
    TConexaoPadrao modulo;
    ASSERT_TRUE(modulo.ConectaBancoMatriz());
    ASSERT_TRUE(modulo.ExecutaComandoSQL(
        "CREATE TABLE T3 (ID int, VALOR money, PRECO float, DATA datetime, NOME varchar(20), OBS "
        "varchar(20));"
        "INSERT INTO T3 VALUES (1, 12.5, 0.1, '2024-07-01 00:00:00', 'a\"b', NULL);"
        "INSERT INTO T3 VALUES (2, 3, 2.25, '2024-07-01 13:05:00', 'linha\nnova', 'x')"));
    const char* consulta =
        "select ID as ID, VALOR as VALOR, PRECO as PRECO, DATA as DATA, NOME as NOME, OBS as OBS "
        "from T3 order by ID";
    // Every value comes back as text. A datetime at midnight shows only dd/mm/yyyy, otherwise the
    // time follows. With false, a NULL column is left out of its row. dump escapes the quote and
    // the newline.
    EXPECT_EQ(
        modulo.GerarJSONTable(consulta, false).dump(),
        R"([{"ID":"1","VALOR":"12.5","PRECO":"0.1","DATA":"01/07/2024","NOME":"a\"b"},)"
        R"({"ID":"2","VALOR":"3","PRECO":"2.25","DATA":"01/07/2024 13:05:00","NOME":"linha\nnova","OBS":"x"}])");
    // With true, a NULL column is kept as null. This overload binds :id on the given connection.
    EXPECT_EQ(modulo
                  .GerarJSONTable(TComandoSQL{"select OBS as OBS from T3 where ID = :id", {{"id", 1}}}, true,
                                  modulo.FDConexaoMatriz)
                  .dump(),
              R"([{"OBS":null}])");
    // A failing query is raised with the JSONArray prefix, which EXECSQL_LOCAL answers as its
    // error text.
    try {
        modulo.GerarJSONTable("select * from NADA", true);
        FAIL() << "esperava erro";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao montar JSONArray: ", 0), 0U) << e.what();
    }
}

// Without any connect call, statements return false and GerarJSONTable throws instead of answering
// empty.
TEST_F(ConexaoRegistroTest, ComandoEmConexaoFechadaFalha) {
    TConexaoPadrao modulo;
    EXPECT_FALSE(modulo.ExecutaComandoSQL("select 1"));
    EXPECT_THROW(modulo.GerarJSONTable("select 1 as a", false), std::runtime_error);
}

}  // namespace
}  // namespace vorn
