// The layout of the tab ticket (40 columns) and of the kitchen tickets (40 or 29 columns), from the
// rows of the ticket queries, and the helpers they share: texts cut and padded by characters,
// numbers with the decimal comma, and the word wrap of the kitchen tickets.
//
// Thread-safety: pure functions. Errors: none raised.
#pragma once

#include <string>
#include <vector>

namespace vorn {

// One row of the ticket queries, as the tickets print it (texts already formatted: DATA
// "dd/mm/yyyy", HORA_CMD and HORA_ITEM "hh:mm", empty for NULL).
struct TLinhaTicket {
    std::string NOME_LOJA;
    std::string TELEFONE;
    int MESA = 0;
    std::string DATA;
    std::string HORA_CMD;
    std::string HORA_ITEM;
    std::string COD_PROD;
    std::string DESCRICAO;
    std::string NUM_COMANDA;
    std::string OBS;
    double VLR_QTDE = 0;
    double VLR_PRECO = 0;
    double VLR_TOTAL = 0;
    std::string NOME_FUNC;
    std::string PORTA_IMPRESSAO;
};

// The first `n` characters.
std::string Copiar(const std::string& texto, std::size_t n);
// Filled on the right with blanks to `n` characters; a longer text is kept whole.
std::string Preencher(const std::string& texto, std::size_t n);
// The last `n` characters of five blanks + the text.
std::string AlinharDireita(const std::string& texto, std::size_t n);
// A number with `casas` decimals (rounded half away from zero on its shortest decimal form),
// decimal comma, no thousands separator: FormatarDecimal(2, 3) = "2,000".
std::string FormatarDecimal(double valor, int casas);

// The tab ticket of the rows (newest item first); `rows` is not empty.
std::vector<std::string> MontarTicketComanda(const std::vector<TLinhaTicket>& linhas);

// The kitchen ticket header of a row, and the block of its item, for 40 or 29 columns.
std::vector<std::string> CabecalhoCozinha(const TLinhaTicket& linha, int colunas);
std::vector<std::string> ItemCozinha(const TLinhaTicket& linha, int colunas);

// Word wrap: a line longer than `colunas` characters breaks after the last blank, tab or hyphen
// that fits (a blank at the break may stand in column colunas + 1); blanks at the break are
// dropped; a word longer than the count stays whole; nothing between single or double quotes is
// broken; lines that fit are kept as they are.
std::vector<std::string> QuebrarLinhas(const std::vector<std::string>& linhas, int colunas);

}  // namespace vorn
