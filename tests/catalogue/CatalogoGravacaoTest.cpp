// The catalogue writes on the SQLite store database: update-only products, categories with the next
// code and their pictures (Base64 in, bytes stored, the same Base64 out), the identity-keyed tables,
// the print-list items and their unique key, failures that leave nothing behind, and values that
// stay values.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/Catalogo.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "support/TrabalhoApoio.h"
#include "tabs/CatalogoAmbienteTest.h"

namespace vorn::testes {
namespace {

TJSONValor Json(const char* texto) {
    return TJSONValor::parse(texto);
}

using TEscrita = void (*)(TConexaoBanco&, const TJSONValor&);

class CatalogoGravacao : public AmbienteCatalogo {
  protected:
    // What the write's row answers when its worker finishes ("777"), and the message of its failure.
    std::string Gravar(TEscrita trabalho, const TJSONValor& jaReq) const {
        return RespostaDoTrabalho([&] { trabalho(Banco(), jaReq); });
    }
    std::string Falha(TEscrita trabalho, const TJSONValor& jaReq) const {
        return FalhaDoTrabalho([&] { trabalho(Banco(), jaReq); });
    }
    // What the write's row answers and logs, `prefixo` being its error prefix.
    std::string NaLinha(const char* prefixo, TEscrita trabalho, const TJSONValor& jaReq) const {
        return ResponderGravacao(prefixo, [&] { trabalho(Banco(), jaReq); });
    }
    // "COD_LISTA/COD_DEPART/COD_SUBDEPART/COD_IMP/CHK_ATIVO" of the list items, in ID order.
    std::string ItensLista() const {
        return Valor(
            "select group_concat(x, ' ') from (select COD_LISTA || '/' || coalesce(COD_DEPART, '-') || '/' "
            "|| "
            "coalesce(COD_SUBDEPART, '-') || '/' || coalesce(COD_IMP, '-') || '/' || coalesce(CHK_ATIVO, "
            "'-') "
            "as x from CMD_LISTA_IMPRESSAO_ITEM order by ID)");
    }
};

TEST_F(CatalogoGravacao, CategoriaComImagemIdaEVolta) {
    const char* png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    TJSONValor novas = TJSONValor::array();
    novas.push_back({{"DESCRICAO", "Sobremesas"}, {"ORDEM", "3"}, {"IMAGEM_BASE64", png}});
    novas.push_back({{"DESCRICAO", "Sucos"}, {"ORDEM", "4"}, {"CHK_ATIVO", "F"}});
    EXPECT_EQ(Gravar(trabalho::PostCategorias, novas), "777");
    // Each new category one above the highest code, in request order; the picture stored as bytes.
    EXPECT_EQ(
        Valor("select group_concat(COD_CATEGORIA || ':' || DESCRICAO || ':' || typeof(IMAGEM), ' ') from "
              "(select * from PRODUTO_CATEGORIA where COD_CATEGORIA > 2 order by COD_CATEGORIA)"),
        "3:Sobremesas:blob 4:Sucos:null");
    EXPECT_EQ(Valor("select hex(substr(IMAGEM, 1, 4)) from PRODUTO_CATEGORIA where COD_CATEGORIA = 3"),
              "89504E47");

    const TJSONValor lida = trabalho::GetCategorias(Banco(), "COD_CATEGORIA = 3");
    ASSERT_EQ(lida.size(), 1u);
    EXPECT_EQ(lida[0]["IMAGEM_BASE64"], png);
    EXPECT_EQ(lida[0]["ORDEM"], "3");
}

TEST_F(CatalogoGravacao, CategoriaExistenteAtualizaSemTocarNaImagemQueNaoVeio) {
    EXPECT_EQ(
        Gravar(trabalho::PostCategorias, Json(R"([{"COD_CATEGORIA": "2", "DESCRICAO": "Bebidas geladas"}])")),
        "777");
    EXPECT_EQ(Valor("select DESCRICAO || ' ' || hex(IMAGEM) from PRODUTO_CATEGORIA where COD_CATEGORIA = 2"),
              "Bebidas geladas FFD8FF00");
    // An empty picture text leaves the picture as it is; a new one replaces it.
    EXPECT_EQ(Gravar(trabalho::PostCategorias, Json(R"([{"COD_CATEGORIA": "2", "IMAGEM_BASE64": ""}])")),
              "777");
    EXPECT_EQ(Valor("select hex(IMAGEM) from PRODUTO_CATEGORIA where COD_CATEGORIA = 2"), "FFD8FF00");
    EXPECT_EQ(Gravar(trabalho::PostCategorias, Json(R"([{"cod_categoria": "2", "imagem_base64": "AQID"}])")),
              "777");
    EXPECT_EQ(Valor("select hex(IMAGEM) from PRODUTO_CATEGORIA where COD_CATEGORIA = 2"), "010203");
    EXPECT_EQ(Valor("select count(*) from PRODUTO_CATEGORIA"), "2");
}

TEST_F(CatalogoGravacao, PrimeiraCategoriaDeTabelaVaziaRecebeCodigoUm) {
    Sql("DELETE FROM PRODUTO_CATEGORIA");
    EXPECT_EQ(Gravar(trabalho::PostCategorias, Json(R"([{"DESCRICAO": "Única"}])")), "777");
    EXPECT_EQ(Valor("select COD_CATEGORIA || ':' || DESCRICAO from PRODUTO_CATEGORIA"), "1:Única");
}

TEST_F(CatalogoGravacao, ImagemQueNaoEBase64ERecusadaSemGravarNada) {
    const std::string r = NaLinha(kErroAtualizarCategoria, trabalho::PostCategorias,
                                  Json(R"([{"DESCRICAO": "Boa", "IMAGEM_BASE64": "AQID"},
                                           {"DESCRICAO": "Ruim", "IMAGEM_BASE64": "não é base64!"}])"));
    EXPECT_EQ(r, "Erro ao atualizar categoria: IMAGEM_BASE64 do item 2 não é um texto Base64.");
    EXPECT_EQ(NoLog(r), 1u);
    EXPECT_EQ(Valor("select count(*) from PRODUTO_CATEGORIA"), "2");
}

// The largest picture is a setting: one byte more is refused with the item named and nothing of
// the request written; a text far past it is refused as well.
TEST_F(CatalogoGravacao, ImagemAcimaDoLimiteERecusadaSemGravarNada) {
    const int anterior = LerConfig()->Config.MaxImagemCategoriaKB;
    AlterarConfig([](TConfiguracao& c) { c.Config.MaxImagemCategoriaKB = 1; });
    struct Caso {
        std::size_t bytes;
        bool aceita;
    };
    const Caso casos[] = {{1024, true}, {1025, false}, {1024 * 1024, false}};
    for (const auto& c : casos) {
        Sql("DELETE FROM PRODUTO_CATEGORIA");
        TJSONValor novas = TJSONValor::array();
        novas.push_back({{"DESCRICAO", "Pequena"}, {"IMAGEM_BASE64", CodificarBase64Bytes("abc")}});
        novas.push_back(
            {{"DESCRICAO", "Grande"}, {"IMAGEM_BASE64", CodificarBase64Bytes(std::string(c.bytes, 'x'))}});
        if (c.aceita) {
            EXPECT_EQ(Gravar(trabalho::PostCategorias, novas), kGravado) << c.bytes;
            EXPECT_EQ(Valor("select sum(length(IMAGEM)) from PRODUTO_CATEGORIA"),
                      std::to_string(3 + c.bytes));
            const auto lidas = trabalho::GetCategorias(Banco(), "");
            ASSERT_EQ(lidas.size(), 2u);
            EXPECT_EQ(lidas[1]["IMAGEM_BASE64"], CodificarBase64Bytes(std::string(c.bytes, 'x')));
        } else {
            EXPECT_EQ(Falha(trabalho::PostCategorias, novas), "a imagem do item 2 passa do limite de 1 KB.")
                << c.bytes;
            EXPECT_EQ(Valor("select count(*) from PRODUTO_CATEGORIA"), "0") << c.bytes;
        }
    }
    AlterarConfig([anterior](TConfiguracao& c) { c.Config.MaxImagemCategoriaKB = anterior; });
}

TEST_F(CatalogoGravacao, ProdutosSoAtualizam) {
    EXPECT_EQ(Gravar(trabalho::PostProdutos,
                     Json(R"([{"COD_PROD": "101", "VLR_PRECO": "17.5", "DESCRICAO": "X-Tudo"},
                                            {"COD_PROD": "999", "DESCRICAO": "Novo"}])")),
              "777");
    EXPECT_EQ(Valor("select DESCRICAO || ' ' || VLR_PRECO from PRODUTO where COD_PROD = 101"), "X-Tudo 17.5");
    EXPECT_EQ(Valor("select count(*) from PRODUTO where COD_PROD = 999"), "0");
}

TEST_F(CatalogoGravacao, TabelasComChaveIdentidade) {
    // Observations: update by key; a row without its key gets a new code; a row with a code no row has
    // keeps it.
    EXPECT_EQ(Gravar(trabalho::PostObservacoes, Json(R"([{"COD_OBS": "1", "OBSERVACAO": "Sem cebola roxa"},
                                                {"OBSERVACAO": "Ao ponto", "ID_DEPARTAMENTO": "1"},
                                                {"COD_OBS": null, "OBSERVACAO": "Mal passado"},
                                                {"COD_OBS": "50", "OBSERVACAO": "Com gelo"}])")),
              "777");
    EXPECT_EQ(
        Valor("select group_concat(COD_OBS || ':' || OBSERVACAO, ' | ') from (select * from CMD_OBS order by "
              "COD_OBS)"),
        "1:Sem cebola roxa | 2:Bem passado | 3:Ao ponto | 4:Mal passado | 50:Com gelo");

    EXPECT_EQ(Gravar(trabalho::PostImpressoras, Json(R"([{"COD_IMP": "2", "COLUNAS": "48"},
                                               {"DESCRICAO": "Caixa", "PORTA_IMPRESSAO": "CAIXA"}])")),
              "777");
    EXPECT_EQ(
        Valor("select group_concat(COD_IMP || ':' || PORTA_IMPRESSAO || ':' || coalesce(COLUNAS, '-'), ' ') "
              "from (select * from CMD_IMPRESSAO order by COD_IMP)"),
        "1:COZINHA:40 2:BAR:48 3:CAIXA:-");

    EXPECT_EQ(Gravar(trabalho::PostListaImpressao,
                     Json(R"([{"DESCRICAO": "Delivery"}, {"COD_LISTA": "1", "CHK_ATIVO": "F"}])")),
              "777");
    EXPECT_EQ(
        Valor("select group_concat(COD_LISTA || ':' || DESCRICAO || ':' || CHK_ATIVO, ' ') from (select * "
              "from CMD_LISTA_IMPRESSAO order by COD_LISTA)"),
        "1:Padrão:F 2:Delivery:T");

    // The RFID cards' key is "id", written in any case.
    EXPECT_EQ(Gravar(trabalho::PostCmdRfid,
                     Json(R"([{"ID": "1", "num_comanda": "13"}, {"serial": "FFEE", "num_comanda": "14"}])")),
              "777");
    EXPECT_EQ(Valor("select group_concat(id || ':' || serial || ':' || num_comanda, ' ') from (select * from "
                    "CMD_RFID order by id)"),
              "1:04A1B2C3:13 2:FFEE:14");

    // A plain key (not an identity).
    EXPECT_EQ(Gravar(trabalho::PostConfigMobile,
                     Json(R"([{"ID": "1", "QTDE_MESA": "30"}, {"ID": "2", "QTDE_MESA": "5"}])")),
              "777");
    EXPECT_EQ(
        Valor("select group_concat(ID || ':' || QTDE_MESA, ' ') from (select * from CMD_CONFIG_MOBILE order "
              "by ID)"),
        "1:30 2:5");
}

TEST_F(CatalogoGravacao, ItensDaListaPorDepartamentoESubdepartamento) {
    // A null sub-department matches the row of the whole department; the ID the app read back is not
    // written.
    EXPECT_EQ(
        Gravar(trabalho::PostListaImpressaoItem, Json(R"([{"ID": "77", "COD_LISTA": "1", "COD_DEPART": "1",
                                                        "COD_SUBDEPART": null, "COD_IMP": "2"},
                                                       {"COD_LISTA": "1", "COD_DEPART": "2", "COD_SUBDEPART": "1",
                                                        "COD_IMP": "1"}])")),
        "777");
    EXPECT_EQ(ItensLista(), "1/1/-/2/T 1/2/-/2/T 1/1/2/1/- 1/2/1/1/T");
    EXPECT_EQ(Valor("select count(*) from CMD_LISTA_IMPRESSAO_ITEM where ID = 77"), "0");
}

TEST_F(CatalogoGravacao, ItensDaListaNuncaFicamIguais) {
    // Two printers for one sub-department (the table's unique key allows it): setting the printer of
    // that sub-department leaves one row instead of two alike (which the key refuses).
    Sql("INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP) VALUES (1, 2, "
        "1, 1), "
        "(1, 2, 1, 2)");
    EXPECT_EQ(Gravar(trabalho::PostListaImpressaoItem,
                     Json(R"([{"COD_LISTA": "1", "COD_DEPART": "2", "COD_SUBDEPART": "1",
                                                        "COD_IMP": "2", "CHK_ATIVO": "F"}])")),
              "777");
    EXPECT_EQ(ItensLista(), "1/1/-/1/T 1/2/-/2/T 1/1/2/1/- 1/2/1/2/F");

