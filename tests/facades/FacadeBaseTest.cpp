// The shapes of client-app operations, their reply forms, the connection key and the argument
// rewrites, over HTTP with a class built for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "facades/FacadeTestServidor.h"
#include "platform/http/RestUrl.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// What the workers of the test class saw.
struct Visto {
    // Workers run inside request handling while the test body reads the result, so every access to
    // linhas goes through this mutex.
    std::mutex mutex;
    std::vector<std::string> linhas;
    // Each worker run adds one line; the tests only ever compare the newest line, through Ultima.
    void Anotar(std::string linha) {
        const std::lock_guard lock(mutex);
        linhas.push_back(std::move(linha));
    }
    // Answers an empty string when no worker has run yet, which lets a test prove that a call
    // reached no worker.
    std::string Ultima() {
        const std::lock_guard lock(mutex);
        return linhas.empty() ? "" : linhas.back();
    }
};

// The worker of the boundary rows: "falha" fails, "cheio" is the caller's (no room for the
// reply), anything else finishes.
void Acao(const std::string& acao) {
    // A plain runtime_error stands for a worker failure: the boundary test expects the row's
    // ComErro prefix joined to its message, e.g. "Erro ao gravar teste: disco cheio", logged
    // exactly once.
    if (acao == "falha") throw std::runtime_error("disco cheio");
    // The 503 RequestError is raised inside DoChamador; the boundary test expects it to reach the
    // client as status 503 with body {"error":"sem memória agora"}, with no prefix and no "Erro
    // ao" line in the log.
    DoChamador([&] {
        if (acao == "cheio") throw http::RequestError(503, "sem memória agora");
    });
}

