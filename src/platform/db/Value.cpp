#include "platform/db/Value.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/db/DbError.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

// Reads exactly `count` digits at `pos`; nullopt when any is not a digit.
std::optional<int> digitsAt(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!sys::IsAsciiDigit(s[i])) return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::string_view withoutColon(std::string_view name) {
    return (!name.empty() && name.front() == ':') ? name.substr(1) : name;
}

// The time part after "YYYY-MM-DD" and its separator: "HH:MM[:SS[.fff]]".
bool parseTime(std::string_view t, TPartesDataHora& out) {
    const auto hh = digitsAt(t, 0, 2);
    const auto mi = digitsAt(t, 3, 2);
    if (!hh || !mi || t.size() < 5 || t[2] != ':') return false;
    out.Hora = *hh;
    out.Minuto = *mi;
    std::size_t pos = 5;
    if (pos < t.size()) {
        const auto ss = digitsAt(t, pos + 1, 2);
        if (t[pos] != ':' || !ss) return false;
        out.Segundo = *ss;
        pos += 3;
    }
    if (pos < t.size()) {
        if (t[pos] != '.' || pos + 1 == t.size()) return false;
        for (std::size_t i = pos + 1; i < t.size(); ++i)
            if (!sys::IsAsciiDigit(t[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<TDateTime> parseDateTime(std::string_view text) {
    const auto y = digitsAt(text, 0, 4);
    const auto m = digitsAt(text, 5, 2);
    const auto d = digitsAt(text, 8, 2);
    if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
    TPartesDataHora parts{*y, *m, *d};
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || !parseTime(text.substr(11), parts)) return std::nullopt;
    }
    return CodificarDataHora(parts);
}

TDateTime nowLocal() {
    return std::chrono::floor<std::chrono::seconds>(Agora());
}

bool storable(TDateTime value) noexcept {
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
    const double scaled = value * static_cast<double>(kScale);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kLimit)
        throw DbError("Valor decimal fora do intervalo.");
    return Decimal(static_cast<std::int64_t>(std::llround(scaled)));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    for (const char c : whole)
        if (!sys::IsAsciiDigit(c)) return std::nullopt;
    for (const char c : frac)
        if (!sys::IsAsciiDigit(c)) return std::nullopt;
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    if (frac.size() > 4) return std::nullopt;

    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t units = 0;
    for (const char c : whole) {
        if (units > (kMax - (c - '0')) / 10) return std::nullopt;
        units = units * 10 + (c - '0');
    }
    if (units > kMax / kScale) return std::nullopt;
    units *= kScale;
    std::int64_t fracUnits = 0;
    for (std::size_t i = 0; i < 4; ++i) fracUnits = fracUnits * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    if (units > kMax - fracUnits) return std::nullopt;
    units += fracUnits;
    return Decimal(negative ? -units : units);
}

double Decimal::toDouble() const noexcept {
    // One correctly rounded division while the units are exact in a double;
    // whole and fraction apart beyond that, so that large amounts keep every cent.
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (units_ > -kExact && units_ < kExact) return static_cast<double>(units_) / static_cast<double>(kScale);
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
        if (units % Decimal::kScale == 0) return units / Decimal::kScale;
        return std::nullopt;
    }
    if (is<double>()) {
        const double d = get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (is<std::string>()) {
        const auto& s = get<std::string>();
        std::int64_t v = 0;
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
    }
    return std::nullopt;
}

std::optional<double> Value::toDouble() const {
    if (is<double>()) return get<double>();
    if (is<std::int64_t>()) return static_cast<double>(get<std::int64_t>());
    if (is<Decimal>()) return get<Decimal>().toDouble();
    if (is<bool>()) return get<bool>() ? 1.0 : 0.0;
    if (is<std::string>()) {
        const auto& s = get<std::string>();
        double v = 0;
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
    for (const auto& [name, value] : items) set(name, value);
}

Params& Params::set(std::string_view name, Value value) {
    const auto bare = withoutColon(name);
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
    for (const auto& item : items_)
        if (sys::EqualsIgnoreCaseAscii(item.first, bare)) return &item.second;
    return nullptr;
}

}  // namespace vorn::db
