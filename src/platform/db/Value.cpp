/*
 * Converts the date-times, fixed-point decimals and tagged values that pass between the server and
 * the databases, and keeps named statement parameters. Date-times go through the platform's
 * date-time reader and decoder and are kept to the second. Decimal holds a signed count of
 * ten-thousandths in an int64, so parsing, printing and the double conversions are integer
 * arithmetic on that count, with explicit overflow checks. Value's converters try the stored
 * alternative and return nullopt rather than throw when it cannot be read as the asked type.
 * Params keeps insertion order in a vector and matches names by a linear scan, without regard to
 * case or a leading ':'.
 */
#include "platform/db/Value.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/db/DbError.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

// Strips one leading ':' only, so ":id" and "id" name the same parameter while "::id" keeps one
// colon.
std::string_view withoutColon(std::string_view name) {
    return (!name.empty() && name.front() == ':') ? name.substr(1) : name;
}

// The stored and ISO texts: the date, alone or with a blank or "T" and the time to the minute or
// the second, a fraction of the second read and dropped.
constexpr std::string_view kFormasGuardadas[] = {
    "yyyy-MM-dd",       "yyyy-MM-dd HH:mm",    "yyyy-MM-dd HH:mm:ss",   "yyyy-MM-dd HH:mm:ss.F",
    "yyyy-MM-ddTHH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm:ss.F",
};

}  // namespace

std::optional<TDateTime> parseDateTime(std::string_view text) {
    return LerDataHora(text, kFormasGuardadas);
}

TDateTime nowLocal() {
    // Floored, not rounded: 12:00:00.9 becomes 12:00:00, the same as the Value constructor stores.
    return std::chrono::floor<std::chrono::seconds>(Agora());
}

bool storable(TDateTime value) noexcept {
    // Floors to the day before taking the year, so any time on 9999-12-31 passes and anything in
    // year 0 or earlier fails.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(value)};
    return day.year() >= std::chrono::year{1} && day.year() <= std::chrono::year{9999};
}

std::string dateTimeText(TDateTime value) {
    const TPartesDataHora p = DecodificarDataHora(value);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.Ano, p.Mes, p.Dia, p.Hora, p.Minuto,
                       p.Segundo);
}

std::string dateText(TDateTime value) {
    const TPartesDataHora p = DecodificarDataHora(value);
    return fmt::format("{:04}-{:02}-{:02}", p.Ano, p.Mes, p.Dia);
}

Decimal Decimal::fromDouble(double value) {
    // Example: 12.34567 scales to about 123456.7, and llround then gives 123457 units, that is
    // 12.3457.
    const double scaled = value * static_cast<double>(kScale);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The range check has to come before llround, whose result is unspecified when it does not
    // fit; NaN and infinities are refused the same way.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kLimit)
        throw DbError("Valor decimal fora do intervalo.");
    return Decimal(static_cast<std::int64_t>(std::llround(scaled)));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    bool negative = false;
    // Only one sign is taken, so "+-1" then fails the digit check.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // Refuses "", "-" and "." but allows one empty side: ".5" reads as 0.5 and "5." as 5.
    if (whole.empty() && frac.empty()) return std::nullopt;
    for (const char c : whole)
        if (!sys::IsAsciiDigit(c)) return std::nullopt;
    // A second '.' ends up in frac and fails here, because only the first dot splits.
    for (const char c : frac)
        if (!sys::IsAsciiDigit(c)) return std::nullopt;
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    // Trailing zeros go first, so "12.30000" passes as 12.3 while "0.12345" is refused rather than
    // rounded.
    if (frac.size() > 4) return std::nullopt;

    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t units = 0;
    for (const char c : whole) {
        // Checks before multiplying that units * 10 + digit stays within int64, however many
        // digits follow.
        if (units > (kMax - (c - '0')) / 10) return std::nullopt;
        units = units * 10 + (c - '0');
    }
    // The whole part must also survive scaling; above kMax / 10000 (about 9.2e14) it is refused.
    if (units > kMax / kScale) return std::nullopt;
    units *= kScale;
    std::int64_t fracUnits = 0;
    // Pads the kept decimals to four digits: "5" gives 5000 units and "05" gives 500.
    for (std::size_t i = 0; i < 4; ++i) fracUnits = fracUnits * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    if (units > kMax - fracUnits) return std::nullopt;
    units += fracUnits;
    // Negation cannot overflow because units is at most kMax. Worked: "-12.5" gives 120000 + 5000
    // and then -125000.
    return Decimal(negative ? -units : units);
}

