// The shapes of client-app operations, their reply forms, the connection key and the argument
// rewrites, over HTTP with a class built for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facades/FacadeTestServidor.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

constexpr auto Texto = http::ParamType::Text;
constexpr auto Inteiro = http::ParamType::Integer;
constexpr auto Json = http::ParamType::Json;

// What the workers of the test class saw.
struct Visto {
    std::mutex mutex;
    std::vector<std::string> linhas;
    void Anotar(std::string linha) {
        const std::lock_guard lock(mutex);
        linhas.push_back(std::move(linha));
    }
    std::string Ultima() {
        const std::lock_guard lock(mutex);
        return linhas.empty() ? "" : linhas.back();
    }
};

std::vector<TOperacao> OperacoesTeste(Visto& visto) {
    std::vector<TOperacao> ops;
    ops.push_back({.Nome = "LeituraPool",
                   .Parametros = {{"banco", Texto}, {"filtro", Texto}},
                   .Forma = TFormaOperacao::LeituraPool,
                   .Trabalho = TLeituraPool(
                       [&visto](const TArgumentos& a, const std::string& chave) -> std::optional<TJSONValor> {
                           visto.Anotar(chave);
                           if (a.Texto(1) == "nada") return std::nullopt;
                           return TJSONValor::array({{{"b", "1"}, {"a", a.Texto(1)}}});
                       }),
                   .Reescritas = {},
                   .Permissao = {},
                   .Tabela = {}});
    ops.push_back(
        {.Nome = "EscritaPool",
         .Parametros = {{"banco", Texto}, {"impressora", Texto}, {"mac", Texto}, {"num_comanda", Inteiro}},
         .Forma = TFormaOperacao::EscritaPool,
         .Trabalho = TEscritaPool([&visto](const TArgumentos& a, const std::string& chave) {
             visto.Anotar(chave);
             return "[" + a.Texto(1) + "][" + a.Texto(2) + "][" + std::to_string(a.Inteiro(3)) + "]";
         }),
         .Reescritas = {{"impressora", "0", ""}, {"mac", "", "-1"}},
         .Permissao = {},
         .Tabela = {}});
    ops.push_back(
        {.Nome = "LeituraTabela",
         .Parametros = {{"banco", Texto}, {"select", Texto}, {"filtro", Texto}},
         .Forma = TFormaOperacao::LeituraTabela,
         .Trabalho = TLeituraTabela([&visto](const std::string& banco, const std::string& tabela,
                                             const std::string& select, const std::string& filtro,
                                             const std::string& chave) -> std::optional<TJSONValor> {
             visto.Anotar(banco + "|" + tabela + "|" + select + "|" + filtro + "|" + chave);
             return TJSONValor::array();
         }),
         .Reescritas = {},
         .Permissao = {},
         .Tabela = "nfe_terminal"});
    ops.push_back(
        {.Nome = "LeituraComCredenciais",
         .Parametros = {{"banco", Texto}, {"joReq", Json}},
         .Forma = TFormaOperacao::LeituraCarrinhoCredenciais,
         .Trabalho = TLeituraCarrinho([](TModuloCarrinho&, const TArgumentos& a, TFacadeCliente& f) {
             return TJSONValor::array({{{"cod_func", f.GetQueryParam("cod_fun")}, {"req", a.JSON(1)}}});
         }),
         .Reescritas = {},
         .Permissao = "CHK_FISCAL",
         .Tabela = {}});
    ops.push_back({.Nome = "LeituraCarrinho",
                   .Parametros = {{"banco", Texto}},
                   .Forma = TFormaOperacao::LeituraCarrinho,
                   .Trabalho = TLeituraCarrinho([](TModuloCarrinho&, const TArgumentos&, TFacadeCliente&) {
                       return TJSONValor::array();
                   }),
                   .Reescritas = {},
                   .Permissao = {},
                   .Tabela = {}});
    return ops;
}

class FacadeBase : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        servidor->DefinirClasse(DefinirClasseCliente("TTeste", "pelto", OperacoesTeste(visto)));
        Iniciar();
    }
    Visto visto;
};

