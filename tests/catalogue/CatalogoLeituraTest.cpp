// The catalogue reads on the SQLite store database: the real statements with accepted and refused
// client conditions, products with their selling price and linked bar codes, categories with their
// pictures in Base64, and the departments of a print list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/Catalogo.h"
#include "support/TrabalhoApoio.h"
#include "tabs/CatalogoAmbienteTest.h"

namespace vorn::testes {
namespace {

using Lista = std::vector<std::string>;
using Leitura = std::function<TJSONValor(TConexaoBanco&, const std::string&)>;

Lista Coluna(const TJSONValor& linhas, const char* nome, bool ordenar = false) {
    Lista valores;
    for (const auto& linha : linhas) {
        const TJSONValor* valor = JSONGetValorCI(linha, nome);
        valores.push_back(valor == nullptr   ? "<ausente>"
                          : valor->is_null() ? "<null>"
                                             : valor->get<std::string>());
    }
    if (ordenar) std::sort(valores.begin(), valores.end());
    return valores;
}

struct CasoLeitura {
    const char* nome;
    Leitura ler;
    std::string filtro;
    const char* coluna;
    Lista esperado;  // the column's values, sorted
};

class CatalogoLeitura : public AmbienteCatalogo {};

TEST_F(CatalogoLeitura, LeiturasComFiltrosAceitos) {
    const std::vector<CasoLeitura> casos{
        {"departamentos", trabalho::GetDepartamentos, "", "COD_DEPART", {"1", "2"}},
        {"departamentos", trabalho::GetDepartamentos, "cod_depart = 2", "DESCRICAO", {"Bebidas"}},
        {"subdepartamentos",
         trabalho::GetSubDepartamentos,
         "COD_DEPART = 1",
         "DESCRICAO",
         {"Frios", "Quentes"}},
        {"barras", trabalho::GetBarrasVinculadas, "", "CODIGO_BARRAS", {"7890000000202", "7890000000303"}},
        {"barras",
         trabalho::GetBarrasVinculadas,
         "COD_PROD IN (303, 404)",
         "CODIGO_BARRAS",
         {"7890000000303"}},
        {"observações",
         trabalho::GetObservacoes,
         "ID_DEPARTAMENTO = 1 AND OBSERVACAO LIKE 'Sem%'",
         "COD_OBS",
         {"1"}},
        {"listas", trabalho::GetListaImpressao, "", "DESCRICAO", {"Padrão"}},
        {"itens de lista", trabalho::GetListaImpressaoItem, "COD_IMP = 1", "COD_DEPART", {"1", "1"}},
        {"itens de lista", trabalho::GetListaImpressaoItem, "COD_SUBDEPART IS NULL", "COD_IMP", {"1", "2"}},
        {"config mobile", trabalho::GetConfigMobile, "", "QTDE_MESA", {"20"}},
        {"rfid", trabalho::GetCmdRfid, "num_comanda = 12", "serial", {"04A1B2C3"}},
        {"funcionários", trabalho::GetFuncionarios, "", "COD_FUNC", {"12", "13", "14", "20", "21"}},
        {"funcionários", trabalho::GetFuncionarios, "f.COD_FUNC = 20", "NOME", {"Davi"}},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(Coluna(caso.ler(Banco(), caso.filtro), caso.coluna, true), caso.esperado)
            << caso.nome << ": " << caso.filtro;
    }
    EXPECT_EQ(NoLog("Erro ao buscar"), 0u) << Log();
}

TEST_F(CatalogoLeitura, FuncionariosTrazemALinhaDaSenhaENaoVaoAoLog) {
    const TJSONValor r = trabalho::GetFuncionarios(Banco(), "f.COD_FUNC = 12");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["NOME"], "Ana");
    EXPECT_EQ(r[0]["SENHA"], "1234");
    EXPECT_EQ(r[0]["CHK_CAIXA"], "T");
    EXPECT_TRUE(r[0]["CODIGO_BARRAS"].is_null());
    EXPECT_EQ(NoLog("1234"), 0u);
}

// A read's worker raises the refusal; its row (with the read's prefix) answers the empty array and
// logs one line.
TEST_F(CatalogoLeitura, FiltrosRecusadosRespondemVazioComUmaLinhaNoLog) {
    struct CasoRecusa {
        Leitura ler;
        const char* prefixo;  // the row's
        const char* linha;
    };
    const std::vector<CasoRecusa> leituras{
        {trabalho::GetProdutos, kErroBuscarProdutos, "Erro ao buscar produtos: filtro recusado"},
        {trabalho::GetBarrasVinculadas, kErroBuscarBarrasVinculadas,
         "Erro ao buscar barras vinculadas: filtro recusado"},
        {trabalho::GetDepartamentos, kErroBuscarDepartamentos,
         "Erro ao buscar departamentos: filtro recusado"},
        {trabalho::GetSubDepartamentos, kErroBuscarSubDepartamentos,
         "Erro ao buscar subdepartamentos: filtro recusado"},
        {trabalho::GetCategorias, kErroBuscarCategorias, "Erro ao buscar categorias: filtro recusado"},
        {trabalho::GetObservacoes, kErroBuscarObservacoes, "Erro ao buscar observações: filtro recusado"},
        {trabalho::GetListaImpressao, kErroBuscarListaImpressao,
         "Erro ao buscar lista de impressão: filtro recusado"},
        {trabalho::GetListaImpressaoItem, kErroBuscarListaImpressaoItem,
         "Erro ao buscar itens da lista de impressão: filtro recusado"},
        {trabalho::GetConfigMobile, kErroBuscarConfigMobile,
         "Erro ao buscar configurações mobile: filtro recusado"},
        {trabalho::GetFuncionarios, kErroBuscarFuncionarios, "Erro ao buscar funcionários: filtro recusado"},
        {trabalho::GetCmdRfid, kErroBuscarCmdRfid, "Erro ao buscar CMD_RFID: filtro recusado"},
    };
    const Lista recusados{"1=1; DELETE FROM CMD_OBS", "COD_OBS = 1 -- x",
                          "COD_OBS IN (SELECT COD_OBS FROM CMD_OBS)", "COD_OBS = 1) OR (1=1"};
    for (const auto& c : leituras) {
        for (const auto& filtro : recusados) {
            EXPECT_EQ(FalhaDoTrabalho([&] { return c.ler(Banco(), filtro); }), "filtro recusado")
                << c.linha << ": " << filtro;
            EXPECT_EQ(LerOuVazio(c.prefixo, [&] { return c.ler(Banco(), filtro); }), TJSONValor::array())
                << c.linha << ": " << filtro;
        }
        EXPECT_EQ(NoLog(c.linha), recusados.size()) << c.linha;
    }
    EXPECT_EQ(Valor("select count(*) from CMD_OBS"), "2");
}

TEST_F(CatalogoLeitura, ColunaInexistenteRespondeVazioComUmaLinhaNoLog) {
    EXPECT_EQ(LerOuVazio(kErroBuscarDepartamentos,
                         [&] { return trabalho::GetDepartamentos(Banco(), "nao_existe = 1"); }),
              TJSONValor::array());
    EXPECT_EQ(NoLog("Erro ao buscar departamentos: "), 1u);
}

TEST_F(CatalogoLeitura, ProdutosAtivosComPrecoDeVenda) {
    const TJSONValor r = trabalho::GetProdutos(Banco(), "");
    EXPECT_EQ(Coluna(r, "cod_prod", true), (Lista{"101", "202", "404", "505"}));
    for (const auto& linha : r) {
        const std::string codigo = linha["cod_prod"];
        // 404 is on promotion until 2099; 505's promotion ended yesterday: its list price, rounded.
        if (codigo == "404") {
            EXPECT_EQ(linha["vlr_preco_real"], "8");
        }
        if (codigo == "505") {
            EXPECT_EQ(linha["vlr_preco_real"], "10");
        }
        if (codigo == "101") {
            EXPECT_EQ(linha["vlr_preco_real"], "15.5");
            EXPECT_EQ(linha["cod_categoria"], "1");
            EXPECT_EQ(linha["cat_descricao"], "Lanches");
        }
    }
    EXPECT_EQ(Coluna(r, "descricao", true),
              (Lista{"Pudim", "Refrigerante Lata 350ml", "Torta", "X-Búrguer"}));
}

TEST_F(CatalogoLeitura, ProdutosPorFiltroEPorCodigoDeBarrasVinculado) {
    const std::vector<std::pair<std::string, Lista>> casos{
        {"cod_depart = 2", {"202"}},
        // The client's condition stays inside the active products: inactive 303 of department 2 is
        // not listed.
        {"cod_depart = 1 OR cod_depart = 2", {"101", "202", "404", "505"}},
        // A bar code found only among the linked bar codes.
        {"CODIGO_BARRAS = '7890000000202'", {"202"}},
        {"codigo_barras='7890000000202'", {"202"}},
        // The product's own bar code.
        {"CODIGO_BARRAS = '7894900011517'", {"202"}},
        // Found through a linked bar code also when it is not active.
        {"codigo_barras = '7890000000303'", {"303"}},
    };
    for (const auto& [filtro, codigos] : casos) {
        EXPECT_EQ(Coluna(trabalho::GetProdutos(Banco(), filtro), "cod_prod", true), codigos) << filtro;
    }
}

TEST_F(CatalogoLeitura, CategoriasEmOrdemComImagemEmBase64) {
    const TJSONValor r = trabalho::GetCategorias(Banco(), "");
    ASSERT_EQ(r.size(), 2u);
    // ORDEM order; the columns in their order, the picture last.
    EXPECT_EQ(
        r[0].dump(),
        R"({"COD_CATEGORIA":"2","DESCRICAO":"Bebidas","ORDEM":"1","CHK_ATIVO":"T","IMAGEM_BASE64":"/9j/AA=="})");
    EXPECT_TRUE(r[1]["IMAGEM_BASE64"].is_null());

    EXPECT_EQ(
        Coluna(trabalho::GetCategorias(Banco(), "CHK_ATIVO = 'T' AND COD_CATEGORIA >= 1"), "COD_CATEGORIA"),
        (Lista{"2", "1"}));
    EXPECT_EQ(Coluna(trabalho::GetCategorias(Banco(), "DESCRICAO LIKE 'L%'"), "COD_CATEGORIA"), (Lista{"1"}));
}

TEST_F(CatalogoLeitura, DepartamentosDaListaDeImpressao) {
    const auto linha = [](const TJSONValor& r, const char* depart) {
        for (const auto& l : r) {
            if (l["COD_DEPART"] == depart) {
                return l["COUNT_SUBDEPART"].get<std::string>() + "/" +
                       l["COUNT_SUBDEPART_IMPRESSAO"].get<std::string>() + "/" +
                       l["COUNT_DEPART_IMPRESSAO"].get<std::string>();
            }
        }
        return std::string("<ausente>");
    };
    const TJSONValor impressora1 = trabalho::GetListaImpressaoDepartamentos(Banco(), "1", "1");
    ASSERT_EQ(impressora1.size(), 2u);
    // The item of sub-department 1/2 with CHK_ATIVO null counts as active.
    EXPECT_EQ(linha(impressora1, "1"), "2/1/1");
    EXPECT_EQ(linha(impressora1, "2"), "1/0/0");
    EXPECT_EQ(linha(trabalho::GetListaImpressaoDepartamentos(Banco(), "1", "2"), "2"), "1/0/1");

    Sql("UPDATE CMD_LISTA_IMPRESSAO_ITEM SET CHK_ATIVO = 'F' WHERE COD_SUBDEPART = 2");
    EXPECT_EQ(linha(trabalho::GetListaImpressaoDepartamentos(Banco(), "1", "1"), "1"), "2/0/1");

    for (const auto& [lista, imp] :
         {std::pair{"x", "1"}, std::pair{"1", ""}, std::pair{"1; drop table X", "1"}}) {
        EXPECT_EQ(LerOuVazio(kErroBuscarListaImpressaoDepartamentos,
                             [&] { return trabalho::GetListaImpressaoDepartamentos(Banco(), lista, imp); }),
                  TJSONValor::array())
            << lista << imp;
    }
    EXPECT_EQ(NoLog("Erro ao buscar departamentos da lista de impressão: "), 3u);
}

}  // namespace
}  // namespace vorn::testes