// The lambdas capture visto by reference, so the Visto passed in must outlive the class
// definition; the fixture's own member does.
std::vector<TOperacao> OperacoesTeste(Visto& visto) {
    return {
        LeituraPool("LeituraPool", {{"banco", kTexto}, {"filtro", kTexto}},
                    [&visto](TConexaoBanco& conexao, const TArgumentos& a) -> std::optional<TJSONValor> {
                        // Records the connection's database parameter; for path segment M the
                        // tests expect "matriz".
                        visto.Anotar(conexao.Parametro("database"));
                        // An empty optional is answered as {"result":[null]}, as
                        // LeituraDoPoolRespondeOArraySozinhoOuNulo checks.
                        if (a.Texto(1) == "nada") return std::nullopt;
                        if (a.Texto(1) == "falha") throw std::runtime_error("falha do trabalho");
                        return TJSONValor::array({{{"b", "1"}, {"a", a.Texto(1)}}});
                    }),
        LeituraPool("LeituraPoolNula", {{"banco", kTexto}},
                    [](TConexaoBanco&, const TArgumentos&) -> std::optional<TJSONValor> {
                        // The worker's answer does not matter here: the tests only call this row
                        // with an unknown database, where SemConexaoResponde(nullopt) turns the
                        // reply into {"result":[null]} instead of "[]".
                        return TJSONValor::array();
                    })
            .SemConexaoResponde(std::nullopt),
        EscritaPool("EscritaPool",
                    {{"banco", kTexto}, {"impressora", kTexto}, {"mac", kTexto}, {"num_comanda", kInteiro}},
                    [&visto](TConexaoBanco& conexao, const TArgumentos& a) {
                        visto.Anotar(conexao.Parametro("database"));
                        // The reply echoes arguments 1 to 3 so the rewrites show: M/0/0/7 gives
                        // "[][0][7]" (printer "0" emptied), M/COZINHA//8 gives "[COZINHA][-1][8]"
                        // (empty mac becomes -1), while "00" and " " pass unchanged.
                        return "[" + a.Texto(1) + "][" + a.Texto(2) + "][" + std::to_string(a.Inteiro(3)) +
                               "]";
                    })
            .Reescrevendo(kImpressoraZero)
            .Reescrevendo(kMacVazio),
        LeituraTabela("LeituraTabela", "nfe_terminal",
                      [&visto](TConexaoBanco& conexao, const std::string& tabela, const std::string& select,
                               const std::string& filtro) {
                          // Records database, table, select and filter joined by "|", so a test
                          // can see the default select "*" and the decoded filter the worker
                          // actually received.
                          visto.Anotar(conexao.Parametro("database") + "|" + tabela + "|" + select + "|" +
                                       filtro);
                          return TJSONValor::array();
                      }),
        LeituraCarrinho(
            "LeituraComCredenciais", {{"banco", kTexto}, {"joReq", kJSON}},
            [](TDMCarrinhoPedidos&, const TArgumentos& a) {
                // cod_fun comes from the query string, not from the body; argument 1 is the parsed
                // body, whose keys keep the order sent.
                return TJSONValor::array({{{"cod_func", a.Consulta("cod_fun")}, {"req", a.JSON(1)}}});
            })
            .ComCredenciais("CHK_FISCAL"),
        LeituraCarrinho("LeituraCarrinho", {{"banco", kTexto}},
                        [](TDMCarrinhoPedidos&, const TArgumentos&) { return TJSONValor::array(); }),
        // The rows' boundary: the workers only throw or return.
        EscritaPool("GravacaoFronteira", {{"banco", kTexto}, {"acao", kTexto}},
                    [](TConexaoBanco&, const TArgumentos& a) { Acao(a.Texto(1)); })
            .ComErro("Erro ao gravar teste: "),
        EscritaPool("TextoFronteira", {{"banco", kTexto}, {"acao", kTexto}},
                    [](TConexaoBanco&, const TArgumentos& a) -> std::string {
                        Acao(a.Texto(1));
                        return a.Texto(1) == "nada" ? "" : "texto próprio";
                    })
            .ComErro("Erro ao responder teste: "),
        EscritaCarrinho("CarrinhoFronteira", {{"banco", kTexto}, {"acao", kTexto}},
                        [](TDMCarrinhoPedidos&, const TArgumentos& a) { Acao(a.Texto(1)); })
            .ComErro("Erro ao gravar carrinho teste: "),
        LeituraPool("LeituraFronteira", {{"banco", kTexto}, {"acao", kTexto}},
                    [](TConexaoBanco&, const TArgumentos& a) -> std::optional<TJSONValor> {
                        Acao(a.Texto(1));
                        return TJSONValor::array({{{"a", "1"}}});
                    })
            .ComErro("Erro ao buscar teste: "),
        LeituraCarrinho("LeituraJSONFronteira", {{"banco", kTexto}, {"acao", kTexto}},
                        [](TDMCarrinhoPedidos&, const TArgumentos& a) {
                            Acao(a.Texto(1));
                            return TJSONValor::array({{{"a", "1"}}});
                        })
            .ComErroJSON("Erro ao consultar teste: "),
        // A read whose worker writes the JSON text of its array.
        LeituraCarrinhoTexto("TextoJSONFronteira", {{"banco", kTexto}, {"acao", kTexto}},
                             [](TDMCarrinhoPedidos&, const TArgumentos& a) -> std::string {
                                 Acao(a.Texto(1));
                                 // The duplicated key "a" is in the expected success body too, so
                                 // this text must reach the client unchanged.
                                 return R"([{"a":"1","a":"2"}])";
                             })
            .ComErroJSON("Erro ao relatar teste: "),
        LeituraTabela("TabelaFronteira", "loja",
                      [](TConexaoBanco&, const std::string&, const std::string& select, const std::string&) {
                          // Here the select path segment carries the action, so
                          // TabelaFronteira/M/falha/ makes the worker throw.
                          Acao(select);
                          return TJSONValor::array({{{"a", "1"}}});
                      })
            .ComErroJSON("Erro ao buscar loja teste: "),
    };
}

class FacadeBase : public ServidorFacades {
  protected:
    // The base SetUp must run first to create servidor, and the class must be defined before
    // Iniciar so the server starts with TTeste routes; both roles admin and pelto may call it.
    void SetUp() override {
        ServidorFacades::SetUp();
        servidor->DefinirClasse(DefinirClasseCliente("TTeste", {"admin", "pelto"}, OperacoesTeste(visto)));
        Iniciar();
    }
    // Fresh per test, so Ultima starts empty in every test.
    Visto visto;
};

