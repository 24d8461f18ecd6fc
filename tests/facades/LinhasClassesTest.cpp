// Every row of the seven client-app classes against the rows the apps expect (LinhasClassesEsperadas.h):
// a missing, extra, misnamed, mistyped or reordered row, a wrong shape, rewrite, permission column or
// table, and the roles of the class and of ResetarConexoes, each reported with the class and row named.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "facades/LinhasClassesEsperadas.h"
#include "server/unPadraoServerMethods.h"

namespace vorn::testes {
namespace {

using namespace linhas;

std::string Parametros(const std::vector<http::ParamDef>& ps) {
    std::string texto;
    for (const http::ParamDef& p : ps) {
        if (!texto.empty()) texto += ' ';
        texto += p.name;
        if (p.type == http::ParamType::Integer) texto += ":I";
        if (p.type == http::ParamType::Json) texto += ":J";
        if (p.type == http::ParamType::Double) texto += ":D";
        if (p.type == http::ParamType::Boolean) texto += ":B";
    }
    return texto;
}

std::string Reescritas(const std::vector<TReescrita>& rs) {
    std::string texto;
    for (const TReescrita& r : rs) {
        if (!texto.empty()) texto += ", ";
        texto += r.Parametro + " '" + r.De + "'->'" + r.Para + "'";
    }
    return texto;
}

std::string Tabela(const TOperacao& op) {
    const auto* t = std::get_if<TLeituraTabela>(&op.Forma);
    return t ? t->Tabela : std::string();
}

class LinhasDasClasses : public ::testing::TestWithParam<TClasse> {};

// The row count of each class is the count the apps know.
TEST_P(LinhasDasClasses, TabelaEsperadaTemAsLinhasDaClasse) {
    const TClasse& c = GetParam();
    ASSERT_EQ(c.Linhas.size(), c.Total);
    for (std::size_t i = 0; i < c.Linhas.size(); ++i) {
        EXPECT_EQ(c.Linhas[i].Numero, static_cast<int>(i + 1)) << Rotulo(c, c.Linhas[i]);
    }
}

// Each row of the class's table: present, in order, with its parameters, shape, rewrites, permission
// column and table.
TEST_P(LinhasDasClasses, CadaLinhaComoEsperada) {
    const TClasse& c = GetParam();
    const std::vector<TOperacao> operacoes = c.Operacoes();
    std::vector<bool> vista(operacoes.size(), false);
    std::ptrdiff_t anterior = -1;
    for (const TLinha& l : c.Linhas) {
        if (l.Forma == TFormaEsperada::Reset) continue;  // not a row of the table: see the definition test
        const std::string rotulo = Rotulo(c, l);
        const auto it = std::find_if(operacoes.begin(), operacoes.end(),
                                     [&](const TOperacao& op) { return op.Nome == l.Nome; });
        if (it == operacoes.end()) {
            ADD_FAILURE() << rotulo << ": missing from the class";
            continue;
        }
        const std::ptrdiff_t indice = it - operacoes.begin();
        vista[static_cast<std::size_t>(indice)] = true;
        EXPECT_GT(indice, anterior) << rotulo << ": out of order (comes before the row above it)";
        anterior = std::max(anterior, indice);
        EXPECT_EQ(Parametros(it->Parametros), Parametros(l.Parametros)) << rotulo << ": parameters";
        EXPECT_STREQ(NomeForma(FormaDe(*it)), NomeForma(l.Forma)) << rotulo << ": shape";
        EXPECT_EQ(Reescritas(it->Reescritas), Reescritas(l.Reescritas)) << rotulo << ": argument rewrites";
        EXPECT_EQ(it->Permissao, l.Permissao) << rotulo << ": permission column";
        EXPECT_EQ(Tabela(*it), l.Tabela) << rotulo << ": table";
    }
    for (std::size_t i = 0; i < operacoes.size(); ++i) {
        EXPECT_TRUE(vista[i]) << c.Nome << ": " << operacoes[i].Nome << " is not a row of the class";
    }
}

// The definition the container publishes: ResetarConexoes first, for administrators only, then the
// rows in table order with the class's roles ("admin" and the app's own role).
TEST_P(LinhasDasClasses, DefinicaoPublicadaComOsPapeis) {
    const TClasse& c = GetParam();
    const TDefinicaoClasseServidor definicao = c.Definicao();
    EXPECT_EQ(definicao.Nome, c.Nome);
    EXPECT_EQ(definicao.Papeis, (std::vector<std::string>{"admin", c.Papel}));
    EXPECT_EQ(definicao.Papeis, PapeisClasseCliente(c.Nome)) << "roles declared in one place";

    // Every row published once, in table order.
    std::ptrdiff_t anterior = -1;
    for (const TLinha& l : c.Linhas) {
        const auto it = std::find_if(definicao.Metodos.begin(), definicao.Metodos.end(),
                                     [&](const http::MethodDef& m) { return m.name == l.Nome; });
        if (it == definicao.Metodos.end()) {
            ADD_FAILURE() << Rotulo(c, l) << ": not published";
            continue;
        }
        const std::ptrdiff_t indice = it - definicao.Metodos.begin();
        EXPECT_GT(indice, anterior) << Rotulo(c, l) << ": published out of order";
        anterior = std::max(anterior, indice);
    }
    for (const http::MethodDef& m : definicao.Metodos) {
        EXPECT_NE(
            std::find_if(c.Linhas.begin(), c.Linhas.end(), [&](const TLinha& l) { return l.Nome == m.name; }),
            c.Linhas.end())
            << c.Nome << ": " << m.name << " is published but is not a row of the class";
    }

    ASSERT_FALSE(definicao.Metodos.empty());
    const http::MethodDef& reset = definicao.Metodos.front();
    EXPECT_EQ(reset.name, "ResetarConexoes");
    EXPECT_TRUE(reset.params.empty());
    ASSERT_TRUE(reset.roles.has_value()) << c.Nome << ".ResetarConexoes needs its own role list";
    EXPECT_EQ(*reset.roles, PapeisAdministrador());
    EXPECT_NE(std::find(reset.roles->begin(), reset.roles->end(), "admin"), reset.roles->end());
    EXPECT_EQ(std::find(reset.roles->begin(), reset.roles->end(), c.Papel), reset.roles->end());
    for (std::size_t i = 1; i < definicao.Metodos.size(); ++i) {
        const http::MethodDef& m = definicao.Metodos[i];
        EXPECT_FALSE(m.roles.has_value())
            << c.Nome << "." << m.name << ": only ResetarConexoes has its own roles";
        const auto l = std::find_if(c.Linhas.begin(), c.Linhas.end(),
                                    [&](const TLinha& linha) { return linha.Nome == m.name; });
        if (l != c.Linhas.end()) {
            EXPECT_EQ(Parametros(m.params), Parametros(l->Parametros))
                << Rotulo(c, *l) << ": published parameters";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, LinhasDasClasses, ::testing::ValuesIn(Classes()),
                         [](const ::testing::TestParamInfo<TClasse>& info) { return info.param.Nome; });

// The seven classes are the client-app classes of the container, each with its own app role.
TEST(LinhasDasClassesTodas, CadaClasseTemOPapelDoSeuApp) {
    std::size_t total = 0;
    for (const TClasse& c : Classes()) {
        total += c.Total;
        const auto papeis = PapeisClasseCliente(c.Nome);
        EXPECT_EQ(papeis, (std::vector<std::string>{"admin", c.Papel})) << c.Nome;
    }
    EXPECT_EQ(total, 58U + 43U + 34U + 20U + 14U + 11U + 16U);
}

}  // namespace
}  // namespace vorn::testes
