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
// Thread-safety: no shared state; names carry a GUID, so tickets written at once never collide.
// Errors: never raises; failures are logged and answered as false.
#pragma once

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

}  // namespace vorn
