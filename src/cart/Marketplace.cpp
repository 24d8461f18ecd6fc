/*
 * Reads and writes the marketplace tables and the mobile cancelled-item table for the cart
 * context. Every read goes through LerTabelaMarketplace: it opens the database and checks the
 * app's column list and condition. A per-table callback then builds the SELECT, and the condition
 * is appended after it. Only GetMarketplacePedidos's callback can add a join, one of two. Every
 * write goes through GravarTabela, which drops the identity field from a copy of the request. It
 * then runs insert-or-update commands keyed by the table's columns, or plain inserts for cancelled
 * items, in one transaction.
 */
#include "cart/Marketplace.h"

#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "connections/ComandosGerados.h"
#include "core/ComandosJSON.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/db/SqlFragmento.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// "SELECT <columns> FROM ..." of a read, from its checked column list.
using TMontarLeitura = std::function<std::string(const std::string& colunas)>;

TJSONValor LerTabelaMarketplace(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                const std::string& select, const std::string& filtro,
                                const TMontarLeitura& montar) {
    // No database gives the empty array, not an error.
    if (!Modulo.ConectarBanco(banco)) return TJSONValor::array();
    // A blank column list means "*". The list is trimmed, so " a, b " reaches the check as "a, b".
    const std::string colunas = Aparado(select).empty() ? std::string("*") : std::string(Aparado(select));
    const std::string condicao(Aparado(filtro));
    // Both checks run before the callback, so a refused list or condition raises without building
    // or running any statement.
    if (!db::ListaColunasSegura(colunas)) throw std::runtime_error("lista de colunas recusada");
    if (!db::FiltroSeguro(condicao)) throw std::runtime_error("filtro recusado");
    std::string texto = montar(colunas);
    // The condition follows straight after the callback's text, so that text must end where a
    // WHERE can follow. The join texts end with a space and carry no WHERE of their own.
    if (!condicao.empty()) texto += " WHERE " + condicao;
    return GerarJSONTable(Modulo.Conexao(), texto, {}, false);
}

TJSONValor LerTabelaSimples(TDMCarrinhoPedidos& Modulo, const std::string& banco, const std::string& tabela,
                            const std::string& select, const std::string& filtro) {
    return LerTabelaMarketplace(Modulo, banco, select, filtro, [&tabela](const std::string& colunas) {
        return "SELECT " + colunas + " FROM " + tabela;
    });
}

enum class TTipoGravacao { InserirOuAtualizar, Inserir };

TRespostaPropria GravarTabela(TDMCarrinhoPedidos& Modulo, const std::string& banco, const TJSONValor& jaReq,
                              const std::string& tabela, const std::vector<std::string>& chaves,
                              std::string_view identidade, TTipoGravacao tipo) {
    if (!Modulo.ConectarBanco(banco)) return std::string();
    // A copy, so stripping the identity field leaves the caller's request as it was.
    TJSONValor dados = jaReq;
    // The identity column is never written: for example, {"id":7,"api":"x"} reaches the generator
    // as {"api":"x"}.
    JSONArrayRemoverCampo(dados, identidade);
    std::vector<TComandoSQL> comandos;
    if (tipo == TTipoGravacao::Inserir) {
        // Plain insert, with no merging into existing rows. With no key columns, as for
        // vnd_item_cancel_mobile, each object becomes a new row.
        GerarSQLInsert(dados, tabela, chaves, comandos);
    } else {
        // An object whose key columns match an existing row updates that row, and any other object
        // inserts a new one.
        GerarSQLUpsert(dados, tabela, chaves, {}, comandos);
    }
    // One transaction for the whole array, so a failing command raises out of the worker.
    ExecutarEmTransacao(Modulo.Conexao(), comandos);
    return std::nullopt;
}

}  // namespace

