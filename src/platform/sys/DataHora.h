// Date-time values of the store: a local time point (no time zone) to the millisecond. "No date" is
// 30/12/1899 00:00 (SemDataHora). Conversions to and from the civil fields and the system clock live
// here; the calendar is std::chrono's, local <-> system time goes through the C library's zone.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>

namespace vorn {

using TDateTime = std::chrono::local_time<std::chrono::milliseconds>;

// "No date": 30/12/1899 00:00, the date every unread or empty value takes.
inline constexpr TDateTime SemDataHora{std::chrono::local_days{std::chrono::year{1899} / 12 / 30}};

struct TPartesDataHora {
    int Ano = 1899, Mes = 12, Dia = 30;
    int Hora = 0, Minuto = 0, Segundo = 0, Milissegundo = 0;
};

// std::nullopt when the date (years 1 to 9999) or the time is not valid.
std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& partes);
TDateTime CodificarData(int Ano, int Mes, int Dia);  // raises std::invalid_argument on a bad date
// A time of day as the span since midnight; raises std::invalid_argument on a bad time.
std::chrono::milliseconds CodificarHora(int Hora, int Minuto, int Segundo, int Milissegundo = 0);
TPartesDataHora DecodificarDataHora(TDateTime valor);

// Midnight of the day of `valor`.
inline TDateTime SomenteDia(TDateTime valor) {
    return std::chrono::floor<std::chrono::days>(valor);
}

TDateTime DataHoraDe(std::chrono::system_clock::time_point instante);  // local time
TDateTime DataHoraDe(const std::tm& local);
std::chrono::system_clock::time_point InstanteDe(TDateTime valor);  // local time
TDateTime Agora();

}  // namespace vorn
