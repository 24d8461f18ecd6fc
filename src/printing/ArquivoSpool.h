// ArquivoSpool: a ticket handed to the terminal print driver, a separate program that watches the
// print folder and prints every "*.tmp" file it finds there.
//
//   name     digits of the date-time text (ddmmyyyyhhmmss) + "_" + the printer name without
//            surrounding blanks, keeping only ASCII letters, digits, "-", "_" and "." + "_" + a new
//            GUID (32 hex digits) + ".tmp"
//   content  line 1 the printer name (not trimmed), then the ticket lines; every line ended by
//            CR LF and one more CR LF after the last; Windows-1252
//
// The file is first written as "<name>.temp" (only when no file of that name exists) and then
// renamed to ".tmp" without replacing anything, so the driver never sees a half-written ticket.
// A printer name that could leave the folder (separators, "..", control characters) is refused.
//
// A ticket whose printing is recorded in a database (the kitchen marks of its items) is a
// TTicketPreparado: written whole under its working name, which the driver never picks up, and
// renamed by the caller only once the record is committed, or removed when the record fails. So a
// ticket is in the print folder only when its record is, and a failed record leaves nothing to
// print twice. A process that stops between the two steps leaves the "<name>.temp" file: the driver
// ignores it and the service never removes it, since it cannot tell whether the record was
// committed (then the file is the only copy of a ticket that was never printed) or not (then the
// next request prints the same items again); the start names such files in the log
// (TicketsNaoPublicados) for an operator to look at. A record whose commit has an unknown outcome
// (the disk failed while confirming it) is the same case: the caller keeps its tickets (Guardar)
// under their working names and names them in the log.
//
// Thread-safety: no shared state; names carry a GUID, so tickets written at once never collide.
// Errors: never raises; failures are logged and answered as false.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sys/DataHora.h"

namespace vorn {

// The name of the spool file (without folder) for a printer at a moment and with a GUID.
std::string NomeArquivoSpool(const std::string& porta, TDateTime agora, const std::string& guid);

// The bytes of the spool file.
std::string ConteudoArquivoSpool(const std::string& porta, const std::vector<std::string>& linhas);

// Writes the spool file of a ticket into `PathImp` (created with its parents when missing).
// True when the ".tmp" file is in place.
bool GerarArquivoTmp(const std::string& PathImp, const std::string& porta,
                     const std::vector<std::string>& linhas, TDateTime agora);

// A ticket written under its working name and not yet handed to the driver. Move-only; a ticket
// neither published nor kept is removed when it goes.
class TTicketPreparado {
  public:
    // Writes the working file of a ticket into `PathImp` (created with its parents when missing).
    // Null when it could not be written; logged as GerarArquivoTmp logs.
    static std::optional<TTicketPreparado> Preparar(const std::string& PathImp, const std::string& porta,
                                                    const std::vector<std::string>& linhas, TDateTime agora);

    TTicketPreparado(TTicketPreparado&& outro) noexcept;
    TTicketPreparado& operator=(TTicketPreparado&& outro) noexcept;
    TTicketPreparado(const TTicketPreparado&) = delete;
    TTicketPreparado& operator=(const TTicketPreparado&) = delete;
    ~TTicketPreparado();

    // Hands the ticket to the driver (its ".tmp" name): true when it is in place. False when the
    // name could not be changed: logged, naming the working file, which is kept (the caller's record
    // may already say the ticket was printed).
    bool Publicar();
    // Removes the working file of a ticket not yet published.
    void Descartar() noexcept;
    // Leaves the working file of a ticket not yet published where it is, for an operator (the driver
    // ignores it), and answers its name without the folder; empty when nothing is left to keep.
    std::string Guardar();

    // The path of the ticket once published ("<folder>/<name>.tmp").
    const std::string& Caminho() const { return final_; }

  private:
    TTicketPreparado(std::string trabalho, std::string final);

    std::string trabalho_;
    std::string final_;
    bool pendente_ = true;  // the working file is this ticket's to publish or remove
};

// The working files of tickets left in `PathImp` by a process that stopped before publishing them
// (names of the spool form ending in ".temp"), sorted; empty when the folder cannot be read.
std::vector<std::string> TicketsNaoPublicados(const std::string& PathImp);

}  // namespace vorn
