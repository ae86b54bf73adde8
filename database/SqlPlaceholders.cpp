/*
 * Turns SQL text with placeholders into text with "?" markers in two passes. KVBScanPlaceholders
 * feeds Shape, which keeps the text with one 0 byte for each placeholder and the names in the same
 * order. Filler then walks that text once, picking by the current and next byte a handler that
 * copies, checks or binds a piece and moves i_ past it. A handler that passes a 0 byte must also
 * advance name_, or later placeholders would get the wrong values. Words and brackets go to
 * StatementReading, which decides where a ";" cuts. The first problem stops the walk and is
 * returned as the reason.
 */
#include "database/SqlPlaceholders.h"

#include "framework/text/Utf8.h"
#include "framework/variables/PlaceholderScanner.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <strings.h>

namespace sql_placeholders {
namespace {
// Stands for a placeholder in the scanned shape of the text; the scanner stops at a 0 byte, so the
// text itself never holds one.
constexpr char kPlaceholder = '\0';

class Shape final : public KVBPlaceholderSink {
public:
    void Text(std::string_view bytes) override { text.append(bytes); }
    void Placeholder(const std::string& name) override {
        text += kPlaceholder;
        names.push_back(name);
    }
    std::string text;
    std::vector<std::string> names;
};

// Bytes from 0x80 up count, so a name in UTF-8 is read as one word. The cast matters: isalnum on a
// negative char is undefined.
bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// value must not be empty. ".5", "5." and "+7" pass; "-", "." and "1e5" do not, since a digit is
// needed and an exponent is not read.
bool IsNumber(const std::string& value) {
    std::size_t i = value[0] == '-' || value[0] == '+' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < value.size(); ++i) {
        if (value[i] == '.' && !point)
            point = true;
        else if (std::isdigit(static_cast<unsigned char>(value[i])))
            digit = true;
        else
            return false;
    }
    return digit;
}

bool IsPlainName(const std::string& value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The value of digits of base (8 or 16) at body[i], at most most of them; i moves past them.
char32_t Digits(std::string_view body, std::size_t& i, int base, std::size_t most) {
    // The value cannot overflow: callers ask for at most 8 hexadecimal digits, which just fill the
    // 32 bits. A byte that is no digit of base stops the loop, so "8" ends an octal number.
    char32_t value = 0;
    for (std::size_t n = 0; n < most && i < body.size(); ++n, ++i) {
        const int d = HexDigit(body[i]);
        if (d < 0 || d >= base)
            break;
        value = value * base + static_cast<char32_t>(d);
    }
    return value;
}

// Says which marks Bind reads in a literal: Plain only doubled quotes, Escapes also backslashes,
// Dollar neither.
enum class Quoting { Plain, Escapes, Dollar };

bool IsKeyword(std::string_view word, const char* keyword) {
    return word.size() == std::char_traits<char>::length(keyword) &&
           strncasecmp(word.data(), keyword, word.size()) == 0;
}

// What the words and brackets of the statement being read say: whether a ";" ends it, and whether a
// value stands in a LIMIT or OFFSET clause. A ";" inside brackets ends nothing, nor does one inside
// the BEGIN ... END body of a trigger, function or procedure (CASE ... END nests within it), as
// SQLite and PostgreSQL's own tools read it.
class StatementReading {
public:
    void Word(std::string_view word) {
        if (!kindRead_)
            ReadKind(word);
        // Outside a routine BEGIN does not nest, so in "BEGIN; DELETE FROM t; COMMIT" both
        // semicolons end a statement.
        if (routine_ && (IsKeyword(word, "BEGIN") || IsKeyword(word, "CASE")))
            ++depth_;
        else if (routine_ && IsKeyword(word, "END") && depth_ > 0)
            --depth_;
        if (IsKeyword(word, "LIMIT") || IsKeyword(word, "OFFSET"))
            limitBrackets_ = brackets_;
    }
    void Open() { ++brackets_; }
    void Close() {
        // A stray ")" is ignored; a count below 0 would keep a later ";" from ending the
        // statement.
        if (brackets_ > 0)
            --brackets_;
        // A clause inside brackets ends with them: in "(SELECT a FROM t LIMIT 5) + <%X%>" LIMIT is
        // read with 1 bracket open, the ")" leaves 0, and <%X%> may be negative again. Brackets
        // opened within the clause, as in "LIMIT (<%N%>)", do not end it.
        if (limitBrackets_ && brackets_ < *limitBrackets_)
            limitBrackets_.reset();
    }
    bool SemicolonEnds() const { return brackets_ == 0 && depth_ == 0; }
    bool InLimit() const { return limitBrackets_.has_value(); }

private:
    // CREATE [OR REPLACE] [TEMP | TEMPORARY] TRIGGER, FUNCTION or PROCEDURE starts a routine.
    void ReadKind(std::string_view word) {
        // Words are taken until the kind is known: in CREATE OR REPLACE FUNCTION, CREATE leaves it
        // open, OR and REPLACE are passed over and FUNCTION settles it. Another word, such as
        // TABLE, settles it as no routine.
        if (words_++ == 0) {
            kindRead_ = !IsKeyword(word, "CREATE");
            return;
        }
        for (const char* modifier : {"OR", "REPLACE", "TEMP", "TEMPORARY"})
            if (IsKeyword(word, modifier))
                return;
        routine_ = IsKeyword(word, "TRIGGER") || IsKeyword(word, "FUNCTION") || IsKeyword(word, "PROCEDURE");
        kindRead_ = true;
    }

    int words_ = 0;
    bool kindRead_ = false, routine_ = false;
    int depth_ = 0, brackets_ = 0;
    std::optional<int> limitBrackets_; // the brackets open where the clause began
};

// Holds for empty text as well. A statement of comments only counts as blank, since each comment
// has become a blank by then.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Good for one Fill: the position, the name index and the statement being read are not set back.
// It holds references, so shape, values and filled must outlive it.
class Filler {
public:
    Filler(const Shape& shape, const KVBVariableMap& values, const char* what, KVBFilledSql& filled)
        : s_(shape.text), names_(shape.names), values_(values), what_(what), out_(filled) {}

    std::string Fill() {
        out_.sql.reserve(s_.size());
        // Each handler moves i_ forward or sets problem_, so the loop ends.
        while (i_ < s_.size() && problem_.empty()) {
            const char c = s_[i_];
            const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : 0;
            // The order of the tests matters: DollarTag must come before Word, because "$" is also
            // a name byte. A "$1" opens no literal and falls through to Word.
            if (c == kPlaceholder)
                Bare();
            else if (c == '-' && next == '-')
                LineComment();
            else if (c == '/' && next == '*')
                BlockComment();
            else if (c == '\'')
                Literal();
            else if (c == '"')
                QuotedName();
            else if (c == '$' && DollarTag())
                DollarLiteral();
            else if (c == ';' && reading_.SemicolonEnds())
                EndStatement();
            else if (IsNameByte(c) && !std::isdigit(static_cast<unsigned char>(c)) &&
                     (i_ == 0 || !IsNameByte(s_[i_ - 1])))
                Word();
            else {
                if (c == '?')
                    out_.markers.push_back({});
                else if (c == '(')
                    reading_.Open();
                else if (c == ')')
                    reading_.Close();
                out_.sql += c;
                ++i_;
            }
        }
        // filled is already partly written here, so a caller must not use it when a reason comes
        // back.
        if (!problem_.empty())
            return problem_;
        EndStatement();
        if (out_.statements.empty())
            return "The SQL " + std::string(what_) + " has nothing to run: it is blank or only comments";
        return problem_;
    }

private:
    const std::string& Value() { return Value(names_[name_]); }
    const std::string& Value(const std::string& name) {
        static const std::string none;
        const auto found = values_.find(name);
        return found == values_.end() ? none : found->second;
    }
    void Refuse(const std::string& why) {
        if (problem_.empty())
            problem_ = "The SQL " + std::string(what_) + " cannot be read: " + why;
    }
    // Names the placeholder at name_, so it must be called before name_ moves on. The value itself
    // stays out of the message.
    void RefuseValue(const char* where, const char* kind) {
        problem_ = "The value of <%" + names_[name_] + "%> stands " + where + " of the SQL " + what_ +
                   " and is not " + kind;
    }

    void Word() {
        std::size_t end = i_;
        while (end < s_.size() && IsNameByte(s_[end]))
            ++end;
        const std::string_view word = std::string_view(s_).substr(i_, end - i_);
        reading_.Word(word);
        out_.sql += word;
        i_ = end;
    }

    // Ends the statement being read at the ";" at i_, or at the end of the text; one that is blank
    // runs nothing and is left out.
    void EndStatement() {
        const std::size_t end = out_.sql.size();
        // For "SELECT ?; SELECT ?, ?" the bounds are 0 to 8 with marker 0, then 9 to 21 with
        // markers 1 and 2. Ends are exclusive, and the ";" at 8 belongs to neither statement.
        if (!IsBlank(std::string_view(out_.sql).substr(statementBegin_, end - statementBegin_)))
            out_.statements.push_back({statementBegin_, end, statementMarker_, out_.markers.size()});
        if (i_ < s_.size()) {
            out_.sql += ';';
            ++i_;
        }
        statementBegin_ = out_.sql.size();
        statementMarker_ = out_.markers.size();
        // Brackets, nesting and a LIMIT clause do not carry over into the next statement.
        reading_ = StatementReading{};
    }

    // A placeholder outside any literal: only a number stands there.
    void Bare() {
        const std::string& value = Value();
        if (!value.empty()) {
            if (!IsNumber(value))
                return RefuseValue("outside a quoted literal", "a number");
            if (reading_.InLimit() && value[0] == '-')
                return RefuseValue("in a LIMIT or OFFSET clause", "a number of 0 or more");
            // "5-<%X%>" with "-1" must not become a comment.
            if (!out_.sql.empty() && out_.sql.back() == '-')
                out_.sql += ' ';
            out_.sql += value;
        }
        ++name_;
        ++i_;
    }

    // A comment goes as one blank: a value there could end it, and a driver that looks for markers
    // itself may take a quote in it for a literal.
    void SkipComment(std::size_t end) {
        // Placeholders in the comment are not used but must be counted, or the next one outside it
        // would get the wrong name.
        for (; i_ < end; ++i_)
            if (s_[i_] == kPlaceholder)
                ++name_;
        out_.sql += ' ';
    }
    void LineComment() {
        const std::size_t end = s_.find_first_of("\r\n", i_);
        SkipComment(end == std::string::npos ? s_.size() : end);
    }
    // PostgreSQL nests block comments and SQLite does not: a comment inside one is refused, so that
    // both read where it ends alike.
    void BlockComment() {
        const std::size_t end = s_.find("*/", i_ + 2);
        if (end == std::string::npos)
            return Refuse("a /* comment has no end");
        if (std::string_view(s_).substr(i_ + 2, end - i_ - 2).find("/*") != std::string_view::npos)
            return Refuse("a comment stands inside a comment");
        SkipComment(end + 2);
    }

    void QuotedName() {
        std::size_t end = i_ + 1;
        for (;; ++end) {
            if (end >= s_.size())
                return Refuse("a quoted name has no end");
            if (s_[end] == '"') {
                if (end + 1 < s_.size() && s_[end + 1] == '"')
                    ++end;
                else
                    break;
            }
        }
        for (; i_ <= end; ++i_) {
            if (s_[i_] != kPlaceholder) {
                out_.sql += s_[i_];
                continue;
            }
            const std::string& value = Value();
            // A quote in the value would end the name early, so it is refused; "col_<%N%>" with 7
            // gives "col_7".
            if (!IsPlainName(value))
                return RefuseValue("inside a quoted name", "a plain name");
            out_.sql += value;
            ++name_;
        }
    }

    // The prefix letters before the quote at i_: E for escapes, N for national text; those of bits,
    // bytes and Unicode escapes take no placeholder.
    void Literal() {
        std::size_t prefix = 0;
        Quoting quoting = Quoting::Plain;
        bool bindable = true;
        auto letterAt = [&](std::size_t back) {
            return i_ >= back ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_ - back])))
                              : 0;
        };
        auto startsWord = [&](std::size_t back) { return i_ == back || !IsNameByte(s_[i_ - back - 1]); };
        // A letter counts as a prefix only when it stands alone: in "nameE'...'" the E ends a
        // longer word and the literal is read as plain.
        if (const char p = letterAt(1); (p == 'E' || p == 'N' || p == 'X' || p == 'B') && startsWord(1)) {
            prefix = 1;
            quoting = p == 'E' ? Quoting::Escapes : Quoting::Plain;
            bindable = p == 'E' || p == 'N';
        } else if (letterAt(1) == '&' && letterAt(2) == 'U' && startsWord(2)) {
            prefix = 2;
            bindable = false;
        }
        std::size_t end = i_ + 1;
        bool holdsPlaceholder = false;
        for (;; ++end) {
            if (end >= s_.size())
                return Refuse("a quoted literal has no end");
            const char c = s_[end];
            holdsPlaceholder = holdsPlaceholder || c == kPlaceholder;
            // A backslash takes the next byte with it, so "\'" does not end the literal. A
            // placeholder after a backslash is not skipped, so that it is still seen; Bind makes
            // the same exception.
            if (quoting == Quoting::Escapes && c == '\\' && end + 1 < s_.size() &&
                s_[end + 1] != kPlaceholder)
                ++end;
            else if (c == '\'' && end + 1 < s_.size() && s_[end + 1] == '\'')
                ++end;
            else if (c == '\'')
                break;
        }
        if (!holdsPlaceholder) {
            out_.sql.append(s_, i_, end + 1 - i_);
            i_ = end + 1;
            return;
        }
        if (!bindable)
            return Refuse("a placeholder stands in a literal of bits, bytes or Unicode escapes");
        // The prefix was copied to sql before the quote was reached. It is taken off again, so
        // that E'a<%X%>' becomes "?" and not "E?".
        out_.sql.resize(out_.sql.size() - prefix);
        Bind(std::string_view(s_).substr(i_ + 1, end - i_ - 1), quoting);
        i_ = end + 1;
    }

    // "$" at i_ opens a dollar-quoted literal ("$$" or "$tag$", not within a name).
    bool DollarTag() {
        if (i_ > 0 && IsNameByte(s_[i_ - 1]))
            return false;
        std::size_t end = i_ + 1;
        // A tag cannot begin with a digit, so "$1$" opens nothing. tag_ keeps both dollars, since
        // DollarLiteral searches for the whole tag to find the end.
        if (end < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[end])) || s_[end] == '_'))
            while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_'))
                ++end;
        if (end >= s_.size() || s_[end] != '$')
            return false;
        tag_ = s_.substr(i_, end + 1 - i_);
        return true;
    }
    void DollarLiteral() {
        const std::size_t start = i_ + tag_.size();
        // Nothing inside is special: quotes, backslashes and ";" are passed over until the same
        // tag comes again.
        const std::size_t end = s_.find(tag_, start);
        if (end == std::string::npos)
            return Refuse("a " + tag_ + " literal has no end");
        const std::string_view body = std::string_view(s_).substr(start, end - start);
        if (body.find(kPlaceholder) == std::string_view::npos) {
            out_.sql.append(s_, i_, end + tag_.size() - i_);
        } else {
            Bind(body, Quoting::Dollar);
        }
        i_ = end + tag_.size();
    }

    // The literal's text with its escapes read and its placeholders filled, bound to one marker.
    void Bind(std::string_view body, Quoting quoting) {
        std::string text;
        text.reserve(body.size());
        for (std::size_t k = 0; k < body.size();) {
            const char c = body[k];
            if (c == kPlaceholder) {
                // The value is added without being read for quotes or escapes, so those in it are
                // plain text: 'a''<%X%>' with "it's" binds "a'it's".
                text += Value();
                ++name_;
                ++k;
            } else if (c == '\'' && quoting != Quoting::Dollar) {
                text += c;
                k += 2; // a doubled quote
            } else if (c == '\\' && quoting == Quoting::Escapes && k + 1 < body.size() &&
                       body[k + 1] != kPlaceholder) {
                Escape(body, ++k, text);
            } else {
                text += c;
                ++k;
            }
        }
        out_.sql += '?';
        out_.markers.push_back({true, std::move(text)});
    }

    // PostgreSQL's backslash escapes, at body[k] after the backslash.
    static void Escape(std::string_view body, std::size_t& k, std::string& text) {
        // On return k stands behind the escape. Where digits were read, Digits has already moved
        // past them and the case returns early; the others share the ++k at the end.
        const char c = body[k];
        switch (c) {
        case 'b':
            text += '\b';
            break;
        case 'f':
            text += '\f';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'x':
            if (k + 1 < body.size() && HexDigit(body[k + 1]) >= 0) {
                ++k;
                text += static_cast<char>(Digits(body, k, 16, 2));
                return;
            }
            text += c;
            break;
        case 'u':
        case 'U': {
            const std::size_t most = c == 'u' ? 4 : 8;
            std::size_t at = k + 1;
            const char32_t code = Digits(body, at, 16, most);
            // All 4 or 8 digits must be there and the code within Unicode's range; otherwise the
            // letter is taken as it is and the digits follow as text.
            if (at - k - 1 == most && code <= 0x10FFFF) {
                vlm::AppendUtf8(text, code);
                k = at;
                return;
            }
            text += c;
            break;
        }
        default:
            // c is itself the first digit, so Digits starts at k: "\101" is 1 * 64 + 0 * 8 + 1 =
            // 65, the letter A.
            if (c >= '0' && c <= '7') {
                text += static_cast<char>(Digits(body, k, 8, 3));
                return;
            }
            text += c;
        }
        ++k;
    }

    const std::string& s_;
    const std::vector<std::string>& names_;
    const KVBVariableMap& values_;
    const char* what_;
    KVBFilledSql& out_;
    std::size_t i_ = 0, name_ = 0;
    std::size_t statementBegin_ = 0, statementMarker_ = 0;
    StatementReading reading_;
    std::string tag_;
    std::string problem_;
};
} // namespace
} // namespace sql_placeholders

