// Order follow-up on the SQLite store: the document list with its NF-e then CF-e SAT fallback, the
// XML texts in Base64 and as JSON, the cancellation of model 65 and 59 sales (CFeCanc), and the
// update of a document row.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cart/AmbienteVendasTest.h"
#include "cart/EscritorJSON.h"
#include "cart/Pedidos.h"
#include "core/unCriptoCifra.h"
#include "sql/InstrucoesPedidos.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Each helper runs one trabalho worker on *Modulo() inside a lambda handed to a wrapper together
// with that worker's error constant, so the tests compare the reply a caller would get, with
// failures arriving as error text rather than as thrown exceptions.
class Pedidos : public AmbienteVendas {
  protected:
    // What the rows answer and log: the workers through the one boundary with each row's prefix.
    TJSONValor Consultar(const std::string& filtro) const {
        // Rows come back as a JSON array. A failure comes back as a one-element array whose object
        // holds "Erro", which is the shape the fallback cases check.
        return LerOuErroJSON(kErroConsultarPedido,
                             [&] { return trabalho::ConsultarPedido(*Modulo(), "M", filtro); });
    }
    std::string XML(const std::string& filtro, const std::string& tipo) const {
        // The reply stays a string so tests can compare exact JSON text, including key order,
        // duplicate keys and escapes. An error is JSON text with an "Erro" object, as XMLRecusas
        // parses it.
        return LerOuFalha(
            kErroConsultarPedidoXML,
            [&] { return trabalho::ConsultarPedidoXML(*Modulo(), "M", filtro, tipo); },
            RespostaErroJSONTexto);
    }
    // The mac selects the device, and the device's configuration decides the model: TOKEN-NFCE
    // gives 65, TOKEN-SAT gives 59 and TOKEN-NFE gives 55. banco defaults to "M", and only the
    // last refusal case overrides it.
    std::string Cancelar(const std::string& pedido, const std::string& mac,
                         const std::string& banco = "M") const {
        return ResponderOuErro(kErroCancelarPedido, [&] {
            // The request is parsed before the worker runs, so it receives a JSON value, not text.
            return trabalho::CancelarPedido(*Modulo(), banco, mac, ordered_json::parse(pedido));
        });
    }
    std::string Atualizar(const std::string& pedido) const {
        return ResponderOuErro(kErroAtualizarPedido, [&] {
            // An array request still parses, which lets the worker itself refuse a request that is
            // not an object.
            return trabalho::AtualizarPedido(*Modulo(), "M", "-1", ordered_json::parse(pedido));
        });
    }
};

// A row without "id", such as an error row, yields "?". A failed query then shows up as a
// mismatched list instead of an exception.
std::vector<std::string> Ids(const TJSONValor& linhas) {
    std::vector<std::string> ids;
    for (const auto& l : linhas) ids.push_back(l.value("id", "?"));
    return ids;
}

// ---------------------------------------------------------------------------------------------
// ConsultarPedido

TEST_P(Pedidos, ConsultaListaDocumentosNFeComOTotalDaVenda) {
    const TJSONValor linhas = Consultar("");
    // PED-A carries autonum 1 in the row below, so the list is ordered by autonum descending.
    EXPECT_EQ(Ids(linhas), (std::vector<std::string>{"PED-B", "PED-A"}));  // newest autonum first
    // Comparing dump() texts makes column order part of the check. Every value is a string, the
    // date is dd/mm/yyyy, and vlr_total 32.4 comes from sale 101, which is joined through
    // cod_vnd_nota.
    EXPECT_EQ(linhas[1].dump(), ordered_json::parse(R"({"autonum":"1","id":"PED-A","cod_vnd_nota":"101",
        "flg_tipo_documento":"V","cod_fun":"12","seq_cxa":"3","data_emissao":"10/05/2024","nf_modelo":"65",
        "nf_serie":"3","nf_numero":"42","nf_chave":"35240511222333000181650030000000421000000428",
        "status_envio":"T","cod_resposta":"100","txt_resposta":"Autorizado o uso da NF-e","flg_gerar_venda":"T",
        "chk_assinar":"T","chk_finalizado":"T","vlr_total":"32.4"})")
                                    .dump());
    // A document whose sale is missing has no total; null columns are left out.
    Sql("UPDATE NFE_DOCUMENTO_ELETRONICO SET COD_VND_NOTA = 999 WHERE ID = 'PED-B'");
    // The filter is a SQL condition in which the document table is reachable as nde.
    const TJSONValor semVenda = Consultar("nde.id = 'PED-B'");
    ASSERT_EQ(semVenda.size(), 1U);
    // With cod_vnd_nota pointing at 999, no sale joins, so the total is null and its key is
    // dropped. PED-B also has no access key.
    EXPECT_FALSE(semVenda[0].contains("vlr_total"));
    EXPECT_FALSE(semVenda[0].contains("nf_chave"));
}

