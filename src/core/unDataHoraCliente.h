// Dates and date-times as the client apps send them, read into the civil date-time that is bound
// to a date or date-time column on every engine.
#pragma once

#include <optional>
#include <string_view>

#include "platform/sys/DataHora.h"

namespace vorn {

// What the column takes.
enum class TColunaData {
    Data,      // a date: a time sent with it is dropped
    DataHora,  // a date and time: a time alone is no date
    Hora,      // a time of day kept in a date-time column (HORA, HORA_FINAL): a bare time is taken on
               // 1900-01-01, as SQL Server reads one; a date and time as for DataHora
};

// The kind of a date-time column by its name: Hora for a name that begins with "HORA" (in any
// case: the back office's HORA, HORA_FINAL, HORA_EMISSAO), DataHora for any other.
TColunaData ColunaDataHora(std::string_view NomeColuna);

// Reads, blanks around it ignored:
//   "dd/mm/yyyy" or "yyyy-mm-dd", alone or followed by a blank and "hh:mm" or "hh:mm:ss";
//   "yyyy-mm-ddThh:mm[:ss]" (ISO); after the seconds an optional fraction (".fff", dropped);
//   for a time column (Hora) also a bare "hh:mm[:ss]".
// The hour may have one digit. nullopt for anything else, for an impossible date or time and for a
// year before 1753 (the first year of SQL Server's datetime).
std::optional<TDateTime> LerDataHoraCliente(std::string_view Texto, TColunaData Coluna);

}  // namespace vorn