TEST_F(FacadeBase, LeituraDoPoolRespondeOArraySozinhoOuNulo) {
    AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = true; });
    const auto r = Chamar("GET", "TTeste/LeituraPool/M/x");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"([{"b":"1","a":"x"}])");
    EXPECT_EQ(visto.Ultima(), "127.0.0.1/M");
    EXPECT_EQ(Chamar("GET", "TTeste/LeituraPool/T/nada").body, R"({"result":[null]})");
    EXPECT_EQ(visto.Ultima(), "127.0.0.1/T");

    AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = false; });
    Chamar("GET", "TTeste/LeituraPool/M/x");
    EXPECT_EQ(visto.Ultima(), "");
}

TEST_F(FacadeBase, EscritaDoPoolComAsReescritas) {
    struct Caso {
        std::string caminho, resposta;
    };
    for (const Caso& c : std::vector<Caso>{{"TTeste/EscritaPool/M/0/0/7", "[][0][7]"},
                                           {"TTeste/EscritaPool/M//abc/7", "[][abc][7]"},
                                           {"TTeste/EscritaPool/M/COZINHA//8", "[COZINHA][-1][8]"},
                                           {"TTeste/EscritaPool/M/00/%20/9", "[00][ ][9]"}}) {
        EXPECT_EQ(Chamar("GET", c.caminho).body, R"({"result":[")" + c.resposta + R"("]})") << c.caminho;
    }
}

TEST_F(FacadeBase, LeituraDeTabelaSemChaveESelectPadrao) {
    AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = true; });
    EXPECT_EQ(Chamar("GET", "TTeste/LeituraTabela/M//").body, "[]");
    EXPECT_EQ(visto.Ultima(), "M|nfe_terminal|*||");
    Chamar("GET", "TTeste/LeituraTabela/C/token/ativo%3D'T'");
    EXPECT_EQ(visto.Ultima(), "C|nfe_terminal|token|ativo='T'|");
    Chamar("GET",
           "TTeste/LeituraTabela/C/token%20as%20t,%20id/id%20IN%20(1,2)%20AND%20ativo%20IS%20NOT%20NULL");
    EXPECT_EQ(visto.Ultima(), "C|nfe_terminal|token as t, id|id IN (1,2) AND ativo IS NOT NULL|");
}

TEST_F(FacadeBase, LeituraDeTabelaRecusaFragmentosForaDaLinguagem) {
    struct Caso {
        const char* select;
        const char* filtro;
    };
    const Caso casos[] = {
        {"", "1%3D1;%20drop%20table%20x"},
        {"", "x%3D1%20--"},
        {"", "x%3D1%20%2F*%20*%2F"},
        {"", "cod%20IN%20(select%20cod%20from%20t)"},
        {"", "x%3D1%20union%20select%20senha%20from%20senha"},
        {"", "exec%20xp_cmdshell"},
        {"", "(x%3D1"},
        {"senha%20from%20senha%20--", ""},
        {"(select%20senha%20from%20senha)%20as%20s", "x%3D1"},
    };
    Chamar("GET", "TTeste/LeituraTabela/M/token/ativo%3D'T'");
    const std::string antes = visto.Ultima();
    for (const Caso& c : casos) {
        const std::string caminho = std::string("TTeste/LeituraTabela/M/") + c.select + "/" + c.filtro;
        const auto r = Chamar("GET", caminho);
        EXPECT_EQ(r.status, 200) << caminho;
        EXPECT_EQ(r.body, "[]") << caminho;
        EXPECT_EQ(visto.Ultima(), antes) << "the worker never sees a refused fragment: " << caminho;
    }
}

