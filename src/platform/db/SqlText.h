#pragma once

// Reading statement texts: named parameters, statement boundaries. The text is
// split into code and the parts that are never touched: '...' literals,
// "..." and [...] identifiers, -- and /* */ comments.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::db {

struct SqlSegment {
    enum class Kind { Code, Literal, QuotedName, BracketName, LineComment, BlockComment };
    Kind kind;
    std::size_t begin;
    std::size_t end;  // one past the last character
};

// The segments of a statement text, in order, covering it whole. An unclosed
// literal or comment runs to the end of the text.
std::vector<SqlSegment> scanSql(std::string_view sql);

struct RenderedSql {
    std::string sql;                 // with a positional '?' for every parameter
    std::vector<std::string> names;  // parameter names in order of occurrence (repeats kept)
};

// Turns every ":name" in code into "?" and lists the names in order. A name is
// a letter or '_' followed by letters, digits and '_' (letters beyond ASCII
// included, as in ":código"); "::" is left alone, as
// is anything inside literals, quoted identifiers and comments. A bare '?' in
// code is refused (DbError): parameters are always named.
RenderedSql renderParameters(std::string_view sql);

// Splits a batch at the ';' that end statements (never inside literals,
// identifiers or comments). When `isComplete` is given, a ';' ends a statement
// only when the text up to and including it is complete by that test (so that
// a trigger body keeps its inner ';'). Pieces are trimmed and lose their final
// ';'; pieces that hold only blanks and comments are dropped.
std::vector<std::string> splitStatements(std::string_view batch,
                                         const std::function<bool(std::string_view)>& isComplete = nullptr);

// The text with every comment replaced by one blank (a line comment keeps its
// line break); literals and identifiers unchanged.
std::string withoutComments(std::string_view sql);

// True when the text holds nothing but blanks and comments.
bool isBlankSql(std::string_view sql);

}  // namespace vorn::db
