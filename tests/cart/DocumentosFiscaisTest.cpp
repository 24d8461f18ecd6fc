// Fiscal document queries and document print requests on the SQLite store with the fiscal XML
// database of the half-year beside it (attached by the connection): the processed sales with their
// cancellation state, the documents' XML in Base64 and as JSON, the marketplace and DANFE requests
// of the print queue, and the scheduled contingency periods. Natively and through the ODBC driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/AmbienteVendasTest.h"
#include "cart/DocumentosFiscais.h"
#include "cart/EscritorJSON.h"
#include "connections/unDMConexao.h"
#include "core/unCriptoCifra.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// The half-year of the context's clock (10/05/2024).
constexpr const char* kBancoXML = "BancoXML_2024_01";

// The two detPag elements share a name, so the JSON reply must repeat the "detPag" key. The
// namespace and attributes show how attributes are folded into an element's key.
const std::string kXML101 =
    R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe Id="NFe101" versao="4.00"><pag>)"
    R"(<detPag><tPag>01</tPag><vPag>30.00</vPag></detPag><detPag><tPag>17</tPag><vPag>2.40</vPag></detPag>)"
    R"(</pag></infNFe></NFe>)";
// A plain nested document with no attributes, whose JSON form is simple nesting of the element
// names.
const std::string kXML103 = "<NFe><infNFe><ide><nNF>44</nNF></ide></infNFe></NFe>";

// Each test runs once per driver named in the instantiation at the end of the file. The helpers
// call the workers through the same error wrappers the replies use, so the error prefixes and log
// lines can be checked.
class DocumentosFiscais : public AmbienteVendas {
  protected:
    // The base environment comes first. Then the "matriz" tables are created with the module's own
    // schema steps and the connection is closed. The half-year XML database is seeded last.
    void SetUp() override {
        AmbienteVendas::SetUp();
        TConexaoBanco matriz("impressao");
        matriz.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", "SQLite"));
        matriz.Conectar();
        ExecutarPassosEsquema(matriz, TDMConexao::SQL_CreateTables());
        matriz.Fechar();
        // Rows by purpose: 101 is processed ('C') with no protocol and a valid XML. 102 is 'F',
        // carries the back office's 'CANC' mark and has an empty XML. 103 is 'C' with a
        // tax-authority protocol. 104 is 'P', which is not processed. 108 is 'C' with an XML that
        // does not parse.
        ExecutarSqlite(Banco(kBancoXML), LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "xmldb.sql") +
                                             "INSERT INTO NFE_DOCUMENTO VALUES "
                                             "(101, '2024-05-10 09:15:00', 'C', NULL, '" +
                                             kXML101 +
                                             "'), (102, '2024-05-10 10:02:00', 'F', 'CANC', ''), "
                                             "(103, '2024-05-10 11:40:00', 'C', '135240000044444', '" +
                                             kXML103 +
                                             "'), (104, '2024-05-10 12:05:00', 'P', NULL, '<NFe/>'), "
                                             "(108, '2024-05-10 15:00:00', 'C', NULL, '<NFe><semFim>');");
    }

    // What the rows answer and log: the workers through the one boundary with each row's prefix.
    static TJSONValor NotasDe(TDMCarrinhoPedidos& modulo, const std::string& banco,
                              const std::string& filtro) {
        // The module and the store are parameters so a test can pass a module with another clock.
        // On failure the reply is a one-element array whose "Erro" starts with the prefix.
        return LerOuErroJSON(kErroConsultarNotasNFeDocumento,
                             [&] { return trabalho::ConsultarNotasNFeDocumento(modulo, banco, filtro); });
    }
    // Failures come back as text built by RespostaErroJSONTexto, `[{"Erro":"<prefix><reason>"}]`,
    // and not as a parsed value.
    static std::string XMLsDe(TDMCarrinhoPedidos& modulo, const std::string& banco, const std::string& filtro,
                              const std::string& tipo) {
        return LerOuFalha(
            kErroConsultarXMLNFeDocumento,
            [&] { return trabalho::ConsultarXMLNFeDocumento(modulo, banco, filtro, tipo); },
            RespostaErroJSONTexto);
    }
    // Both shortcuts use store "M" and the fixture's module.
    TJSONValor Notas(const std::string& filtro) const { return NotasDe(*Modulo(), "M", filtro); }
    std::string XMLs(const std::string& filtro, const std::string& tipo) const {
        return XMLsDe(*Modulo(), "M", filtro, tipo);
    }
    // The tests expect "777" on success. On failure the reply is the prefix followed by the
    // reason.
    std::string PedidoMarketplace(const std::string& banco, const std::string& impressora,
                                  const std::string& api, const std::string& order_id) const {
        return ResponderOuErro(kErroImprimirPedidoMarketplace, [&] {
            return trabalho::ImprimePedidoMarketplace(*Modulo(), banco, impressora, api, order_id);
        });
    }
    // cod_lista is stored as COD_LISTA and is the last field Fila shows.
    std::string CozinhaMarketplace(const std::string& banco, const std::string& impressora,
                                   const std::string& api, const std::string& order_id, int cod_lista) const {
        return ResponderOuErro(kErroImprimirCozinhaMarketplace, [&] {
            return trabalho::ImprimeCozinhaMarketplace(*Modulo(), banco, impressora, api, order_id,
                                                       cod_lista);
        });
    }
    // The DANFE request's row answers with the kitchen request's prefix.
    std::string Danfe(const std::string& banco, const std::string& impressora, const std::string& api,
                      const std::string& id) const {
        return ResponderOuErro(kErroImprimirCozinhaMarketplace, [&] {
            return trabalho::ImprimeDanfeNfeDocumento(*Modulo(), banco, impressora, api, id);
        });
    }
    // jaReq must be a list of objects. A refused element keeps the whole call out of the table.
    std::string Contingencia(const std::string& banco, const TJSONValor& jaReq) const {
        return ResponderOuErro(kErroGravarNfeContingencia,
                               [&] { return trabalho::PostNfeContingencia(*Modulo(), banco, jaReq); });
    }
    // "ID_TABELA/TIPO/DOCUMENTO/FLG/IMPRESSORA/COD_LISTA" of every request, in ID order.
    std::string Fila() const {
        // Null printer, flag or list show as '-'. An empty printer string stays empty, as in
        // "25/DANFE_NFCE/101/P//-". With no rows group_concat yields NULL, and the outer coalesce
        // turns that into "".
        return Valor(
            "select coalesce(group_concat(x, ' | '), '') from (select ID_TABELA || '/' || TIPO_IMPRESSAO || "
            "'/' "
            "|| DOCUMENTO || '/' || coalesce(FLG_IMPRESSAO, '-') || '/' || coalesce(IMPRESSORA, '-') || '/' "
            "|| "
            "coalesce(COD_LISTA, '-') as x from IMP_CONTROLE order by ID)");
    }
    // Rows come ordered by UF. A null DATA_INI or MOTIVO shows as '-'.
    std::string Contingencias() const {
        return Valor(
            "select coalesce(group_concat(x, ' | '), '') from (select UF || '/' || coalesce(DATA_INI, '-') "
            "|| "
            "'/' || coalesce(MOTIVO, '-') as x from NFE_CONTINGENCIA_AGENDADA order by UF)");
    }
};

