// TDMImpressao: the printing module the service creates. On top of TImpressaoPadrao it lays the
// printer settings of the back office (read by the caller from CMD_IMPRESSAO) over the printer list,
// and writes the tab ticket and the kitchen tickets of the rows it is handed as spool files for the
// terminal print driver (ArquivoSpool.h). It reads no database: the callers (tabs/LeituraImpressao.h)
// read the rows of a ticket and the printer settings.
//
// Threading: one shared instance (LerImpressao). The ticket operations keep their state in locals,
// so several request threads may print at once; the printer list is read and written under the lock
// of TImpressaoPadrao.
// Errors: ConfigurarImpressorasBD logs and answers the failure of the caller's read; ImprimirComanda
// and PrepararCozinha raise std::runtime_error when there is nothing to print; a ticket that could
// not be written is logged and answered (an empty text, an incomplete TTicketsCozinha).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/unConfig.h"
#include "printing/ArquivoSpool.h"
#include "printing/TicketsComanda.h"
#include "printing/unPadraoImpressao.h"

namespace vorn {

// The error prefix of the printer settings of the database.
inline constexpr const char* kErroConfigurarImpressorasBD = "Erro ao configurar impressoras BD: ";

// One active printer setting of the back office (a row of CMD_IMPRESSAO; null columns as 0 or empty).
struct TConfiguracaoImpressora {
    std::string PORTA_IMPRESSAO;  // the printer's name
    int COLUNAS = 0;
    int ESP_RODAPE = 0;
    std::string FONTE_NOME;
    int FONTE_TAMANHO = 0;
    std::string FONTE_ESTILO;  // as stored: "NEGRITO", "ITALICO", "SUBLINHADO" in any case, or other
};

// The caller's read of the printer settings, in their order; it raises its failures.
using TLeituraConfiguracoesImpressoras = std::function<std::vector<TConfiguracaoImpressora>()>;

// The kitchen tickets of one print, written under their working names and handed to the driver only
// by Publicar (ArquivoSpool.h: a caller that marks the items as sent publishes once its marks are
// committed). Tickets not published are removed when the object goes.
class TTicketsCozinha {
  public:
    // One ticket of the print; null when it could not be written.
    void Acrescentar(std::optional<TTicketPreparado> ticket);

    // Whether the print has tickets and every one was written.
    bool Completos() const { return !tickets_.empty() && tickets_.size() == quantos_; }
    // Hands the tickets that were written to the driver: kImpressaoFinalizada when the print was
    // complete and every ticket is now in the print folder, else empty.
    std::string Publicar();
    // Removes every ticket not yet published.
    void Descartar() noexcept;
    // Keeps every ticket not yet published under its working name (TTicketPreparado::Guardar) and
    // answers their names.
    std::vector<std::string> Guardar() noexcept;

  private:
    std::vector<TTicketPreparado> tickets_;
    std::size_t quantos_ = 0;  // tickets of the print, written or not
};

class TDMImpressao : public TImpressaoPadrao {
  public:
    using TImpressaoPadrao::TImpressaoPadrao;

    const char* Nome() const { return "impressão"; }
    void Parar() noexcept {}

    // The printing step of the service's start: the "[IMPRESSAO]" options that are set (folders,
    // default printer's name), the printer list, the default printer and the database settings
    // (ConfigurarImpressorasBD with `LerConfiguracoes`). Tickets a stopped process left unpublished
    // in the print folder are named in the log and left where they are.
    void IniciarImpressao(const TImp& Opcoes, const TLeituraConfiguracoesImpressoras& LerConfiguracoes);

    // Runs the caller's read of the active printer settings and lays them, in order, over the
    // printers of the list with the same name (printers that are not installed are skipped). Empty
    // when the settings were read; else the failure text that was logged ("Erro ao configurar
    // impressoras BD: " + message), the entries updated so far staying as they are.
    std::string ConfigurarImpressorasBD(const TLeituraConfiguracoesImpressoras& LerConfiguracoes);

    // The tab ticket of the rows of a document (the tab ticket query's rows, newest item first) for
    // `porta` (empty: the default printer). kImpressaoFinalizada when the ticket was handed to the
    // driver, else empty; "Nenhum item a imprimir neste documento." raised when there is no row.
    std::string ImprimirComanda(const std::string& porta, const std::vector<TLinhaTicket>& linhas);
    // The kitchen tickets of the rows of a document for a print list (the kitchen query's rows,
    // grouped by printer): for `porta` when given (one ticket), otherwise one ticket per printer of
    // the rows (rows without a printer left out), written but not yet handed to the driver. A ticket
    // for a ".pdf" printer gets no file (the print is then incomplete); "Nenhum item a imprimir
    // neste documento." raised when there is no row.
    TTicketsCozinha PrepararCozinha(const std::string& porta, const std::vector<TLinhaTicket>& linhas,
                                    int cod_lista);

    // Characters per line of a kitchen ticket for a printer: 40, or 29 when the printer (or,
    // when none has that name, the default printer) has a font above 8 points.
    int ColunasImpressora(const std::string& porta) const;

  private:
    std::optional<TTicketPreparado> PrepararListaCozinha(const std::vector<std::string>& ticket,
                                                         const std::string& impressora, int colunas,
                                                         int cod_lista);
};

// The process's printing module (TModuloProcesso<TDMImpressao>, published by the service); null
// before the service creates it and after it stopped.
std::shared_ptr<TDMImpressao> LerImpressao();

}  // namespace vorn
