// A compiled regular expression that reads a text as bytes when the text has no byte above 0x7F and
// as UTF-8 characters otherwise: over such a text, letters, digits, word boundaries and ignore-case
// are Unicode's (case by its simple folding), ".", "[^...]" and a repeat take one character, and
// "\xHH" and "\x{HHHH}" name a code point. Positions in the results are always byte pointers into
// the text searched. The Unicode form is compiled on the first text that needs it and shared by all
// copies, which are cheap.
#pragma once

#include "framework/search/RegexpFlags.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vlm {
class CompiledExpression {
public:
    CompiledExpression() = default;
    // Throws boost::regex_error when the expression compiles in neither form; one that compiles only
    // as Unicode (a code point above 0xFF) is run as Unicode over every text.
    CompiledExpression(std::string_view pattern, KVBSyntaxOptions syntax);

    // Without a program to run (default-constructed, or the empty expression): nothing may be run.
    bool Empty() const;
    std::size_t MarkCount() const;

    // regex_search over [first, last) with base the start of the whole text (match_prev_avail
    // looks back to it); asciiText says whether [base, last) has no byte above 0x7F, which a caller
    // searching one text many times finds once. Throws as Boost does (limits, a Unicode form that
    // fails to compile).
    bool Search(const char* first, const char* last, boost::cmatch& results, KVBMatchOptions options,
                const char* base, bool asciiText) const;
    bool Search(const char* first, const char* last, boost::cmatch& results, KVBMatchOptions options) const;
    // regex_match: the whole of [first, last); asciiText as for Search, over [first, last).
    bool Match(const char* first, const char* last, boost::cmatch& results, KVBMatchOptions options,
               bool asciiText) const;
    bool Match(const char* first, const char* last, boost::cmatch& results, KVBMatchOptions options) const;

    // The compiled forms, shared by the copies (CompiledExpression.cpp).
    struct Forms;

private:
    std::shared_ptr<Forms> forms_;
};
} // namespace vlm