TEST_P(Pedidos, ConsultaVoltaParaOsDocumentosSAT) {
    const std::string erroNFe = "Erro ao consultar carrinho/pedido: ";
    struct Caso {
        const char* nome;
        std::string preparo;
        std::string filtro;
        std::vector<std::string> ids;  // empty: the error reply
        std::string erro;              // the start of the error text
    };
    // The SAT table is consulted only when the NF-e query returns no rows or fails. When neither
    // table yields rows, the reply is the empty array if NF-e merely found nothing, and the NF-e
    // error if NF-e failed. A refused filter ends the request with the NF-e error before any SAT
    // query.
    const std::vector<Caso> casos{
        {"NF-e com linhas: nunca mistura SAT", "", "", {"PED-B", "PED-A"}, ""},
        {"NF-e vazia: as linhas SAT", "DELETE FROM NFE_DOCUMENTO_ELETRONICO", "", {"SAT-202", "SAT-201"}, ""},
        {"NF-e sem linhas no filtro", "", "cod_fun = 12 and id like 'SAT%'", {"SAT-202", "SAT-201"}, ""},
        // The NF-e query fails (the column exists only in the SAT table); the SAT rows are answered.
        {"NF-e falha, SAT responde", "", "sat_cfe = 1234", {"SAT-201"}, ""},
        {"as duas vazias",
         "DELETE FROM NFE_DOCUMENTO_ELETRONICO; DELETE FROM NFE_SAT_DOCUMENTO",
         "",
         {},
         "[]"},
        {"as duas falham", "", "coluna_que_nao_existe = 1", {}, erroNFe},
        {"NF-e falha, SAT vazia", "DELETE FROM NFE_SAT_DOCUMENTO", "sat_cfe = 1234", {}, erroNFe},
        {"filtro recusado",
         "",
         "1=1; delete from VND_NOTA",
         {},
         erroNFe + "filtro recusado: 1=1; delete from VND_NOTA"},
    };
    for (const Caso& c : casos) {
        // The database is rebuilt and the fixture reloaded for each case, because earlier cases
        // delete rows.
        RecriarMatriz();
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "cart/vendas_dia.sql"));
        // A preparation may hold several statements separated by ';', as in the "as duas vazias"
        // case.
        if (!c.preparo.empty()) Sql(c.preparo);
        const TJSONValor linhas = Consultar(c.filtro);
        if (!c.ids.empty()) {
            EXPECT_EQ(Ids(linhas), c.ids) << c.nome;
        } else if (c.erro == "[]") {
            EXPECT_EQ(linhas, TJSONValor::array()) << c.nome;
        } else {
            ASSERT_EQ(linhas.size(), 1U) << c.nome;
            // rfind(prefix, 0) == 0 is a starts-with test: only the worker's prefix is fixed, and
            // whatever follows it is not compared.
            EXPECT_EQ(linhas[0]["Erro"].get<std::string>().rfind(c.erro, 0), 0U)
                << c.nome << ": " << linhas.dump();
        }
    }
    // All nine fixture sales survive, including after the refused filter that carried a delete.
    EXPECT_EQ(Valor("select count(*) from VND_NOTA"), "9");
}

