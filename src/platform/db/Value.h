#pragma once

// Typed values that travel between the server and the databases: parameters
// bound to statements and the cells of query results.

#include <compare>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/sys/DataHora.h"

namespace vorn::db {

// Date-times travel as TDateTime. The databases hold them to the second: a SQL Server `datetime`,
// and SQLite text 'YYYY-MM-DD HH:MM:SS'; a value keeps no milliseconds.

// Accepts 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM', 'YYYY-MM-DD HH:MM:SS' with a blank or 'T' between date
// and time and an optional fraction of seconds (dropped). Anything else, or an impossible date,
// gives nullopt.
std::optional<TDateTime> parseDateTime(std::string_view text);
// The current local time of this machine, to the second.
TDateTime nowLocal();
// Whether the databases can hold the value (years 1 to 9999).
bool storable(TDateTime value) noexcept;
std::string dateTimeText(TDateTime value);  // 'YYYY-MM-DD HH:MM:SS'
std::string dateText(TDateTime value);      // 'YYYY-MM-DD'

// A fixed-point number with four decimals (SQL Server `money`, numeric(p,4)).
class Decimal {
  public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Decimal() = default;
    static constexpr Decimal fromUnits(std::int64_t units) { return Decimal(units); }
    // Rounds half away from zero to four decimals; throws DbError when out of range.
    static Decimal fromDouble(double value);
    // Decimal text with a '.' separator and at most four significant decimals
    // ("-12.5", "0.1234", "12.30000"); anything else gives nullopt.
    static std::optional<Decimal> parse(std::string_view text);

    constexpr std::int64_t units() const noexcept { return units_; }
    double toDouble() const noexcept;
    std::string text() const;  // shortest form: "12.5", "-0.0001", "3"

    friend constexpr auto operator<=>(const Decimal&, const Decimal&) = default;

  private:
    constexpr explicit Decimal(std::int64_t units) : units_(units) {}
    std::int64_t units_ = 0;
};

struct Bytes {
    std::vector<std::uint8_t> data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

struct Null {
    friend constexpr bool operator==(Null, Null) noexcept { return true; }
};

// One value: null, Boolean, 64-bit integer, double, UTF-8 text, date-time,
// four-decimal fixed point or bytes.
class Value {
  public:
    using Variant = std::variant<Null, bool, std::int64_t, double, std::string, TDateTime, Decimal, Bytes>;

    Value() = default;
    Value(Null) {}
    Value(bool v) : v_(v) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T v)
        : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(TDateTime v) : v_(std::chrono::floor<std::chrono::seconds>(v)) {}
    Value(Decimal v) : v_(v) {}
    Value(Bytes v) : v_(std::move(v)) {}
    template <class T>
    Value(std::optional<T> v) : v_(FromOptional(std::move(v))) {}

    bool isNull() const noexcept { return std::holds_alternative<Null>(v_); }
    template <class T>
    bool is() const noexcept {
        return std::holds_alternative<T>(v_);
    }
    template <class T>
    const T& get() const {
        return std::get<T>(v_);
    }
    const Variant& variant() const noexcept { return v_; }

    // Neutral text of the value: "" for null, "1"/"0" for Booleans, integers in
    // decimal, doubles in their shortest exact form, decimals as Decimal::text,
    // date-times as 'YYYY-MM-DD HH:MM:SS', bytes as they are.
    std::string toText() const;
    // Numbers (and numeric text) as integer / double; nullopt when not numeric.
    std::optional<std::int64_t> toInt64() const;
    std::optional<double> toDouble() const;
    // A date-time, or text in a form parseDateTime reads (what an aggregate gives back on SQLite);
    // nullopt otherwise.
    std::optional<TDateTime> toDateTime() const;

    friend bool operator==(const Value&, const Value&) = default;

  private:
    template <class T>
    static Variant FromOptional(std::optional<T> v) {
        if (!v) return Null{};
        return Value(std::move(*v)).v_;
    }

    Variant v_;
};

// A set of named parameters for a statement. Names are matched without regard
// to case and may be given with or without their leading ':'.
class Params {
  public:
    Params() = default;
    Params(std::initializer_list<std::pair<std::string, Value>> items);

    // Sets (or replaces) a value.
    Params& set(std::string_view name, Value value);
    // The value of a name, or nullptr when the set has none.
    const Value* find(std::string_view name) const;
    bool empty() const noexcept { return items_.empty(); }
    std::size_t size() const noexcept { return items_.size(); }

  private:
    std::vector<std::pair<std::string, Value>> items_;
};

}  // namespace vorn::db
