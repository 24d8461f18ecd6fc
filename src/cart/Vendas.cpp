/*
 * Two cart workers. One cancels a sale through a single bound statement, and its changed-row count
 * tells whether the sale existed. The other validates a list of cash rows and inserts them in one
 * transaction. Each first opens the context's connection, and cancellation also needs the device's
 * fiscal configuration before it touches the sale. The cash rows are copied, given a store code
 * and have every pair name checked as a column before any SQL is generated, so a bad name stops
 * the batch before anything is written.
 */
#include "cart/Vendas.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "cart/ValoresCarrinho.h"
#include "core/ComandosJSON.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/db/Conexao.h"
#include "sql/InstrucoesVendas.h"

namespace vorn {

namespace {

constexpr const char* kTabelaSaidaCaixa = "SAIDA_CAIXA";

// The cash rows with the store code, every column name checked against the table.
TJSONValor LinhasSaidaCaixa(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    if (!jaReq.is_array()) throw std::runtime_error("os dados não são uma lista");
    if (jaReq.empty()) throw std::runtime_error("nenhuma saída de caixa informada");
    // The request itself stays untouched while the copy takes COD_LOJA; a false result means some
    // element is not an object.
    TJSONValor linhas = jaReq;
    if (!JSONArrayAdicionarCampo(linhas, "COD_LOJA", "1"))
        throw std::runtime_error("elemento que não é um objeto");
    const std::shared_ptr<db::Conexao> banco = Conexao.Banco();
    for (const TJSONValor& linha : linhas) {
        for (const auto& [par, valor] : linha.items()) {
            const std::string nome = RemoverAspas(par);
            // Pair names become column names of the generated inserts, while the values are bound,
            // so each name must be a plain identifier and an existing SAIDA_CAIXA column.
            if (!IdentificadorValido(nome) || !banco->columnExists(kTabelaSaidaCaixa, nome)) {
                throw std::runtime_error(
                    fmt::format("coluna desconhecida em {}: {}", kTabelaSaidaCaixa, nome));
            }
        }
    }
    return linhas;
}

}  // namespace

TRespostaPropria trabalho::CancelarVenda(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                         const std::string& mac, const TJSONValor& JsonPed) {
    if (!Modulo.ConectarBanco(banco)) return std::string();
    // A device without fiscal configuration cannot cancel sales.
    Modulo.CarregarConfigFiscal(mac);
    const std::optional<std::int64_t> codFun = CodigoOpcional(TextoDoPar(JsonPed, "cod_fun"), "cod_fun");
    const std::int64_t venda = CodigoObrigatorio(TextoDoPar(JsonPed, "cod_vnd_nota"), "cod_vnd_nota");
    GravaLog(fmt::format("Cancelamento venda: \r\ncod_vnd_nota {}, cod_fun {}", venda,
                         codFun ? std::to_string(*codFun) : std::string("null")),
             1);
    TComandoSQL comando{std::string(sql::vendas::CancelamentoVenda.Texto), {}};
    comando.Parametros.set("cod_fun", db::Value(codFun));
    // The cancellation date is the day of the context's clock, so a clock set with DefinirRelogio
    // decides it.
    comando.Parametros.set("data_cancel", db::Value(DiaDe(Modulo.Agora())));
    comando.Parametros.set("cod_vnd_nota", db::Value(venda));
    const std::int64_t linhas = ExecutarContando(Modulo.Conexao(), comando);
    if (linhas == 0) return std::string();  // no such sale: nothing changed
    return std::nullopt;
}

TRespostaPropria trabalho::InserirSaidaCaixa(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                             const TJSONValor& jaReq) {
    if (!Modulo.ConectarBanco(banco)) return std::string();
    TConexaoBanco& conexao = Modulo.Conexao();
    std::vector<TComandoSQL> comandos;
    // The rows are validated while the argument is built, so a bad column raises before any
    // command exists.
    GerarSQLInsert(LinhasSaidaCaixa(conexao, jaReq), kTabelaSaidaCaixa, {}, comandos);
    try {
        conexao.ExecutarTransacao(comandos);
    } catch (const std::exception& e) {
        // Only database failures get kErroExecutarComando; validation messages go up without it
        // and get just the row's own prefix.
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
    return std::nullopt;
}

}  // namespace vorn
