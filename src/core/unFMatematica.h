// Money type and the two-decimal roundings used by every fiscal amount.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace vorn {

// Fixed-point amount with four decimals, held as an integer count of
// ten-thousandths. Addition and subtraction are exact; conversions from
// floating point take the nearest representable amount.
class Moeda {
  public:
    static constexpr std::int64_t Escala = 10000;

    constexpr Moeda() = default;

    // The amount of `unidades` ten-thousandths.
    static constexpr Moeda DeUnidades(std::int64_t unidades) {
        Moeda m;
        m.unidades_ = unidades;
        return m;
    }
    // The nearest amount to `valor` (exact halves go to the even unit).
    // Throws std::overflow_error for NaN, infinities and values out of range.
    static Moeda DeDouble(double valor);

    // The amount of `centavos` whole cents.
    static constexpr Moeda DeCentavos(std::int64_t centavos) { return DeUnidades(centavos * (Escala / 100)); }

    constexpr std::int64_t Unidades() const { return unidades_; }
    double ParaDouble() const { return static_cast<double>(unidades_) / Escala; }
    // Whole cents of the amount (the part of a cent beyond them cut off).
    constexpr std::int64_t Centavos() const { return unidades_ / (Escala / 100); }
    // True when the amount has no part of a cent.
    constexpr bool EmCentavos() const { return unidades_ % (Escala / 100) == 0; }

    Moeda operator-() const { return Moeda{} - *this; }
    // Throw std::overflow_error when the result does not fit.
    Moeda& operator+=(Moeda outro);
    Moeda& operator-=(Moeda outro);
    friend Moeda operator+(Moeda a, Moeda b) { return a += b; }
    friend Moeda operator-(Moeda a, Moeda b) { return a -= b; }
    friend constexpr bool operator==(Moeda, Moeda) = default;
    friend constexpr auto operator<=>(Moeda, Moeda) = default;

  private:
    std::int64_t unidades_ = 0;
};

// Rounds to two decimals by ABNT NBR 5891: an exact half cent (within a
// tolerance of 0.000001 cent) goes to the even cent, anything else to the
// nearest cent; the sign is kept.
double ArredondarABNT(double Valor);

// `Valor` rounded to whole cents by ABNT NBR 5891 (ArredondarABNT) as an amount. Throws
// std::overflow_error for NaN, infinities and values out of range.
Moeda MoedaEmCentavos(double Valor);

// An amount as text with two decimals and "." ("-1.50"); the part of a cent beyond them is cut.
std::string FormatarCentavos(Moeda Valor);

// Rounding selector. Tipo 0 truncates to two decimals, 1 rounds half up
// (ArredondarValor), 2 applies ArredondarABNT. A value that already has at
// most two decimals is returned unchanged. Throws std::invalid_argument for
// any other Tipo.
double Arredondar(double Valor, int Tipo);

// Two decimals from a four-decimal amount: truncation when MeioAcima is
// false, half up (away from zero) when true. An amount too small to have a
// cents digit (below 0.01 in magnitude) is returned unchanged when MeioAcima
// is true.
double ArredondarValor(Moeda Valor, bool MeioAcima);

}  // namespace vorn
