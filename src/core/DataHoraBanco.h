// The one conversion between the store's date-time values and the database's civil date-time
// fields.
#pragma once

#include "core/DataHora.h"
#include "platform/db/Value.h"

namespace vorn {

// The civil fields of a date-time, to the second (the milliseconds are dropped).
db::DateTime CivilDeDataHora(TDateTime Valor);

// The date-time of civil fields; SemDataHora when they are no valid date and time.
TDateTime DataHoraDeCivil(const db::DateTime& Valor);

}  // namespace vorn
