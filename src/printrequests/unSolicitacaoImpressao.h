// The print-request queue IMP_CONTROLE: the back office's own print processor prints the rows that
// are pending (FLG_IMPRESSAO 'P'). One row per origin (ID_TABELA), kind (TIPO_IMPRESSAO) and document;
// asking again for the same document sets that row pending again with the new printer (and print
// list), so the processor prints it once more. DATA keeps the time of the first request.
//
// Thread-safe: no state. Concurrent requests for one document leave one row (the queue's unique key
// refuses a second insert; the request then runs once more and finds the row).
// Errors: raise std::runtime_error (database failures as "Erro ao executar comando! " + message,
// texts longer than their columns with their own message); nothing of a failed request stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

class TConexaoBanco;

// Origins of the requests (ID_TABELA).
inline constexpr int kOrigemComanda = 3;       // tab tickets: "COMANDA", "COZINHA"
inline constexpr int kOrigemMarketplace = 23;  // marketplace order and kitchen tickets
inline constexpr int kOrigemDanfe = 25;        // fiscal document (DANFE) prints

// Records (or sets pending again) the request of `Tipo` for `Documento` from `Origem`, for the printer
// `Impressora` (empty: the processor's choice) and, for kitchen tickets, the print list `CodLista`
// (without one, an existing row keeps its list). All values are bound as given; DOCUMENTO is text.
// Limits: `Tipo` 25, `Documento` and `Impressora` 50 characters.
void SolicitarImpressao(TConexaoBanco& Conexao, int Origem, std::string_view Tipo,
                        const std::string& Documento, const std::string& Impressora,
                        std::optional<int> CodLista = std::nullopt);

}  // namespace vorn
