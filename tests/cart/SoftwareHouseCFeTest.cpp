// The software house of production CF-e SAT as the store uses it: read once, at start, from the
// ini file (never again per order or cancellation), and judged at start by the orders' own rule
// only on stores that issue production CF-e.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cart/AmbienteVendasTest.h"
#include "cart/Pedidos.h"
#include "cart/Recepcao.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unFronteira.h"
#include "support/CapturaSaidaErro.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// How many times a file is opened while an instance lives (inotify's IN_OPEN: every open, by any
// code of the process). Its closes are watched too: inotify merges an event into the previous one
// when both are alike and unread, and an open then a close then an open are not.
class AberturasArquivo {
  public:
    explicit AberturasArquivo(const std::filesystem::path& arquivo)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, arquivo.c_str(), IN_OPEN | IN_CLOSE) < 0)
            throw std::runtime_error("inotify: " + arquivo.string());
    }
    ~AberturasArquivo() { ::close(fd_); }
    AberturasArquivo(const AberturasArquivo&) = delete;
    AberturasArquivo& operator=(const AberturasArquivo&) = delete;

    // The opens since the last call (the events are queued when the open happens).
    int Contar() const {
        int aberturas = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return aberturas;
            for (ssize_t i = 0; i < n;) {
                const auto* evento = reinterpret_cast<const inotify_event*>(buffer + i);
                if ((evento->mask & IN_OPEN) != 0) ++aberturas;
                i += static_cast<ssize_t>(sizeof(inotify_event) + evento->len);
            }
        }
    }

  private:
    int fd_;
};

class SoftwareHouseCFe : public AmbienteVendas {
  protected:
    std::string CancelarCFe(const std::string& id) const {
        const ordered_json pedido = {{"id", id}, {"cod_fun", "12"}, {"cod_vnd_nota", "201"}};
        return ResponderOuErro(kErroCancelarPedido,
                               [&] { return trabalho::CancelarPedido(*Modulo(), "M", "TOKEN-SAT", pedido); });
    }
};

// The start reads the ini file once; twenty production CF-e orders and twenty cancellations take
// the software house from the settings it read, and the file is not opened again.
TEST_P(SoftwareHouseCFe, IniAbertoUmaVezEmVintePedidosECancelamentos) {
    Sql("UPDATE NFE_CFG SET TIPO_AMBIENTE = 1");
    const auto ini = pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=99888777000100\n");
    const AberturasArquivo aberturas(ini);
    LerIniServico();  // the start
    EXPECT_EQ(aberturas.Contar(), 1);
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(Receber(PedidoDeUmItem("SH-" + n), "TOKEN-SAT"), "777") << n;
        ASSERT_EQ(CancelarCFe("SHC-" + n), "777") << n;
    }
    EXPECT_EQ(aberturas.Contar(), 0);
    EXPECT_EQ(Valor("select count(*) from NFE_SAT_DOCUMENTO where id like 'SH-%' and documento_xml like "
                    "'%<ide><CNPJ>99888777000100</CNPJ>%'"),
              "20");
    EXPECT_NE(Valor("select documento_xml from NFE_SAT_DOCUMENTO where id = 'SHC-19'").find("99888777000100"),
              std::string::npos);
    // A change of the file reaches the orders at the next start only.
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=16716114000172\n");
    EXPECT_EQ(Receber(PedidoDeUmItem("SH-20"), "TOKEN-SAT"), "777");
    LerIniServico();
    EXPECT_EQ(
        Receber(PedidoDeUmItem("SH-21"), "TOKEN-SAT"),
        std::string(kErroGravarPedido) +
            "CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse é o CNPJ de testes do SAT, que não "
            "vale em produção");
}

INSTANTIATE_TEST_SUITE_P(Drivers, SoftwareHouseCFe, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

using AvisoSoftwareHouse = AmbienteRecepcao;

// The start judges the setting by the orders' rule, on the databases it reached, and says one line
// (day log and standard error) only where production CF-e are issued: a SAT device and a fiscal
// configuration outside homologation. The same store reached twice is said once.
TEST_F(AvisoSoftwareHouse, UmaLinhaSoOndeHaCFeDeProducao) {
    const std::string prefixo =
        "Arquivo de configuração " + pasta.Texto() + ArquivoIniServico + ": [CONFIG] CNPJSoftwareHouse";
    const std::string fim = ": as vendas e os cancelamentos de CF-e SAT de produção serão recusados.";
    struct Caso {
        const char* nome;
        std::optional<std::string> softwareHouse;  // nullopt: no key in the ini file
        std::string sql;
        std::string linha;  // "" when nothing is said
    };
    const std::string producao = "UPDATE NFE_CFG SET TIPO_AMBIENTE = 1";
    const Caso casos[] = {
        {"sound setting", "99888777000100", producao, ""},
        {"SAT test CNPJ", "16716114000172", producao,
         prefixo + " é o CNPJ de testes do SAT, que não vale em produção" + fim},
        {"wrong check digit", "11444777000162", producao,
         prefixo + " '11444777000162' não é um CNPJ válido de 14 dígitos" + fim},
        {"not set", std::nullopt, producao,
         prefixo +
             " não configurado no arquivo de configuração do servidor (o CNPJ da software house vinculado ao "
             "SAT)" +
             fim},
        {"no SAT device", std::nullopt, producao + "; UPDATE NFE_TERMINAL SET TIPO_NF = 65", ""},
        {"SAT in homologation only", "16716114000172", "UPDATE NFE_CFG SET TIPO_AMBIENTE = 2", ""},
        {"no fiscal tables", std::nullopt, "DROP TABLE NFE_TERMINAL", ""},
    };
    for (const auto& c : casos) {
        RecriarMatriz();
        Sql(c.sql);
        pasta.Escrever(ArquivoIniServico, c.softwareHouse
                                              ? "[CONFIG]\nCNPJSoftwareHouse=" + *c.softwareHouse + "\n"
                                              : "[CONFIG]\nLogDisp=NAO\n");
        LerIniServico();
        ASSERT_TRUE(conexao->ConectaBancoMatriz()) << c.nome;
        const int antes = ContarOcorrencias("CNPJSoftwareHouse", Log());
        const testing::CapturaSaidaErro erro;
        const bool dito = AvisarSoftwareHouseCFe({&conexao->FDConexaoMatriz, &conexao->FDConexaoMatriz});
        EXPECT_EQ(dito, !c.linha.empty()) << c.nome;
        EXPECT_EQ(erro.Texto(), c.linha.empty() ? "" : c.linha + "\n") << c.nome;
        const std::string log = Log();
        EXPECT_EQ(ContarOcorrencias("CNPJSoftwareHouse", log), antes + (c.linha.empty() ? 0 : 1))
            << c.nome << "\n"
            << log;
        if (!c.linha.empty()) {
            EXPECT_NE(log.find(" - " + c.linha + "\n"), std::string::npos) << c.nome << "\n" << log;
        }
        conexao->FDConexaoMatriz.Fechar();
    }
}

}  // namespace
}  // namespace vorn::testes
