/*
 * Lists an order's fiscal documents and their XML texts, queues a cancellation, and rewrites an
 * NF-e / NFC-e row. Each entry point first opens the context's connection on `banco` and checks
 * any client condition with db::FiltroSeguro. Reads try the NF-e / NFC-e statement first and fall
 * back to the CF-e SAT one. A cancellation is read into TCancelamento and dispatched on the
 * device's fiscal model, which CarregarConfigFiscal must load first. Model 65 inserts through
 * ExecutarContando; model 59 reads the sale's access key, builds the CFeCanc text with
 * XMLCancelamentoCFe and rewrites the sale's row, all in one transaction.
 */
#include "cart/Pedidos.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <vector>

#include "cart/EscritorJSON.h"
#include "cart/Recepcao.h"
#include "cart/ValoresCarrinho.h"
#include "core/ComandosJSON.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unFronteira.h"
#include "fiscal/unCFeXML.h"
#include "platform/db/Conexao.h"
#include "platform/db/SqlFragmento.h"
#include "platform/sys/Encoding.h"
#include "sql/InstrucoesPedidos.h"

namespace vorn {

namespace {

constexpr const char* kTabelaNFe = "NFE_DOCUMENTO_ELETRONICO";

// Raises before any SQL is built, so a refused condition never reaches the database; the message
// quotes the condition as it was sent.
void VerificarFiltroCitado(const std::string& filtro) {
    if (!db::FiltroSeguro(filtro)) throw std::runtime_error("filtro recusado: " + filtro);
}

// Joins the statement, an optional WHERE clause and the trailing text: base "SELECT ...", filtro
// "a = 1" and fim " ORDER BY x" give "SELECT ... WHERE a = 1 ORDER BY x". An empty filtro drops
// the WHERE entirely.
std::string ComFiltro(std::string_view base, const std::string& filtro, std::string_view fim) {
    std::string texto(base);
    if (!filtro.empty()) texto += " WHERE " + filtro;
    texto += fim;
    return texto;
}

std::string Brancos(std::size_t n) {
    return std::string(n, ' ');
}

// Replaces &, <, > and the double quote with their entities and copies every other byte as it is,
// so multi-byte UTF-8 text passes through unchanged; for example, a<b&c becomes a&lt;b&amp;c.
std::string EscaparXML(const std::string& texto) {
    std::string saida;
    for (const char c : texto) {
        switch (c) {
            case '&':
                saida += "&amp;";
                break;
            case '<':
                saida += "&lt;";
                break;
            case '>':
                saida += "&gt;";
                break;
            case '"':
                saida += "&quot;";
                break;
            default:
                saida += c;
        }
    }
    return saida;
}

// ---------------------------------------------------------------------------------------------
// Cancellation

struct TCancelamento {
    std::string Id;
    // May be left empty by CodigoOpcional, and Descricao then prints it as "null"; cod_vnd_nota,
    // by contrast, must be present or LerCancelamento raises.
    std::optional<std::int64_t> CodFun;
    std::int64_t CodVndNota = 0;
};

// Reads the three pairs by exact name. The id is measured in UTF-8 characters, not bytes, against
// kTamanhoMaximoIdPedido, so each accented letter counts once.
TCancelamento LerCancelamento(const TJSONValor& JsonPed) {
    TCancelamento pedido;
    pedido.Id = TextoDoPar(JsonPed, "id");
    if (sys::CountUtf8Characters(pedido.Id) > kTamanhoMaximoIdPedido) {
        throw std::runtime_error(
            fmt::format("O id do pedido tem mais de {} caracteres: {}", kTamanhoMaximoIdPedido, pedido.Id));
    }
    pedido.CodFun = CodigoOpcional(TextoDoPar(JsonPed, "cod_fun"), "cod_fun");
    pedido.CodVndNota = CodigoObrigatorio(TextoDoPar(JsonPed, "cod_vnd_nota"), "cod_vnd_nota");
    return pedido;
}

// Builds the text of the level-1 log line that CancelarPedido writes before anything changes.
std::string Descricao(const TCancelamento& pedido, int modelo) {
    return fmt::format("modelo {}, id {}, cod_vnd_nota {}, cod_fun {}", modelo, pedido.Id, pedido.CodVndNota,
                       pedido.CodFun ? std::to_string(*pedido.CodFun) : std::string("null"));
}

std::int64_t CancelarNFCe(TDMCarrinhoPedidos& Modulo, const TCancelamento& pedido) {
    // The id is the duplicate key of the pending rows: a blank one would hold back every later request
    // sent without it.
    if (pedido.Id.find_first_not_of(" \t") == std::string::npos)
        throw std::runtime_error("O pedido não tem id");
    TConexaoBanco& conexao = Modulo.Conexao();
    // The SQL Server engine gets its own statement text and every other engine the generic one;
    // both receive the same five named parameters.
    const bool sqlServer = conexao.Motor() == db::Engine::SqlServer;
    TComandoSQL comando{
        std::string(sqlServer ? sql::pedidos::CancelamentoNFeSqlServer : sql::pedidos::CancelamentoNFe.Texto),
        {}};
    comando.Parametros.set("id", db::Value(pedido.Id));
    comando.Parametros.set("cod_vnd_nota", db::Value(pedido.CodVndNota));
    // The emission day comes from the module's clock and the model from the configuration loaded
    // for the device.
    comando.Parametros.set("data_emissao", db::Value(DiaDe(Modulo.Agora())));
    comando.Parametros.set("nf_modelo", db::Value(Modulo.Cfg().vModeloNF));
    comando.Parametros.set("cod_fun", db::Value(pedido.CodFun));
    // The returned count of affected rows drives CancelarPedido's reply: 0 rows gives "".
    return ExecutarContando(conexao, comando);
}

std::int64_t CancelarSAT(TDMCarrinhoPedidos& Modulo, const TCancelamento& pedido) {
    // Read before the transaction opens, so a missing or wrong software-house setting raises
    // before anything has started.
    const std::string cnpj = CNPJSoftwareHouseCancelamento(Modulo.Cfg().vTipoAmbiente);
    const std::shared_ptr<db::Conexao> banco = Modulo.Conexao().Banco();
    // The key read, the checks and the update share one transaction, and commit comes only after
    // the update. Every return or raise before the update has therefore written nothing.
    db::Transaction transacao(*banco);
    const db::Params venda{{"cod_vnd_nota", db::Value(pedido.CodVndNota)}};
    const db::Result chaves = banco->query(sql::pedidos::ChaveSAT.Texto, venda);
    if (chaves.empty()) return 0;  // no such sale: nothing changes
    // With two documents for one sale the target would be ambiguous, so the call stops rather than
    // pick one.
    if (chaves.rowCount() > 1) {
        throw std::runtime_error(
            fmt::format("A venda {} tem mais de um documento CF-e SAT", pedido.CodVndNota));
    }
    const db::Value& chave = chaves.rows()[0][0];
    // Without its key the document cannot be cancelled; the sale's XML is kept.
    if (chave.isNull() || chave.toText().find_first_not_of(' ') == std::string::npos) {
        throw std::runtime_error(
            fmt::format("A venda {} não tem chave de acesso (NF_CHAVE); o documento não foi alterado",
                        pedido.CodVndNota));
    }
    // Builds the CFeCanc text from the key and from the device's signAC and cash register number;
    // the update below stores it, with the request id, on the sale's row.
    const std::string xml =
        XMLCancelamentoCFe(chave.toText(), cnpj, Modulo.Cfg().vCFeSign, Modulo.Cfg().vCFeNumCaixa);
    db::Params parametros = venda;
    parametros.set("id", db::Value(pedido.Id));
    parametros.set("documento_xml", db::Value(xml));
    const std::int64_t linhas = banco->execute(sql::pedidos::CancelamentoSAT.Texto, parametros);
    transacao.commit();
    return linhas;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queries

TJSONValor trabalho::ConsultarPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                     const std::string& filtro) {
    // An unopened database answers the empty array before the condition is even checked.
    if (!Modulo.ConectarBanco(banco)) return TJSONValor::array();
    VerificarFiltroCitado(filtro);
    TJSONValor linhas = TJSONValor::array();
    std::optional<std::string> falha;
    // Each query's failure is kept instead of raised, so a failing NF-e query still lets the CF-e
    // SAT query answer; a later failure overwrites an earlier message.
    const auto consultar = [&](const sql::TInstrucao& instrucao) {
        try {
            linhas =
                GerarJSONTable(Modulo.Conexao(),
                               ComFiltro(instrucao.Texto, filtro, sql::pedidos::OrdemDocumentos), {}, false);
        } catch (const std::exception& e) {
            falha = e.what();
        }
    };
    consultar(sql::pedidos::DocumentosNFe);
    if (linhas.empty()) consultar(sql::pedidos::DocumentosSAT);
    // Raises only when no rows came back at all. Rows from either query win over any failure: if
    // NF-e fails and SAT gives 3 rows, those 3 rows are answered.
    if (linhas.empty() && falha) throw std::runtime_error(*falha);
    return linhas;
}

std::string trabalho::ConsultarPedidoXML(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                         const std::string& filtro, const std::string& tipo) {
    // The reply here is JSON text, so the empty answer is the literal "[]".
    if (!Modulo.ConectarBanco(banco)) return "[]";
    VerificarFiltroCitado(filtro);
    // An empty `tipo` means JSON. Otherwise its ASCII upper case is compared, so "xml" and "Xml"
    // both select Base64.
    const std::string forma = tipo.empty() ? std::string("JSON") : sys::ToUpperAscii(tipo);
    TConexaoBanco& conexao = Modulo.Conexao();
    const auto consultar = [&](const sql::TInstrucao& instrucao) {
        // Unlike ConsultarPedido, this always writes the WHERE, so `filtro` must be a non-empty
        // condition; LimiteXML is appended after it.
        return conexao.Consultar(std::string(instrucao.Texto) + " WHERE " + filtro + sql::pedidos::LimiteXML);
    };
    db::Result linhas = consultar(sql::pedidos::XMLNFe);
    if (linhas.empty()) linhas = consultar(sql::pedidos::XMLSAT);

    TJSONOrdenado array = TJSONOrdenado::Array();
    for (std::size_t i = 0; i < linhas.rowCount(); ++i) {
        const std::string chave = TextoCelula(linhas, i, "nf_chave");
        TJSONOrdenado objeto = TJSONOrdenado::Objeto();
        objeto.Par("nf_chave", chave);
        // Both the NF-e response column and the CF-e SAT documento_xml land under the name
        // documento_xml_resposta; a column whose text is empty adds no pair.
        const struct {
            const char* coluna;
            const char* nome;
        } colunas[] = {{"documento_xml_envio", "documento_xml_envio"},
                       {"documento_xml_resposta", "documento_xml_resposta"},
                       {"documento_xml", "documento_xml_resposta"}};
        for (const auto& c : colunas) {
            const std::string xml = TextoCelula(linhas, i, c.coluna);
            if (xml.empty()) continue;
            // Any other form adds no XML pairs, leaving only nf_chave in the object.
            if (forma == "XML") {
                objeto.Par(c.nome, CodificarBase64(xml, false));
            } else if (forma == "JSON") {
                objeto.Par(c.nome, XMLComoJSON(xml, "do documento " + chave));
            }
        }
        array.Acrescentar(std::move(objeto));
    }
    return array.Texto();
}

// ---------------------------------------------------------------------------------------------
// Cancellation and update

std::string XMLCancelamentoCFe(const std::string& Chave, const std::string& CNPJSoftwareHouse,
                               const std::string& signAC, int NumeroCaixa) {
    // The runs of spaces between elements are emitted exactly as counted, so a given input always
    // yields the same bytes. Only the four inputs vary, each escaped, and the cash register number
    // is padded to three digits: 7 gives 007, while 1234 stays 1234.
    return "<CFeCanc>" + Brancos(3) + "<infCFe chCanc=\"CFe" + EscaparXML(Chave) + "\">" + Brancos(42) +
           "<ide>" + Brancos(70) + "<CNPJ>" + EscaparXML(CNPJSoftwareHouse) + "</CNPJ>" + Brancos(52) +
           "<signAC>" + EscaparXML(signAC) + "</signAC>" + Brancos(44) + "<numeroCaixa>" +
           fmt::format("{:03}", NumeroCaixa) + "</numeroCaixa>" + Brancos(9) + "</ide>" + Brancos(67) +
           "<emit />" + Brancos(65) + "<dest />" + Brancos(65) + "<total />" + Brancos(62) + "</infCFe>" +
           Brancos(62) + "</CFeCanc>" + Brancos(1);
}

// Reads the configuration on each call and lets CNPJSoftwareHouseDoAmbiente choose the value by
// environment.
std::string CNPJSoftwareHouseCancelamento(int TipoAmbiente) {
    return CNPJSoftwareHouseDoAmbiente(TipoAmbiente, LerConfig()->CNPJSoftwareHouse);
}

TRespostaPropria trabalho::CancelarPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                          const std::string& mac, const TJSONValor& JsonPed) {
    // The device's configuration is loaded before the request is read, because the model check and
    // both cancellation paths read Modulo.Cfg().
    if (!Modulo.ConectarBanco(banco)) return std::string();
    Modulo.CarregarConfigFiscal(mac);
    const TCancelamento pedido = LerCancelamento(JsonPed);
    const int modelo = Modulo.Cfg().vModeloNF;
    // Only models 65 and 59 are handled; any other model raises before anything is logged or
    // written.
    if (modelo != 65 && modelo != 59) {
        throw std::runtime_error(fmt::format("o modelo {} do dispositivo não tem cancelamento", modelo));
    }
    GravaLog("Cancelamento pedido: \r\n" + Descricao(pedido, modelo), 1);
    const std::int64_t linhas = modelo == 65 ? CancelarNFCe(Modulo, pedido) : CancelarSAT(Modulo, pedido);
    if (linhas == 0) return std::string();  // no such order: nothing changed
    return std::nullopt;
}

TRespostaPropria trabalho::AtualizarPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                           const std::string&, const TJSONValor& JsonPed) {
    if (!Modulo.ConectarBanco(banco)) return std::string();
    // Checked before any query, because only an object's pairs can be read as column names.
    if (!JsonPed.is_object()) throw std::runtime_error("o pedido não é um objeto JSON");
    TConexaoBanco& conexao = Modulo.Conexao();
    const std::shared_ptr<db::Conexao> bancoAberto = conexao.Banco();
    // Every key except id (in any case) must be a valid identifier and an existing column, all
    // checked before any SQL is generated. One unknown name therefore refuses the whole request
    // and nothing is updated.
    for (const auto& [par, valor] : JsonPed.items()) {
        const std::string nome = RemoverAspas(par);
        if (sys::EqualsIgnoreCaseAscii(nome, "id")) continue;
        if (!IdentificadorValido(nome) || !bancoAberto->columnExists(kTabelaNFe, nome)) {
            throw std::runtime_error(fmt::format("coluna desconhecida em {}: {}", kTabelaNFe, nome));
        }
    }
    std::vector<TComandoSQL> comandos;
    // The single object is wrapped in an array for GerarSQLUpdate, with id as the key column. Only
    // the first command runs, and at() raises if none was generated.
    GerarSQLUpdate(TJSONValor::array({JsonPed}), kTabelaNFe, {"id"}, {}, comandos);
    const std::int64_t linhas = ExecutarContando(conexao, comandos.at(0));
    if (linhas == 0) return std::string();  // no such order: nothing changed
    return std::nullopt;
}

}  // namespace vorn
