// The demo store as scripts/run starts it: the ini file it writes (tools/demo/write-demo-ini) points
// every cloud address the service calls at the stand-in, whatever port the stand-in runs on, and
// the store started with it reaches the stand-in for each of them; on a machine without a print
// system the day log still begins with the start line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cart/Promocoes.h"
#include "cloud/unCloudContrato.h"
#include "cloud/unPadraoRest.h"
#include "core/unConfig.h"
#include "platform/sys/IniFile.h"
#include "printing/unPadraoImpressao.h"
#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

// A built-in address with its host and port replaced by the stand-in's ("127.0.0.1:8095/x/" ->
// "http://127.0.0.1:<porta>/x/").
std::string NoStandIn(std::string padrao, int porta) {
    if (const auto esquema = padrao.find("://"); esquema != std::string::npos) padrao.erase(0, esquema + 3);
    const auto barra = padrao.find('/');
    const std::string caminho = barra == std::string::npos ? "/" : padrao.substr(barra);
    return "http://127.0.0.1:" + std::to_string(porta) + caminho;
}

// The (section, key) pairs of the address settings named in an ini file, commented out or not.
std::set<std::pair<std::string, std::string>> ChavesDeEndereco(const std::filesystem::path& arquivo) {
    std::set<std::pair<std::string, std::string>> chaves;
    std::ifstream entrada(arquivo);
    const std::regex secao(R"(^\s*\[([^\]]+)\]\s*$)");
    const std::regex chave(R"(^\s*;?\s*([A-Za-z_]*URL[A-Za-z_]*)\s*=)", std::regex::icase);
    std::string atual;
    std::smatch m;
    for (std::string linha; std::getline(entrada, linha);) {
        if (std::regex_match(linha, m, secao))
            atual = m[1];
        else if (std::regex_search(linha, m, chave))
            chaves.emplace(atual, m[1]);
    }
    return chaves;
}

class IniDemo : public ::testing::Test {
  protected:
    static constexpr int kPorta = 18123;  // not the built-in 8095

    void SetUp() override {
        const std::string comando = std::string(VORN_SOURCE_DIR) + "/tools/demo/write-demo-ini '" +
                                    pasta_.path().string() + "' " + std::to_string(kPorta);
        ASSERT_EQ(std::system(comando.c_str()), 0);
        ini_ = sys::IniFile::Load(pasta_.path() / "VornServer05.ini", kTamanhoMaximoIni);
        ASSERT_TRUE(ini_.has_value());
    }

    std::string Valor(const std::string& secao, const std::string& chave) const {
        return ini_->Read(secao, chave).value_or("<ausente>");
    }

    vorn::testing::TempFolder pasta_;
    std::optional<sys::IniFile> ini_;
};

TEST_F(IniDemo, CadaEnderecoPadraoApontaParaOStandIn) {
    const TConfigServicosWeb servicos;
    const struct {
        const char* secao;
        const char* chave;
        std::string padrao;
    } casos[] = {
        {"CONFIG", "Vorn_URL", VornURLPadrao},
        {"CONFIG", "Vorn_URL_JSON", VornURLJSONPadrao},
        {"CONFIG", "CardapioURL", servicos.CardapioURL},
        {"CONFIG", "TerminalURL", servicos.TerminalURL},
        {"DUNMARIS", "ServerURL", kEnderecoPromocoesExternasPadrao},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chave);
        EXPECT_EQ(Valor(c.secao, c.chave), NoStandIn(c.padrao, kPorta));
    }
}

TEST_F(IniDemo, TodaChaveDeEnderecoDoIniDeExemploEstaEscrita) {
    const auto chaves =
        ChavesDeEndereco(std::filesystem::path(VORN_SOURCE_DIR) / "deploy" / "VornServer05.ini");
    ASSERT_GE(chaves.size(), 5u);
    const std::string standIn = "http://127.0.0.1:" + std::to_string(kPorta) + "/";
    for (const auto& [secao, chave] : chaves) {
        SCOPED_TRACE(secao + "/" + chave);
        EXPECT_EQ(Valor(secao, chave).rfind(standIn, 0), 0u);
    }
}

