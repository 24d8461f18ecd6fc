// Fiscal terminal registration against the terminal API of the cloud stand-in into a real store
// database: the order of the refusals, the cloud lookup with the token encoded, the inserted row
// with its typed date, and what reaches the log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "cart/TerminalFiscal.h"
#include "cloud/unCloudContrato.h"
#include "support/CloudStubProcess.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const char* const kErroToken = "Erro ao gerar token NFE_TERMINAL: ";

class TerminalFiscal : public AmbienteRecepcao {
  protected:
    void SetUp() override {
        AmbienteRecepcao::SetUp();
        original_ = LerConfigServicosWeb();
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) {
            s.TerminalURL = nuvem.BaseUrl() + "terminal";  // the missing "/" is added once
            s.TerminalEmail = "terminal@loja.teste";
        });
        rest.AlterarConfigRest([](TConfigRest& c) { c.Retry = 0; });
        nuvem.WriteAnswer("terminal/sistema/getTerminal",
                          R"([{"terminal":{"cod_cli":"12","token":"OUTRO","tipo_token":"APP","serie_nf":"1",)"
                          R"("tipo_nf":"65","data_implantacao":"2024-01-01","chk_ativo":"T"}},)"
                          R"({"terminal":{"cod_cli":12,"token":"NOVO 1&2","tipo_token":"POS","serie_nf":7,)"
                          R"("tipo_nf":59,"data_implantacao":"2024-06-01T10:30:00","chk_ativo":"T"}}])");
    }
    void TearDown() override {
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) { s = original_; });
        AmbienteRecepcao::TearDown();
    }

    // What the row answers and logs: the worker through the one boundary with the row's prefix.
    std::string Gerar(const std::string& token) { return Gerar(*NovaRecepcao(), token); }
    std::string Gerar(TDMCarrinhoPedidos& modulo, const std::string& token) {
        return ResponderOuErro(kErroGerarNFeTerminal, [&] {
            return trabalho::GerarNFeTerminal(modulo, rest, "M", token, "65", "APP");
        });
    }
    std::string Terminal(const std::string& token) const {
        return Valor(
            "select COD_CLI || '|' || TIPO_TOKEN || '|' || SERIE_NF || '|' || TIPO_NF || '|' || "
            "coalesce(DATA_IMPLANTACAO, 'null') || '|' || CHK_ATIVO from NFE_TERMINAL where TOKEN = '" +
            token + "'");
    }
    std::size_t Chamadas() const { return nuvem.Calls().size(); }

    vorn::testing::CloudStubProcess nuvem;
    TRestPadrao rest;

  private:
    TConfigServicosWeb original_;
};

TEST_F(TerminalFiscal, RegistersTheCloudTerminalOfTheToken) {
    EXPECT_EQ(Gerar("NOVO 1&2"), "777");
    EXPECT_EQ(Terminal("NOVO 1&2"), "12|POS|7|59|2024-06-01 10:30:00|T");

    const ordered_json chamadas = nuvem.Calls();
    ASSERT_EQ(chamadas.size(), 2u) << chamadas.dump();
    EXPECT_EQ(chamadas[0]["path"], "/terminal/users/login/");
    EXPECT_EQ(ordered_json::parse(chamadas[0]["body"].get<std::string>()).dump(),
              R"({"email":"terminal@loja.teste","senha":"r8qz5mkd"})");
    EXPECT_EQ(chamadas[1]["path"], "/terminal/sistema/getTerminal");
    EXPECT_EQ(chamadas[1]["query"], "token=NOVO%201%262");
    EXPECT_EQ(chamadas[1]["headers"]["authorization"], "Bearer token-terminal-local");

    const std::string log = Log();
    EXPECT_NE(log.find(R"(GETTERMINAL: [{"terminal":{"cod_cli":12,"token":"***","tipo_token":"***")"),
              std::string::npos)
        << log;
    for (const char* segredo : {"r8qz5mkd", "token-terminal-local", "NOVO 1&2"})
        EXPECT_EQ(log.find(segredo), std::string::npos) << segredo;

    // Registered now, so refused before any cloud call.
    EXPECT_EQ(Gerar("NOVO 1&2"), std::string(kErroToken) + "Token já existe.");
    EXPECT_EQ(Chamadas(), 2u);
}