TEST_F(FacadeBase, LeituraDoPoolRespondeOArraySozinhoOuNulo) {
    AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = true; });
    const auto r = Chamar("GET", "TTeste/LeituraPool/M/x");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"([{"b":"1","a":"x"}])");
    EXPECT_EQ(visto.Ultima(), "matriz");
    const auto pool = LerConexao();
    EXPECT_EQ(pool->EstadoConexTemp(0).Chave, "127.0.0.1/M");
    EXPECT_TRUE(pool->EstadoConexTemp(0).TemConexao) << "a keyed slot stays open";
    EXPECT_FALSE(pool->EstadoConexTemp(0).EmUso);
    EXPECT_EQ(Chamar("GET", "TTeste/LeituraPool/M/nada").body, R"({"result":[null]})");

    AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = false; });
    // Clearing the slots makes sure slot 0's state afterwards comes from the unkeyed call alone.
    pool->Resetar_ConexTemp();
    Chamar("GET", "TTeste/LeituraPool/M/x");
    EXPECT_FALSE(pool->EstadoConexTemp(0).TemConexao) << "without a key the slot is closed at the end";
}

TEST_F(FacadeBase, PooledWorkerThatRaisesLeavesTheSlotFree) {
    AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = true; });
    // The worker's exception becomes status 500, yet the slot must not stay marked in use.
    EXPECT_EQ(Chamar("GET", "TTeste/LeituraPool/M/falha").status, 500);
    const auto pool = LerConexao();
    EXPECT_FALSE(pool->EstadoConexTemp(0).EmUso);
    // The next call of the same client on the same database gets the slot at once.
    EXPECT_EQ(Chamar("GET", "TTeste/LeituraPool/M/x").body, R"([{"b":"1","a":"x"}])");
}

TEST_F(FacadeBase, WithoutADatabaseThePooledShapesAnswerTheirRowsReply) {
    struct Caso {
        std::string caminho, corpo;
    };
    // Database "naoexiste" has no connection, so each shape answers its own empty reply: "[]" for
    // reads, {"result":[null]} for the nulled read, {"result":[""]} for writes.
    for (const Caso& c : std::vector<Caso>{{"TTeste/LeituraPool/naoexiste/x", "[]"},
                                           {"TTeste/LeituraPoolNula/naoexiste", R"({"result":[null]})"},
                                           {"TTeste/EscritaPool/naoexiste/a/b/1", R"({"result":[""]})"},
                                           {"TTeste/LeituraTabela/naoexiste//", "[]"}}) {
        EXPECT_EQ(Chamar("GET", c.caminho).body, c.corpo) << c.caminho;
    }
    EXPECT_TRUE(visto.Ultima().empty()) << "no worker ran";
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
    // An empty select becomes "*" and an empty filter stays empty, as the next check records.
    EXPECT_EQ(Chamar("GET", "TTeste/LeituraTabela/M//").body, "[]");
    EXPECT_EQ(visto.Ultima(), "matriz|nfe_terminal|*|");
    Chamar("GET", "TTeste/LeituraTabela/M/token/ativo%3D'T'");
    EXPECT_EQ(visto.Ultima(), "matriz|nfe_terminal|token|ativo='T'");
    Chamar("GET",
           "TTeste/LeituraTabela/M/token%20as%20t,%20id/id%20IN%20(1,2)%20AND%20ativo%20IS%20NOT%20NULL");
    EXPECT_EQ(visto.Ultima(), "matriz|nfe_terminal|token as t, id|id IN (1,2) AND ativo IS NOT NULL");
    // Although ConexaoIP is on, table reads leave slot 0 without a connection.
    EXPECT_FALSE(LerConexao()->EstadoConexTemp(0).TemConexao) << "table reads take no key";
}

