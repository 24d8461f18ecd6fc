/*
 * Reads database cells as int or double for the order modules. Null reads as zero, and anything
 * that does not convert throws std::runtime_error quoting the cell's text.
 */
#include "core/LeituraCelulas.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorn {

int InteiroDe(const db::Value& Valor) {
    if (Valor.isNull()) return 0;
    std::optional<std::int64_t> numero = Valor.toInt64();
    // Only cells that are not text and fail toInt64 are rounded from a double; the 9.2e18 bound
    // keeps llround inside int64.
    if (!numero && !Valor.is<std::string>()) {
        if (const auto real = Valor.toDouble(); real && std::isfinite(*real) && std::fabs(*real) < 9.2e18) {
            numero = std::llround(*real);
        }
    }
    if (!numero || *numero < std::numeric_limits<int>::min() || *numero > std::numeric_limits<int>::max()) {
        throw std::runtime_error(fmt::format("'{}' is not a valid integer value", Valor.toText()));
    }
    return static_cast<int>(*numero);
}

double RealDe(const db::Value& Valor) {
    if (Valor.isNull()) return 0.0;
    const auto real = Valor.toDouble();
    if (!real)
        throw std::runtime_error(fmt::format("'{}' is not a valid floating point value", Valor.toText()));
    return *real;
}

}  // namespace vorn
