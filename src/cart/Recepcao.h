// Order reception, an operation group of the cart context: a cart order from a client app becomes
// one pending fiscal document (NFC-e in NFE_DOCUMENTO_ELETRONICO, CF-e SAT in NFE_SAT_DOCUMENTO)
// that the back office's fiscal processor signs and sends. Functions over the call's context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cart/unCarrinho.h"
#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"
#include "fiscal/unGerarXML.h"
#include "platform/db/Dialect.h"
#include "sql/ComandoSQL.h"

namespace vorn {

// Replies of the reception.
inline constexpr const char* kPedidoGravado = kGravado;
inline constexpr const char* kNenhumRegistroGravado = "Nenhum registro foi adicionado ou atualizado.";
inline constexpr const char* kErroGravarPedido = "Erro ao gravar carrinho/pedido: ";

// Width of the order id column: longer ids are refused, never cut.
inline constexpr std::size_t kTamanhoMaximoIdPedido = 32;

// The ten card columns, in column order, filled from the order's "info_cartao".
inline constexpr const char* kColunasCartao[] = {
    "tipo_cartao",     "bandeira",    "cod_rede", "flg_dc",          "nsu",
    "rede_adquirente", "autorizacao", "parcelas", "cnpj_adquirente", "num_cartao"};

// The values of one pending document row.
struct DocumentoPendente {
    int Modelo = 0;  // 65 or 59
    std::string Id;
    TDateTime DataEmissao = SemDataHora;  // today, at midnight
    std::string XML;
    std::optional<std::int64_t> CodFun;
    std::optional<std::int64_t> CodCli;
    int SeqCaixa = 0;
    std::optional<std::vector<std::string>> Cartao;  // the ten card texts, when the order has them
    std::optional<std::string> JsonConfig;           // compact JSON text
};

// The insert of a pending document with its duplicate test in one statement: nothing is inserted
// when the model's table already holds a row with the id. On SQL Server the test takes an update
// range lock, so that within a transaction two receptions of one id cannot both insert.
TComandoSQL ComandoDocumentoPendente(const DocumentoPendente& Documento, db::Engine Motor);

// The order as written to the log: the card number keeps only its last four digits.
std::string PedidoParaLog(const TJSONValor& JsonPed);

namespace trabalho {
// Receives the order `JsonPed` of the device `mac` into the database of `banco`: none (the row
// answers "777") when the pending document was stored, kNenhumRegistroGravado when the order's id
// was already there, "" when the database cannot be opened or the device's model is neither 65 nor
// 59. Failures: kErroGravarPedido (logged by the row).
TRespostaPropria ReceberPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& mac,
                               const TJSONValor& JsonPed);
}  // namespace trabalho

// The start's word on the software house of production CF-e: when one of `Bancos` (open
// connections of the store's databases) has a CF-e SAT device (model 59) and a fiscal configuration
// outside homologation, and the setting as read at start (TConfiguracao::CNPJSoftwareHouse) fails
// the rule of the orders (MotivoRecusaSoftwareHouse), one line in the day log and on standard
// error: "Arquivo de configuração <path>: [CONFIG] CNPJSoftwareHouse" + the reason + ": as vendas e
// os cancelamentos de CF-e SAT de produção serão recusados.". True when it was said. A store that
// issues no production CF-e gets no line; a database that cannot be read is passed over (the
// schema step says why).
bool AvisarSoftwareHouseCFe(const std::vector<TConexaoBanco*>& Bancos);

// The builders on the context's connection, fiscal profile, issuer and clock.
std::string GerarXMLNFCe(TDMCarrinhoPedidos& Modulo, Carrinho& carrinho);
std::string GerarXMLSAT(TDMCarrinhoPedidos& Modulo, Carrinho& carrinho);

}  // namespace vorn
