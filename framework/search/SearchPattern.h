// CKVBSearchPattern: one regular-expression test whose options come from a flag word kept in a
// component's custom properties (RegexpFlags.h), and the guard every caller runs it under.
//
// Compile and the matches throw: an invalid expression raises boost::regex_error, and Boost raises
// further errors while matching (std::runtime_error when a match exceeds its complexity or memory
// limits, std::bad_alloc). Nothing of that may leave a component, so every compile and match site
// runs inside vlm::CatchRegexpErrors.
// Not synchronised: a pattern belongs to the thread that runs the rule script.
#pragma once

#include "framework/persistence/PropertyArrayInterface.h"
#include "framework/search/CompiledExpression.h"
#include "framework/search/RegexpFlags.h"
#include "platform/com/Unknown.h"

#include <boost/regex.hpp>

#include <string>
#include <string_view>

class CKVBSearchPattern {
public:
    // Keeps a reference to the IKVBPropertyArray that properties answers (none when it answers
    // nothing) and the flag property's name. With readFlags the flag word is read (ReadFlags) and,
    // unless it already has a mode bit or a higher one (as unsigned, at least RegMatch), given
    // RegSearch when searchByDefault is set and RegMatch otherwise, then translated. Without
    // readFlags the word is 0 and the options are those of word 0, so the pattern searches.
    CKVBSearchPattern(IUnknown* properties, const char* flagName, bool readFlags, bool searchByDefault);
    // A pattern over a flag word its owner keeps elsewhere (a descriptor's Flags): word is given the
    // mode as the constructor above gives a word it read, then translated. It has no flag property,
    // so ReadFlags answers 0 and WriteFlags stores nothing.
    CKVBSearchPattern(LONG word, bool searchByDefault);
    CKVBSearchPattern(const CKVBSearchPattern&) = delete;
    CKVBSearchPattern& operator=(const CKVBSearchPattern&) = delete;

    // The stored flag word as it is: get_CustomProperty with a VT_I4 0 as default, so a missing word
    // is created as 0; a value that does not convert to a 32-bit number reads as 0. Keeps the id.
    LONG ReadFlags();
    // Stores word (VT_I4) through ItemByID under the kept id; when that fails (the word was never
    // read, or its item is gone) it is stored by name, created when missing. The pattern's own
    // word and options stay as they are.
    void WriteFlags(LONG word);

    // Compiles length bytes of pattern (length 0: up to its terminator; null reads as empty) with the
    // syntax options in the "C" locale. Throws as the header says; after a throw the pattern holds
    // no expression, so Match answers false rather than testing an earlier one.
    void Compile(const char* pattern, int length = 0);
    // Without a compiled expression: false. Under RegMatch the expression must match all of
    // [begin, end), otherwise it may match anywhere in it; either with the match options. results
    // receives the sub-matches as pointers into the range.
    bool Match(const char* begin, const char* end, boost::cmatch& results) const;
    // The same, told whether [begin, end) has no byte above 0x7F (vlm::IsAsciiText), by a caller that
    // searches one text many times and finds that out once.
    bool Match(const char* begin, const char* end, boost::cmatch& results, bool asciiText) const;
    // Compile (up to the terminator) then Match.
    bool CompileAndRun(const char* pattern, const char* begin, const char* end, boost::cmatch& results);

    // An expression compiled as Compile does, kept by the caller and not by the pattern: a search
    // that tests several expressions with one pattern's options compiles each of them once.
    vlm::CompiledExpression CompileExpression(std::string_view pattern) const;
    // Match over expression in place of the pattern's own.
    bool Match(const vlm::CompiledExpression& expression, const char* begin, const char* end,
               boost::cmatch& results) const;
    bool Match(const vlm::CompiledExpression& expression, const char* begin, const char* end,
               boost::cmatch& results, bool asciiText) const;

    LONG Flags() const { return word_; }
    KVBMatchOptions MatchOptions() const { return matchOptions_; }
    KVBSyntaxOptions SyntaxOptions() const { return syntaxOptions_; }

private:
    // word with the default mode when it has no mode bit or a higher one (as unsigned).
    LONG WithMode(LONG word) const;

    std::string flagName_;
    LONG flagId_ = 0;
    vlm::CompiledExpression expression_;
    bool searchByDefault_;
    ComPtr<IKVBPropertyArray> properties_;
    LONG word_ = 0;
    KVBMatchOptions matchOptions_;
    KVBSyntaxOptions syntaxOptions_;
};

namespace vlm {
inline constexpr const char* kRegexpExpressionError = "Error in regular expression";
inline constexpr const char* kRegexpPatternError = "Error in regular expression pattern";

// A compile or match that threw, as components trace it: title is kRegexpExpressionError for the
// library's expression errors (boost::regex_error: an invalid expression, nesting beyond the
// library's limit) and kRegexpPatternError for anything else (a match beyond the complexity or
// memory limits, allocation failure, an unknown exception); message is the exception's text.
// limit marks a match Boost gave up on (the std::runtime_error of its complexity or stack limit), which
// components count as no match; expression is the expression that failed, when the catching code knows it.
struct RegexpError {
    const char* title = nullptr;
    std::string message;
    bool limit = false;
    std::string expression;
};

// The error for the exception being handled; call it only inside a catch block.
RegexpError CurrentRegexpError() noexcept;

// Runs fn and answers true, or fills error with what it threw and answers false.
template <class Fn> bool CatchRegexpErrors(Fn&& fn, RegexpError& error) noexcept {
    try {
        fn();
        return true;
    } catch (...) {
        error = CurrentRegexpError();
        return false;
    }
}
} // namespace vlm
