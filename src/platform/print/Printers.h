// The machine's printers, as the printing module sees them: the installed print queues, the
// system's default queue, and print jobs of a laid-out text (sent as PDF) or of raw bytes (handed
// to the printer unchanged). CupsPrinters() reaches them through libcups; tests give the module a
// fake of their own.
//
// Thread-safety: implementations must accept calls from several threads at once (the CUPS one
// opens its own connection per thread).
// Errors: std::runtime_error with the reason; PrinterNotFound when the named queue does not exist;
// PrintSystemUnavailable when List finds no print system to ask.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print/TextDocument.h"

namespace vorn::print {

class PrinterNotFound : public std::runtime_error {
  public:
    explicit PrinterNotFound(const std::string& printer)
        : std::runtime_error("Impressora não encontrada: " + printer), printer_(printer) {}
    const std::string& printer() const noexcept { return printer_; }

  private:
    std::string printer_;
};

// The machine has no print system that answers (no CUPS scheduler, or none reachable): there is no
// printer to list or to print on. The reason stays with the exception for diagnosis.
class PrintSystemUnavailable : public std::runtime_error {
  public:
    explicit PrintSystemUnavailable(const std::string& reason)
        : std::runtime_error("serviço de impressão indisponível"), reason_(reason) {}
    const std::string& reason() const noexcept { return reason_; }

  private:
    std::string reason_;
};

class IPrinters {
  public:
    virtual ~IPrinters() = default;
    // The installed printers, in the system's order.
    virtual std::vector<std::string> List() = 0;
    // The system's default printer; empty when there is none.
    virtual std::string DefaultPrinter() = 0;
    // Prints a laid-out text (`copies` at least 1) as a job named `title`.
    virtual void PrintText(const std::string& printer, const std::string& title, const TextDocument& document,
                           int copies) = 0;
    // Hands `data` to the printer as a raw job named `title`.
    virtual void PrintRaw(const std::string& printer, const std::string& title, std::string_view data) = 0;
};

// The printers of the local CUPS scheduler (or of the server named by CUPS_SERVER / client.conf).
std::shared_ptr<IPrinters> CupsPrinters();

}  // namespace vorn::print