// A row without cod_vnd_nota, such as an error row, gives "?" so that a comparison against sale
// codes fails visibly.
std::vector<std::string> CodigosVenda(const TJSONValor& linhas) {
    std::vector<std::string> ids;
    for (const auto& l : linhas) ids.push_back(l.value("cod_vnd_nota", "?"));
    return ids;
}

// ---------------------------------------------------------------------------------------------
// The processed sales

TEST_P(DocumentosFiscais, NotasListamAsVendasProcessadasComOEstadoDoCancelamento) {
    // An empty filter adds no condition and lists every processed document that has a sale.
    const TJSONValor linhas = Notas("");
    EXPECT_EQ(CodigosVenda(linhas), (std::vector<std::string>{"103", "102", "101"}))
        << "processed only ('C', 'F'), newest sale first; a document without a sale is not listed";
    // Every value is a string, and the date is rewritten as dd/mm/yyyy HH:MM:SS. Compared through
    // ordered_json, so the key order matters.
    EXPECT_EQ(linhas[2].dump(), ordered_json::parse(R"({"cod_vnd_nota":"101","cod_func":"12",
        "chk_cupom_excluido":"F","data_emissao":"10/05/2024 09:15:00","vlr_total":"32.4","vlr_acrescimo":"0",
        "vlr_desconto":"0","vlr_produto":"32.4","chk_cancelado_sefaz":"F","flg_enviada":"C"})")
                                    .dump());
    // Total with surcharge, less discount; 'CANC' is the back office's own mark, any other protocol
    // a cancellation by the tax authority.
    EXPECT_EQ(linhas[1].value("vlr_total", ""), "54.4");
    // 102 keeps 'CANC' as its protocol and is not counted as cancelled by the tax authority. 103's
    // numeric protocol gives "T".
    EXPECT_EQ(linhas[1].value("protocolo_canc", ""), "CANC");
    EXPECT_EQ(linhas[1].value("chk_cancelado_sefaz", ""), "F");
    EXPECT_EQ(linhas[0].value("chk_cancelado_sefaz", ""), "T");
    EXPECT_EQ(linhas[0].value("vlr_total", ""), "16.5");
}

