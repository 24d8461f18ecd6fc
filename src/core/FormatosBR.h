// Brazilian texts of dates, times, numbers and currency (our own constants; the C locale is never
// changed).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/DataHora.h"

namespace vorn {

inline constexpr char SeparadorDecimalBR = ',';
inline constexpr char SeparadorMilharBR = '.';
inline constexpr char SeparadorDataBR = '/';
inline constexpr char SeparadorHoraBR = ':';
inline constexpr std::string_view SimboloMoedaBR = "R$";
inline constexpr int CasasMoedaBR = 2;

// Month and day names; index 0 = January / Sunday.
extern const std::string_view NomesMesesBR[12];
extern const std::string_view NomesMesesCurtosBR[12];
extern const std::string_view NomesDiasBR[7];
extern const std::string_view NomesDiasCurtosBR[7];

std::string FormatarDataBR(TDateTime valor);  // dd/mm/yyyy
std::string FormatarDataBR(const std::tm& local);
std::string FormatarDataBR(std::chrono::system_clock::time_point instante);
std::string FormatarHoraBR(TDateTime valor);      // hh:mm:ss
std::string FormatarDataHoraBR(TDateTime valor);  // dd/mm/yyyy hh:mm:ss
std::string FormatarDataHoraBR(const std::tm& local);
std::string FormatarDataHoraBR(std::chrono::system_clock::time_point instante);

// Number with decimal comma and thousands dots: FormatarNumeroBR(1234.5, 2) -> "1.234,50".
std::string FormatarNumeroBR(double valor, int casas, bool milhar = true);

// A Brazilian short date "dd/mm/yy" or "dd/mm/yyyy" (two-digit years fall in the 100 years
// around `Agora`'s year: 50 back, 49 ahead). Raises std::invalid_argument
// "'<text>' is not a valid date".
TDateTime LerDataCurtaBR(std::string_view Texto, TDateTime Agora);
// A number with a decimal comma and no thousands separator ("12,5", "-3", "1,5E3"); nullopt otherwise.
std::optional<double> LerNumeroBR(std::string_view texto);
// An amount of money of 0 or more, in whole cents, as people write it here: "5.000,00", "5000,00",
// "5000.00", "5.000", "R$ 5.000,00" and "5000" alike. The decimal separator is a "," or a single
// "." followed by one or two digits; a "." before it groups thousands (groups of three digits).
// Blanks around it and a leading "R$" are allowed. nullopt for anything else: a sign, more than two
// decimals, a misplaced group ("1.00.000"), "5,000", more than 15 digits before the decimals.
std::optional<std::int64_t> LerCentavosBR(std::string_view texto);

}  // namespace vorn