TJSONValor trabalho::GetMarketplacePedidos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                           const std::string& select, const std::string& filtro,
                                           const std::string& join) {
    // The join name is trimmed and upper-cased, so " cmd_nota " selects the CMD_NOTA join.
    const std::string juncao = sys::ToUpperAscii(Aparado(join));
    return LerTabelaMarketplace(Modulo, banco, select, filtro, [&juncao](const std::string& colunas) {
        // With a join, "*" means the order's own columns and the three of the linked document.
        const std::string proprias = colunas == "*" ? std::string("MARKETPLACE_PEDIDOS.*") : colunas;
        if (juncao == "CMD_NOTA") {
            // Left join, so an order with no linked tab still comes out, with null tab columns.
            // The link holds only when FLG_VINC is 'C' and DOC_VINC equals the tab's DOCUMENTO.
            return "SELECT " + proprias +
                   ", CMD_NOTA.num_comanda as num_comanda, CMD_NOTA.cupom as cupom, CMD_NOTA.chk_baixa "
                   "as "
                   "chk_baixa FROM MARKETPLACE_PEDIDOS LEFT JOIN CMD_NOTA ON "
                   "MARKETPLACE_PEDIDOS.DOC_VINC = "
                   "CMD_NOTA.DOCUMENTO and MARKETPLACE_PEDIDOS.FLG_VINC = 'C' ";
        }
        if (juncao == "VND_NOTA") {
            // The same shape for sales: FLG_VINC 'V' and DOC_VINC equal to COD_VND_NOTA.
            return "SELECT " + proprias +
                   ", VND_NOTA.cod_vnd_nota as cod_vnd_nota, VND_NOTA.nf_numero as nf_numero, "
                   "VND_NOTA.nf_chave "
                   "as nf_chave FROM MARKETPLACE_PEDIDOS LEFT JOIN VND_NOTA ON "
                   "MARKETPLACE_PEDIDOS.DOC_VINC = "
                   "VND_NOTA.COD_VND_NOTA and MARKETPLACE_PEDIDOS.FLG_VINC = 'V' ";
        }
        // Any other non-blank join raises inside the callback, before a statement is run.
        if (!juncao.empty()) throw std::runtime_error("junção não permitida (CMD_NOTA ou VND_NOTA)");
        // Without a join the app's list goes in as given, "*" included.
        return "SELECT " + colunas + " FROM MARKETPLACE_PEDIDOS ";
    });
}

TJSONValor trabalho::GetMarketplacePedidosItens(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                const std::string& select, const std::string& filtro) {
    return LerTabelaSimples(Modulo, banco, "MARKETPLACE_PEDIDOS_ITEM", select, filtro);
}

TJSONValor trabalho::GetMarketplacePedidosPgto(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                               const std::string& select, const std::string& filtro) {
    return LerTabelaSimples(Modulo, banco, "MARKETPLACE_PEDIDOS_PGTO", select, filtro);
}

TJSONValor trabalho::GetMarketplaceProdutos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                            const std::string& select, const std::string& filtro) {
    return LerTabelaSimples(Modulo, banco, "MARKETPLACE_PRODUTOS", select, filtro);
}

TJSONValor trabalho::GetMarketplaceConfig(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                          const std::string& select, const std::string& filtro) {
    return LerTabelaSimples(Modulo, banco, "MARKETPLACE_CONFIG", select, filtro);
}

TRespostaPropria trabalho::PostMarketplacePedidos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                  const TJSONValor& jaReq) {
    // Keyed by api and order_id, so posting the same order again updates its row instead of adding
    // one.
    return GravarTabela(Modulo, banco, jaReq, "MARKETPLACE_PEDIDOS", {"api", "order_id"}, "id",
                        TTipoGravacao::InserirOuAtualizar);
}

TRespostaPropria trabalho::PostMarketplacePedidosItens(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                       const TJSONValor& jaReq) {
    // Items are keyed down to item_id_principal, so the same item_id under two different principal
    // items gives two rows.
    return GravarTabela(Modulo, banco, jaReq, "MARKETPLACE_PEDIDOS_ITEM",
                        {"api", "order_id", "item_id", "item_id_principal"}, "id",
                        TTipoGravacao::InserirOuAtualizar);
}

TRespostaPropria trabalho::PostMarketplacePedidosPgto(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                      const TJSONValor& jaReq) {
    // Payments are keyed by order and pgto_id, so resending a payment updates it.
    return GravarTabela(Modulo, banco, jaReq, "MARKETPLACE_PEDIDOS_PGTO", {"api", "order_id", "pgto_id"},
                        "id", TTipoGravacao::InserirOuAtualizar);
}

TRespostaPropria trabalho::PostMarketplaceProdutos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                   const TJSONValor& jaReq) {
    return GravarTabela(Modulo, banco, jaReq, "MARKETPLACE_PRODUTOS", {"api", "id_produto"}, "id",
                        TTipoGravacao::InserirOuAtualizar);
}

TRespostaPropria trabalho::PostMarketplaceConfig(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                 const TJSONValor& jaReq) {
    return GravarTabela(Modulo, banco, jaReq, "MARKETPLACE_CONFIG", {"api"}, "id",
                        TTipoGravacao::InserirOuAtualizar);
}

TRespostaPropria trabalho::PostVndItemCancel(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                             const TJSONValor& jaReq) {
    // The identity here is autonum, and there are no keys, so every object inserts a new row.
    return GravarTabela(Modulo, banco, jaReq, "vnd_item_cancel_mobile", {}, "autonum",
                        TTipoGravacao::Inserir);
}

}  // namespace vorn