std::size_t KVBFilledSql::LiteralCount() const {
    return static_cast<std::size_t>(
        std::count_if(markers.begin(), markers.end(), [](const KVBSqlMarker& m) { return m.literal; }));
}

std::size_t KVBSqlStatement::LiteralCount() const {
    return static_cast<std::size_t>(
        std::count_if(markers.begin(), markers.end(), [](const KVBSqlMarker& m) { return m.literal; }));
}

// index must be below statements.size(). The result only looks into sql and markers, so it must
// not outlive this object or a change to either.
KVBSqlStatement KVBFilledSql::Statement(std::size_t index) const {
    const Bounds& bounds = statements[index];
    return {std::string_view(sql).substr(bounds.begin, bounds.end - bounds.begin),
            std::span<const KVBSqlMarker>(markers).subspan(bounds.firstMarker,
                                                           bounds.markerEnd - bounds.firstMarker)};
}

std::string KVBDoubledQuotes(const std::string& value) {
    std::string doubled;
    doubled.reserve(value.size() + value.size() / 9 + 1);
    for (char c : value) {
        doubled += c;
        if (c == '\'')
            doubled += c;
    }
    return doubled;
}

std::string KVBFillSqlPlaceholders(const std::string& text, const KVBVariableMap& values, const char* what,
                                   KVBFilledSql& filled) {
    // Clears what an earlier fill left, since Filler adds to what it finds.
    filled = KVBFilledSql{};
    sql_placeholders::Shape shape;
    KVBScanPlaceholders(text, shape);
    return sql_placeholders::Filler(shape, values, what, filled).Fill();
}
