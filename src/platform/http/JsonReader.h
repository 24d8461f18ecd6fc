// Reads JSON text into values, in time and memory that grow linearly with the text, with a limit
// on nesting. Every JSON the server reads from outside (request bodies and parameters, cloud
// answers, options texts) goes through it.
//
// A name given twice inside one object (compared as read, escapes undone: "a" and "\u0061" are one
// name) is refused, with the name in the reason: readers would disagree on which pair counts. (The
// options sections of the store's own configuration keep reading the first pair: KeepFirst.)
// Pairs keep the order in which they were written.
//
// Threads: no shared state. Errors: bad JSON and nesting beyond the limit give no value and a
// reason; on a thread that serves a request, the memory of the values read is charged to the
// request (RequestBudget), and a spent budget throws RequestError.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::http {

// Arrays and objects nested deeper than this are refused. The client apps' documents nest a
// handful of levels; the limit keeps every later walk over a value (copy, dump) shallow.
inline constexpr std::size_t kJsonMaxDepth = 64;

// What a name given twice in one object does: refuses the text, or keeps the first pair (the later
// ones are read and dropped).
enum class RepeatedNames { Refuse, KeepFirst };

// The value of `text` (one JSON value, blanks around it allowed); nullopt when the text is not
// JSON, gives a name twice in one object (Refuse) or nests deeper than maxDepth, with the reason in
// `error` when given.
std::optional<nlohmann::ordered_json> ReadJson(std::string_view text, std::string* error = nullptr,
                                               std::size_t maxDepth = kJsonMaxDepth,
                                               RepeatedNames names = RepeatedNames::Refuse);

}  // namespace vorn::http
