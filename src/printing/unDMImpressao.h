// TDMImpressao: the printing module the service creates. On top of TImpressaoPadrao it lays the
// printer settings of the database (CMD_IMPRESSAO) over the printer list, finds the open document
// of a tab, and writes the tab ticket and the kitchen tickets as spool files for the terminal
// print driver (ArquivoSpool.h).
//
// Threading: one shared instance (LerImpressao). The ticket operations keep their state in locals
// and use the connection their caller passes, so several request threads may print at once; the
// printer list is read and written under the lock of TImpressaoPadrao.
// Errors: ConfigurarImpressorasBD logs and answers its failure; RetornarDocumento lets database errors
// through; ImprimirComanda and ImprimirCozinha raise std::runtime_error when the document has nothing to
// print or the database fails, and answer an empty text when a ticket could not be handed over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/unConfig.h"
#include "platform/db/Result.h"
#include "printing/TicketsComanda.h"
#include "printing/unPadraoImpressao.h"

namespace vorn {

class TConexaoBanco;

// The error prefix of the printer settings of the database.
inline constexpr const char* kErroConfigurarImpressorasBD = "Erro ao configurar impressoras BD: ";

class TDMImpressao : public TImpressaoPadrao {
  public:
    using TImpressaoPadrao::TImpressaoPadrao;

    const char* Nome() const { return "impressão"; }
    void Parar() noexcept {}

    // The printing step of the service's start: the "[IMPRESSAO]" options that are set (folders,
    // default printer's name), the printer list, the default printer and the database settings.
    void IniciarImpressao(const TImp& Opcoes, TConexaoBanco& Central);

    // Lays the active printer settings of CMD_IMPRESSAO over the printers of the list with the same
    // name (printers that are not installed are skipped). Empty when the settings were read; else the
    // failure text that was logged ("Erro ao configurar impressoras BD: " + message), the entries
    // updated so far staying as they are.
    std::string ConfigurarImpressorasBD(TConexaoBanco& Conexao);
    // The newest open document of a tab; 0 when the tab has none.
    int RetornarDocumento(int num_comanda, TConexaoBanco& Conexao);
    // The tab ticket of a document for `porta` (empty: the default printer). kImpressaoFinalizada
    // when the ticket was handed to the driver, else empty.
    std::string ImprimirComanda(const std::string& porta, int documento, TConexaoBanco& Conexao);
    // The kitchen tickets of a document for a print list: for `porta` when given (one ticket),
    // otherwise one ticket per printer of the list. kImpressaoFinalizada only when every ticket
    // was handed to the driver, else empty.
    std::string ImprimirCozinha(const std::string& porta, int documento, int cod_lista,
                                TConexaoBanco& Conexao);

    // The same in two steps, so that a caller may read in a scope of its own: the lines of the
    // tickets of a document (the query alone), then the tickets of those lines (nothing read;
    // "Nenhum item a imprimir neste documento." raised when there is none).
    std::vector<TLinhaTicket> LinhasComanda(int documento, TConexaoBanco& Conexao);
    std::vector<TLinhaTicket> LinhasCozinha(int documento, int cod_lista, TConexaoBanco& Conexao);
    std::string ImprimirComanda(const std::string& porta, const std::vector<TLinhaTicket>& linhas);
    std::string ImprimirCozinha(const std::string& porta, const std::vector<TLinhaTicket>& linhas,
                                int cod_lista);

    // Characters per line of a kitchen ticket for a printer: 40, or 29 when the printer (or,
    // when none has that name, the default printer) has a font above 8 points.
    int ColunasImpressora(const std::string& porta) const;

  private:
    std::string ImprimirListaCozinha(const std::vector<std::string>& ticket, const std::string& impressora,
                                     int colunas, int cod_lista);
};

// The process's printing module (TModuloProcesso<TDMImpressao>, published by the service); null
// before the service creates it and after it stopped.
std::shared_ptr<TDMImpressao> LerImpressao();

// The rows of the ticket queries, formatted for the tickets.
std::vector<TLinhaTicket> LinhasTicket(const db::Result& Consulta);

}  // namespace vorn
