/*
 * Converts between the store's day-count date-times and civil dates, times and the system clock.
 * Encoding turns validated fields into a day number through DiasDeCivil, shifts it by kDiasAte1970
 * and adds the fraction of the day. Decoding rounds to whole milliseconds and runs CivilDeDias
 * backwards. The clock overloads pass through the local calendar fields (localtime_r, mktime) and
 * carry the milliseconds on their own, since std::tm holds none.
 */
#include "core/DataHora.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace vorn {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DiasDeCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so that a leap day falls at the end of a year. For example,
    // 01/01/1970 becomes month 1 of year 1969, which gives era 4, yoe 369, doy 306, doe 135080 and
    // then 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floors the division for negative years, where C++ division truncates toward zero; each era
    // is 400 years of 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilDeDias(int64_t z, int& ano, int& mes, int& dia) {
    // The inverse of DiasDeCivil with the same shift, so z = 0 decodes back to 01/01/1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so their calendar year is one
    // more.
    ano = static_cast<int>(y + (mes <= 2));
}

constexpr int64_t kDiasAte1970 = 25569;  // 30/12/1899 -> 01/01/1970
constexpr double kMsPorDia = 86400000.0;

bool DataValida(int ano, int mes, int dia) {
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1) return false;
    static constexpr std::array<int, 12> dias = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is a leap year and 1900 is not, so 29/02/1900 is refused.
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    const int maximo = (mes == 2 && bissexto) ? 29 : dias[static_cast<size_t>(mes - 1)];
    return dia <= maximo;
}

bool HoraValida(int h, int m, int s, int ms) {
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

}  // namespace

std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& p) {
    if (!DataValida(p.Ano, p.Mes, p.Dia) || !HoraValida(p.Hora, p.Minuto, p.Segundo, p.Milissegundo)) {
        return std::nullopt;
    }
    // For example, 01/01/1970 12:00 gives 0 + 25569 days plus 43200000 / 86400000 = 0.5, that is
    // 25569.5.
    const int64_t dias =
        DiasDeCivil(p.Ano, static_cast<unsigned>(p.Mes), static_cast<unsigned>(p.Dia)) + kDiasAte1970;
    const double fracao =
        (((p.Hora * 60.0 + p.Minuto) * 60.0 + p.Segundo) * 1000.0 + p.Milissegundo) / kMsPorDia;
    return static_cast<double>(dias) + fracao;
}

TDateTime CodificarData(int Ano, int Mes, int Dia) {
    const auto v = CodificarDataHora({Ano, Mes, Dia, 0, 0, 0, 0});
    if (!v) throw std::invalid_argument(fmt::format("Data inválida: {:02}/{:02}/{:04}", Dia, Mes, Ano));
    return *v;
}

TDateTime CodificarHora(int Hora, int Minuto, int Segundo, int Milissegundo) {
    if (!HoraValida(Hora, Minuto, Segundo, Milissegundo)) {
        throw std::invalid_argument(fmt::format("Hora inválida: {:02}:{:02}:{:02}", Hora, Minuto, Segundo));
    }
    return (((Hora * 60.0 + Minuto) * 60.0 + Segundo) * 1000.0 + Milissegundo) / kMsPorDia;
}

TPartesDataHora DecodificarDataHora(TDateTime valor) {
    // Round to the millisecond first so that 0.9999999 of a day does not give 23:59:59.999 wrongly.
    const auto msTotal = static_cast<int64_t>(std::llround(valor * kMsPorDia));
    int64_t dias = msTotal / 86400000;
    int64_t ms = msTotal % 86400000;
    // The remainder keeps the sign of msTotal, so a value before 30/12/1899 moves to the day
    // before with a positive time. For example, -0.25 gives dias -1 and ms 64800000, which is
    // 29/12/1899 18:00.
    if (ms < 0) {
        ms += 86400000;
        --dias;
    }
    TPartesDataHora p;
    CivilDeDias(dias - kDiasAte1970, p.Ano, p.Mes, p.Dia);
    p.Hora = static_cast<int>(ms / 3600000);
    p.Minuto = static_cast<int>(ms / 60000 % 60);
    p.Segundo = static_cast<int>(ms / 1000 % 60);
    p.Milissegundo = static_cast<int>(ms % 1000);
    return p;
}

TDateTime DataHoraDe(const std::tm& local) {
    // A leap second (tm_sec 60) is held at 59, and fields that form no valid date give
    // SemDataHora.
    return CodificarDataHora({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, std::min(local.tm_sec, 59), 0})
        .value_or(SemDataHora);
}

TDateTime DataHoraDe(std::chrono::system_clock::time_point instante) {
    const std::time_t t = std::chrono::system_clock::to_time_t(instante);
    std::tm local{};
    localtime_r(&t, &local);
    // The milliseconds come from the epoch count and are added as a fraction of a day; a negative
    // remainder for an instant before 1970 is moved into 0..999.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(instante.time_since_epoch()).count() % 1000;
    return DataHoraDe(local) + static_cast<double>(ms < 0 ? ms + 1000 : ms) / kMsPorDia;
}

std::chrono::system_clock::time_point InstanteDe(TDateTime valor) {
    const TPartesDataHora p = DecodificarDataHora(valor);
    std::tm local{};
    local.tm_year = p.Ano - 1900;
    local.tm_mon = p.Mes - 1;
    local.tm_mday = p.Dia;
    local.tm_hour = p.Hora;
    local.tm_min = p.Minuto;
    local.tm_sec = p.Segundo;
    // The value -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    const std::time_t t = mktime(&local);
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(p.Milissegundo);
}

TDateTime Agora() {
    return DataHoraDe(std::chrono::system_clock::now());
}

}  // namespace vorn
