// Placeholders in the SQL text of Database Access and the Database Iterator, filled so that a value
// never becomes SQL text. The scan knows quoted literals ('...', PostgreSQL's E'...' with its
// backslash escapes, $$...$$ and $tag$...$tag$), quoted names ("..."), and "--" and "/* */" comments:
// - a literal that holds a placeholder becomes one "?" marker, bound to the literal's own text (its
//   escapes read) with every value in place;
// - inside a quoted name a value must be a plain name (ASCII letters, digits and "_");
// - outside them a value must be a number (an optional sign, digits and at most one point);
// - a comment becomes one blank, its placeholders with it; a "--" comment ends at a CR as at a LF, as
//   PostgreSQL ends it (SQLite would run on to the LF and take the next line with it).
// An empty value expands to nothing, as does a name without a value. A text the scan cannot read (an
// unterminated literal or comment, a comment inside a comment, a placeholder in a literal of bits,
// bytes or Unicode escapes) is refused, as is one with nothing to run (blank, or only comments) and a
// negative value in a LIMIT or OFFSET clause (SQLite reads LIMIT -1 as no limit at all).
//
// The text is cut into statements at each ";" outside literals, comments and brackets, except within
// the body of CREATE TRIGGER, FUNCTION or PROCEDURE that stands between BEGIN and END.
#pragma once

#include "framework/variables/Placeholders.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One "?" of a filled statement: one the text has as written (the statement's own parameter), or a
// literal that held a placeholder, with the text it binds.
struct KVBSqlMarker {
    bool literal = false;
    std::string text;
};

// One statement of a filled text: its bytes of sql without the ";" that ends it, and its markers.
struct KVBSqlStatement {
    std::string_view sql;
    std::span<const KVBSqlMarker> markers;
    std::size_t LiteralCount() const;
};

struct KVBFilledSql {
    std::string sql;
    std::vector<KVBSqlMarker> markers; // every "?" of sql, in order
    std::size_t LiteralCount() const;

    // Where each statement that has something to run lies in sql and markers, in order: at least one
    // in a text that was filled.
    struct Bounds {
        std::size_t begin, end, firstMarker, markerEnd;
    };
    std::vector<Bounds> statements;
    KVBSqlStatement Statement(std::size_t index) const;
};

// Answers "" with filled set, or the reason the text cannot be filled, to be logged. what names the
// text in that reason ("statement", "query").
std::string KVBFillSqlPlaceholders(const std::string& text, const KVBVariableMap& values, const char* what,
                                   KVBFilledSql& filled);

// value with every "'" written twice.
std::string KVBDoubledQuotes(const std::string& value);