TEST_P(DocumentosFiscais, NotasComOFiltroDoApp) {
    // Filter conditions use the query's aliases: vn for the sale and nd for the document.
    EXPECT_EQ(CodigosVenda(Notas("vn.cod_vnd_nota = 102")), (std::vector<std::string>{"102"}));
    // Sale 101 was issued at 09:15, so the 10:00 lower bound leaves only 103 and 102.
    EXPECT_EQ(CodigosVenda(Notas("nd.data_emissao >= '2024-05-10 10:00:00' and vn.cod_func = 12")),
              (std::vector<std::string>{"103", "102"}));
    // The app's condition narrows the processed documents; an OR in it cannot widen them.
    EXPECT_EQ(CodigosVenda(Notas("vn.cod_vnd_nota = 104 or 1 = 1")),
              (std::vector<std::string>{"103", "102", "101"}));

    // Each refusal uses the prefix followed by "filtro recusado", both in the reply and in the
    // log.
    const std::string erro = "Erro ao consultar notas na NFeDocumento: ";
    // A second statement, a subquery and a trailing comment are all refused. Each gives a single
    // error row instead of data.
    for (const std::string filtro :
         {"1=1; delete from vnd_nota", "vn.cod_vnd_nota in (select 1)", "1=1 --"}) {
        const TJSONValor r = Notas(filtro);
        ASSERT_EQ(r.size(), 1u) << filtro;
        // rfind(..., 0) == 0 checks that the message starts with the refusal text.
        EXPECT_EQ(r[0].value("Erro", "").rfind(erro + "filtro recusado", 0), 0u) << r.dump();
    }
    // After the refused filters, VND_NOTA still holds the fixture's nine rows.
    EXPECT_EQ(Valor("select count(*) from VND_NOTA"), "9");
    // The refusal is also written to the log.
    EXPECT_NE(Log().find(erro + "filtro recusado"), std::string::npos);
}

TEST_P(DocumentosFiscais, SemBancoFiscalDoSemestreOuSemBancoDaLoja) {
    // Moving the clock to 1 August 2024 selects the second half-year, BancoXML_2024_07. That
    // database was never seeded, so both queries fail and the notes error names it.
    auto outroSemestre = Modulo();
    outroSemestre->DefinirRelogio([] {
        using namespace std::chrono;
        return DataHoraLocal{local_days{2024y / August / 1} + 12h, minutes(-180)};
    });
    const TJSONValor r = NotasDe(*outroSemestre, "M", "");
    ASSERT_EQ(r.size(), 1u);
    const std::string erro = r[0].value("Erro", "");
    EXPECT_EQ(erro.rfind("Erro ao consultar notas na NFeDocumento: ", 0), 0u) << erro;
    EXPECT_NE(erro.find("BancoXML_2024_07"), std::string::npos) << erro;
    // The XML query reports the same failure as JSON text under its own prefix.
    EXPECT_EQ(XMLsDe(*outroSemestre, "M", "", "XML")
                  .rfind(R"([{"Erro":"Erro ao consultar XMLs na NFeDocumento: )", 0),
              0u);

    // A store database that cannot be opened: the empty replies, without error.
    EXPECT_EQ(NotasDe(*Modulo(), "loja_inexistente", "").dump(), "[]");
    // An unknown store is not an error: queries answer an empty array, and print and contingency
    // requests answer "".
    EXPECT_EQ(XMLsDe(*Modulo(), "loja_inexistente", "", "JSON"), "[]");
    EXPECT_EQ(PedidoMarketplace("loja_inexistente", "", "IFOOD", "A1"), "");
    EXPECT_EQ(Contingencia("loja_inexistente", ordered_json::parse(R"([{"UF":"SP"}])")), "");
}

// ---------------------------------------------------------------------------------------------
// The documents' XML

