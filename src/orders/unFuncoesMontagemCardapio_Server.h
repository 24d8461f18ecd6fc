// Generic table reads and the menu-assembly queries of the apps, on a connection of the caller
// (a pooled slot the server class or the cycle holds).
//
// Workers catch their own failures: they log them and answer their reply for a failure.
#pragma once

#include <string>

#include "core/unJSONUtils.h"
#include "core/unPadraoConexao.h"

namespace vorn {

// "SELECT <campos> FROM <tabela> [WHERE <filtro>]": the rows with null columns as JSON null.
// `tabela` must be a plain identifier; `campos` a column list and `filtro` a condition that pass
// the fragment checker. A refusal or a failure logs "Erro ao buscar " + tabela + ": " + reason at
// level 0 and answers the empty array.
TJSONValor BuscarTabelaJSON(TConexaoBanco& Conexao, const std::string& tabela, const std::string& campos,
                            const std::string& filtro);

}  // namespace vorn