double Decimal::toDouble() const noexcept {
    // One correctly rounded division while the units are exact in a double;
    // whole and fraction apart beyond that, so that large amounts keep every cent.
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (units_ > -kExact && units_ < kExact) return static_cast<double>(units_) / static_cast<double>(kScale);
    // Both / and % truncate toward zero, so whole and frac share the sign of units_; whole stays
    // below 2^50 and converts exactly.
    const auto whole = units_ / kScale;
    const auto frac = units_ % kScale;
    return static_cast<double>(whole) + static_cast<double>(frac) / static_cast<double>(kScale);
}

std::string Decimal::text() const {
    const bool negative = units_ < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(units_ + 1)) + 1u : static_cast<std::uint64_t>(units_);
    const std::uint64_t whole = magnitude / static_cast<std::uint64_t>(kScale);
    std::uint64_t frac = magnitude % static_cast<std::uint64_t>(kScale);
    std::string out = fmt::format("{}{}", negative ? "-" : "", whole);
    if (frac != 0) {
        // Zero-pads before trimming: units 120500 give frac 500, then "0500", then "05", and the
        // text "12.05".
        std::string digits = fmt::format("{:04}", frac);
        while (digits.back() == '0') digits.pop_back();
        out += '.';
        out += digits;
    }
    return out;
}

std::string Value::toText() const {
    struct Visitor {
        std::string operator()(Null) const { return {}; }
        std::string operator()(bool v) const { return v ? "1" : "0"; }
        std::string operator()(std::int64_t v) const { return fmt::format("{}", v); }
        std::string operator()(double v) const { return fmt::format("{}", v); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(TDateTime v) const { return dateTimeText(v); }
        std::string operator()(const Decimal& v) const { return v.text(); }
        std::string operator()(const Bytes& v) const { return std::string(v.data.begin(), v.data.end()); }
    };
    return std::visit(Visitor{}, v_);
}

std::optional<std::int64_t> Value::toInt64() const {
    if (is<std::int64_t>()) return get<std::int64_t>();
    if (is<bool>()) return get<bool>() ? 1 : 0;
    if (is<Decimal>()) {
        const auto units = get<Decimal>().units();
        // Only a whole amount converts: 120000 units give 12, while 125000 give nullopt.
        if (units % Decimal::kScale == 0) return units / Decimal::kScale;
        return std::nullopt;
    }
    if (is<double>()) {
        const double d = get<double>();
        // The bound stays below 2^63 (about 9.22e18), so the cast is defined; fractional, infinite
        // and NaN doubles give nullopt.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (is<std::string>()) {
        const auto& s = get<std::string>();
        std::int64_t v = 0;
        // from_chars takes a '-' but no '+' or blanks, reports out-of-range text as an error, and
        // must consume the whole string, so " 5", "+5" and "5x" give nullopt.
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
    }
    return std::nullopt;
}

std::optional<double> Value::toDouble() const {
    // Unlike toInt64, every numeric alternative converts here, with rounding for integers or
    // decimals beyond double precision.
    if (is<double>()) return get<double>();
    if (is<std::int64_t>()) return static_cast<double>(get<std::int64_t>());
    if (is<Decimal>()) return get<Decimal>().toDouble();
    if (is<bool>()) return get<bool>() ? 1.0 : 0.0;
    if (is<std::string>()) {
        const auto& s = get<std::string>();
        double v = 0;
        // Reads the general format, so "1e3" and "0.5" convert, while "+1" or trailing characters
        // give nullopt.
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
    }
    return std::nullopt;
}

std::optional<TDateTime> Value::toDateTime() const {
    if (is<TDateTime>()) return get<TDateTime>();
    if (is<std::string>()) return parseDateTime(get<std::string>());
    return std::nullopt;
}

Params::Params(std::initializer_list<std::pair<std::string, Value>> items) {
    // Goes through set, so names that are equal once case and colon are ignored collapse into one
    // entry with the last value: {":A", 1} then {"a", 2} leaves "A" = 2.
    for (const auto& [name, value] : items) set(name, value);
}

Params& Params::set(std::string_view name, Value value) {
    const auto bare = withoutColon(name);
    // A replaced value keeps its first position and first spelling; a new name is appended without
    // its colon.
    for (auto& item : items_) {
        if (sys::EqualsIgnoreCaseAscii(item.first, bare)) {
            item.second = std::move(value);
            return *this;
        }
    }
    items_.emplace_back(std::string(bare), std::move(value));
    return *this;
}

const Value* Params::find(std::string_view name) const {
    const auto bare = withoutColon(name);
    // Matches exactly as set does, so a name found here is the one set would replace.
    for (const auto& item : items_)
        if (sys::EqualsIgnoreCaseAscii(item.first, bare)) return &item.second;
    return nullptr;
}

}  // namespace vorn::db