TEST_P(DocumentosFiscais, XMLEmBase64ComQualquerTipoQueNaoSejaJSON) {
    // Only the exact "JSON" selects the JSON form. Lowercase "json" and the empty string both give
    // Base64.
    for (const std::string tipo : {"XML", "json", ""}) {
        // 104 is 'P', so only 101 and 102 come back, with 102 first. 102's empty XML leaves the
        // row with cod_vnd_nota alone.
        const ordered_json r = ordered_json::parse(XMLs("cod_vnd_nota in (101, 102, 104)", tipo));
        ASSERT_EQ(r.size(), 2u) << tipo << ": " << r.dump();
        EXPECT_EQ(r[0].dump(), R"({"cod_vnd_nota":"102"})") << "an empty XML: the sale alone";
        EXPECT_EQ(DecodificarBase64(r[1]["documento_xml"].get<std::string>(), false), kXML101) << tipo;
    }
    // A document without a sale is answered too.
    EXPECT_EQ(ordered_json::parse(XMLs("", "XML")).size(), 4u);
}

// In the JSON form each attribute joins its element's key as "name attr=value" without quotes.
// Repeated sibling names stay as repeated keys, in document order.
TEST_P(DocumentosFiscais, XMLComoJSONGuardaNomesRepetidos) {
    const std::string r = XMLs("cod_vnd_nota = 101", "JSON");
    EXPECT_EQ(r, R"([{"cod_vnd_nota":"101","documento_xml":{"NFe xmlns=http://www.portalfiscal.inf.br/nfe":)"
                 R"({"infNFe Id=NFe101 versao=4.00":{"pag":{"detPag":{"tPag":"01","vPag":"30.00"},)"
                 R"("detPag":{"tPag":"17","vPag":"2.40"}}}}}}])");
    // Without attributes the keys are just the element names, and leaf text becomes a string
    // value.
    EXPECT_EQ(XMLs("cod_vnd_nota = 103", "JSON"),
              R"([{"cod_vnd_nota":"103","documento_xml":{"NFe":{"infNFe":{"ide":{"nNF":"44"}}}}}])");

    // An XML that does not parse fails the reply, which names the document.
    const std::string erro = XMLs("", "JSON");
    // With no filter, document 108 is reached. Its XML does not parse, so the whole reply is
    // replaced by one error naming 108.
    EXPECT_EQ(erro.rfind(R"([{"Erro":"Erro ao consultar XMLs na NFeDocumento: XML da nota 108 inválido)", 0),
              0u)
        << erro;
    // The XML query refuses a filter with a second statement just as the notes query does.
    EXPECT_EQ(XMLs("x = 1; drop table NFE_DOCUMENTO", "JSON")
                  .rfind(R"([{"Erro":"Erro ao consultar XMLs na NFeDocumento: filtro recusado)", 0),
              0u);
}

// ---------------------------------------------------------------------------------------------
// Print requests

TEST_P(DocumentosFiscais, PedidosDeImpressaoDoMarketplaceEDaDanfe) {
    // Each first request adds a pending ('P') row and answers "777".
    EXPECT_EQ(PedidoMarketplace("M", "CAIXA", "IFOOD", "A1"), "777");
    EXPECT_EQ(CozinhaMarketplace("M", "COZINHA", "IFOOD", "A1", 2), "777");
    EXPECT_EQ(Danfe("M", "", "NFCE", "101"), "777");
    // The kitchen row keeps list 2. The other two rows have no list, and the DANFE row has an
    // empty printer.
    EXPECT_EQ(Fila(),
              "23/PEDIDO_IFOOD/A1/P/CAIXA/- | 23/COZINHA_IFOOD/A1/P/COZINHA/2 | 25/DANFE_NFCE/101/P//-");

    // Asking again: the same row, pending again, with the last printer and list.
    Sql("UPDATE IMP_CONTROLE SET FLG_IMPRESSAO = 'F'");
    // Asking again for the same order and type reuses its row. The flag goes back to 'P' and the
    // printer and list are replaced.
    EXPECT_EQ(CozinhaMarketplace("M", "BAR", "IFOOD", "A1", 3), "777");
    // An empty printer overwrites "BAR" with the empty string, so the row reads "P//4".
    EXPECT_EQ(CozinhaMarketplace("M", "", "IFOOD", "A1", 4), "777");
    EXPECT_EQ(PedidoMarketplace("M", "BALCAO", "IFOOD", "A1"), "777");
    // The DANFE row was not requested again, so it keeps the 'F' set above.
    EXPECT_EQ(Fila(), "23/PEDIDO_IFOOD/A1/P/BALCAO/- | 23/COZINHA_IFOOD/A1/P//4 | 25/DANFE_NFCE/101/F//-");

    // Values are bound as they come.
    EXPECT_EQ(PedidoMarketplace("M", "", "X'); DROP TABLE IMP_CONTROLE; --", "1"),
              "Erro ao imprimir pedido marketplace: TIPO_IMPRESSAO com mais de 25 caracteres: "
              "'PEDIDO_X'); DROP TABLE IMP_CONTROLE; --'.");
    // A quote in the document is stored as it came, which the count of the doubled-quote literal
    // confirms.
    EXPECT_EQ(Danfe("M", "", "NFCE", "a'b"), "777");
    EXPECT_EQ(Valor("select count(*) from IMP_CONTROLE where DOCUMENTO = 'a''b'"), "1");
}

