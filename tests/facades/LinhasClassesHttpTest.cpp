// Every row of the seven client-app classes over HTTP on loopback, one canonical request per operation
// on a store database with known rows: the reply form (text in the envelope, the array alone with status
// 200, the null envelope), a reply or an effect on the database that only the row's worker gives, the
// rewritten arguments ("mac" "" -> "-1", "impressora" "0" -> "", "chk_limpar" "" -> "T"), the pool key
// of the call ("<ip>/<banco>" for the pooled shapes, none for the others), the reply without a database,
// the credential refusals of the rows with a permission column, the roles (the app's own user and an
// administrator may call, the user of another app may not; ResetarConexoes is for administrators only)
// and the operations a class does not publish.
#include "facades/LinhasHttpServidor.h"

namespace vorn::testes {
namespace {

// The reply of a call in the form of its row.
void VerificarResposta(const net::HttpResponse& r, const TPedido& p) {
    if (p.Resposta == TResposta::Nulo) {
        EXPECT_EQ(r.body, R"({"result":[null]})");
        return;
    }
    EXPECT_EQ(r.status, 200) << r.body;
    const auto json = ordered_json::parse(r.body, nullptr, false);
    if (p.Resposta == TResposta::Texto) {
        ASSERT_TRUE(json.is_object() && json.size() == 1 && json.contains("result") &&
                    json["result"].size() == 1 && json["result"][0].is_string())
            << "a text in the envelope: " << r.body;
        const std::string texto = json["result"][0].get<std::string>();
        if (p.Inicio) {
            EXPECT_EQ(texto.substr(0, p.Esperado.size()), p.Esperado);
        } else {
            EXPECT_EQ(texto, p.Esperado);
        }
        return;
    }
    ASSERT_TRUE(json.is_array()) << "the array alone: " << r.body;
    EXPECT_NE(r.body.find(p.Esperado), std::string::npos) << r.body;
    if (!p.Ausente.empty()) {
        EXPECT_EQ(r.body.find(p.Ausente), std::string::npos) << r.body;
    }
}

// The credential refusals of a row with a permission column: without credentials (a read: the error
// array inside the envelope), without the permission (a read: the bare error array); nothing changes.
void LinhasHttp::VerificarRecusasDeCredenciais(const TClasse& c, const TLinha& l, const TPedido& p,
                                               const std::string& antes) {
    const bool leitura = !Escrita(l.Forma);
    const auto envelope = [&](const std::string& mensagem) {
        return (leitura ? ordered_json{{"result", {ordered_json::array({{{"Erro", mensagem}}})}}}
                        : ordered_json{{"result", {mensagem}}})
            .dump();
    };
    const std::string junta = p.Caminho.find('?') == std::string::npos ? "?" : "&";
    for (const std::string consulta : {"", "cod_fun=12", "cod_fun=12&senha=", "senha=MTIzNA%3D%3D"}) {
        const auto r =
            ChamarComo(c.Papel, c, l, p.Caminho + (consulta.empty() ? "" : junta + consulta), p.Corpo);
        EXPECT_EQ(r.body, envelope(MsgCredenciaisNaoInformadas)) << consulta;
    }
    const std::string semPermissao = l.Permissao == "CHK_CAIXA" ? kBruno : kCaio;
    const auto r = ChamarComo(c.Papel, c, l, p.Caminho + junta + semPermissao, p.Corpo);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, leitura ? ordered_json::array({{{"Erro", MsgFuncionarioSemPermissao}}}).dump()
                              : envelope(MsgFuncionarioSemPermissao))
        << "without " << l.Permissao;
    if (p.Efeito) {
        EXPECT_EQ(p.Efeito(), antes) << "a refused call changes nothing";
    }
}

// Without a database the pooled and table shapes answer without their worker: the empty array, the
// empty text, and the null envelope of the employee login.
void LinhasHttp::VerificarSemBanco(const TClasse& c, const TLinha& l, const TPedido& p) {
    if (!(Pooled(l.Forma) || l.Forma == TFormaEsperada::LeituraTabela) || p.Caminho.rfind("M", 0) != 0)
        return;
    const auto r = ChamarComo(c.Papel, c, l, "nao_existe" + p.Caminho.substr(1), p.Corpo);
    const std::string esperado = l.Forma == TFormaEsperada::EscritaPool ? R"({"result":[""]})"
                                 : l.Nome == "func_LoginFunc"           ? R"({"result":[null]})"
                                                                        : "[]";
    EXPECT_EQ(r.body, esperado) << "without a database";
}

// A write that the database refuses is reported, never answered as done.
void LinhasHttp::VerificarGravacaoRecusada(const TClasse& c, const TLinha& l, const TPedido& p,
                                           const std::string& caminho, const std::string& antes) {
    if (p.Resposta != TResposta::Texto || p.Esperado != "777" || !p.Efeito ||
        kEfeitoForaDoBanco.count(l.Nome))
        return;
    Restaurar();
    RecusarGravacoes();
    const auto r = ChamarComo(c.Papel, c, l, caminho, p.Corpo);
    EXPECT_NE(ResultadoTexto(r), "777") << "a refused write answered as done";
    EXPECT_NE(r.body.find("gravação recusada"), std::string::npos) << r.body;
    EXPECT_EQ(p.Efeito(), antes) << "a refused write changed the database";
}

TEST_P(LinhasHttp, CadaLinhaChegaAoSeuTrabalho) {
    const TClasse& c = GetParam();
    const std::string outroApp = c.Papel == "pelto" ? "preatend" : "pelto";
    const std::vector<http::MethodDef> publicadas = c.Definicao().Metodos;
    for (const TLinha& l : c.Linhas) {
        SCOPED_TRACE(Rotulo(c, l));
        Restaurar();
        if (l.Forma == TFormaEsperada::Reset) {
            EXPECT_EQ(ResultadoTexto(ChamarComo("admin", c, l, "", "")), MsgConexoesResetadas);
            EXPECT_EQ(ChamarComo(c.Papel, c, l, "", "").status, 403) << "administrators only";
            continue;
        }
        if (std::none_of(publicadas.begin(), publicadas.end(),
                         [&](const http::MethodDef& m) { return m.name == l.Nome; })) {
            ADD_FAILURE() << "not published by the class";
            continue;
        }
        const TPedido& p = PedidoDe(c, l);
        const std::string antes = p.Efeito ? p.Efeito() : "";
        if (p.Efeito) {
            ASSERT_NE(antes, p.Depois) << "the effect must be new";
        }
        if (!l.Permissao.empty()) VerificarRecusasDeCredenciais(c, l, p, antes);

        const std::string caminho =
            l.Permissao.empty() ? p.Caminho
                                : p.Caminho + (p.Caminho.find('?') == std::string::npos ? "?" : "&") + kAna;
        LerConexao()->Resetar_ConexTemp();
        VerificarResposta(ChamarComo(c.Papel, c, l, caminho, p.Corpo), p);
        if (p.Efeito) {
            EXPECT_EQ(p.Efeito(), p.Depois) << "the worker's effect";
        }
        // The pooled shapes take their slot under the caller's key; the others take none.
        EXPECT_EQ(Chaves(), Pooled(l.Forma) ? std::set<std::string>{"127.0.0.1/M"} : std::set<std::string>{});

        VerificarSemBanco(c, l, p);
        VerificarGravacaoRecusada(c, l, p, caminho, antes);

        // The roles: the user of another app is refused, an administrator is not.
        EXPECT_EQ(ChamarComo(outroApp, c, l, caminho, p.Corpo).status, 403);
        const auto admin = ChamarComo("admin", c, l, caminho, p.Corpo);
        EXPECT_NE(admin.status, 403);
        EXPECT_NE(admin.status, 404);
    }
}

// An operation of another class that this one does not publish does not exist here.
TEST_P(LinhasHttp, OperacoesDeOutrasClassesNaoExistem) {
    const TClasse& c = GetParam();
    std::set<std::string> proprias;
    for (const TLinha& l : c.Linhas) proprias.insert(l.Nome);
    std::set<std::string> outras;
    for (const TClasse& o : Classes()) {
        for (const TLinha& l : o.Linhas) {
            if (!proprias.count(l.Nome)) outras.insert(l.Nome);
        }
    }
    for (const std::string& nome : outras) {
        const auto r = Chamar("GET", c.Nome + "/" + nome + "/M", "", "admin", "qoxel");
        EXPECT_EQ(r.status, 404) << c.Nome << "." << nome << ": " << r.body;
        EXPECT_NE(r.body.find("not found"), std::string::npos) << r.body;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, LinhasHttp, ::testing::ValuesIn(Classes()),
                         [](const ::testing::TestParamInfo<TClasse>& info) { return info.param.Nome; });

}  // namespace
}  // namespace vorn::testes
