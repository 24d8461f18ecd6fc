// Statements of the printing module: the printer settings of the database and the open document
// of a tab. The ticket queries live with the tab queries (sql/ConsultasComanda.h).
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::impressao {

// Active printer settings (CMD_IMPRESSAO), laid over the printer list by printer name.
inline constexpr TInstrucao ConfigurarImpressorasBD{
    "S110",
    "SELECT PORTA_IMPRESSAO AS PORTA_IMPRESSAO, COLUNAS AS COLUNAS, "
    "ESP_RODAPE AS ESP_RODAPE, FONTE_NOME AS FONTE_NOME, "
    "FONTE_TAMANHO AS FONTE_TAMANHO, FONTE_ESTILO AS FONTE_ESTILO "
    "FROM CMD_IMPRESSAO WHERE coalesce(CHK_ATIVO, 'T') <> 'F' "
    "ORDER BY COD_IMP"};

// The newest open document of a tab (:num_comanda); NULL when the tab has none.
inline constexpr TInstrucao RetornarDocumento{
    "S111",
    "SELECT max(DOCUMENTO) AS maxDoc FROM CMD_NOTA WHERE NUM_COMANDA = :num_comanda AND CHK_BAIXA = 'F'"};

inline constexpr TInstrucao Todas[] = {ConfigurarImpressorasBD, RetornarDocumento};

}  // namespace vorn::sql::impressao
