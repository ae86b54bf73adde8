/*
 * Runs a regular expression under options derived from a flag word. Construction settles the word
 * and translates it once; compiling then uses the syntax options, and matching uses the match
 * options and the word's mode bit. The Match overloads all end in the last one, which deals with a
 * missing expression or an invalid range. Exceptions pass through to the caller, whose handler can
 * have CurrentRegexpError turn them into a title and message.
 */
#include "framework/search/SearchPattern.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/text/Utf8.h"
#include "platform/com/VariantHolder.h"

#include <cstring>
#include <new>
#include <stdexcept>

CKVBSearchPattern::CKVBSearchPattern(IUnknown* properties, const char* flagName, bool readFlags,
                                     bool searchByDefault)
    : flagName_(flagName ? flagName : ""), searchByDefault_(searchByDefault) {
    QueryInterfaceTo(properties, properties_);
    if (readFlags)
        word_ = WithMode(ReadFlags());
    KVBTranslateSearchFlags(word_, matchOptions_, syntaxOptions_);
}

CKVBSearchPattern::CKVBSearchPattern(LONG word, bool searchByDefault) : searchByDefault_(searchByDefault) {
    word_ = WithMode(word);
    KVBTranslateSearchFlags(word_, matchOptions_, syntaxOptions_);
}

LONG CKVBSearchPattern::WithMode(LONG word) const {
    // The comparison is unsigned so that a word with the top bit set, negative as a LONG, counts
    // as high and stays unchanged. Word 0x1000000 becomes 0x21000000 when searching is the default
    // and 0x11000000 otherwise.
    if (static_cast<ULONG>(word) < static_cast<ULONG>(KVBRegexpRegMatch))
        word |= searchByDefault_ ? KVBRegexpRegSearch : KVBRegexpRegMatch;
    return word;
}

LONG CKVBSearchPattern::ReadFlags() {
    vlm::Variant value(0);
    // The id is kept even when the value does not convert, so a later WriteFlags still addresses
    // this item.
    flagId_ = get_CustomProperty(properties_.Get(), flagName_.c_str(), value.Get());
    if (FAILED(value.ChangeType(VT_I4)))
        return 0;
    return value->lVal;
}

void CKVBSearchPattern::WriteFlags(LONG word) {
    if (!properties_)
        return;
    vlm::Variant value(word);
    if (FAILED(properties_->put_ItemByID(flagId_, *value)))
        flagId_ = put_CustomProperty(properties_.Get(), flagName_.c_str(), value.Get());
}

void CKVBSearchPattern::Compile(const char* pattern, int length) {
    if (!pattern)
        pattern = "";
    // Only a positive length lets the pattern contain a NUL or lack a terminator.
    const size_t size = length > 0 ? static_cast<size_t>(length) : std::strlen(pattern);
    try {
        expression_ = CompileExpression(std::string_view(pattern, size));
    } catch (...) {
        expression_ = vlm::CompiledExpression();
        throw;
    }
}

vlm::CompiledExpression CKVBSearchPattern::CompileExpression(std::string_view pattern) const {
    return vlm::CompiledExpression(pattern, syntaxOptions_);
}

bool CKVBSearchPattern::Match(const char* begin, const char* end, boost::cmatch& results) const {
    return Match(expression_, begin, end, results);
}

bool CKVBSearchPattern::Match(const char* begin, const char* end, boost::cmatch& results,
                              bool asciiText) const {
    return Match(expression_, begin, end, results, asciiText);
}

bool CKVBSearchPattern::Match(const vlm::CompiledExpression& expression, const char* begin, const char* end,
                              boost::cmatch& results) const {
    // An invalid range is not scanned; it counts as ASCII because the overload called below
    // replaces it with empty text.
    const bool valid = begin && end && begin <= end;
    return Match(expression, begin, end, results,
                 !valid || vlm::IsAsciiText(std::string_view(begin, static_cast<size_t>(end - begin))));
}

bool CKVBSearchPattern::Match(const vlm::CompiledExpression& expression, const char* begin, const char* end,
                              boost::cmatch& results, bool asciiText) const {
    if (expression.Empty())
        return false;
    if (!begin || !end || end < begin)
        begin = end = "";
    if (word_ & KVBRegexpRegMatch)
        return expression.Match(begin, end, results, matchOptions_, asciiText);
    return expression.Search(begin, end, results, matchOptions_, begin, asciiText);
}

bool CKVBSearchPattern::CompileAndRun(const char* pattern, const char* begin, const char* end,
                                      boost::cmatch& results) {
    // The expression stays compiled afterwards, so later Match calls use it too.
    Compile(pattern);
    return Match(begin, end, results);
}

vlm::RegexpError vlm::CurrentRegexpError() noexcept {
    RegexpError error;
    try {
        try {
            // Rethrowing lets the handlers sort the current exception by type. boost::regex_error
            // derives from std::runtime_error, so its handler must come first, or an invalid
            // expression would be marked as a limit. Each handler sets the title before copying
            // the message, so the title survives a failed copy.
            throw;
        } catch (const boost::regex_error& e) {
            error.title = kRegexpExpressionError;
            error.message = e.what();
        } catch (const std::runtime_error& e) {
            // What Boost raises when a match goes beyond its complexity or stack limit.
            error.title = kRegexpPatternError;
            error.limit = true;
            error.message = e.what();
        } catch (const std::exception& e) {
            error.title = kRegexpPatternError;
            error.message = e.what();
        } catch (...) {
            error.title = kRegexpPatternError;
            error.message = "unknown exception";
        }
    } catch (...) {
        // Copying the message failed for want of memory: the title alone still tells what happened.
        error.message.clear();
    }
    return error;
}
