// Running the statements that the write operations generate from the rows of a client app or of
// the cloud (GerarSQLInsert / GerarSQLUpsert): all of one call in one transaction on the caller's
// connection, so a failed row leaves nothing of the call behind.
//
// Errors: a database error raises std::runtime_error "Erro ao executar comando! " + message, after
// the transaction was rolled back. Thread-safe as far as the connection is (one call holds it).
#pragma once

#include <vector>

#include "connections/unPadraoConexao.h"
#include "core/ComandosJSON.h"

namespace vorn {

void ExecutarEmTransacao(TConexaoBanco& Conexao, const std::vector<TComandoSQL>& Comandos);

}  // namespace vorn
