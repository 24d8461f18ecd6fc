// Date-time values of the store: a local time point (no time zone) to the millisecond. "No date" is
// 30/12/1899 00:00 (SemDataHora). Conversions to and from the civil fields and the system clock live
// here; the calendar is std::chrono's, local <-> system time goes through the C library's zone.
// Texts of dates and times are read here too, by LerDataHora over the caller's table of forms.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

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

// ---------------------------------------------------------------------------------------------
// Reading texts of dates and times

// A form is a pattern that the whole text must match; in it
//   yyyy  a year of 4 digits          yy  a year of 2 digits, in the hundred years from
//   y     a year of 1 to 4 digits         PrimeiroAnoDoisDigitos (y: when it has 1 or 2 digits)
//   MM M  the month, of 2 / 1 or 2 digits       dd d  the day, of 2 / 1 or 2 digits
//   HH H  the hour, of 2 / 1 or 2 digits        mm    the minutes, ss the seconds (2 digits)
//   z     1 to 3 digits, the milliseconds as a fraction of the second ("5" is 500 ms)
//   F     1 or more digits, a fraction of the second that is read and dropped
// and every other character stands for itself. A field of 1 or 2 digits takes two when there are
// two (forms never put such a field right before a digit). The fields a form does not name are
// those of DiaSemData at midnight.
struct TOpcoesLeituraDataHora {
    std::chrono::local_days DiaSemData = std::chrono::floor<std::chrono::days>(SemDataHora);
    int PrimeiroAnoDoisDigitos = 1950;
};

// The date-time that the first form of `Formas` that `Texto` matches whole names; std::nullopt
// when no form matches or when that form's fields are not a date (years 1 to 9999, the calendar)
// and a time of day (hour 0 to 23). Nothing is trimmed: blanks are part of a form.
std::optional<TDateTime> LerDataHora(std::string_view Texto, std::span<const std::string_view> Formas,
                                     const TOpcoesLeituraDataHora& Opcoes = {});

}  // namespace vorn