TEST_F(FacadeBase, LeituraDeTabelaRecusaFragmentosForaDaLinguagem) {
    struct Caso {
        const char* select;
        const char* filtro;
    };
    // Each case holds a statement separator, a comment marker, a subquery, a union, an exec call
    // or an unbalanced parenthesis; every one must be answered with 200 and "[]".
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
    // An accepted call first makes Ultima non-empty, so an unchanged value after each refused call
    // shows the worker did not run.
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
    // No cod_fun or senha: the error array comes wrapped in the result envelope.
    EXPECT_EQ(r.body,
              R"({"result":[[{"Erro":"Credenciais de funcionário não informadas em QueryParams."}]]})");
    // Without the permission: the bare error array with status 200 (employee 13 lacks nothing but
    // CHK_CAIXA, so deny CHK_FISCAL for the test).
    Sql("UPDATE SENHA SET CHK_FISCAL = 'F' WHERE CODIGO = 13");
    // The password goes base64-encoded and URL-escaped in the query string.
    r = Chamar("POST", "TTeste/LeituraComCredenciais/M?cod_fun=13&senha=NDMyMQ%3D%3D", R"({"z":1,"a":2})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              R"([{"Erro":"O funcionário informado não tem permissão para executar essa operação."}])");
    // With it: the worker's array, the body's pairs in the order sent.
    r = Chamar("POST", "TTeste/LeituraComCredenciais/M?cod_fun=12&senha=MTIzNA%3D%3D", R"({"z":1,"a":2})");
    EXPECT_EQ(r.body, R"([{"cod_func":"12","req":{"z":1,"a":2}}])");
}

TEST_F(FacadeBase, GuessedEmployeePasswordsAreHeldBackButAMistypeIsNot) {
    const auto chamar = [&](const std::string& senhaBase64) {
        return Chamar("POST", "TTeste/LeituraComCredenciais/M?cod_fun=12&senha=" + senhaBase64, R"({"a":1})")
            .body;
    };
    const std::string certa = "MTIzNA%3D%3D";   // "1234"
    const std::string errada = "OTk5OQ%3D%3D";  // "9999"
    const std::string semPermissao =
        R"([{"Erro":"O funcionário informado não tem permissão para executar essa operação."}])";
    // A wrong password gets the same reply as a missing permission.
    EXPECT_EQ(chamar(errada), semPermissao);
    EXPECT_EQ(chamar(certa), R"([{"cod_func":"12","req":{"a":1}}])") << "one mistype holds nothing up";

    // A missing permission is no guess: it never counts.
    Sql("UPDATE SENHA SET CHK_FISCAL = 'F' WHERE CODIGO = 12");
    // Eight denials with the right password must still never trigger the hold-back reply.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chamar(certa), semPermissao);
    // Restoring the permission makes the next reply depend on the wrong-password count alone.
    Sql("UPDATE SENHA SET CHK_FISCAL = 'T' WHERE CODIGO = 12");

    // After five more wrong passwords the right one is refused too, with a retry-later message
    // instead of the worker's array.
    for (int i = 0; i < 5; ++i) chamar(errada);
    const std::string retida = chamar(certa);
    EXPECT_NE(retida.find("Muitas tentativas de login com senha errada; tente novamente em "),
              std::string::npos)
        << retida;
}

TEST_F(FacadeBase, ResetarConexoesSoParaAdministradores) {
    // Without credentials the call is forbidden; admin with password qoxel may reset.
    EXPECT_EQ(Chamar("GET", "TTeste/ResetarConexoes").status, 403);
    EXPECT_EQ(ResultadoTexto(Chamar("GET", "TTeste/ResetarConexoes", "", "admin", "qoxel")),
              "Conexões resetadas.");
    // With no pool set, the reset answers its failure text instead of succeeding.
    DefinirConexao(nullptr);
    EXPECT_EQ(ResultadoTexto(Chamar("GET", "TTeste/ResetarConexoes", "", "admin", "qoxel")),
              "Não foi possível resetar as conexões.");
}

TEST_F(FacadeBase, OperacoesMarcamASessaoParaFechar) {
    auto r = Chamar("GET", "TTeste/LeituraCarrinho/M");
    EXPECT_EQ(r.body, "[]");
    // By default each operation closes its session after the call; turning
    // CloseSessionAfterInvocationActive off leaves one session open.
    EXPECT_EQ(servidor->Sessoes().Count(), 0u) << "the session is closed after the call";
    servidor->CloseSessionAfterInvocationActive = false;
    Chamar("GET", "TTeste/LeituraCarrinho/M");
    EXPECT_EQ(servidor->Sessoes().Count(), 1u);
}

TEST_F(FacadeBase, TheRowsBoundaryAnswersAndLogsTheFailureOnce) {
    struct Caso {
        std::string caminho, corpo, log;  // log: the line the call writes, empty for none
        int status = 200;
    };
    // The 503 cases show the caller's RequestError skips every row's error prefix and logs
    // nothing.
    const std::string semMemoria = R"({"error":"sem memória agora"})";
    const std::vector<Caso> casos{
        {"GravacaoFronteira/M/cheio", semMemoria, "", 503},
        {"CarrinhoFronteira/M/cheio", semMemoria, "", 503},
        {"LeituraFronteira/M/cheio", semMemoria, "", 503},
        {"LeituraJSONFronteira/M/cheio", semMemoria, "", 503},
        {"TextoJSONFronteira/M/cheio", semMemoria, "", 503},
        {"GravacaoFronteira/M/ok", R"({"result":["777"]})", ""},
        {"GravacaoFronteira/M/falha", R"({"result":["Erro ao gravar teste: disco cheio"]})",
         "Erro ao gravar teste: disco cheio"},
        {"TextoFronteira/M/ok", R"({"result":["texto próprio"]})", ""},
        {"TextoFronteira/M/nada", R"({"result":[""]})", ""},
        {"TextoFronteira/M/falha", R"({"result":["Erro ao responder teste: disco cheio"]})",
         "Erro ao responder teste: disco cheio"},
        {"CarrinhoFronteira/M/ok", R"({"result":["777"]})", ""},
        {"CarrinhoFronteira/M/falha", R"({"result":["Erro ao gravar carrinho teste: disco cheio"]})",
         "Erro ao gravar carrinho teste: disco cheio"},
        {"LeituraFronteira/M/ok", R"([{"a":"1"}])", ""},
        {"LeituraFronteira/M/falha", "[]", "Erro ao buscar teste: disco cheio"},
        {"LeituraJSONFronteira/M/ok", R"([{"a":"1"}])", ""},
        {"LeituraJSONFronteira/M/falha", R"([{"Erro":"Erro ao consultar teste: disco cheio"}])",
         "Erro ao consultar teste: disco cheio"},
        {"TextoJSONFronteira/M/ok", R"([{"a":"1","a":"2"}])", ""},
        {"TextoJSONFronteira/M/falha", R"([{"Erro":"Erro ao relatar teste: disco cheio"}])",
         "Erro ao relatar teste: disco cheio"},
        {"TabelaFronteira/M/falha/", R"([{"Erro":"Erro ao buscar loja teste: disco cheio"}])",
         "Erro ao buscar loja teste: disco cheio"},
    };
    const auto contar = [](const std::string& texto, const std::string& linha) {
        std::size_t n = 0;
        // Searching again from i + 1 counts every occurrence, so a line logged twice gives 2 and
        // fails the "once" check.
        for (auto i = texto.find(linha); i != std::string::npos; i = texto.find(linha, i + 1)) ++n;
        return n;
    };
    for (const Caso& c : casos) {
        // The log only grows during the call, so the text past the old size is what this call
        // wrote.
        const std::string antes = Log();
        const auto r = Chamar("GET", "TTeste/" + c.caminho);
        EXPECT_EQ(r.status, c.status) << c.caminho;
        EXPECT_EQ(r.body, c.corpo) << c.caminho;
        const std::string novo = Log().substr(antes.size());
        if (c.log.empty()) {
            // For a call expected to log nothing, any "Erro ao" in the new text fails the case.
            EXPECT_EQ(novo.find("Erro ao"), std::string::npos) << c.caminho << ": " << novo;
        } else {
            EXPECT_EQ(contar(novo, c.log), 1u) << c.caminho << ": " << novo;
        }
    }
    // After all the failing rows, pool slot 0 must be free again.
    EXPECT_FALSE(LerConexao()->EstadoConexTemp(0).EmUso) << "a failed row gives its slot back";
}

TEST(DefinirClasseCliente, RecusaTabelasQueNaoPodemRodar) {
    // Workers that never run; only building the class definition is checked.
    const TTrabalhoEscritaCarrinho escrita = [](TDMCarrinhoPedidos&, const TArgumentos&) { return ""; };
    const TTrabalhoEscritaPool escritaPool = [](TConexaoBanco&, const TArgumentos&) { return ""; };
    struct Caso {
        const char* nome;
        std::vector<TOperacao> ops;
    };
    // Each case breaks one rule of a definition; "Banco" against "banco" and "I" against "i" show
    // that repeated parameters and operations are found regardless of letter case.
    const std::vector<Caso> casos{
        {"sem trabalho", {EscritaCarrinho("b", {{"banco", kTexto}}, {})}},
        {"permissão desconhecida",
         {EscritaCarrinho("c", {{"banco", kTexto}}, escrita).ComCredenciais("CHK_TUDO")}},
        {"credenciais fora do carrinho",
         {EscritaPool("c", {{"banco", kTexto}}, escritaPool).ComCredenciais("CHK_CAIXA")}},
        {"tabela que não é nome", {LeituraTabela("d", "loja; drop table loja")}},
        {"reescrita de parâmetro inexistente",
         {EscritaPool("f", {{"banco", kTexto}}, escritaPool).Reescrevendo(kMacVazio)}},
        {"pool sem banco", {EscritaPool("g", {{"filtro", kTexto}}, escritaPool)}},
        {"parâmetro repetido", {EscritaPool("h", {{"banco", kTexto}, {"Banco", kTexto}}, escritaPool)}},
        {"resposta de erro JSON numa escrita",
         {EscritaPool("k", {{"banco", kTexto}}, escritaPool).ComErroJSON("Erro ao gravar: ")}},
        {"prefixo de erro numa forma que responde sozinha",
         {ModuloImpressao("l", {}, [](const TArgumentos&) { return http::MethodResult::None(); })
              .ComErro("Erro ao imprimir: ")}},
        {"operação repetida",
         {EscritaPool("i", {{"banco", kTexto}}, escritaPool),
          EscritaPool("I", {{"banco", kTexto}}, escritaPool)}},
    };
    for (const Caso& c : casos) {
        EXPECT_THROW(DefinirClasseCliente("TX", {"admin", "x"}, c.ops), std::invalid_argument) << c.nome;
    }
    // With no roles given, the class name must be one the role list knows; "TNaoDeclarada" is not.
    EXPECT_THROW(DefinirClasseCliente("TNaoDeclarada", {}), std::invalid_argument)
        << "roles come from one list";
    // This misuse throws at once, when the row is built, before any class definition.
    EXPECT_THROW(LeituraCarrinho("j", {}, {}).SemConexaoResponde(std::nullopt), std::invalid_argument);

    const auto definicao = DefinirClasseCliente(
        "TPelto", {EscritaCarrinho("e", {{"banco", kTexto}}, escrita).ComCredenciais("CHK_CAIXA")});
    // For TPelto the roles come from the list, not from the call.
    EXPECT_EQ(definicao.Papeis, (std::vector<std::string>{"admin", "pelto"}));
    // Every class gets ResetarConexoes as method 0, ahead of its declared operations.
    ASSERT_EQ(definicao.Metodos.size(), 2u);
    EXPECT_EQ(definicao.Metodos[0].name, "ResetarConexoes");
    EXPECT_EQ(definicao.Metodos[1].name, "e");
}

}  // namespace
}  // namespace vorn::testes
