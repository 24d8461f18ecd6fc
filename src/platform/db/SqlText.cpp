/*
 * Cuts statement text into code and untouchable segments: literals, quoted and bracketed names,
 * and both kinds of comment. scanSql does the cutting, and every other function here acts only on
 * Code segments. renderParameters rewrites ":name" to "?". splitStatements cuts at ';' and uses
 * isBlankSql to drop empty pieces. withoutComments blanks out comments.
 */
#include "platform/db/SqlText.h"

#include "platform/db/DbError.h"

namespace vorn::db {

namespace {

using Kind = SqlSegment::Kind;

// Bytes of UTF-8 sequences count as letters, so that ":código" is one name.
bool isNameStart(char c) {
    // Any byte ≥ 0x80 counts, lead or continuation, so a multi-byte UTF-8 character never ends a
    // name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// End of a quoted run opened at `open` and closed by `close`; a doubled closing
// character stands for itself ('it''s', "a""b", [a]]b]).
std::size_t quotedEnd(std::string_view s, std::size_t open, char close) {
    // Example: for 'it''s', the quote after "it" is followed by another, so both are skipped; the
    // next quote returns the index just past it. An unclosed run returns the text size.
    std::size_t i = open + 1;
    while (i < s.size()) {
        if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

std::size_t lineCommentEnd(std::string_view s, std::size_t open) {
    const auto eol = s.find('\n', open);
    // The line break belongs to the comment segment.
    return eol == std::string_view::npos ? s.size() : eol + 1;
}

std::size_t blockCommentEnd(std::string_view s, std::size_t open) {
    const auto close = s.find("*/", open + 2);
    return close == std::string_view::npos ? s.size() : close + 2;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<SqlSegment> scanSql(std::string_view sql) {
    std::vector<SqlSegment> out;
    std::size_t codeStart = 0;
    std::size_t i = 0;
    // Pending code is pushed before the special segment, and scanning resumes after it, so the
    // segments are contiguous and cover the whole text.
    auto emit = [&](Kind kind, std::size_t begin, std::size_t end) {
        if (codeStart < begin) out.push_back({Kind::Code, codeStart, begin});
        out.push_back({kind, begin, end});
        codeStart = end;
        i = end;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        if (c == '\'') {
            emit(Kind::Literal, i, quotedEnd(sql, i, '\''));
        } else if (c == '"') {
            emit(Kind::QuotedName, i, quotedEnd(sql, i, '"'));
        } else if (c == '[') {
            emit(Kind::BracketName, i, quotedEnd(sql, i, ']'));
        } else if (c == '-' && next == '-') {
            emit(Kind::LineComment, i, lineCommentEnd(sql, i));
        } else if (c == '/' && next == '*') {
            emit(Kind::BlockComment, i, blockCommentEnd(sql, i));
        } else {
            ++i;
        }
    }
    if (codeStart < sql.size()) out.push_back({Kind::Code, codeStart, sql.size()});
    return out;
}

RenderedSql renderParameters(std::string_view sql) {
    RenderedSql out;
    out.sql.reserve(sql.size());
    for (const auto& seg : scanSql(sql)) {
        const auto text = sql.substr(seg.begin, seg.end - seg.begin);
        // Literals, names and comments are copied unchanged, so ':' and '?' inside them are never
        // parameters.
        if (seg.kind != Kind::Code) {
            out.sql.append(text);
            continue;
        }
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            // A single '?' anywhere in code fails the whole text.
            if (c == '?') throw DbError("Parâmetro posicional '?' não é aceito no comando; use :nome.");
            if (c != ':') {
                out.sql.push_back(c);
                ++i;
                continue;
            }
            // Both colons are consumed, so "::x" is not read as the parameter x.
            if (i + 1 < text.size() && text[i + 1] == ':') {
                out.sql.append("::");
                i += 2;
                continue;
            }
            // Example: "a = :código + 1" becomes "a = ? + 1" with names {"código"}.
            if (i + 1 < text.size() && isNameStart(text[i + 1])) {
                std::size_t end = i + 2;
                while (end < text.size() && isNameChar(text[end])) ++end;
                out.names.emplace_back(text.substr(i + 1, end - i - 1));
                out.sql.push_back('?');
                i = end;
                continue;
            }
            // A ':' not followed by a name start is copied as is.
            out.sql.push_back(c);
            ++i;
        }
    }
    return out;
}

std::vector<std::string> splitStatements(std::string_view batch,
                                         const std::function<bool(std::string_view)>& isComplete) {
    std::vector<std::string> out;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        // The piece ends before the ';', then it is trimmed, and it is dropped when only blanks or
        // comments remain.
        const auto piece = trim(batch.substr(start, end - start));
        if (!isBlankSql(piece)) out.emplace_back(piece);
    };
    for (const auto& seg : scanSql(batch)) {
        if (seg.kind != Kind::Code) continue;
        for (std::size_t i = seg.begin; i < seg.end; ++i) {
            if (batch[i] != ';') continue;
            // The test sees the text from `start` through this ';'. When it says incomplete, the
            // ';' stays inside the piece and the next ';' is tested against the longer text.
            if (isComplete && !isComplete(batch.substr(start, i + 1 - start))) continue;
            flush(i);
            start = i + 1;
        }
    }
    // The text after the last ';', or the whole batch when no ';' ended a statement.
    flush(batch.size());
    return out;
}

std::string withoutComments(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    for (const auto& seg : scanSql(sql)) {
        if (seg.kind == Kind::LineComment) {
            // seg.end - 1 is '\n' only when the comment stopped at a line break, so the line count
            // is kept; a comment at the very end gets just a blank.
            out.append(sql[seg.end - 1] == '\n' ? " \n" : " ");
        } else if (seg.kind == Kind::BlockComment) {
            out.push_back(' ');
        } else {
            out.append(sql.substr(seg.begin, seg.end - seg.begin));
        }
    }
    return out;
}

bool isBlankSql(std::string_view sql) {
    for (const auto& seg : scanSql(sql)) {
        if (seg.kind == Kind::LineComment || seg.kind == Kind::BlockComment) continue;
        // Any literal or quoted name counts as content.
        if (seg.kind != Kind::Code) return false;
        for (std::size_t i = seg.begin; i < seg.end; ++i)
            if (!isBlank(sql[i])) return false;
    }
    return true;
}

}  // namespace vorn::db
