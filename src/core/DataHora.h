// Date-time values of the store: local time, days since 30/12/1899 with the time of day as the
// fraction. Conversions to and from the civil fields and the system clock live here.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>

namespace vorn {

using TDateTime = double;

// "No date": the value 0, which is also 30/12/1899 00:00.
inline constexpr TDateTime SemDataHora = 0;

struct TPartesDataHora {
    int Ano = 1899, Mes = 12, Dia = 30;
    int Hora = 0, Minuto = 0, Segundo = 0, Milissegundo = 0;
};

// std::nullopt when the date or the time is not valid.
std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& partes);
TDateTime CodificarData(int Ano, int Mes, int Dia);  // raises std::invalid_argument on a bad date
TDateTime CodificarHora(int Hora, int Minuto, int Segundo, int Milissegundo = 0);  // raises likewise
TPartesDataHora DecodificarDataHora(TDateTime valor);

TDateTime DataHoraDe(std::chrono::system_clock::time_point instante);  // local time
TDateTime DataHoraDe(const std::tm& local);
std::chrono::system_clock::time_point InstanteDe(TDateTime valor);  // local time
TDateTime Agora();

}  // namespace vorn
