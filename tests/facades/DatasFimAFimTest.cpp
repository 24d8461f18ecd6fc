// Dates the apps send, end to end on the demo store: a cash withdrawal written with its day in any
// of the apps' forms counts in that day's pre-closing, and a tab item written so shows in the
// kitchen's view and totals of its day; a value that is no date (a time alone included) is refused
// and nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Employee 1 of the demo store, with every permission.
const std::string kCredenciaisDatas = std::string("?cod_fun=1&senha=") + kSenhaDemo;

struct Forma {
    const char* nome;
    std::function<std::string(int dia)> texto;  // a day of December 2026 in this form
};

std::string DiaDoisDigitos(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

const std::vector<Forma>& Formas() {
    static const std::vector<Forma> formas{
        {"dd/mm/yyyy", [](int d) { return DiaDoisDigitos(d) + "/12/2026"; }},
        {"yyyy-mm-dd", [](int d) { return "2026-12-" + DiaDoisDigitos(d); }},
        {"dd/mm/yyyy hh:mm", [](int d) { return DiaDoisDigitos(d) + "/12/2026 14:30"; }},
        {"dd/mm/yyyy hh:mm:ss", [](int d) { return DiaDoisDigitos(d) + "/12/2026 14:30:15"; }},
        {"yyyy-mm-dd hh:mm", [](int d) { return "2026-12-" + DiaDoisDigitos(d) + " 23:59"; }},
        {"yyyy-mm-dd hh:mm:ss", [](int d) { return "2026-12-" + DiaDoisDigitos(d) + " 00:00:00"; }},
        {"ISO", [](int d) { return "2026-12-" + DiaDoisDigitos(d) + "T00:00:00"; }},
        {"ISO with fraction", [](int d) { return "2026-12-" + DiaDoisDigitos(d) + "T18:45:10.250"; }},
    };
    return formas;
}

class DatasFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        loja_ = std::make_unique<LojaDemo>();
        if (!loja_->Iniciar()) return;
        // The service adds its tables and columns (kitchen screens, marketplace) once it answers.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limite &&
               loja_->Chamar("GET", "TPeltoKDS/func_GetPedidosTotais/M/7", "", "admin", "admin")
                       .body.find("Erro") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A kitchen screen of department 1 (burgers and fries).
        Post("TPeltoKDS", "func_PostDevice/M",
             R"([{"COD_DEVICE":"7","DESCRICAO":"Chapa","TOKEN":"TOK-CHAPA"}])");
        Post("TPeltoKDS", "func_PostDeviceDepart/M",
             R"([{"COD_DEVICE":"7","COD_DEPART":"1","COD_SUBDEPART":"0"}])");
    }
    static void TearDownTestSuite() { loja_.reset(); }

    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    static std::string Post(const std::string& classe, const std::string& caminho, const std::string& corpo) {
        const auto r = loja_->Chamar("POST", classe + "/" + caminho, corpo, "admin", "admin");
        EXPECT_EQ(r.status, 200) << caminho << ": " << r.body;
        const auto json = ordered_json::parse(r.body, nullptr, false);
        return json.contains("result") ? json["result"][0].get<std::string>() : r.body;
    }
    static ordered_json Get(const std::string& classe, const std::string& caminho) {
        const auto r = loja_->Chamar("GET", classe + "/" + caminho, "", "admin", "admin");
        EXPECT_EQ(r.status, 200) << caminho << ": " << r.body;
        return ordered_json::parse(r.body, nullptr, false);
    }

    static std::string Sangria(const std::string& movimento, int valor) {
        return Post("TPelto", "func_InserirSaidaCaixa/M" + kCredenciaisDatas,
                    R"([{"cod_func":"1","movimento":")" + movimento +
                        R"(","status":"S","forma_pag":"1","valor":")" + std::to_string(valor) + R"("}])");
    }
    // total_sangria of employee 1's synthetic pre-closing of a day.
    static std::string TotalSangria(const std::string& dia) {
        const auto r =
            loja_->Chamar("POST", "TPelto/func_RetornaPreFechamentoSintetico/M" + kCredenciaisDatas,
                          R"({"data":")" + dia + R"(","serie":"1"})", "admin", "admin");
        const auto json = ordered_json::parse(r.body, nullptr, false);
        if (!json.is_array() || json.size() != 2 || !json[1].contains("total_sangria")) return r.body;
        return json[1]["total_sangria"].get<std::string>();
    }

    static std::string Comanda(int numero, const std::string& data) {
        return Post(
            "TPelto", "func_InserirComanda/M",
            R"([[{"NUM_COMANDA":")" + std::to_string(numero) + R"(","CHK_BAIXA":"F","MESA":"4","DATA":")" +
                data + R"("}],[{"COD_PROD":"3","VLR_QTDE":"1","VLR_PRECO":"14","VLR_TOTAL":"14",)" +
                R"("CHK_BAIXA":"F","FLG_STATUS_PREPARO":"A","DATA":")" + data + R"(","HORA":"19:05:00"}]])");
    }
    // The tab numbers of the kitchen's items of a day (screen 7, every state).
    static std::string ComandasDaCozinha(const std::string& dia) {
        std::string numeros;
        for (const auto& item : Get("TPeltoKDS", "func_GetPedidosItens/M/7/T?data=" + dia)) {
            numeros += (numeros.empty() ? "" : " ") + item.value("NUM_COMANDA", std::string("?"));
        }
        return numeros;
    }
    static std::string AguardandoNaCozinha(const std::string& dia) {
        for (const auto& linha : Get("TPeltoKDS", "func_GetPedidosTotais/M/7?data=" + dia)) {
            if (linha.value("api", std::string()) == "COMANDA")
                return linha.value("aguardando", std::string("?"));
        }
        return "<none>";
    }

    static inline std::unique_ptr<LojaDemo> loja_;
};

