// The catalogue, printer and print-request operations of the client-app classes over real HTTP on
// loopback, with the store databases of the tab tests and a printing module on fake printers: the
// printer argument "0", the request queue, the server-side tickets, the printing-module operations
// (the printer configuration reports its failure), the default origins of the request reads, a
// category with its picture written and read back, and the rows each class publishes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "facades/FacadeTestServidor.h"
#include "facades/unFacadeGestorPedidosDelivery.h"
#include "facades/unFacadePelto.h"
#include "facades/unFacadePeltoCardapio.h"
#include "facades/unFacadePeltoFood.h"
#include "facades/unFacadePeltoKDS.h"
#include "facades/unFacadePeltoPreTouch.h"
#include "facades/unFacadePreAtend.h"
#include "tabs/CatalogoAmbienteTest.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class FacadeCatalogo : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        // Fills the service databases used by the tab tests. The rows these tests expect come from
        // here: tab 12 holding document 1 with four items, and two departments including code 2
        // "Bebidas".
        CriarTabelasServicoComDados();
        impressoras = std::make_shared<teste::TImpressorasFalsas>();
        // The order of these names is the order the printer lists report. Index 1 of the server
        // list is therefore "BAR", and the printer-list operation answers COZINHA first, then BAR.
        impressoras->nomes = {"COZINHA", "BAR"};
        TOpcoesImpressao opcoes;
        opcoes.Impressoras = impressoras;
        opcoes.Relogio = [] { return teste::MomentoTeste(); };
        impressao = std::make_shared<TDMImpressao>(std::move(opcoes));
        // Publishes this printing module in place of the process one until `publicada` is reset.
        // TearDown stops the server first, so every request the server handles runs against this
        // module.
        publicada = std::make_unique<TModuloProcesso<TDMImpressao>::TSubstituicao>(impressao);
        // All seven classes are defined before `Iniciar`, because CadaClassePublicaAsSuasLinhas
        // calls every one of them through a single server.
        for (auto definicao :
             {DefinicaoPreAtend(), DefinicaoPelto(), DefinicaoPeltoFood(), DefinicaoPeltoCardapio(),
              DefinicaoPeltoPreTouch(), DefinicaoGestorPedidosDelivery(), DefinicaoPeltoKDS()}) {
            servidor->DefinirClasse(std::move(definicao));
        }
        Iniciar();
    }

    void TearDown() override {
        ServidorFacades::TearDown();
        publicada.reset();
    }

    // A call as the pre-service app's user.
    net::HttpResponse PreAtend(const std::string& metodo, const std::string& caminho,
                               const std::string& corpo = "") {
        return Chamar(metodo, "TPreAtend/" + caminho, corpo, "garcom", "outro");
    }
    net::HttpResponse Admin(const std::string& caminho) {
        return Chamar("GET", caminho, "", "admin", "qoxel");
    }

    // Writes one line per IMP_CONTROLE row, in ID order, as table/type/document/flag/printer/list,
    // with "-" for a missing list and " | " between rows. For example, a tab request with printer
    // "0" reads "3/COMANDA/1/P//-": the printer is stored empty. A NULL printer would make the
    // whole concatenation NULL and leave that row out.
    std::string Fila() const {
        return Valor(
            "select group_concat(x, ' | ') from (select ID_TABELA || '/' || TIPO_IMPRESSAO || '/' || "
            "DOCUMENTO "
            "|| '/' || FLG_IMPRESSAO || '/' || IMPRESSORA || '/' || coalesce(COD_LISTA, '-') as x from "
            "IMP_CONTROLE order by ID)");
    }

    std::shared_ptr<teste::TImpressorasFalsas> impressoras;
    std::shared_ptr<TDMImpressao> impressao;
    std::unique_ptr<TModuloProcesso<TDMImpressao>::TSubstituicao> publicada;
};