    // Without a printer in the request the rows stay as they are.
    Sql("INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP) VALUES (1, 2, "
        "1, 1)");
    EXPECT_EQ(Gravar(trabalho::PostListaImpressaoItem,
                     Json(R"([{"COD_LISTA": "1", "COD_DEPART": "2", "COD_SUBDEPART": "1",
                                                        "CHK_ATIVO": "T"}])")),
              "777");
    EXPECT_EQ(ItensLista(), "1/1/-/1/T 1/2/-/2/T 1/1/2/1/- 1/2/1/2/T 1/2/1/1/T");
}

TEST_F(CatalogoGravacao, FalhaNaoDeixaNadaDoLote) {
    struct Caso {
        const char* corpo;
        const char* inicio;
    };
    const Caso casos[] = {
        {R"([{"OBSERVACAO": "Nova"}, {"OBSERVACAO": "Outra", "NAO_EXISTE": "1"}])",
         "Erro ao atualizar observações: Erro ao executar comando! "},
        {R"([{"OBSERVACAO": "Nova"}, {"OBSERVACAO = 'x' --": "1"}])",
         "Erro ao atualizar observações: Erro ao gerar SQL de UPSERT na tabela [CMD_OBS]: "},
        {R"([{"OBSERVACAO": "Nova"}, "texto"])", "Erro ao atualizar observações: o item 2 não é um objeto."},
        {R"({"OBSERVACAO": "Nova"})",
         "Erro ao atualizar observações: a requisição não é uma lista de objetos."},
    };
    for (const auto& caso : casos) {
        const std::string r = NaLinha(kErroAtualizarObservacoes, trabalho::PostObservacoes, Json(caso.corpo));
        EXPECT_EQ(r.rfind(caso.inicio, 0), 0u) << r;
        EXPECT_EQ(NoLog(r), 1u) << r;
    }
    EXPECT_EQ(Valor("select count(*) from CMD_OBS"), "2");
}

TEST_F(CatalogoGravacao, ValoresSaoSempreValores) {
    EXPECT_EQ(Gravar(trabalho::PostObservacoes, Json(R"J([{"COD_OBS": "1", "OBSERVACAO": "(select 'x')"},
                                                {"COD_OBS": "2", "OBSERVACAO": "'); DELETE FROM CMD_OBS; --"}])J")),
              "777");
    EXPECT_EQ(Valor("select group_concat(OBSERVACAO, ' | ') from (select * from CMD_OBS order by COD_OBS)"),
              "(select 'x') | '); DELETE FROM CMD_OBS; --");
}

TEST_F(CatalogoGravacao, ListaVaziaNaoTemNadaAGravar) {
    EXPECT_EQ(Gravar(trabalho::PostCmdRfid, TJSONValor::array()), "777");
    EXPECT_EQ(Valor("select count(*) from CMD_RFID"), "1");
}

}  // namespace
}  // namespace vorn::testes