TEST_F(TerminalFiscal, RefusalsComeInTheirOrder) {
    // An empty token never reaches the database: a context without one answers the refusal too.
    TDMCarrinhoPedidos semBanco(nullptr);
    EXPECT_EQ(Gerar(semBanco, ""), std::string(kErroToken) + "Token não informado.");
    EXPECT_EQ(Log().find("Erro ao conectar"), std::string::npos);
    EXPECT_EQ(Gerar(semBanco, "X"), "");
    EXPECT_EQ(Chamadas(), 0u);

    EXPECT_EQ(Gerar("TOKEN-NFCE"), std::string(kErroToken) + "Token já existe.");
    EXPECT_EQ(Chamadas(), 0u);

    EXPECT_EQ(Gerar("DESCONHECIDO"), std::string(kErroToken) + "Token não encontrado na nuvem.");
    EXPECT_EQ(Chamadas(), 2u);

    EXPECT_EQ(Valor("select count(*) from NFE_TERMINAL"), "3");
}

TEST_F(TerminalFiscal, CloudFailuresAreAnsweredAndWriteNothing) {
    nuvem.Control(
        "POST", "__behaviour",
        R"({"function":"terminal/sistema/getTerminal","mode":"answer","body":[{"outra":"coisa"}]})");
    EXPECT_EQ(Gerar("OUTRO"), std::string(kErroToken) + "A resposta da nuvem não trouxe o terminal.");

    nuvem.SetBehaviour("terminal/users/login", "drop");
    const std::string semLogin = Gerar("OUTRO");
    EXPECT_EQ(semLogin.rfind(std::string(kErroToken) + "Erro ao buscar token Vorn_API: ", 0), 0u) << semLogin;

    nuvem.WriteAnswer("terminal/users/login", R"({"usuario":"sem token"})");
    EXPECT_EQ(Gerar("OUTRO"), std::string(kErroToken) +
                                  "Erro ao buscar token Vorn_API: a resposta do login não trouxe o token.");
    EXPECT_EQ(Valor("select count(*) from NFE_TERMINAL"), "3");

    // A date alone is midnight.
    nuvem.WriteAnswer("terminal/users/login", R"({"token":"outro-acesso"})");
    EXPECT_EQ(Gerar("OUTRO"), "777");
    EXPECT_EQ(Terminal("OUTRO"), "12|APP|1|65|2024-01-01 00:00:00|T");
}

// A hostile cloud answers 400 KB of binary bytes: the error reply and every log line quote at most
// about 200 escaped bytes of it, with its length.
TEST_F(TerminalFiscal, AHugeBinaryCloudAnswerIsQuotedShortInTheReplyAndTheLog) {
    std::string lixo;
    for (int i = 0; lixo.size() < 400 * 1024; ++i) lixo.push_back(static_cast<char>((i * 37 + 11) % 256));
    struct Caso {
        const char* nome;
        const char* funcao;  // the cloud function that answers the garbage
        std::string resposta;
        std::string inicioDaRecusa;
    };
    const std::vector<Caso> casos{
        {"texto que não é JSON", "terminal/sistema/getTerminal", "error: " + lixo,
         std::string(kErroToken) + "error: "},
        {"erro JSON com bytes escapados", "terminal/users/login",
         ordered_json{{"erro", lixo}}.dump(-1, ' ', true, ordered_json::error_handler_t::replace),
         std::string(kErroToken) + "Erro ao buscar token Vorn_API: "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        nuvem.WriteAnswer(c.funcao, c.resposta);
        const std::string recusa = Gerar("OUTRO");
        EXPECT_EQ(recusa.rfind(c.inicioDaRecusa, 0), 0u) << recusa.substr(0, 300);
        EXPECT_LE(recusa.size(), c.inicioDaRecusa.size() + 200 + 30) << recusa.substr(0, 300);
        EXPECT_NE(recusa.find(" bytes)"), std::string::npos) << recusa;
        EXPECT_EQ(recusa.find('\0'), std::string::npos);
        EXPECT_EQ(recusa.find('\n'), std::string::npos);
        nuvem.WriteAnswer(c.funcao, c.funcao == std::string("terminal/users/login")
                                        ? R"({"token":"token-terminal-local"})"
                                        : R"([{"terminal":{"cod_cli":"12","token":"OUTRO"}}])");
    }
    const std::string log = Log();
    EXPECT_NE(log.find("Resposta inválida do servidor: ("), std::string::npos);
    std::istringstream linhas(log);
    std::string linha;
    while (std::getline(linhas, linha)) EXPECT_LT(linha.size(), 600u) << linha.substr(0, 300);
    EXPECT_EQ(Valor("select count(*) from NFE_TERMINAL"), "3");
}

}  // namespace
}  // namespace vorn::testes