TEST_F(FacadeCatalogo, PedidosDeImpressaoComImpressoraZero) {
    EXPECT_EQ(PreAtend("GET", "func_ImprimirComanda/M/0/12").body, R"({"result":["777"]})");
    // Printer "0" is stored as an empty printer for table 3, document 1, pending flag P.
    EXPECT_EQ(Fila(), "3/COMANDA/1/P//-");
    EXPECT_EQ(PreAtend("GET", "func_ImprimirComanda/M/BAR/12").body, R"({"result":["777"]})");
    EXPECT_EQ(PreAtend("GET", "func_ImprimirCozinha/M/0/12/1").body, R"({"result":["777"]})");
    // The second tab request for the same document did not add a row. It set BAR on the pending
    // one, and the kitchen request added its own row with list 1.
    EXPECT_EQ(Fila(), "3/COMANDA/1/P/BAR/- | 3/COZINHA/1/P//1");

    // The food app names the document itself.
    EXPECT_EQ(Admin("TPeltoFood/func_ImprimirComandaDoc/M/0/2").body, R"({"result":["777"]})");
    // Here the document and the list come from the path, so documents 2 with list 3 and printer
    // COZINHA go into new rows after the earlier ones.
    EXPECT_EQ(Admin("TPeltoFood/func_ImprimirCozinhaDoc/M/COZINHA/2/3").body, R"({"result":["777"]})");
    EXPECT_EQ(Fila(), "3/COMANDA/1/P/BAR/- | 3/COZINHA/1/P//1 | 3/COMANDA/2/P//- | 3/COZINHA/2/P/COZINHA/3");

    // An Integer argument that is not one is the transport's conversion error.
    EXPECT_EQ(PreAtend("GET", "func_ImprimirComanda/M/0/doze").status, 500);
    // 99999999999 does not fit a 32-bit Integer, so it fails conversion just like the text "doze".
    EXPECT_EQ(PreAtend("GET", "func_ImprimirComanda/M/0/99999999999").status, 500);
}

TEST_F(FacadeCatalogo, LeituraDosPedidosComOrigemPadraoDeCadaClasse) {
    ASSERT_EQ(PreAtend("GET", "func_ImprimirComanda/M/CAIXA/12").body, R"({"result":["777"]})");
    // A marketplace row is inserted directly with table 23 and a text document. This lets the
    // reads below find it by type and document.
    Sql("INSERT INTO IMP_CONTROLE (DATA, ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO, FLG_IMPRESSAO) VALUES "
        "('2024-07-01 10:00:00', 23, 'PEDIDO_IFOOD', 'A1', 'P')");

    // The type matches regardless of case ("comanda" finds the COMANDA row), and the empty last
    // segment falls back to the class's default origin. The printer written by the request above
    // comes back, and the row carries no COD_LISTA key.
    const auto comanda = Admin("TPeltoFood/func_GetImpControle/M/comanda/1/");
    EXPECT_EQ(comanda.status, 200);
    const auto linhas = ordered_json::parse(comanda.body);
    ASSERT_EQ(linhas.size(), 1u) << comanda.body;
    EXPECT_EQ(linhas[0]["IMPRESSORA"], "CAIXA");
    EXPECT_FALSE(linhas[0].contains("COD_LISTA"));

    EXPECT_EQ(ordered_json::parse(Admin("TGestorPedidosDelivery/func_GetImpControle/M/pedido_ifood/A1/").body)
                  .size(),
              1u);
    // The last segment filters by ID_TABELA. An empty one uses the manager's default and finds the
    // row; 3 finds nothing; 23 finds it through the food app.
    EXPECT_EQ(Admin("TGestorPedidosDelivery/func_GetImpControle/M/pedido_ifood/A1/3").body, "[]");
    EXPECT_EQ(Admin("TPeltoFood/func_GetImpControle/M/PEDIDO_IFOOD/A1/23").body.find("PEDIDO_IFOOD") !=
                  std::string::npos,
              true);
    // A non-integer origin fails conversion and answers 500.
    EXPECT_EQ(Admin("TPeltoFood/func_GetImpControle/M/COMANDA/1/x").status, 500);
}

TEST_F(FacadeCatalogo, ImpressaoNoServidor) {
    // Marks the four items of document 1 as not printed, so the checks below can see which call
    // prints them.
    Sql("UPDATE CMD_ITEM SET STS_IMP_ITENS = 'F' WHERE DOCUMENTO = 1");
    // With a file name as the printer, the answer is an empty result and the items stay "FFFF";
    // printer "0" prints them and turns them to "TTTT".
    EXPECT_EQ(PreAtend("GET", "func_ImprimirCozinhaS05/M/cozinha.pdf/12/1").body, R"({"result":[""]})");
    EXPECT_EQ(Valor("select group_concat(STS_IMP_ITENS, '') from CMD_ITEM where DOCUMENTO = 1"), "FFFF");
    EXPECT_EQ(PreAtend("GET", "func_ImprimirCozinhaS05/M/0/12/1").body, R"({"result":["777"]})");
    EXPECT_EQ(Valor("select group_concat(STS_IMP_ITENS, '') from CMD_ITEM where DOCUMENTO = 1"), "TTTT");
    EXPECT_EQ(PreAtend("GET", "func_ImprimirComandaS05/M/0/12").body, R"({"result":["777"]})");
    // A document with no items answers its error inside the result array rather than with an HTTP
    // error status.
    EXPECT_EQ(PreAtend("GET", "func_ImprimirComandaS05/M/0/99").body,
              R"({"result":["Erro ao imprimir comanda: Nenhum item a imprimir neste documento."]})");
    // Server-side printing leaves files in the module's print folder.
    EXPECT_FALSE(teste::Arquivos(impressao->PathImp()).empty());
}

