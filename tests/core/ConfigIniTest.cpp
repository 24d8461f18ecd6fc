#include <gtest/gtest.h>

#include <string>

#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

using testes::PastaTemporaria;

class ConfigIni : public ::testing::Test {
  protected:
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
    }
    void TearDown() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }
    PastaTemporaria pasta;
};

TEST_F(ConfigIni, LerIniRules) {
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
    for (const auto& c : casos) {
        EXPECT_EQ(LerIni(c.arquivo, c.secao, c.chave, c.padrao), c.esperado) << c.arquivo << " " << c.chave;
    }
}

TEST_F(ConfigIni, NoIniFileGivesDefaults) {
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
    const Caso casos[] = {{"SIM", true},  {"sim", true}, {"Sim", true},   {"S", false},
                          {"NAO", false}, {"", false},   {" sim ", true}, {"SIMM", false}};
    for (const auto& c : casos) {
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
    EXPECT_EQ(LerConfig()->ConfigPromocoes.ServerURL, "http://promo:8080");  // empty leaves it
}

TEST_F(ConfigIni, LargestCategoryPicture) {
    EXPECT_EQ(LerConfig()->Config.MaxImagemCategoriaKB, 1024);
    struct Caso {
        const char* valor;
        int kb;
    };
    const Caso casos[] = {{"256", 256}, {" 2048 ", 2048}, {"", 1024},    {"0", 1024},
                          {"-5", 1024}, {"1MB", 1024},    {"abc", 1024}, {"99999999999", 1024}};
    for (const auto& c : casos) {
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\nMaxImagemCategoriaKB=") + c.valor + "\n");
        EXPECT_EQ(LerIniServico().MaxImagemCategoriaKB, c.kb) << c.valor;
        EXPECT_EQ(LerConfig()->Config.MaxImagemCategoriaKB, c.kb) << c.valor;
    }
}

// Values read after the start (the software house, the turnstile's section) come from the file
// the service was started with, not from the default name.
TEST_F(ConfigIni, TheIniFileTheServiceReadIsKeptForLaterReads) {
    EXPECT_EQ(LerConfig()->ArquivoIni, ArquivoIniServico);
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=11111111111111\n");
    pasta.Escrever("loja.ini", "[CONFIG]\nCNPJSoftwareHouse=22222222222222\n");
    LerIniServico("loja.ini");
    EXPECT_EQ(LerConfig()->ArquivoIni, "loja.ini");
    EXPECT_EQ(LerIni(LerConfig()->ArquivoIni, "CONFIG", "CNPJSoftwareHouse", ""), "22222222222222");
}

TEST_F(ConfigIni, FallbackAccountIsASetting) {
    AplicarPadroesInicio();
    EXPECT_EQ(LerConfig()->UsuarioBancoPadrao, "Administrador");
    EXPECT_EQ(LerConfig()->SenhaBancoPadrao, "5908150931059810dc");
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nUsuarioBancoPadrao=sa2\nSenhaBancoPadrao=outra\n");
    LerIniServico();
    EXPECT_EQ(LerConfig()->UsuarioBancoPadrao, "sa2");
    EXPECT_EQ(LerConfig()->SenhaBancoPadrao, "outra");
}

TEST_F(ConfigIni, LimiteNFCeSemDestinatario) {
    EXPECT_EQ(LerConfig()->LimiteNFCeSemDestinatario, 10000.0);
    struct Caso {
        const char* linha;
        double limite;
    };
    const Caso casos[] = {
        {"LimiteNFCeSemDestinatario=3000.50\n", 3000.5},
        {"LimiteNFCeSemDestinatario=3000,50\n", 3000.5},
        {"LimiteNFCeSemDestinatario= 200 \n", 200.0},
        {"LimiteNFCeSemDestinatario=0\n", 0.0},
        {"", 10000.0},                                     // absent: the national limit
        {"LimiteNFCeSemDestinatario=\n", 10000.0},         // empty
        {"LimiteNFCeSemDestinatario=dez mil\n", 10000.0},  // not a number
        {"LimiteNFCeSemDestinatario=-1\n", 10000.0},       // negative
        {"LimiteNFCeSemDestinatario=10.000,00\n", 10000.0},
    };
    for (const auto& c : casos) {
        AlterarConfig([](TConfiguracao& cfg) { cfg.LimiteNFCeSemDestinatario = 1; });
        pasta.Escrever("VornServer05.ini", std::string("[CONFIG]\n") + c.linha);
        LerIniServico();
        EXPECT_EQ(LerConfig()->LimiteNFCeSemDestinatario, c.limite) << c.linha;
    }
}

TEST_F(ConfigIni, StartDefaults) {
    AplicarPadroesInicio();
    const auto c = LerConfig();
    EXPECT_EQ(c->Config.Appname, "ServerComandas");
    EXPECT_EQ(c->Config.SiglaApp, "S05");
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
    EXPECT_NE(texto.find("\r\nLogExtenso = True;\r\n"), std::string::npos);
    EXPECT_NE(texto.find("\r\nCardapio.Ativo = True;\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn
