/*
 * Builds "SELECT campos FROM tabela [WHERE filtro]" only after the table name, column list and
 * filter each pass their checker, and returns the rows as JSON; any refusal or query failure is
 * logged and answered with an empty array instead of thrown.
 */
#include "orders/unFuncoesMontagemCardapio_Server.h"

#include <stdexcept>

#include "core/unArquivos.h"
#include "platform/db/Dialect.h"
#include "platform/db/SqlFragmento.h"

namespace vorn {

TJSONValor BuscarTabelaJSON(TConexaoBanco& Conexao, const std::string& tabela, const std::string& campos,
                            const std::string& filtro) {
    try {
        if (!db::isPlainIdentifier(tabela)) throw std::invalid_argument("nome de tabela inválido");
        if (!db::ListaColunasSegura(campos)) throw std::invalid_argument("lista de colunas recusada");
        if (!db::FiltroSeguro(filtro)) throw std::invalid_argument("filtro recusado");
        std::string texto = "SELECT " + campos + " FROM " + tabela;
        // An empty filter adds no WHERE clause, so every row of the table is read.
        if (!filtro.empty()) texto += " WHERE " + filtro;
        return GerarJSONTable(Conexao, texto);
    } catch (const std::exception& e) {
        GravaLog("Erro ao buscar " + tabela + ": " + e.what(), 0);
        return TJSONValor::array();
    }
}

}  // namespace vorn
