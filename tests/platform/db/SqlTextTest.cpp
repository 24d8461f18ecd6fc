/*
 * Tests the SQL text helpers: renderParameters, which turns :name markers into ? and lists the
 * names in order, splitStatements, withoutComments and isBlankSql. The cases check that quoted
 * literals, bracketed or double-quoted identifiers and comments are passed over, so a colon,
 * semicolon or comment marker inside them changes nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/db/DbError.h"
#include "platform/db/SqlText.h"

namespace vorn::db {
namespace {

struct RenderCase {
    const char* sql;
    const char* rendered;
    std::vector<std::string> names;
};

// Each occurrence of a name yields its own ? and list entry, so :ini appears twice. A name follows
// a single colon, starts with a letter or underscore and may hold non-ASCII letters; ::int, : 1
// and :9 stay as written.
TEST(RenderParametersTest, NamesBecomePositionalMarkersInOrder) {
    const RenderCase cases[] = {
        {"select * from t where a = :a", "select * from t where a = ?", {"a"}},
        {"where a between :ini and :fin or b = :ini",
         "where a between ? and ? or b = ?",
         {"ini", "fin", "ini"}},
        {"values(:a,:b_2,:_c)", "values(?,?,?)", {"a", "b_2", "_c"}},
        {"where a = ':a' and b = :b", "where a = ':a' and b = ?", {"b"}},
        {"where a = 'it''s :x' and b = :b", "where a = 'it''s :x' and b = ?", {"b"}},
        {"select [a:b], \"c:d\" from t where e = :e", "select [a:b], \"c:d\" from t where e = ?", {"e"}},
        {"select [a]]:b] from t where e = :e", "select [a]]:b] from t where e = ?", {"e"}},
        {"select 1 -- :x\nwhere a = :a", "select 1 -- :x\nwhere a = ?", {"a"}},
        {"select /* :x */ :a", "select /* :x */ ?", {"a"}},
        {"select a::int, ::b", "select a::int, ::b", {}},
        {"select '12:30', x : 1, :9", "select '12:30', x : 1, :9", {}},
        {"where a = :a; -- ?", "where a = ?; -- ?", {"a"}},
        {"select 'não' as \"ç\", :código, :preço)", "select 'não' as \"ç\", ?, ?)", {"código", "preço"}},
        {"select ':a", "select ':a", {}},  // an unclosed literal runs to the end
        {"", "", {}},
    };
    for (const auto& c : cases) {
        const auto r = renderParameters(c.sql);
        EXPECT_EQ(r.sql, c.rendered) << c.sql;
        EXPECT_EQ(r.names, c.names) << c.sql;
    }
}

// A bare ? outside literals and comments throws DbError; inside them it is ignored.
TEST(RenderParametersTest, RefusesABarePositionalMarker) {
    EXPECT_THROW(renderParameters("select * from t where a = ?"), DbError);
    EXPECT_NO_THROW(renderParameters("select '?' from t -- ?"));
}

struct SplitCase {
    const char* batch;
    std::vector<std::string> statements;
};

// Pieces lose their ending semicolon and surrounding blanks; empty or comment-only pieces are
// dropped, while a comment before a statement stays with it.
TEST(SplitStatementsTest, SplitsAtStatementEnds) {
    const SplitCase cases[] = {
        {"select 1; select 2;", {"select 1", "select 2"}},
        {"insert into t values('a;b'); -- c;d\nselect 2",
         {"insert into t values('a;b')", "-- c;d\nselect 2"}},
        {"select [x;y] from t;;  ;", {"select [x;y] from t"}},
        {"/* only; a comment */ ;\n-- and another\n", {}},
        {"update t set a = 1", {"update t set a = 1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitStatements(c.batch), c.statements) << c.batch;
}

// The second argument tells whether a piece ends a statement; while it answers false the split
// goes on past a semicolon, keeping the trigger body whole up to END.
TEST(SplitStatementsTest, KeepsInnerSemicolonsWhenTheStatementIsNotComplete) {
    // A stand-in completeness test: a statement that opened BEGIN ends after END;
    const auto complete = [](std::string_view s) {
        const bool opened = s.find("BEGIN") != std::string_view::npos;
        return !opened || s.find("END;") != std::string_view::npos;
    };
    const auto pieces =
        splitStatements("create trigger x after insert on t BEGIN update u set a=1; END; select 1", complete);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "create trigger x after insert on t BEGIN update u set a=1; END");
    EXPECT_EQ(pieces[1], "select 1");
}

// Each comment becomes one space and the line ending after -- is kept, so the block comment
// between two spaces leaves three.
TEST(WithoutCommentsTest, DropsCommentsOnly) {
    EXPECT_EQ(withoutComments("select 1 -- a;b\nfrom t /* c;d */ where x = '--;' and [/*] = 1"),
              "select 1  \nfrom t   where x = '--;' and [/*] = 1");
    EXPECT_EQ(withoutComments("select 1 -- end"), "select 1  ");
}

// An empty literal '' is content, so only whitespace and comments count as blank.
TEST(IsBlankSqlTest, OnlyBlanksAndComments) {
    EXPECT_TRUE(isBlankSql("  \n -- x\n /* y */ "));
    EXPECT_FALSE(isBlankSql(" -- x\n select 1"));
    EXPECT_FALSE(isBlankSql("''"));
}

}  // namespace
}  // namespace vorn::db