TEST_P(Pedidos, LinhaSATTemOsNomesDaNFe) {
    Sql("DELETE FROM NFE_DOCUMENTO_ELETRONICO");
    const TJSONValor linhas = Consultar("id = 'SAT-201'");
    ASSERT_EQ(linhas.size(), 1U);
    TJSONValor semAutonum = linhas[0];
    // autonum is removed so that only the mapping of SAT columns onto NF-e names is compared. The
    // SAT row has no nf_serie or nf_numero, and it appends sat_serie and sat_cfe.
    semAutonum.erase("autonum");
    EXPECT_EQ(semAutonum.dump(), ordered_json::parse(R"({"id":"SAT-201","cod_vnd_nota":"201",
        "flg_tipo_documento":"V","cod_fun":"12","data_emissao":"10/05/2024","nf_modelo":"59",
        "nf_chave":"35240514200166000166599000123450000012345678","status_envio":"T","cod_resposta":"6000",
        "txt_resposta":"Emitido com sucesso","flg_gerar_venda":"T","chk_assinar":"T","chk_finalizado":"T",
        "msg_interativa":"Erro desconhecido.","sat_serie":"900012345","sat_cfe":"1234"})")
                                     .dump());
}

// ---------------------------------------------------------------------------------------------
// ConsultarPedidoXML

TEST_P(Pedidos, XMLComoJSONGuardaNomesRepetidos) {
    // An empty type means JSON. Attributes are folded into the element's key, and both detPag
    // entries survive as repeated keys. That is why the reply is compared as text: parsing it
    // would collapse the duplicates.
    const std::string resposta = XML("id = 'PED-A'", "");
    EXPECT_EQ(
        resposta,
        R"([{"nf_chave":"35240511222333000181650030000000421000000428","documento_xml_envio":)"
        R"({"NFe":{"infNFe Id=NFe35240511222333000181650030000000421000000428 versao=4.00":)"
        R"({"ide":{"nNF":"42"},"pag":{"detPag":{"tPag":"01","vPag":"30.00"},)"
        R"("detPag":{"tPag":"03","vPag":"2.40"}},"infAdic":{"infCpl":"Obrigado & volte \"sempre\""}}}},)"
        R"("documento_xml_resposta":{"retConsReciNFe":{"cStat":"100","xMotivo":"Autorizado o uso da NF-e"}}}])");
    // "json" in any case is the JSON form.
    EXPECT_EQ(XML("id = 'PED-A'", "json"), resposta);
}

// "xml" in any case returns the stored sending text in Base64. PED-B has no key, so nf_chave is
// "", and the reply has no response key.
TEST_P(Pedidos, XMLEmBase64OuNada) {
    const std::string envio =
        Valor("select DOCUMENTO_XML_ENVIO from NFE_DOCUMENTO_ELETRONICO where ID = 'PED-B'");
    EXPECT_EQ(XML("id = 'PED-B'", "xml"),
              TJSONValor::array({{{"nf_chave", ""}, {"documento_xml_envio", CodificarBase64(envio, false)}}})
                  .dump());
    // Decoding the "XML" reply gives back the stored text exactly.
    EXPECT_EQ(
        DecodificarBase64(TJSONValor::parse(XML("id = 'PED-B'", "XML"))[0]["documento_xml_envio"], false),
        envio);
    // Any other type returns only each matching row's nf_chave, one object per row, in the list's
    // order.
    EXPECT_EQ(XML("id like 'PED%'", "pdf"),
              R"([{"nf_chave":"35240511222333000181650030000000421000000428"},{"nf_chave":""}])");
}

// The SAT row's XML is answered under documento_xml_resposta, not under the sending key.
TEST_P(Pedidos, XMLDoSATVaiEmDocumentoXmlResposta) {
    // No NF-e row matches: the CF-e SAT rows. An empty element with attributes is an empty object.
    EXPECT_EQ(XML("cod_vnd_nota = 201", "JSON"),
              R"([{"nf_chave":"35240514200166000166599000123450000012345678","documento_xml_resposta":)"
              R"({"CFe":{"infCFe Id=CFe35240514200166000166599000123450000012345":{}}}}])");
}