TEST_P(DocumentosFiscais, FalhasDosPedidosDeImpressaoComOTextoDeCadaUm) {
    // This is one character over the 50 allowed for DOCUMENTO and IMPRESSORA.
    const std::string longo(51, 'x');
    EXPECT_EQ(PedidoMarketplace("M", "", "IFOOD", longo)
                  .rfind("Erro ao imprimir pedido marketplace: DOCUMENTO com mais de 50 caracteres", 0),
              0u);
    EXPECT_EQ(CozinhaMarketplace("M", longo, "IFOOD", "A1", 1)
                  .rfind("Erro ao imprimir cozinha marketplace: IMPRESSORA com mais de 50 caracteres", 0),
              0u);
    // The DANFE request reports its failures under the kitchen request's text.
    EXPECT_EQ(Danfe("M", "", "NFCE", longo)
                  .rfind("Erro ao imprimir cozinha marketplace: DOCUMENTO com mais de 50 caracteres", 0),
              0u);
    // None of the refused requests left a row in the queue.
    EXPECT_EQ(Fila(), "");
    EXPECT_NE(Log().find("Erro ao imprimir pedido marketplace: DOCUMENTO com mais de 50"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Contingency periods

TEST_P(DocumentosFiscais, ContingenciaInsereOuAtualizaPorUF) {
    // Parses the text and sends it to store "M". The reply is "777" or the prefixed reason.
    const auto gravar = [&](const std::string& jaReq) {
        return Contingencia("M", ordered_json::parse(jaReq));
    };
    // Key names are matched regardless of case, as the lowercase RJ keys show. Missing fields are
    // stored as NULL.
    EXPECT_EQ(gravar(R"([{"UF":"SP","DATA_INI":"2024-05-10 08:00:00","MOTIVO":"SEFAZ fora"},)"
                     R"x({"uf":"RJ","motivo":"(getdate())"}])x"),
              "777");
    EXPECT_EQ(Contingencias(), "RJ/-/(getdate()) | SP/2024-05-10 08:00:00/SEFAZ fora")
        << "a parenthesised text is a value like any other";
    // An existing UF is updated in place. Only the fields sent change, so SP keeps its DATA_INI.
    EXPECT_EQ(gravar(R"([{"UF":"SP","MOTIVO":"Voltou"}])"), "777");
    EXPECT_EQ(Contingencias(), "RJ/-/(getdate()) | SP/2024-05-10 08:00:00/Voltou");

    // Refused before anything is written: every row of the call stays out.
    struct Caso {
        std::string jaReq, motivo;
    };
    // In the first and third cases a valid MG row comes before the bad one, yet it is not written
    // either. A key holding SQL text is refused as an unknown column.
    const std::vector<Caso> casos{
        {R"([{"UF":"MG"},{"UF":"BA","NAO_EXISTE":"1"}])",
         "coluna desconhecida em nfe_contingencia_agendada: NAO_EXISTE"},
        {R"([{"UF":"MG","MOTIVO = 'x', UF":"1"}])",
         "coluna desconhecida em nfe_contingencia_agendada: MOTIVO = 'x', UF"},
        {R"([{"UF":"MG"},{"MOTIVO":"sem UF"}])", R"(contingência sem UF: {"MOTIVO":"sem UF"})"},
        {R"({"UF":"MG"})", "os dados não são uma lista"},
        {R"([["MG"]])", "elemento que não é um objeto"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(gravar(c.jaReq), "Erro ao gravar NFe Contingencia: " + c.motivo) << c.jaReq;
    }
    // The table is unchanged after all five refusals.
    EXPECT_EQ(Contingencias(), "RJ/-/(getdate()) | SP/2024-05-10 08:00:00/Voltou");
}

// The parameter value becomes the test-name suffix, for example .../SQLite.
INSTANTIATE_TEST_SUITE_P(Drivers, DocumentosFiscais, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorn::testes