TEST_F(FacadeCatalogo, OperacoesDoModuloDeImpressao) {
    const auto servidorImpressoras = PreAtend("GET", "func_GetImpressorasServidor");
    EXPECT_EQ(servidorImpressoras.status, 200);
    EXPECT_EQ(ordered_json::parse(servidorImpressoras.body)[1]["nome"], "BAR");
    EXPECT_EQ(PreAtend("GET", "func_GetFilaImpressao").body, "[]");
    EXPECT_EQ(PreAtend("GET", "func_GetImpressorasWindows").body, R"([{"nome":"COZINHA"},{"nome":"BAR"}])");
    EXPECT_EQ(PreAtend("GET", "func_GetImpressoras/M/Windows").body,
              R"([{"nome":"COZINHA"},{"nome":"BAR"}])");
    EXPECT_EQ(ordered_json::parse(PreAtend("GET", "func_GetImpressoras/M/").body).size(), 2u);

    // The settings of the central database over the printer list, whatever `banco` says.
    ASSERT_TRUE(LerConexao()->ConectaBancoMatriz());
    Sql("UPDATE CMD_IMPRESSAO SET COLUNAS = 48, FONTE_TAMANHO = 10 WHERE PORTA_IMPRESSAO = 'BAR'");
    EXPECT_EQ(PreAtend("GET", "func_ConfigurarImpressoras/X").body, R"({"result":["777"]})");
    EXPECT_EQ(ordered_json::parse(PreAtend("GET", "func_GetImpressorasServidor").body)[1]["colunas"], "48");

    // A failure is reported, not answered as done.
    Sql("DROP TABLE CMD_IMPRESSAO");
    const std::string falha = ResultadoTexto(PreAtend("GET", "func_ConfigurarImpressoras/M"));
    EXPECT_EQ(falha.rfind("Erro ao configurar impressoras BD: ", 0), 0u) << falha;
    EXPECT_NE(Log().find(falha), std::string::npos);
    // Even with the central connection closed, configuration still does not answer "777".
    LerConexao()->FDConexaoMatriz.Fechar();
    EXPECT_NE(ResultadoTexto(PreAtend("GET", "func_ConfigurarImpressoras/M")), "777");
}

TEST_F(FacadeCatalogo, CategoriaComImagemIdaEVolta) {
    // A tiny Base64 picture that must come back character for character.
    const std::string imagem = "R0lGODlhAQABAAAAACw=";
    const auto gravar = PreAtend(
        "POST", "func_PostCategorias/M",
        ordered_json::array({{{"DESCRICAO", "Sobremesas"}, {"ORDEM", "0"}, {"IMAGEM_BASE64", imagem}}})
            .dump());
    EXPECT_EQ(gravar.body, R"({"result":["777"]})");
    const auto ler =
        Chamar("GET", "TPelto/func_GetCategorias/M/" + net::PercentEncode("DESCRICAO = 'Sobremesas'"));
    EXPECT_EQ(ler.status, 200);
    // The read fills in the new category's code 3 and CHK_ATIVO "T" next to the fields that were
    // written.
    EXPECT_EQ(
        ler.body,
        R"([{"COD_CATEGORIA":"3","DESCRICAO":"Sobremesas","ORDEM":"0","CHK_ATIVO":"T","IMAGEM_BASE64":")" +
            imagem + R"("}])");
    // The item position in the error counts from 1.
    EXPECT_EQ(ResultadoTexto(PreAtend("POST", "func_PostCategorias/M", R"([{"IMAGEM_BASE64": "%%%"}])")),
              "Erro ao atualizar categoria: IMAGEM_BASE64 do item 1 não é um texto Base64.");
}

TEST_F(FacadeCatalogo, LeiturasComFiltroAceitoERecusado) {
    const auto aceito =
        Chamar("GET", "TPelto/func_GetDepartamentos/M/" + net::PercentEncode("COD_DEPART = 2"));
    EXPECT_EQ(aceito.status, 200);
    EXPECT_EQ(ordered_json::parse(aceito.body)[0]["DESCRICAO"], "Bebidas");
    // A filter carrying a second statement is refused with status 200 and an empty array.
    // DEPARTAMENTO keeps both rows, and the refusal is logged.
    const auto recusado = Chamar(
        "GET", "TPelto/func_GetDepartamentos/M/" + net::PercentEncode("1=1; DELETE FROM DEPARTAMENTO"));
    EXPECT_EQ(recusado.status, 200);
    EXPECT_EQ(recusado.body, "[]");
    EXPECT_EQ(Valor("select count(*) from DEPARTAMENTO"), "2");
    EXPECT_NE(Log().find("Erro ao buscar departamentos: filtro recusado"), std::string::npos);
    // Asks for the print-list departments with arguments 1 and 1 and expects two rows.
    EXPECT_EQ(ordered_json::parse(PreAtend("GET", "func_GetListaImpressaoDepartamentos/M/1/1").body).size(),
              2u);
}