TEST_P(Pedidos, XMLRecusas) {
    // Unbalanced markup makes the JSON conversion fail, and the error names the document's key.
    Sql("UPDATE NFE_DOCUMENTO_ELETRONICO SET DOCUMENTO_XML_RESPOSTA = '<a><b></a>' WHERE ID = 'PED-A'");
    const auto erro = [](const std::string& texto) {
        const TJSONValor r = TJSONValor::parse(texto);
        return r.size() == 1 && r[0].contains("Erro") ? r[0]["Erro"].get<std::string>() : texto;
    };
    EXPECT_EQ(erro(XML("id = 'PED-A'", ""))
                  .rfind("Erro ao consultar XML do carrinho/pedido: XML do documento "
                         "35240511222333000181650030000000421000000428 inválido",
                         0),
              0U);
    // The condition is required; the database refuses the text without it.
    EXPECT_EQ(erro(XML("", "XML")).rfind("Erro ao consultar XML do carrinho/pedido: ", 0), 0U);
    // A filter that widens the query is refused by the worker, and the refused text is echoed in
    // full.
    EXPECT_EQ(erro(XML("id = 'x' union select 1,2,3,4", "XML")),
              "Erro ao consultar XML do carrinho/pedido: filtro recusado: id = 'x' union select 1,2,3,4");
}

// ---------------------------------------------------------------------------------------------
// CancelarPedido

// The CFeCanc document as its layout reads: each part followed by its run of blanks.
std::string CFeCancEsperado(const std::string& chave, const std::string& cnpj, const std::string& sign,
                            const std::string& caixa) {
    // b(n) is a run of n blanks, so the expected text follows the layout part by part.
    const auto b = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
    // chCanc is the access key prefixed with "CFe". The other parts are the software house CNPJ,
    // the device signature and the three-digit register number.
    return "<CFeCanc>" + b(3) + "<infCFe chCanc=\"CFe" + chave + "\">" + b(42) + "<ide>" + b(70) + "<CNPJ>" +
           cnpj + "</CNPJ>" + b(52) + "<signAC>" + sign + "</signAC>" + b(44) + "<numeroCaixa>" + caixa +
           "</numeroCaixa>" + b(9) + "</ide>" + b(67) + "<emit />" + b(65) + "<dest />" + b(65) +
           "<total />" + b(62) + "</infCFe>" + b(62) + "</CFeCanc>" + b(1);
}

// The SQL Server form of the model 65 cancellation (which cannot run here) is the portable one with the
// lock of the duplicate test.
TEST(CancelamentoNFeSqlServer, EhOTextoPortavelComATrava) {
    std::string texto(sql::pedidos::CancelamentoNFeSqlServer);
    const std::string trava = " with (updlock, holdlock)";
    // The lock must exist, and the 38 characters in front of it must be exactly "select 1 from
    // NFE_DOCUMENTO_ELETRONICO", which places it on the duplicate test's table.
    const auto posicao = texto.find(trava);
    ASSERT_NE(posicao, std::string::npos);
    EXPECT_EQ(texto.substr(posicao - 38, 38), "select 1 from NFE_DOCUMENTO_ELETRONICO");
    // Once the lock is removed, the SQL Server text must equal the portable statement character
    // for character.
    texto.erase(posicao, trava.size());
    EXPECT_EQ(texto, sql::pedidos::CancelamentoNFe.Texto);
}

TEST(CFeCanc, TextoDosDoisAmbientes) {
    const std::string chave = "35240514200166000166599000123450000012345678";
    // Register 7 is written as "007", while 123 below stays "123", so the number is zero-padded to
    // three digits.
    const std::string homologacao = XMLCancelamentoCFe(chave, "16716114000172", "ASSINATURA", 7);
    EXPECT_EQ(homologacao, CFeCancEsperado(chave, "16716114000172", "ASSINATURA", "007"));
    // 542 blanks and 142 characters of markup around the values.
    EXPECT_EQ(homologacao.size(), 684U + chave.size() + 14 + 10 + 3);
    const std::string producao = XMLCancelamentoCFe(chave, "11222333000181", "SIGN", 123);
    EXPECT_EQ(producao, CFeCancEsperado(chave, "11222333000181", "SIGN", "123"));

    pugi::xml_document documento;
    // pugixml must load the produced text, which shows it is well-formed, and the values must read
    // back at their paths.
    ASSERT_TRUE(documento.load_string(producao.c_str()));
    const pugi::xml_node inf = documento.child("CFeCanc").child("infCFe");
    EXPECT_EQ(std::string(inf.attribute("chCanc").value()), "CFe" + chave);
    EXPECT_EQ(std::string(inf.child("ide").child_value("CNPJ")), "11222333000181");
    EXPECT_EQ(std::string(inf.child("ide").child_value("numeroCaixa")), "123");
    // A signature with markup characters stays well-formed.
    ASSERT_TRUE(documento.load_string(XMLCancelamentoCFe(chave, "1", "a<b&c", 1).c_str()));
    EXPECT_EQ(std::string(documento.child("CFeCanc").child("infCFe").child("ide").child_value("signAC")),
              "a<b&c");
}