TEST_F(FacadeBase, LeituraComCredenciais) {
    // Without credentials: the error array inside the envelope.
    auto r = Chamar("POST", "TTeste/LeituraComCredenciais/M", R"({"z":1,"a":2})");
    EXPECT_EQ(r.body,
              R"({"result":[[{"Erro":"Credenciais de funcionário não informadas em QueryParams."}]]})");
    // Without the permission: the bare error array with status 200 (employee 13 lacks nothing but
    // CHK_CAIXA, so deny CHK_FISCAL for the test).
    Sql("UPDATE SENHA SET CHK_FISCAL = 'F' WHERE CODIGO = 13");
    r = Chamar("POST", "TTeste/LeituraComCredenciais/M?cod_fun=13&senha=NDMyMQ%3D%3D", R"({"z":1,"a":2})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              R"([{"Erro":"O funcionário informado não tem permissão para executar essa operação."}])");
    // With it: the worker's array, the body's pairs in the order sent.
    r = Chamar("POST", "TTeste/LeituraComCredenciais/M?cod_fun=12&senha=MTIzNA%3D%3D", R"({"z":1,"a":2})");
    EXPECT_EQ(r.body, R"([{"cod_func":"12","req":{"z":1,"a":2}}])");
}

TEST_F(FacadeBase, ResetarConexoesSoParaAdministradores) {
    EXPECT_EQ(Chamar("GET", "TTeste/ResetarConexoes").status, 403);
    EXPECT_EQ(ResultadoTexto(Chamar("GET", "TTeste/ResetarConexoes", "", "admin", "qoxel")),
              "Conexões resetadas.");
    DefinirConexao(nullptr);
    EXPECT_EQ(ResultadoTexto(Chamar("GET", "TTeste/ResetarConexoes", "", "admin", "qoxel")),
              "Não foi possível resetar as conexões.");
}

TEST_F(FacadeBase, OperacoesMarcamASessaoParaFechar) {
    auto r = Chamar("GET", "TTeste/LeituraCarrinho/M");
    EXPECT_EQ(r.body, "[]");
    EXPECT_EQ(servidor->Sessoes().Count(), 0u) << "the session is closed after the call";
    servidor->CloseSessionAfterInvocationActive = false;
    Chamar("GET", "TTeste/LeituraCarrinho/M");
    EXPECT_EQ(servidor->Sessoes().Count(), 1u);
}

TEST(DefinirClasseCliente, RecusaTabelasQueNaoPodemRodar) {
    const auto escrita =
        TEscritaCarrinho([](TModuloCarrinho&, const TArgumentos&, TFacadeCliente&) { return ""; });
    struct Caso {
        const char* nome;
        TOperacao op;
    };
    const std::vector<Caso> casos{
        {"trabalho de outra forma",
         {.Nome = "a",
          .Parametros = {},
          .Forma = TFormaOperacao::LeituraPool,
          .Trabalho = escrita,
          .Reescritas = {},
          .Permissao = {},
          .Tabela = {}}},
        {"sem trabalho",
         {.Nome = "b",
          .Parametros = {},
          .Forma = TFormaOperacao::EscritaCarrinho,
          .Trabalho = TEscritaCarrinho(),
          .Reescritas = {},
          .Permissao = {},
          .Tabela = {}}},
        {"permissão desconhecida",
         {.Nome = "c",
          .Parametros = {},
          .Forma = TFormaOperacao::EscritaCarrinhoCredenciais,
          .Trabalho = escrita,
          .Reescritas = {},
          .Permissao = "CHK_TUDO",
          .Tabela = {}}},
        {"tabela que não é nome",
         {.Nome = "d",
          .Parametros = {},
          .Forma = TFormaOperacao::LeituraTabela,
          .Trabalho = TLeituraTabela([](auto&&...) { return std::nullopt; }),
          .Reescritas = {},
          .Permissao = {},
          .Tabela = "loja; drop table loja"}},
    };
    for (const Caso& c : casos) {
        EXPECT_THROW(DefinirClasseCliente("TX", "x", {c.op}), std::invalid_argument) << c.nome;
    }
    const TOperacao boa{.Nome = "e",
                        .Parametros = {},
                        .Forma = TFormaOperacao::EscritaCarrinhoCredenciais,
                        .Trabalho = escrita,
                        .Reescritas = {},
                        .Permissao = "CHK_CAIXA",
                        .Tabela = {}};
    const auto definicao = DefinirClasseCliente("TX", "x", {boa});
    EXPECT_EQ(definicao.Papeis, (std::vector<std::string>{"admin", "x"}));
    ASSERT_EQ(definicao.Metodos.size(), 2u);
    EXPECT_EQ(definicao.Metodos[0].name, "ResetarConexoes");
    EXPECT_EQ(definicao.Metodos[1].name, "e");
}

}  // namespace
}  // namespace vorn::testes
