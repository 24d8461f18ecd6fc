#include "core/unFMatematica.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vorn {

namespace {

// Nearest integer of x; an exact half goes to the even neighbour.
double ArredondarParaPar(double x) {
    const double piso = std::floor(x);
    const double resto = x - piso;
    if (resto > 0.5) return piso + 1.0;
    if (resto < 0.5) return piso;
    return std::fmod(piso, 2.0) == 0.0 ? piso : piso + 1.0;
}

// x rounded to nine decimals, halves away from zero. Removes the
// representation error of binary fractions (234.49999999999997 -> 234.5).
double ArredondarNoveCasas(double x) {
    constexpr double fator = 1e9;
    return std::round(x * fator) / fator;
}

// Number of digits after the decimal separator of `fracao` (|fracao| < 1)
// written in plain decimal with up to 15 significant digits.
int CasasDecimais(double fracao) {
    if (fracao == 0.0) return 0;
    // d.dddddddddddddde-XX: fifteen significant digits and the exponent.
    const std::string cientifico = fmt::format("{:.14e}", std::fabs(fracao));
    const auto posExpoente = cientifico.find('e');
    std::string mantissa = cientifico.substr(0, posExpoente);
    const int expoente = std::stoi(cientifico.substr(posExpoente + 1));
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    // Significant digits, without the separator.
    const int significativos =
        static_cast<int>(mantissa.size()) - (mantissa.find('.') == std::string::npos ? 0 : 1);
    const int casas = significativos - 1 - expoente;
    return casas > 0 ? casas : 0;
}

double TruncarDuasCasas(double Valor) {
    const double inteira = std::trunc(Valor);
    const double fracao = Valor - inteira;
    return inteira + std::trunc(ArredondarNoveCasas(fracao * 100.0)) / 100.0;
}

// Cents of a non-negative value, split into whole cents and the part of a
// cent beyond them; the part is rounded to nine decimals on its own, so the
// correction works at every magnitude.
struct CentavosSeparados {
    double inteiros;
    double resto;
};

CentavosSeparados SepararCentavos(double valorAbsoluto) {
    const double centavos = valorAbsoluto * 100.0;
    double inteiros = std::floor(centavos);
    double resto = ArredondarNoveCasas(centavos - inteiros);
    if (resto >= 1.0) {
        inteiros += 1.0;
        resto -= 1.0;
    }
    return {inteiros, resto};
}

[[noreturn]] void EstouroMoeda() {
    throw std::overflow_error("Valor fora do intervalo monetário.");
}

}  // namespace

Moeda& Moeda::operator+=(Moeda outro) {
    std::int64_t soma = 0;
    if (__builtin_add_overflow(unidades_, outro.unidades_, &soma)) EstouroMoeda();
    unidades_ = soma;
    return *this;
}

Moeda& Moeda::operator-=(Moeda outro) {
    std::int64_t diferenca = 0;
    if (__builtin_sub_overflow(unidades_, outro.unidades_, &diferenca)) EstouroMoeda();
    unidades_ = diferenca;
    return *this;
}

Moeda Moeda::DeDouble(double valor) {
    const double escalado = valor * static_cast<double>(Escala);
    // 2^63 as a double; anything at or beyond it does not fit.
    constexpr double limite = 9223372036854775808.0;
    if (!std::isfinite(escalado) || std::fabs(escalado) >= limite) {
        EstouroMoeda();
    }
    return DeUnidades(static_cast<std::int64_t>(ArredondarParaPar(escalado)));
}

double ArredondarABNT(double Valor) {
    if (!std::isfinite(Valor)) return Valor;
    constexpr double tolerancia = 0.000001;
    const auto [inteiros, r] = SepararCentavos(std::fabs(Valor));
    double k = inteiros;
    if (r > 0.5 + tolerancia) {
        k += 1.0;
    } else if (r >= 0.5 && std::fmod(k, 2.0) != 0.0) {
        k += 1.0;  // half a cent on an odd cent: up to the even one
    }
    const double resultado = k / 100.0;
    return std::signbit(Valor) ? -resultado : resultado;
}

Moeda MoedaEmCentavos(double Valor) {
    if (!std::isfinite(Valor)) EstouroMoeda();
    return Moeda::DeDouble(ArredondarABNT(Valor));
}

std::string FormatarCentavos(Moeda Valor) {
    const std::int64_t centavos = Valor.Centavos();
    const auto absoluto =
        centavos < 0 ? -static_cast<unsigned long long>(centavos) : static_cast<unsigned long long>(centavos);
    return fmt::format("{}{}.{:02}", centavos < 0 ? "-" : "", absoluto / 100, absoluto % 100);
}

double Arredondar(double Valor, int Tipo) {
    if (Tipo < 0 || Tipo > 2) {
        throw std::invalid_argument(fmt::format("Tipo de arredondamento inválido: {}", Tipo));
    }
    if (!std::isfinite(Valor)) return Valor;
    if (CasasDecimais(Valor - std::trunc(Valor)) <= 2) return Valor;
    switch (Tipo) {
        case 0:
            return TruncarDuasCasas(Valor);
        case 1:
            return ArredondarValor(Moeda::DeDouble(Valor), true);
        default:
            return ArredondarABNT(Valor);
    }
}

double ArredondarValor(Moeda Valor, bool MeioAcima) {
    const std::int64_t unidades = Valor.Unidades();
    if (unidades == 0) return 0.0;
    if (!MeioAcima) {
        // Ten-thousandths to cents, cut towards zero.
        return static_cast<double>(unidades / (Moeda::Escala / 100)) / 100.0;
    }
    // Thousandths, cut towards zero; the last digit decides on the cents
    // written before it. Negative amounts mirror positive ones.
    const std::int64_t milesimos = std::llabs(unidades / (Moeda::Escala / 1000));
    if (milesimos < 10) return Valor.ParaDouble();  // no cents digit to keep
    const std::int64_t centavos = milesimos / 10 + (milesimos % 10 >= 5 ? 1 : 0);
    const double resultado = static_cast<double>(centavos) / 100.0;
    return unidades < 0 ? -resultado : resultado;
}

}  // namespace vorn