TEST_P(Pedidos, CNPJDaSoftwareHouse) {
    // Environment 2 always gets the fixed test CNPJ. Environment 1 needs the server setting and
    // throws std::runtime_error without it.
    EXPECT_EQ(CNPJSoftwareHouseCancelamento(2), "16716114000172");
    // Production has no default: the test software house would be refused by the SAT.
    try {
        CNPJSoftwareHouseCancelamento(1);
        ADD_FAILURE() << "a production cancellation without the setting";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse não configurado no arquivo de "
                  "configuração do servidor (o CNPJ da software house vinculado ao SAT)");
    }
    // The setting is written to the server ini and reloaded. After that, environment 1 takes it,
    // while environment 2 keeps the test value.
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=99888777000100\n");
    LerIniServico();  // as the start reads it
    EXPECT_EQ(CNPJSoftwareHouseCancelamento(1), "99888777000100");
    EXPECT_EQ(CNPJSoftwareHouseCancelamento(2), "16716114000172");
}

TEST_P(Pedidos, CancelamentoModelo65) {
    // "777" is the success reply. The new row copies the sale's date in ISO form and model 65, and
    // it is marked X with status F.
    EXPECT_EQ(Cancelar(R"({"id":"CANC-101","cod_fun":"12","cod_vnd_nota":"101"})", "TOKEN-NFCE"), "777");
    EXPECT_EQ(
        Valor(
            "select cod_vnd_nota || '|' || data_emissao || '|' || nf_modelo || '|' || cod_fun || '|' || "
            "flg_tipo_documento || '|' || status_envio from NFE_DOCUMENTO_ELETRONICO where id = 'CANC-101'"),
        "101|2024-05-10 00:00:00|65|12|X|F");
    // The same request again inserts nothing.
    EXPECT_EQ(Cancelar(R"({"id":"CANC-101","cod_fun":"12","cod_vnd_nota":"101"})", "TOKEN-NFCE"), "");
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = 'CANC-101'"), "1");
    // The sale's own row stays as it was; an empty employee is null.
    EXPECT_EQ(Valor("select flg_tipo_documento from NFE_DOCUMENTO_ELETRONICO where id = 'PED-A'"), "V");
    // An empty cod_fun is accepted and stored as null.
    EXPECT_EQ(Cancelar(R"({"id":"CANC-102","cod_fun":"","cod_vnd_nota":"102"})", "TOKEN-NFCE"), "777");
    EXPECT_EQ(Valor("select cod_fun from NFE_DOCUMENTO_ELETRONICO where id = 'CANC-102'"), "<null>");
    // The log keeps the line break as the escaped characters \r\n.
    EXPECT_NE(Log().find("Cancelamento pedido: \\r\\nmodelo 65, id CANC-101, cod_vnd_nota 101, cod_fun 12"),
              std::string::npos);
}

