// Cancelling and settling tabs: CancelarComanda, BaixarComanda.
#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "orders/unFuncComandas.h"
#include "platform/db/Conexao.h"
#include "sql/Comandas.h"

namespace vorn {

namespace cmd = sql::comandas;

namespace {

// One request of the array; every key read as an integer (any case; missing or not a number: 0).
struct TPedidoComanda {
    int Autonum = 0;
    int Documento = 0;
    int NumComanda = 0;
    int CodFunCanc = 0;
    int CodVndNota = 0;
};

// Every element is read before any request runs, so a malformed element raises
// std::invalid_argument while no statement of the call has run yet.
std::vector<TPedidoComanda> LerPedidos(const TJSONValor& jaReq) {
    if (!jaReq.is_array()) throw std::invalid_argument("Requisição inválida: esperada uma lista de objetos.");
    std::vector<TPedidoComanda> pedidos;
    for (const auto& objeto : jaReq) {
        if (!objeto.is_object()) {
            throw std::invalid_argument("Requisição inválida: a lista tem um elemento que não é um objeto.");
        }
        // The key lookup ignores case, so "AutoNum" and "autonum" both fill Autonum.
        const auto inteiro = [&](const char* nome) { return JSONValorInteiro(JSONGetValorCI(objeto, nome)); };
        pedidos.push_back({inteiro("autonum"), inteiro("documento"), inteiro("num_comanda"),
                           inteiro("cod_fun_canc"), inteiro("cod_vnd_nota")});
    }
    return pedidos;
}

// A positive code, or null (the statement then keeps the column as it is).
db::Value SePositivo(int Valor) {
    // Used for cod_fun_canc and for the sale code bound as cupom: 12 binds 12, while 0 or -3 binds
    // null.
    return Valor > 0 ? db::Value(Valor) : db::Value();
}

// Raises EComandaBloqueada when the tab the request names, or the tab of the item or document it
// changes, is blocked.
void RecusarBloqueada(TConexaoBanco& Conexao, const TPedidoComanda& Pedido) {
    TComandasTocadas tocadas(Conexao);
    tocadas.Numero(Pedido.NumComanda);
    // An item wins over a document, matching the order in which the callers test them. A request
    // with both tests only the item's tab beside the tab it names.
    if (Pedido.Autonum > 0) {
        tocadas.Item(Pedido.Autonum);
    } else if (Pedido.Documento > 0) {
        tocadas.Documento(Pedido.Documento);
    }
    tocadas.RecusarBloqueadas();
}

// Runs the request's statements in one transaction, after the blocked test inside it; a database
// error becomes "Erro ao executar comando! " + message, a blocked tab passes as it is.
void ExecutarJuntos(TConexaoBanco& Conexao, const TPedidoComanda& Pedido,
                    std::initializer_list<std::string_view> Textos, const db::Params& Parametros) {
    try {
        // The blocked test runs inside the transaction, so the test and the writes see the same
        // rows. A blocked tab raises before any statement runs, and the transaction is never
        // committed.
        const auto banco = Conexao.Banco();
        db::Transaction transacao(*banco);
        RecusarBloqueada(Conexao, Pedido);
        // Every statement gets the same parameter set. For a document cancel, documento and
        // cod_fun_canc reach both the document statement and the statement for its items.
        for (const auto texto : Textos) banco->execute(texto, Parametros);
        transacao.commit();
    } catch (const EComandaBloqueada&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

}  // namespace

std::string CancelarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    std::string resultado;
    // Requests run in order. The first failing one returns its error text, and the requests after
    // it do not run. resultado stays empty until a request runs, so an array whose requests are
    // all skipped answers "".
    for (const TPedidoComanda& pedido : LerPedidos(jaReq)) {
        const db::Value funcionario = SePositivo(pedido.CodFunCanc);
        if (pedido.Autonum > 0) {
            try {
                ExecutarJuntos(Conexao, pedido, {cmd::CancelarItem},
                               {{"autonum", pedido.Autonum}, {"cod_fun_canc", funcionario}});
            } catch (const EComandaBloqueada&) {
                throw;
            } catch (const std::exception& e) {
                return RegistrarErro(fmt::format("Erro ao cancelar item {}: ", pedido.Autonum), e.what());
            }
            // Logged only after the request's transaction has committed.
            GravaLog(fmt::format("Item cancelado (autonum): {}", pedido.Autonum), 1);
        } else if (pedido.Documento > 0) {
            try {
                ExecutarJuntos(Conexao, pedido, {cmd::CancelarDocumento, cmd::CancelarItensDocumento},
                               {{"documento", pedido.Documento}, {"cod_fun_canc", funcionario}});
            } catch (const EComandaBloqueada&) {
                throw;
            } catch (const std::exception& e) {
                return RegistrarErro(fmt::format("Erro ao cancelar documento {}: ", pedido.Documento),
                                     e.what());
            }
            GravaLog(fmt::format("Comanda cancelada (doc): {}", pedido.Documento), 1);
        } else {
            // A request that names neither an item nor a document still has its tab tested. A
            // blocked tab raises even though nothing would be written.
            RecusarBloqueada(Conexao, pedido);
            continue;
        }
        // Set after each request that ran, so [{"autonum": 5}, {}] answers "777".
        resultado = kComandaGravada;
    }
    return resultado;
}

std::string BaixarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    const std::vector<TPedidoComanda> pedidos = LerPedidos(jaReq);
    // The request is read before this log line, so a malformed array raises without being logged.
    GravaLog("Baixando: " + jaReq.dump(), 1);
    std::string resultado;
    for (const TPedidoComanda& pedido : pedidos) {
        if (pedido.Autonum > 0) {
            try {
                ExecutarJuntos(Conexao, pedido, {cmd::BaixarItem}, {{"autonum", pedido.Autonum}});
                // After the settle, the item is looked up again. If it is still open, the request
                // ends with the same "Erro ao baixar item N: " reply as a database error.
                if (!Conexao.Consultar(cmd::ItemAberto, {{"autonum", pedido.Autonum}}).empty()) {
                    throw std::runtime_error(fmt::format("O item {}não foi baixado.", pedido.Autonum));
                }
            } catch (const EComandaBloqueada&) {
                throw;
            } catch (const std::exception& e) {
                return RegistrarErro(fmt::format("Erro ao baixar item {}: ", pedido.Autonum), e.what());
            }
            GravaLog(fmt::format("Item baixado (autonum): {}", pedido.Autonum), 1);
        } else if (pedido.Documento > 0) {
            try {
                ExecutarJuntos(Conexao, pedido, {cmd::BaixarDocumento, cmd::BaixarItensDocumento},
                               {{"documento", pedido.Documento}, {"cupom", SePositivo(pedido.CodVndNota)}});
                // Like items, a document still found open after the settle turns into the
                // request's error reply.
                if (!Conexao.Consultar(cmd::DocumentoAberto, {{"documento", pedido.Documento}}).empty()) {
                    throw std::runtime_error(fmt::format("O documento {}não foi baixado.", pedido.Documento));
                }
            } catch (const EComandaBloqueada&) {
                throw;
            } catch (const std::exception& e) {
                return RegistrarErro(fmt::format("Erro ao baixar documento {}: ", pedido.Documento),
                                     e.what());
            }
            GravaLog(fmt::format("Comanda baixada (doc): {}", pedido.Documento), 1);
        } else {
            // A skipped request is tested for a blocked tab just as in CancelarComanda.
            RecusarBloqueada(Conexao, pedido);
            continue;
        }
        resultado = kComandaGravada;
    }
    return resultado;
}

}  // namespace vorn