// The store on a stand-in whose port is not the built-in one, on a machine without a print
// system (CUPS_SERVER names a socket that does not exist).
class InicioDemoFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* anterior = std::getenv("CUPS_SERVER");
        const std::optional<std::string> cupsAnterior =
            anterior ? std::optional<std::string>(anterior) : std::nullopt;
        loja_ = std::make_unique<LojaDemo>();
        ::setenv("CUPS_SERVER", (loja_->Dados() / "sem-cups" / "cups.sock").c_str(), 1);
        loja_->Iniciar();
        if (cupsAnterior)
            ::setenv("CUPS_SERVER", cupsAnterior->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
    }
    static void TearDownTestSuite() { loja_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha();
        ASSERT_NE(loja_->Nuvem().Port(), 8095);
    }

    // How many calls of the stand-in went to `caminho` (a trailing "/" aside).
    static int Chamadas(const std::string& caminho) {
        int n = 0;
        for (const auto& c : loja_->Nuvem().Calls()) {
            const std::string recebido = c["path"].get<std::string>();
            n += recebido == caminho || recebido == caminho + "/";
        }
        return n;
    }

    // The day log's messages, without their time stamps.
    static std::vector<std::string> Mensagens() {
        std::vector<std::string> mensagens;
        std::istringstream texto(loja_->Log());
        for (std::string linha; std::getline(texto, linha);) {
            if (!linha.empty() && linha.back() == '\r') linha.pop_back();
            const auto separador = linha.find(" - ");
            mensagens.push_back(separador == std::string::npos ? linha : linha.substr(separador + 3));
        }
        return mensagens;
    }

    static inline std::unique_ptr<LojaDemo> loja_;
};

TEST_F(InicioDemoFimAFim, LogComecaPelaLinhaDeInicioEDizQueNaoHaServicoDeImpressao) {
    // The printing step runs after the server is up: wait for its line.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (loja_->Log().find(kAvisoSemServicoImpressao) == std::string::npos &&
           std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto mensagens = Mensagens();
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.front().rfind("Iniciando serviço (TH). Versão: ", 0), 0u) << loja_->Log();
    EXPECT_EQ(std::count(mensagens.begin(), mensagens.end(), std::string(kAvisoSemServicoImpressao)), 1)
        << loja_->Log();
    EXPECT_EQ(loja_->Log().find("Erro ao carregar impressoras"), std::string::npos) << loja_->Log();
    EXPECT_EQ(loja_->Log().find("Bad file descriptor"), std::string::npos) << loja_->Log();
}

TEST_F(InicioDemoFimAFim, ConfiguracaoDoServidorVemDoStandIn) {
    EXPECT_GE(Chamadas("/getdadosjson/serverconfig"), 1) << loja_->Nuvem().Calls().dump(1);
}

TEST_F(InicioDemoFimAFim, TerminalFiscalRegistradoPelaApiDeTerminais) {
    const auto resposta = loja_->Chamar(
        "GET", CaminhoOperacao("TPelto", "func_GerarNFeTerminal", {"M", "CAIXA2", "65", "APP"}));
    EXPECT_EQ(TextoResposta(resposta), "777") << loja_->Log();
    EXPECT_EQ(loja_->Valor("select SERIE_NF || '/' || TIPO_NF || '/' || CHK_ATIVO from NFE_TERMINAL where "
                           "TOKEN = 'CAIXA2'"),
              "2/65/T");
    EXPECT_EQ(Chamadas("/terminal/users/login"), 1);
    EXPECT_EQ(Chamadas("/terminal/sistema/getTerminal"), 1);
    EXPECT_EQ(loja_->Log().find("8095"), std::string::npos) << loja_->Log();
}

}  // namespace
}  // namespace vorn::testes
