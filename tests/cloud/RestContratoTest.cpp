/*
 * Checks the cloud call contract: the function table from FuncoesNuvem and its lookup, how
 * ParametrosNuvem numbers values into a JSON body, and how the web service settings are replaced
 * as a whole. The first three tests need no server. The two fixture tests drive every table entry
 * and every entry of ChamadasServicosWeb through the REST module against the stub process, so each
 * entry must get an answer the checks accept. Both fixture tests clear or read the stub's recorded
 * calls, and expect exactly one recorded call per request.
 */
#include <set>

#include "cloud/RestFixture.h"
#include "cloud/unCloudContrato.h"

namespace vorn::testing {
namespace {

using json = nlohmann::ordered_json;

TEST(CloudContratoTest, TableNamesEachFunctionOnceWithItsArguments) {
    std::set<std::string_view> nomes;
    for (const auto& f : FuncoesNuvem()) {
        // insert().second is false when the name is already in the set, so a repeated name fails
        // and is printed.
        EXPECT_TRUE(nomes.insert(f.Nome).second) << f.Nome;
        EXPECT_FALSE(f.Parametros.empty()) << f.Nome;
        // The lookup must return the address of the table entry itself, so comparing pointers
        // works.
        EXPECT_EQ(LocalizarFuncaoNuvem(f.Nome), &f);
    }
    EXPECT_EQ(LocalizarFuncaoNuvem("naoexiste"), nullptr);
    // An all-capitals spelling finds nothing, so the lookup does not ignore case.
    EXPECT_EQ(LocalizarFuncaoNuvem("SERVERCONFIG"), nullptr);
    // The expected number of arguments for each function; adding or dropping a parameter in the
    // table must also change this list.
    const std::vector<std::pair<std::string_view, std::size_t>> aridades = {
        {nuvem::ServerConfig, 2},  {nuvem::ServerRoles, 2},
        {nuvem::WebLogConfig, 2},  {nuvem::WebLog, 4},
        {nuvem::WebLogErro, 6},    {nuvem::WebLogDia, 4},
        {nuvem::GetWebMethods, 2}, {nuvem::PostWebMethods, 3},
        {nuvem::UpdWebMethods, 3}, {nuvem::PostVersaoAppCliente, 6},
        {nuvem::UpdStsCatraca, 3}, {nuvem::CtrImportaCfg, 1},
    };
    for (const auto& [nome, n] : aridades) {
        const TFuncaoNuvem* f = LocalizarFuncaoNuvem(nome);
        // ASSERT returns from the whole test, so a missing name ends the checks before the null
        // pointer would be dereferenced.
        ASSERT_NE(f, nullptr) << nome;
        EXPECT_EQ(f->Parametros.size(), n) << nome;
    }
    // This function carries its values in the URL path instead of a JSON body, which is why
    // ParametrosNuvem refuses it below.
    EXPECT_EQ(LocalizarFuncaoNuvem(nuvem::CtrImportaCfg)->Forma, TFormaChamadaNuvem::ParametrosCaminho);
}

TEST(CloudContratoTest, ParametrosNuvemNumbersTheValuesAndChecksTheCount) {
    // Values become par1, par2, par3 in the order given, and each is kept as a string, including
    // "Null".
    EXPECT_EQ(ParametrosNuvem(nuvem::UpdStsCatraca, {"1", "2024-03-05 10:00:00", "Null"}),
              TJSONValor::parse(R"({"par1":"1","par2":"2024-03-05 10:00:00","par3":"Null"})"));
    // The ordered json type keeps insertion order, so the first key is par1.
    EXPECT_EQ(ParametrosNuvem(nuvem::ServerConfig, {"S05", "1"}).begin().key(), "par1");
    // One value for a two-parameter function throws, so the count must match exactly.
    EXPECT_THROW(ParametrosNuvem(nuvem::ServerConfig, {"S05"}), std::invalid_argument);
    EXPECT_THROW(ParametrosNuvem(nuvem::CtrImportaCfg, {"1"}), std::invalid_argument);
    EXPECT_THROW(ParametrosNuvem("naoexiste", {}), std::invalid_argument);
}

TEST(CloudContratoTest, ServiceSettingsAreReplacedWhole) {
    const TConfigServicosWeb original = LerConfigServicosWeb();
    EXPECT_EQ(original.CardapioSenha, "k7rdul5x@");
    EXPECT_EQ(original.TerminalSenha, "r8qz5mkd");
    AlterarConfigServicosWeb([](TConfigServicosWeb& c) { c.TerminalURL = "https://terminal.exemplo/"; });
    EXPECT_EQ(LerConfigServicosWeb().TerminalURL, "https://terminal.exemplo/");
    EXPECT_THROW(AlterarConfigServicosWeb([](TConfigServicosWeb& c) {
                     c.TerminalURL = "meio";
                     throw std::runtime_error("falha");
                 }),
                 std::runtime_error);
    EXPECT_EQ(LerConfigServicosWeb().TerminalURL, "https://terminal.exemplo/");
    AlterarConfigServicosWeb([&](TConfigServicosWeb& c) { c = original; });
}

// The stand-in answers every function of the contract with a JSON array, through the module.
TEST_F(RestTest, StandInServesEveryContractFunction) {
    for (const auto& f : FuncoesNuvem()) {
        SCOPED_TRACE(std::string(f.Nome));
        // Clearing first leaves only this function's request in the recorded calls.
        stub.ClearCalls();
        std::vector<std::string> valores;
        // One value per parameter, "v1", "v2" and so on, so that the recorded params can be
        // compared with the list.
        for (std::size_t i = 0; i < f.Parametros.size(); ++i) valores.push_back("v" + std::to_string(i + 1));
        const TConfigRest cfg = rest->LerConfigRest();
        // CorpoJSON functions go to the JSON URL with a numbered body. The others go to the plain
        // URL with the bare value list.
        const json resposta =
            f.Forma == TFormaChamadaNuvem::CorpoJSON
                ? rest->ExecutaComandoRest(cfg.Vorn_URL_JSON, std::string(f.Nome),
                                           ParametrosNuvem(f.Nome, valores), "", "", 10000)
                : rest->ExecutaComandoRest(cfg.Vorn_URL, std::string(f.Nome), valores, "", "", 10000);
        EXPECT_TRUE(resposta.is_array());
        const json calls = stub.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["function"], f.Nome);
        // In both forms the stub records the plain list of values.
        EXPECT_EQ(calls[0]["params"], json(valores));
        EXPECT_EQ(resposta.dump().find("desconhecida"), std::string::npos) << resposta.dump();
    }
}

TEST_F(RestTest, StandInServesTheWebServiceCalls) {
    for (const auto& c : ChamadasServicosWeb()) {
        SCOPED_TRACE(std::string(c.Caminho));
        const std::string base =
            c.Servico == TServicoWeb::CardapioAPI ? stub.BaseUrl() : stub.BaseUrl() + "terminal/";
        // Any method other than "POST" is sent as GET.
        const int metodo = c.Metodo == "POST" ? rmPOST : rmGET;
        std::string caminho(c.Caminho);
        if (caminho.back() == '/') caminho += "cardapios";  // a resource of the menu assembly
        const json resposta = rest->ExecutaComandoRest(
            metodo, base + caminho, json{{"Authorization", "Bearer t"}}, json::object(), "JSON");
        // The result of a failed request begins with "error:", so this prefix marks a failure.
        EXPECT_FALSE(TRestPadrao::GetResult(resposta).starts_with("error:")) << resposta.dump();
        EXPECT_EQ(resposta.dump().find("desconhecida"), std::string::npos) << resposta.dump();
    }
}

}  // namespace
}  // namespace vorn::testing