TEST_P(Pedidos, CancelamentoModelo59) {
    // The SAT row of sale 201 reads back with id CANC-201, flg_tipo X, flg_enviada F, cod_resposta
    // 0 and resposta "?". Its XML becomes the CFeCanc text, using the device signature and
    // register 007.
    EXPECT_EQ(Cancelar(R"({"id":"CANC-201","cod_fun":"12","cod_vnd_nota":"201"})", "TOKEN-SAT"), "777");
    EXPECT_EQ(
        Valor("select id || '|' || flg_tipo || '|' || flg_enviada || '|' || cod_resposta || '|' || resposta "
              "from NFE_SAT_DOCUMENTO where cod_vnd_nota = 201"),
        "CANC-201|X|F|0|?");
    // Homologation (environment 2): the test software house; the device's signature and register.
    EXPECT_EQ(Valor("select documento_xml from NFE_SAT_DOCUMENTO where cod_vnd_nota = 201"),
              CFeCancEsperado("35240514200166000166599000123450000012345678", "16716114000172",
                              "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", "007"));

    // Production: the installation's software house; without it nothing changes.
    Sql("UPDATE NFE_CFG SET TIPO_AMBIENTE = 1");
    const std::string antes =
        Valor("select id || documento_xml from NFE_SAT_DOCUMENTO where cod_vnd_nota = 201");
    // In production without the setting, the error is returned, and the row's id and XML are
    // compared afterwards to show nothing was written.
    EXPECT_EQ(
        Cancelar(R"({"id":"CANC-201b","cod_vnd_nota":"201"})", "TOKEN-SAT"),
        "Erro ao cancelar pedido: CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse não configurado "
        "no arquivo de configuração do servidor (o CNPJ da software house vinculado ao SAT)");
    EXPECT_EQ(Valor("select id || documento_xml from NFE_SAT_DOCUMENTO where cod_vnd_nota = 201"), antes);
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=99888777000100\n");
    LerIniServico();
    // With the setting loaded, the same sale is cancelled again, now carrying the installation's
    // CNPJ.
    EXPECT_EQ(Cancelar(R"({"id":"CANC-201b","cod_vnd_nota":"201"})", "TOKEN-SAT"), "777");
    EXPECT_EQ(Valor("select documento_xml from NFE_SAT_DOCUMENTO where cod_vnd_nota = 201"),
              CFeCancEsperado("35240514200166000166599000123450000012345678", "99888777000100",
                              "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT", "007"));
}

TEST_P(Pedidos, CancelamentoSATSemChaveNaoMudaNada) {
    const std::string antes = Valor(
        "select id || '|' || flg_tipo || '|' || flg_enviada || '|' || documento_xml "
        "from NFE_SAT_DOCUMENTO where cod_vnd_nota = 202");
    // A SAT row without an access key is refused before any write, and the row is left exactly as
    // the fixture has it.
    EXPECT_EQ(Cancelar(R"({"id":"CANC-202","cod_vnd_nota":"202"})", "TOKEN-SAT"),
              "Erro ao cancelar pedido: A venda 202 não tem chave de acesso (NF_CHAVE); o documento não foi "
              "alterado");
    EXPECT_EQ(Valor("select id || '|' || flg_tipo || '|' || flg_enviada || '|' || documento_xml "
                    "from NFE_SAT_DOCUMENTO where cod_vnd_nota = 202"),
              antes);
    EXPECT_EQ(antes, "SAT-202|V|T|<CFe>sem chave</CFe>");
}

TEST_P(Pedidos, CancelamentoRecusadoOuSemEfeito) {
    const std::string erro = "Erro ao cancelar pedido: ";
    const struct {
        const char* nome;
        std::string pedido, mac, resposta;
    } casos[] = {
        {"venda SAT inexistente", R"({"id":"C1","cod_vnd_nota":"999"})", "TOKEN-SAT", ""},
        {"modelo sem cancelamento", R"({"id":"C2","cod_vnd_nota":"101"})", "TOKEN-NFE",
         erro + "o modelo 55 do dispositivo não tem cancelamento"},
        {"dispositivo sem configuração", R"({"id":"C3","cod_vnd_nota":"101"})", "NAO-EXISTE",
         erro + "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: Nenhuma configuração encontrada para este "
                "dispositivo: NAO-EXISTE"},
        {"venda não numérica", R"({"id":"C4","cod_vnd_nota":"101'); delete from VND_NOTA; --"})",
         "TOKEN-NFCE", erro + "cod_vnd_nota não é um número inteiro: '101'); delete from VND_NOTA; --'"},
        {"sem venda", R"({"id":"C5"})", "TOKEN-NFCE", erro + "cod_vnd_nota não informado"},
        {"funcionário não numérico", R"({"id":"C6","cod_fun":"12 or 1=1","cod_vnd_nota":"101"})",
         "TOKEN-NFCE", erro + "cod_fun não é um número inteiro: '12 or 1=1'"},
        {"sem id", R"({"id":" ","cod_vnd_nota":"101"})", "TOKEN-NFCE", erro + "O pedido não tem id"},
        {"id longo", R"({"id":"123456789012345678901234567890123","cod_vnd_nota":"101"})", "TOKEN-NFCE",
         erro + "O id do pedido tem mais de 32 caracteres: 123456789012345678901234567890123"},
    };
    // An unknown SAT sale replies "" without an error. Model 55 is refused. Non-integer sale or
    // employee codes are refused before any SQL runs. A blank id counts as missing, and ids longer
    // than 32 characters are refused.
    for (const auto& c : casos) EXPECT_EQ(Cancelar(c.pedido, c.mac), c.resposta) << c.nome;
    // After all the refusals, the fixture counts are unchanged: two NF-e documents, no SAT row
    // marked X, and nine sales.
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO"), "2");
    EXPECT_EQ(Valor("select count(*) from NFE_SAT_DOCUMENTO where flg_tipo = 'X'"), "0");
    EXPECT_EQ(Valor("select count(*) from VND_NOTA"), "9");
    // A database that cannot be opened: the empty reply.
    EXPECT_EQ(Cancelar(R"({"id":"x"})", "TOKEN-NFCE", "NAO_EXISTE"), "");
}