TEST_F(DatasFimAFim, AWithdrawalCountsInItsDaysPreClosingInEveryForm) {
    int dia = 1;
    for (const auto& forma : Formas()) {
        SCOPED_TRACE(forma.nome);
        const int valor = 10 + dia;
        EXPECT_EQ(Sangria(forma.texto(dia), valor), "777");
        EXPECT_EQ(TotalSangria(DiaDoisDigitos(dia) + "/12/2026"), std::to_string(valor));
        EXPECT_EQ(TotalSangria("2026-12-" + DiaDoisDigitos(dia)), std::to_string(valor));
        // Stored as the database's own date-time.
        EXPECT_EQ(loja_->Valor("select substr(MOVIMENTO, 1, 10) from SAIDA_CAIXA where VALOR = " +
                               std::to_string(valor)),
                  "2026-12-" + DiaDoisDigitos(dia));
        ++dia;
    }
}

TEST_F(DatasFimAFim, ATabItemIsInTheKitchensDayInEveryForm) {
    int dia = 1;
    for (const auto& forma : Formas()) {
        SCOPED_TRACE(forma.nome);
        const int numero = 400 + dia;
        EXPECT_EQ(Comanda(numero, forma.texto(dia)), "777");
        const std::string data = "2026-12-" + DiaDoisDigitos(dia);
        EXPECT_EQ(ComandasDaCozinha(data), std::to_string(numero))
            << Get("TPeltoKDS", "func_GetPedidosItens/M/7/T?data=" + data).dump();
        EXPECT_EQ(AguardandoNaCozinha(data), "1");
        ++dia;
    }
    // HORA sent as a bare time keeps its time on day 0.
    EXPECT_EQ(loja_->Valor("select HORA from CMD_ITEM where NUM_COMANDA = 401"), "1900-01-01 19:05:00");
}

