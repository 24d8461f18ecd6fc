// The settings as a real start reads them, in process (the demo store on SQLite, the cloud
// stand-in): an ini file the operator named that is missing, a fiscal limit that cannot be read,
// a log folder that cannot be made, the software house of production CF-e missing or refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "connections/ConexaoTestApoio.h"
#include "connections/unDMConexao.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "server/unServerComandas.h"
#include "service/unService.h"
#include "support/CapturaSaidaErro.h"
#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

class InicioComConfiguracao : public ::testing::Test {
  protected:
    void SetUp() override {
        DefinirDiretorioAplicacao(dados.path().string() + "/");
        DefinirArquivoRegistro("");
        DefinirRelogioLog(nullptr);
        RedefinirConfig();
        const auto bancos = dados.path() / "db";
        const std::string retaguarda = teste::Fixture("backoffice.sql");
        const std::string demo =
            teste::LerArquivo(std::filesystem::path(VORN_SOURCE_DIR) / "tools/demo/demo_loja.sql");
        teste::CriarBanco(bancos, "BancoTarkoMatriz", {retaguarda, demo});
        teste::CriarBanco(bancos, "BancoTarkoTerminal", {retaguarda, demo});
        std::ofstream(dados.path() / "registry.ini")
            << "[SOFTWARE\\Vorn\\VornServer05]\ndriver=SQLite\ninstancia=" << bancos.string()
            << "\nbanco=BancoTarkoMatriz\ninstancia_terminal=" << bancos.string()
            << "\nbanco_terminal=BancoTarkoTerminal\n";
        const TJSONValor config = TJSONValor::array({TJSONValor{{"port", "18080"},
                                                                {"context", "datasnap/"},
                                                                {"restcontext", "rest/"},
                                                                {"hostname", "localhost"},
                                                                {"session_timeout", "1200000"},
                                                                {"flg_type", "S"},
                                                                {"SOptions", ""}}});
        stub.WriteAnswer("serverconfig", config.dump());
        stub.WriteAnswer("serverroles",
                         R"([{"rolename":"admin","username":"admin","password":"admin","flg_cripto":"N"}])");
    }
    void TearDown() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }

    // The ini file `nome` of the data folder: the cloud addresses of the stand-in and `extra`.
    std::string EscreverIni(const std::string& nome, const std::string& extra) const {
        const auto caminho = dados.path() / nome;
        std::ofstream(caminho, std::ios::trunc)
            << "[CONFIG]\nVorn_URL=" << stub.BaseUrl() << "getdadosfuncao/\nVorn_URL_JSON=" << stub.BaseUrl()
            << "getdadosjson/\n"
            << extra;
        return caminho.string();
    }

    TOpcoesServico Opcoes(const std::string& ini = ArquivoIniServico) const {
        TOpcoesServico o;
        o.ArquivoIni = ini;
        o.Porta = 0;
        o.EnderecoEscuta = "127.0.0.1";
        return o;
    }

    static std::string LogDoDia() {
        try {
            return LerLogDia(Agora());
        } catch (const std::exception&) {
            return "";
        }
    }

    // What the start raised; empty when it started.
    static std::string FalhaDoInicio(TVornS05& servico) {
        try {
            servico.ServiceStart();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    TempFolder dados;
    CloudStubProcess stub;
};

// The file named with --ini must be there, and a fiscal limit must be readable: the start stops
// with the file (and the key) named, before the database or the server is touched.
TEST_F(InicioComConfiguracao, IniNomeadoAusenteOuLimiteIlegivelParaOInicio) {
    const std::string ausente = (dados.path() / "loja.ini").string();
    {
        TVornS05 servico(Opcoes(ausente));
        EXPECT_EQ(FalhaDoInicio(servico), "Arquivo de configuração " + ausente + " não encontrado.");
        EXPECT_FALSE(servico.Servidor().Ativo());
        EXPECT_FALSE(servico.TrabalhadorAtivo());
        EXPECT_FALSE(servico.Conexao().FDConexaoMatriz.Conectado());
    }
    const std::string ini = EscreverIni("loja.ini", "LimiteNFCeSemDestinatario=cinco mil\n");
    {
        TVornS05 servico(Opcoes(ini));
        EXPECT_EQ(FalhaDoInicio(servico),
                  "Arquivo de configuração " + ini +
                      ": [CONFIG] LimiteNFCeSemDestinatario=cinco mil não é um valor em reais (escreva, por "
                      "exemplo, 5.000,00); corrija o valor ou apague a linha para usar o padrão 10.000,00.");
        EXPECT_FALSE(servico.Servidor().Ativo());
    }
    // Written as staff write money, the same file starts.
    EscreverIni("loja.ini", "LimiteNFCeSemDestinatario=5.000,00\nCNPJSoftwareHouse=99888777000100\n");
    TVornS05 servico(Opcoes(ini));
    EXPECT_EQ(FalhaDoInicio(servico), "");
    EXPECT_TRUE(servico.Servidor().Ativo());
    EXPECT_EQ(LerConfig()->LimiteNFCeSemDestinatario, 5000.0);
    EXPECT_EQ(LogDoDia().find("CNPJSoftwareHouse"), std::string::npos) << LogDoDia();
    servico.ServiceStop();
}

// Without the software house, or with one the SAT refuses, the store starts; reading the ini file
// says nothing of it (the cart's start step does, on stores that issue production CF-e), and the
// value is kept as read for the orders.
TEST_F(InicioComConfiguracao, SoftwareHouseNaoEhDitaAoLerOIni) {
    for (const std::string valor : {"", "16716114000172", "11444777000162"}) {
        EscreverIni(ArquivoIniServico, valor.empty() ? "" : "CNPJSoftwareHouse=" + valor + "\n");
        const CapturaSaidaErro erro;
        TVornS05 servico(Opcoes());
        EXPECT_EQ(FalhaDoInicio(servico), "") << valor;
        EXPECT_EQ(LerConfig()->CNPJSoftwareHouse, valor);
        EXPECT_EQ(LogDoDia().find("CNPJSoftwareHouse"), std::string::npos) << LogDoDia();
        EXPECT_EQ(erro.Texto().find("CNPJSoftwareHouse"), std::string::npos) << erro.Texto();
        servico.ServiceStop();
    }
}

// A data folder where the log folder cannot be made (a file stands in its place): the store still
// starts and serves; the reason is said once, naming the folder, and the messages reach standard
// error.
TEST_F(InicioComConfiguracao, PastaDeLogImpossivelNaoCalaAsMensagens) {
    EscreverIni(ArquivoIniServico, "CNPJSoftwareHouse=99888777000100\n");
    std::ofstream(dados.path() / RetornaNomeAplicacao()) << "não é uma pasta";
    const CapturaSaidaErro erro;
    TVornS05 servico(Opcoes());
    EXPECT_EQ(FalhaDoInicio(servico), "");
    EXPECT_TRUE(servico.Servidor().Ativo());
    servico.ServiceStop();
    const std::string saida = erro.Texto();
    const std::string pasta = dados.path().string() + "/" + RetornaNomeAplicacao() + "/Logs/";
    std::size_t vezes = 0;
    for (auto p = saida.find("Erro ao criar diretório: " + pasta + ": "); p != std::string::npos;
         p = saida.find("Erro ao criar diretório: " + pasta + ": ", p + 1)) {
        ++vezes;
    }
    EXPECT_EQ(vezes, 1u) << saida;
    EXPECT_NE(saida.find("\nIniciando serviço (TH). Versão: " + RetornaVersaoArquivo() + "\n"),
              std::string::npos)
        << saida;
    EXPECT_NE(saida.find("\nServidor configurado e inicializado.\n"), std::string::npos) << saida;
    EXPECT_NE(saida.find("\nParada de serviço em andamento. Desativando servidor...\n"), std::string::npos)
        << saida;
}

}  // namespace
}  // namespace vorn::testing
