/*
 * Converts field by field between TDateTime and db::DateTime through DecodificarDataHora and
 * CodificarDataHora; milliseconds are dropped going out and set to zero coming in, and invalid
 * fields read back as SemDataHora.
 */
#include "core/DataHoraBanco.h"

namespace vorn {

db::DateTime CivilDeDataHora(TDateTime Valor) {
    const TPartesDataHora p = DecodificarDataHora(Valor);
    db::DateTime d;
    d.year = p.Ano;
    d.month = p.Mes;
    d.day = p.Dia;
    d.hour = p.Hora;
    d.minute = p.Minuto;
    d.second = p.Segundo;
    return d;
}

TDateTime DataHoraDeCivil(const db::DateTime& Valor) {
    return CodificarDataHora({Valor.year, Valor.month, Valor.day, Valor.hour, Valor.minute, Valor.second, 0})
        .value_or(SemDataHora);
}

}  // namespace vorn