// ---------------------------------------------------------------------------------------------
// AtualizarPedido

TEST_P(Pedidos, AtualizacaoDeColunasDoDocumento) {
    EXPECT_EQ(
        Atualizar(R"({"status_envio":"T","id":"PED-B","txt_resposta":"Autorizado","COD_RESPOSTA":100})"),
        "777");
    EXPECT_EQ(
        Valor(
            "select status_envio || '|' || txt_resposta || '|' || cod_resposta from NFE_DOCUMENTO_ELETRONICO "
            "where id = 'PED-B'"),
        "T|Autorizado|100");
    // PED-A's status_envio is still "T", so only the row with the matching id was written.
    EXPECT_EQ(Valor("select status_envio from NFE_DOCUMENTO_ELETRONICO where id = 'PED-A'"), "T");
    // A value is a value, whatever it looks like.
    EXPECT_EQ(Atualizar(R"({"id":"PED-B","txt_resposta":"x'); delete from VND_NOTA; --"})"), "777");
    EXPECT_EQ(Valor("select txt_resposta from NFE_DOCUMENTO_ELETRONICO where id = 'PED-B'"),
              "x'); delete from VND_NOTA; --");
}

TEST_P(Pedidos, AtualizacaoSemEfeitoOuRecusada) {
    const std::string erro = "Erro ao atualizar pedido: ";
    const struct {
        const char* nome;
        std::string pedido, inicio;
    } casos[] = {
        {"id desconhecido", R"({"id":"NAO-EXISTE","status_envio":"T"})", ""},
        {"sem id: as linhas de id nulo, que não há", R"({"status_envio":"T"})", ""},
        {"só o id: nada a atribuir", R"({"id":"PED-B"})", erro},
        {"coluna desconhecida", R"({"id":"PED-B","coluna_x":"1"})",
         erro + "coluna desconhecida em NFE_DOCUMENTO_ELETRONICO: coluna_x"},
        {"coluna com expressão", R"({"id":"PED-B","status_envio='T', txt_resposta":"1"})",
         erro + "coluna desconhecida em NFE_DOCUMENTO_ELETRONICO: status_envio='T', txt_resposta"},
        {"coluna de outra tabela", R"({"id":"PED-B","flg_enviada":"T"})",
         erro + "coluna desconhecida em NFE_DOCUMENTO_ELETRONICO: flg_enviada"},
        {"não é objeto", R"([{"id":"PED-B"}])", erro + "o pedido não é um objeto JSON"},
    };
    for (const auto& c : casos) {
        const std::string resposta = Atualizar(c.pedido);
        if (c.inicio.empty()) {
            EXPECT_EQ(resposta, "") << c.nome;
        } else {
            EXPECT_EQ(resposta.rfind(c.inicio, 0), 0U) << c.nome << ": " << resposta;
            if (c.inicio != erro) {
                EXPECT_EQ(resposta, c.inicio) << c.nome;
            }
        }
    }
    // PED-B's status_envio is still "F", so none of these requests wrote.
    EXPECT_EQ(Valor("select status_envio from NFE_DOCUMENTO_ELETRONICO where id = 'PED-B'"), "F");
}

// Every TEST_P runs once per driver, and the driver name becomes the test's suffix. The plain TEST
// cases run once.
INSTANTIATE_TEST_SUITE_P(Drivers, Pedidos, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorn::testes