TEST_F(FacadeCatalogo, EachFilterReadAnswersARefusalWithItsOwnTextLoggedOnce) {
    struct Caso {
        const char* operacao;
        const char* erro;  // the row's prefix
        bool arrayErro;    // [{"Erro": text}] instead of []
    };
    // Each case pairs an operation with the log prefix it must write. Only the printer list
    // answers the refusal as a one-element error array; the rest answer "[]".
    const Caso casos[] = {
        {"func_GetProdutos", "Erro ao buscar produtos: ", false},
        {"func_GetBarrasVinculadas", "Erro ao buscar barras vinculadas: ", false},
        {"func_GetDepartamentos", "Erro ao buscar departamentos: ", false},
        {"func_GetSubDepartamentos", "Erro ao buscar subdepartamentos: ", false},
        {"func_GetCategorias", "Erro ao buscar categorias: ", false},
        {"func_GetObservacoes", "Erro ao buscar observações: ", false},
        {"func_GetListaImpressao", "Erro ao buscar lista de impressão: ", false},
        {"func_GetListaImpressaoItem", "Erro ao buscar itens da lista de impressão: ", false},
        {"func_GetConfigMobile", "Erro ao buscar configurações mobile: ", false},
        {"func_GetFuncionarios", "Erro ao buscar funcionários: ", false},
        {"func_GetCmdRfid", "Erro ao buscar CMD_RFID: ", false},
        {"func_MostrarComandasAbertas", "Erro ao retornar comandas abertas: ", false},
        {"func_GetImpressoras", "Erro ao listar impressoras: ", true},
    };
    const std::string filtro = net::PercentEncode("1=1; DELETE FROM PRODUTO");
    for (const Caso& c : casos) {
        const std::string linha = std::string(c.erro) + "filtro recusado";
        const std::string antes = Log();
        const auto r = PreAtend("GET", std::string(c.operacao) + "/M/" + filtro);
        EXPECT_EQ(r.status, 200) << c.operacao;
        EXPECT_EQ(r.body, c.arrayErro ? ordered_json::array({{{"Erro", linha}}}).dump() : "[]") << c.operacao;
        // Takes only the log text written during this call, relying on the log only growing. The
        // second search, starting after the first match, catches a line logged twice.
        const std::string novo = Log().substr(antes.size());
        const auto primeira = novo.find(linha);
        EXPECT_NE(primeira, std::string::npos) << c.operacao << ": " << novo;
        EXPECT_EQ(novo.find(linha, primeira + 1), std::string::npos)
            << c.operacao << " logged twice: " << novo;
    }
    // PRODUTO still has rows, so none of the refused filters ran its DELETE.
    EXPECT_EQ(Valor("select count(*) > 0 from PRODUTO"), "1");
}

TEST_F(FacadeCatalogo, CadaClassePublicaAsSuasLinhas) {
    struct Caso {
        const char* caminho;
        int status;
    };
    // Each class publishes only its own operations. The same path under a class that lacks the
    // operation answers 404, for example categories under TPelto versus TPeltoCardapio.
    const Caso casos[] = {
        {"TPelto/func_GetCategorias/M/", 200},
        {"TPelto/func_GetObservacoes/M/", 404},
        {"TPeltoPreTouch/func_GetFuncionarios/M/", 200},
        {"TPeltoPreTouch/func_ImprimirComanda/M/0/12", 404},
        {"TPeltoCardapio/func_GetListaImpressao/M/", 200},
        {"TPeltoCardapio/func_GetCategorias/M/", 404},
        {"TPeltoKDS/func_GetSubDepartamentos/M/", 200},
        {"TPeltoFood/func_GetImpressorasWindows", 200},
        {"TPeltoFood/func_ImprimirComanda/M/0/12", 404},
        {"TGestorPedidosDelivery/func_GetImpressoras/M/", 200},
        {"TPreAtend/func_GetCmdRfid/M/", 200},
        {"TPelto/func_PostCategorias/M", 404},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(Admin(caso.caminho).status, caso.status) << caso.caminho;
    }
}

}  // namespace
}  // namespace vorn::testes