TEST_F(DatasFimAFim, ABadDateIsRefusedAndNothingIsWritten) {
    const std::string sangria =
        Post("TPelto", "func_InserirSaidaCaixa/M" + kCredenciaisDatas,
             R"([{"cod_func":"1","movimento":"2026-12-20","status":"S","valor":"901"},)"
             R"( {"cod_func":"1","movimento":"31/02/2026","status":"S","valor":"902"}])");
    EXPECT_EQ(sangria.rfind("Erro ao gravar Saída Caixa: ", 0), 0U) << sangria;
    EXPECT_NE(sangria.find("Data inválida na coluna movimento: '31/02/2026'"), std::string::npos) << sangria;
    EXPECT_EQ(loja_->Valor("select count(*) from SAIDA_CAIXA where VALOR in (901, 902)"), "0");

    // A time alone is no day: the withdrawal is refused naming its field (a tab's HORA still takes
    // one, see above).
    for (const char* movimento : {"19:05", "19:05:00", " 7:30 "}) {
        SCOPED_TRACE(movimento);
        const std::string hora = Sangria(movimento, 906);
        EXPECT_EQ(hora,
                  std::string("Erro ao gravar Saída Caixa: Erro ao executar comando! Data inválida na coluna "
                              "movimento: '") +
                      movimento + "' (use dd/mm/aaaa ou aaaa-mm-dd, com ou sem hh:mm:ss).");
    }
    EXPECT_EQ(loja_->Valor("select count(*) from SAIDA_CAIXA where VALOR = 906"), "0");

    const std::string comanda = Comanda(499, "12/31/2026");  // month first
    EXPECT_EQ(comanda.rfind("Erro ao gravar comandas: ", 0), 0U) << comanda;
    EXPECT_NE(comanda.find("Data inválida na coluna DATA: '12/31/2026'"), std::string::npos) << comanda;
    EXPECT_EQ(loja_->Valor("select count(*) from CMD_NOTA where NUM_COMANDA = 499"), "0");
    EXPECT_EQ(loja_->Valor("select count(*) from CMD_ITEM where NUM_COMANDA = 499"), "0");
}

// A date sent as a JSON object or list is refused like any other value that is no date; a
// pre-closing of a day that is not a date answers the error; the last day a date can hold works like
// any other.
TEST_F(DatasFimAFim, DatesThatAreNoDatesAndTheLastDay) {
    for (const char* movimento : {R"({"dia":"20/12/2026"})", R"(["20/12/2026"])", "{}"}) {
        SCOPED_TRACE(movimento);
        const std::string sangria = Post("TPelto", "func_InserirSaidaCaixa/M" + kCredenciaisDatas,
                                         std::string(R"([{"cod_func":"1","movimento":)") + movimento +
                                             R"(,"status":"S","forma_pag":"1","valor":"903"}])");
        EXPECT_EQ(sangria,
                  "Erro ao gravar Saída Caixa: Erro ao executar comando! Data inválida na coluna movimento: "
                  "um objeto "
                  "ou uma lista não é uma data.");
    }
    const std::string comanda =
        Post("TPelto", "func_InserirComanda/M",
             R"([[{"NUM_COMANDA":"498","CHK_BAIXA":"F","DATA":{"d":1}}],[{"COD_PROD":"3","VLR_QTDE":"1"}]])");
    EXPECT_EQ(
        comanda,
        "Erro ao gravar comandas: Data inválida na coluna DATA: um objeto ou uma lista não é uma data.");
    EXPECT_EQ(loja_->Valor("select count(*) from SAIDA_CAIXA where VALOR = 903"), "0");
    EXPECT_EQ(loja_->Valor("select count(*) from CMD_NOTA where NUM_COMANDA = 498"), "0");

    for (const char* dia : {"x", "29/02/2025"}) {
        SCOPED_TRACE(dia);
        EXPECT_EQ(TotalSangria(dia),
                  R"([{"Erro":"Erro ao retornar Pré-Fechamento Sintético: Data inválida no campo data )"
                  R"((use dd/mm/aaaa ou aaaa-mm-dd)."}])");
    }

    EXPECT_EQ(Sangria("31/12/9999", 904), "777");
    EXPECT_EQ(Sangria("9999-12-31 23:59:59", 905), "777");
    EXPECT_EQ(TotalSangria("31/12/9999"), "1809");
    EXPECT_EQ(TotalSangria("9999-12-31"), "1809");
}

}  // namespace
}  // namespace vorn::testes
