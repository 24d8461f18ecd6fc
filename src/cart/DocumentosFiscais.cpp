/*
 * Answers the fiscal-document reads, the print requests and the contingency writes of the cart
 * context. Both reads go through MontarConsulta. It checks the app's condition, puts the half-year
 * fiscal table into a fixed statement, then appends the condition and the fixed order. The three
 * print workers differ only in origin, type prefix and list, and each goes through Solicitar.
 * PostNfeContingencia checks every object against the live table's columns before it builds any
 * command, so one bad object means nothing is written.
 */
#include "cart/DocumentosFiscais.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cart/EscritorJSON.h"
#include "cart/ValoresCarrinho.h"
#include "connections/ComandosGerados.h"
#include "connections/unPadraoConexao.h"
#include "core/ComandosJSON.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unCriptoCifra.h"
#include "core/unFronteira.h"
#include "platform/db/Conexao.h"
#include "platform/db/SqlFragmento.h"
#include "platform/sys/DataHora.h"
#include "printrequests/unSolicitacaoImpressao.h"
#include "sql/NFeDocumento.h"

namespace vorn {

namespace {

// Shared by the column check and the upsert, so both always name the same table.
constexpr const char* kTabelaContingencia = "nfe_contingencia_agendada";

// The fiscal XML database of the half-year of the context's clock.
std::string BancoXML(const TDMCarrinhoPedidos& Modulo) {
    const DataHoraLocal agora = Modulo.Agora();
    // Subtracting the UTC offset from the local reading gives the UTC instant that NomeBancoXML
    // takes. For example, at an offset of −3 h, local 21:00 becomes 00:00 UTC of the next day,
    // which can fall in the next half-year.
    const std::chrono::sys_time<std::chrono::milliseconds> instante{agora.momento.time_since_epoch() -
                                                                    agora.deslocamentoUTC};
    return NomeBancoXML(std::chrono::system_clock::time_point(instante));
}

// The statement on the store's connection, with the fiscal table of the half-year and the app's
// condition.
std::string MontarConsulta(TDMCarrinhoPedidos& Modulo, const sql::TInstrucao& Instrucao,
                           const std::string& filtro) {
    // Checked before any text is built, so a refused condition fails the call with the condition
    // in its message and no query runs.
    if (!db::FiltroSeguro(filtro)) throw std::runtime_error("filtro recusado: " + filtro);
    // The fiscal table is named in the half-year database as seen from the store's connection, so
    // one statement reads the store's tables and the fiscal one together.
    const std::string tabela =
        Modulo.Conexao().Banco()->otherDatabaseTable(BancoXML(Modulo), sql::nfedocumento::kTabela);
    std::string texto = sql::nfedocumento::ComTabelaFiscal(Instrucao, tabela);
    // The app's condition is wrapped in parentheses after the fixed condition, so an OR inside it
    // cannot widen the fixed rows. A blank condition adds nothing, and the order clause always
    // comes last.
    if (!Aparado(filtro).empty()) texto += " AND (" + filtro + ")";
    texto += sql::nfedocumento::kOrdem;
    return texto;
}

// One request of the print queue on the context's database.
TRespostaPropria Solicitar(TDMCarrinhoPedidos& Modulo, const std::string& banco, int origem,
                           const std::string& tipo, const std::string& documento,
                           const std::string& impressora, std::optional<int> lista) {
    // A database that cannot be opened answers "" and queues nothing. The empty optional returned
    // after queuing is the success reply.
    if (!Modulo.ConectarBanco(banco)) return std::string();
    SolicitarImpressao(Modulo.Conexao(), origem, tipo, documento, impressora, lista);
    return std::nullopt;
}

// Every pair of every object names a column of the contingency table, and every object its UF.
void VerificarContingencias(db::Conexao& Banco, const TJSONValor& jaReq) {
    // The whole array is checked before anything is written. The first element that is not an
    // object, lacks a UF or names an unknown column raises, so the table stays untouched.
    if (!jaReq.is_array()) throw std::runtime_error("os dados não são uma lista");
    for (const TJSONValor& objeto : jaReq) {
        if (!objeto.is_object()) throw std::runtime_error("elemento que não é um objeto");
        // UF is looked up without regard to case, and an empty UF text fails because UF is the
        // upsert's key.
        if (JSONValorTexto(JSONGetValorCI(objeto, "UF")).empty()) {
            throw std::runtime_error("contingência sem UF: " +
                                     objeto.dump(-1, ' ', false, TJSONValor::error_handler_t::replace));
        }
        for (const auto& [par, valor] : objeto.items()) {
            // Names are taken without their quotes, must be valid identifiers and must exist in
            // the live table. For example, {"UF":"SP","xyz":1} fails when the table has no column
            // xyz.
            const std::string nome = RemoverAspas(par);
            if (!IdentificadorValido(nome) || !Banco.columnExists(kTabelaContingencia, nome)) {
                throw std::runtime_error(
                    fmt::format("coluna desconhecida em {}: {}", kTabelaContingencia, nome));
            }
        }
    }
}

}  // namespace

TJSONValor trabalho::ConsultarNotasNFeDocumento(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                const std::string& filtro) {
    // No database gives the empty array, not an error.
    if (!Modulo.ConectarBanco(banco)) return TJSONValor::array();
    const std::string texto = MontarConsulta(Modulo, sql::nfedocumento::Notas, filtro);
    return GerarJSONTable(Modulo.Conexao(), texto, {}, false);
}

std::string trabalho::ConsultarXMLNFeDocumento(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                               const std::string& filtro, const std::string& tipo) {
    // Without a database the reply is the text "[]", the same as the empty array of the other
    // read.
    if (!Modulo.ConectarBanco(banco)) return "[]";
    const std::string texto = MontarConsulta(Modulo, sql::nfedocumento::XMLs, filtro);
    const db::Result linhas = Modulo.Conexao().Consultar(texto);
    // Built with TJSONOrdenado because XMLComoJSON may give an object with repeated sibling names,
    // which an nlohmann object would collapse into one pair.
    TJSONOrdenado resposta = TJSONOrdenado::Array();
    for (std::size_t i = 0; i < linhas.rowCount(); ++i) {
        const std::string documento = TextoCelula(linhas, i, "cod_vnd_nota");
        const std::string xml = TextoCelula(linhas, i, "documento_xml");
        TJSONOrdenado objeto = TJSONOrdenado::Objeto();
        objeto.Par("cod_vnd_nota", documento);
        // An empty XML cell gives an object with cod_vnd_nota only.
        if (!xml.empty()) {
            // "JSON" is compared exactly, so "json" gets Base64. The second argument labels the
            // document in a parse failure, for example "da nota 123".
            objeto.Par("documento_xml", tipo == "JSON" ? XMLComoJSON(xml, "da nota " + documento)
                                                       : TJSONOrdenado(CodificarBase64(xml, false)));
        }
        resposta.Acrescentar(std::move(objeto));
    }
    return resposta.Texto();
}

TRespostaPropria trabalho::ImprimePedidoMarketplace(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                    const std::string& impressora, const std::string& api,
                                                    const std::string& order_id) {
    // The order request passes no list, so SolicitarImpressao gets an empty optional.
    return Solicitar(Modulo, banco, kOrigemMarketplace, "PEDIDO_" + api, order_id, impressora, std::nullopt);
}

TRespostaPropria trabalho::ImprimeCozinhaMarketplace(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                     const std::string& impressora, const std::string& api,
                                                     const std::string& order_id, int cod_lista) {
    // The kitchen ticket is the only request that carries a print list.
    return Solicitar(Modulo, banco, kOrigemMarketplace, "COZINHA_" + api, order_id, impressora, cod_lista);
}

TRespostaPropria trabalho::ImprimeDanfeNfeDocumento(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                    const std::string& impressora, const std::string& api,
                                                    const std::string& id) {
    // The DANFE uses its own origin and the document id in place of an order id.
    return Solicitar(Modulo, banco, kOrigemDanfe, "DANFE_" + api, id, impressora, std::nullopt);
}

TRespostaPropria trabalho::PostNfeContingencia(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                               const TJSONValor& jaReq) {
    if (!Modulo.ConectarBanco(banco)) return std::string();
    TConexaoBanco& conexao = Modulo.Conexao();
    // Checked against the database first, so no command is generated for invalid input.
    VerificarContingencias(*conexao.Banco(), jaReq);
    std::vector<TComandoSQL> comandos;
    // UF is the only key: an object whose UF already has a row updates that row, and any other
    // object inserts a new one.
    GerarSQLUpsert(jaReq, kTabelaContingencia, {"UF"}, {}, comandos);
    // All commands run in one transaction, and a failure raises out of the worker.
    ExecutarEmTransacao(conexao, comandos);
    return std::nullopt;
}

}  // namespace vorn
