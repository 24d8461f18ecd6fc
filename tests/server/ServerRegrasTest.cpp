// Rules of the server container that need no server: roles of a user, method name normalisation,
// the lenient integer conversion, the short date and the store's options sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FormatosBR.h"
#include "core/unConfig.h"
#include "platform/sys/DataHora.h"
#include "server/unPadraoServerContainer.h"
#include "server/unServerComandas.h"

namespace vorn {
namespace {

// ---- Roles

const TListaUsuarios kUsuarios = {
    {"admin", "admin", "adm"},  {"pelto", "caixa", "123"},      {"kelda", "caixa", "123"},
    {"Master", "chefe", "mst"}, {"peltokds", "cozinha", "kds"},
};

// user and password are compared against the rows of kUsuarios; semUsuarioGanhaUser is the switch
// that grants user to empty credentials.
struct CasoPapeis {
    const char* nome;
    std::string user;
    std::string password;
    bool semUsuarioGanhaUser;
    std::vector<std::string> esperado;
};

class PapeisTest : public ::testing::TestWithParam<CasoPapeis> {};

TEST_P(PapeisTest, PapeisDoUsuario) {
    const auto& caso = GetParam();
    // The roles come back as a vector in list order, so a different order fails the comparison.
    EXPECT_EQ(PapeisDoUsuario(kUsuarios, caso.user, caso.password, caso.semUsuarioGanhaUser), caso.esperado);
}

// Master (chefe, mst) receives every role in list order, including its own. A user on two rows
// gets both, names and passwords are compared case-sensitively, a wrong Master password gives
// nothing, and user is granted only for empty credentials with the switch on.
INSTANTIATE_TEST_SUITE_P(
    Tabela, PapeisTest,
    ::testing::Values(CasoPapeis{"MasterRecebeTodosEmOrdem",
                                 "chefe",
                                 "mst",
                                 false,
                                 {"admin", "pelto", "kelda", "Master", "peltokds"}},
                      CasoPapeis{"UsuarioComDoisPapeis", "caixa", "123", false, {"pelto", "kelda"}},
                      CasoPapeis{"SenhaErrada", "caixa", "124", false, {}},
                      CasoPapeis{"SenhaDiferenteNaCaixa", "admin", "ADM", false, {}},
                      CasoPapeis{"NomeDiferenteNaCaixa", "Admin", "adm", false, {}},
                      CasoPapeis{"MasterComSenhaErradaNaoEMaster", "chefe", "x", false, {}},
                      CasoPapeis{"SemUsuarioComSwitchGanhaUser", "", "", true, {"user"}},
                      CasoPapeis{"SemUsuarioSemSwitchRecusado", "", "", false, {}},
                      CasoPapeis{"UsuarioComSenhaErradaNaoGanhaUser", "caixa", "999", true, {}}),
    [](const auto& info) { return std::string(info.param.nome); });

// A row without a user name (a gap in the cloud's list) never matches a request without credentials.
TEST(PapeisSemNome, LinhaSemUsuarioNaoConcedePapel) {
    // Two rows with empty user and password are added; empty credentials still match neither, with
    // or without the switch.
    TListaUsuarios usuarios = kUsuarios;
    usuarios.push_back({"admin", "", ""});
    usuarios.push_back({"master", "", ""});
    EXPECT_EQ(PapeisDoUsuario(usuarios, "", "", false), std::vector<std::string>{});
    EXPECT_EQ(PapeisDoUsuario(usuarios, "", "", true), std::vector<std::string>{"user"});
    EXPECT_EQ(PapeisDoUsuario(usuarios, "caixa", "123", false), (std::vector<std::string>{"pelto", "kelda"}));
}

// ---- Method names

struct CasoNomeServidor {
    const char* nome;
    const char* verbo;
    const char* entrada;
    const char* esperado;
};

class NomeMetodoTest : public ::testing::TestWithParam<CasoNomeServidor> {};

// The verb decides which prefix may be stripped from the method part.
TEST_P(NomeMetodoTest, Normaliza) {
    const auto& caso = GetParam();
    EXPECT_EQ(NormalizarNomeMetodo(caso.verbo, caso.entrada), caso.esperado);
}

// accept, update and cancel are stripped only for PUT, POST and DELETE respectively and only in
// lowercase. padrao, facadepadrao and tpadrao in any case become TFacadePadrao, and only the class
// part is changed. T is prefixed when missing; DSAdmin. and DSMetadata. are dropped before that,
// and empty input gives T.
INSTANTIATE_TEST_SUITE_P(
    Tabela, NomeMetodoTest,
    ::testing::Values(
        CasoNomeServidor{"GetSemMudanca", "GET", "TFacadePadrao.EchoString", "TFacadePadrao.EchoString"},
        CasoNomeServidor{"PutTiraAccept", "PUT", "TFacadePadrao.acceptEchoString",
                         "TFacadePadrao.EchoString"},
        CasoNomeServidor{"PostTiraUpdate", "POST", "TPelto.updatefunc_Gravar", "TPelto.func_Gravar"},
        CasoNomeServidor{"DeleteTiraCancel", "DELETE", "TPelto.cancelItem", "TPelto.Item"},
        CasoNomeServidor{"PrefixoDeOutroVerboFica", "GET", "TPelto.acceptX", "TPelto.acceptX"},
        CasoNomeServidor{"PrefixoComCaixaDiferenteFica", "PUT", "TPelto.AcceptX", "TPelto.AcceptX"},
        CasoNomeServidor{"PadraoMinusculo", "GET", "padrao.GetServerTime", "TFacadePadrao.GetServerTime"},
        CasoNomeServidor{"PadraoMaiusculo", "GET", "Padrao.GetServerTime", "TFacadePadrao.GetServerTime"},
        CasoNomeServidor{"FacadeEmQualquerCaixa", "GET", "tfacadepadrao.EchoString",
                         "TFacadePadrao.EchoString"},
        CasoNomeServidor{"FacadeSemT", "GET", "facadepadrao.EchoString", "TFacadePadrao.EchoString"},
        CasoNomeServidor{"TPadrao", "GET", "TPADRAO.EchoString", "TFacadePadrao.EchoString"},
        CasoNomeServidor{"TPostoNaFrente", "GET", "Pelto.func_X", "TPelto.func_X"},
        CasoNomeServidor{"SoAParteDaClasseMuda", "GET", "TPelto.func_TPadraoX", "TPelto.func_TPadraoX"},
        CasoNomeServidor{"DSAdminRemovido", "GET", "DSAdmin.GetServerClasses", "TGetServerClasses"},
        CasoNomeServidor{"DSMetadataRemovido", "GET", "DSMetadata.GetDatabase", "TGetDatabase"},
        CasoNomeServidor{"Vazio", "GET", "", "T"}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- Lenient integers

struct CasoInteiro {
    const char* texto;
    int esperado;
};

class InteiroToleranteTest : public ::testing::TestWithParam<CasoInteiro> {};

TEST_P(InteiroToleranteTest, Converte) {
    EXPECT_EQ(InteiroTolerante(GetParam().texto), GetParam().esperado);
}

// Leading spaces and a sign are accepted, reading stops at the first character that is not a digit
// ("3.9" gives 3), and $ or 0x/0X start hex: $1F gives 31, 0X1g gives 1. Text without digits gives
// 0, and values beyond int are clamped to 2147483647 or -2147483648.
INSTANTIATE_TEST_SUITE_P(Tabela, InteiroToleranteTest,
                         ::testing::Values(CasoInteiro{"20", 20}, CasoInteiro{"0", 0},
                                           CasoInteiro{"  15", 15}, CasoInteiro{"-7", -7},
                                           CasoInteiro{"+8", 8}, CasoInteiro{"12abc", 12},
                                           CasoInteiro{"abc", 0}, CasoInteiro{"", 0}, CasoInteiro{"$1F", 31},
                                           CasoInteiro{"0x10", 16}, CasoInteiro{"0X1g", 1},
                                           CasoInteiro{"-$A", -10}, CasoInteiro{"3.9", 3},
                                           CasoInteiro{"99999999999", 2147483647},
                                           CasoInteiro{"-99999999999", -2147483648}));

// ---- Short dates

struct CasoData {
    const char* texto;
    int ano, mes, dia;  // ano 0: invalid
};

class DataCurtaTest : public ::testing::TestWithParam<CasoData> {};

TEST_P(DataCurtaTest, Le) {
    const auto& caso = GetParam();
    // The reference date is fixed at 15/06/2025 so two-digit years resolve the same way in every
    // run.
    const TDateTime agora = CodificarData(2025, 6, 15);
    if (caso.ano == 0) {
        EXPECT_THROW(LerDataCurtaBR(caso.texto, agora), std::invalid_argument) << caso.texto;
    } else {
        EXPECT_EQ(LerDataCurtaBR(caso.texto, agora), CodificarData(caso.ano, caso.mes, caso.dia))
            << caso.texto;
    }
}

// Against 2025, 74 becomes 2074 and 75 becomes 1975. Single-digit day and month are accepted. An
// impossible day or month, two or four parts, letters or empty text throw invalid_argument, and
// 29/02/2024 is valid as a leap day.
INSTANTIATE_TEST_SUITE_P(Tabela, DataCurtaTest,
                         ::testing::Values(CasoData{"05/03/24", 2024, 3, 5},
                                           CasoData{"05/03/2024", 2024, 3, 5}, CasoData{"5/3/24", 2024, 3, 5},
                                           CasoData{"01/01/74", 2074, 1, 1}, CasoData{"01/01/75", 1975, 1, 1},
                                           CasoData{"31/02/2024", 0, 0, 0},
                                           CasoData{"29/02/2024", 2024, 2, 29}, CasoData{"aa/bb/cc", 0, 0, 0},
                                           CasoData{"05/03", 0, 0, 0}, CasoData{"", 0, 0, 0},
                                           CasoData{"05/03/24/1", 0, 0, 0}, CasoData{"13/13/24", 0, 0, 0}));

// The message quotes the rejected input as given.
TEST(DataCurtaTest, MensagemDeErroTrazOTexto) {
    try {
        LerDataCurtaBR("31/02/2024", CodificarData(2025, 1, 1));
        FAIL() << "deveria falhar";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'31/02/2024' is not a valid date");
    }
}

// ---- Store options

class OpcoesLojaTest : public ::testing::Test {
  protected:
    // Each test starts from a reset configuration with the start defaults, and TearDown resets it
    // again so no option leaks into other tests.
    void SetUp() override {
        RedefinirConfig();
        AplicarPadroesInicio();
    }
    void TearDown() override { RedefinirConfig(); }
};

TEST_F(OpcoesLojaTest, ClienteVenceServidorChaveAChave) {
    // The first text is the server's and the second the client's. Keys are merged one by one: the
    // client's CaracterBipaFicha wins, keys only on the server stay, keys only on the client are
    // added, and untouched keys keep defaults.
    AplicarOpcoesLoja(R"([CONFIG]{"UsaCatraca":"SIM","CaracterBipaFicha":"#","ResetTickets":"3"})",
                      R"([CONFIG]{"CaracterBipaFicha":"*","IntervaloTicketsIni":"10"})");
    const auto c = LerConfig();
    EXPECT_TRUE(c->Config.UsaCatraca);
    EXPECT_EQ(c->Config.CaracterBipaFicha, "*");
    EXPECT_EQ(c->Config.ResetTickets, 3);
    EXPECT_EQ(c->Config.IntervaloTicketsIni, 10);
    EXPECT_EQ(c->Config.IntervaloTicketsFim, 0);
}

TEST_F(OpcoesLojaTest, SecaoSoNoClienteAplicaSoAsChavesDele) {
    // A section the server lacks still applies the client's keys; IntervaloFin keeps its default
    // of 999999.
    AplicarOpcoesLoja("", R"([MARKETPLACE]{"IntervaloIni":"500"})");
    const auto c = LerConfig();
    EXPECT_EQ(c->Marketplace.IntervaloIni, 500);
    EXPECT_EQ(c->Marketplace.IntervaloFin, 999999);
}

TEST_F(OpcoesLojaTest, CardapioSwitchSemCaixaEInteiroEmTexto) {
    // Switch values are read without regard to case, and numbers arrive as text.
    AplicarOpcoesLoja(R"([CARDAPIO]{"Ativo":"sim","Tempo":"60","Chave":"K1"})", "");
    const auto c = LerConfig();
    EXPECT_TRUE(c->Cardapio.Ativo);
    EXPECT_EQ(c->Cardapio.Tempo, 60);
    EXPECT_EQ(c->Cardapio.Chave, "K1");
}

TEST_F(OpcoesLojaTest, ImpressaoVaiParaConfigEParaAsOpcoesDeImpressao) {
    // Server and client keys of IMPRESSAO both end in the print options, and PathPDF, given by
    // neither, stays unset.
    AplicarOpcoesLoja(R"([IMPRESSAO]{"Ativo":"NAO","Tempo":"9","PathImp":"/var/spool/vorn/"})",
                      R"([IMPRESSAO]{"ImpressoraPadrao":"COZINHA"})");
    const auto c = LerConfig();
    EXPECT_FALSE(c->Imp.Ativo);
    EXPECT_EQ(c->Imp.Tempo, 9);
    const auto& i = c->Imp;
    EXPECT_EQ(i.PathImp, "/var/spool/vorn/");
    EXPECT_EQ(i.ImpressoraPadrao, "COZINHA");
    EXPECT_FALSE(i.PathPDF.has_value());
}

TEST_F(OpcoesLojaTest, InteiroInvalidoDaZeroESecaoIlegivelNaoMudaNada) {
    // dez converts to 0 through the lenient integer rule. The truncated CARDAPIO section is
    // dropped whole, so Tempo keeps its default of 120, while the section before it is still
    // applied.
    AplicarOpcoesLoja(R"([MONTAGEM_CARDAPIO]{"Ativo":"SIM","Tempo":"dez"}[CARDAPIO]{"Tempo": )", "");
    const auto c = LerConfig();
    EXPECT_TRUE(c->MontagemCardapio.Ativo);
    EXPECT_EQ(c->MontagemCardapio.Tempo, 0);
    EXPECT_EQ(c->Cardapio.Tempo, 120);
}

TEST_F(OpcoesLojaTest, ChavesComOutraCaixaSaoIgnoradas) {
    // Key names must match exactly, so ativo and TEMPO change nothing and the defaults stay.
    AplicarOpcoesLoja(R"([CARDAPIO]{"ativo":"SIM","TEMPO":"1"})", "");
    const auto c = LerConfig();
    EXPECT_FALSE(c->Cardapio.Ativo);
    EXPECT_EQ(c->Cardapio.Tempo, 120);
}

}  // namespace
}  // namespace vorn
