#include "framework/search/CompiledExpression.h"

#include "framework/search/Utf8Iterator.h"

#include <boost/regex/icu.hpp>

#include <exception>
#include <locale>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct vlm::CompiledExpression::Forms {
    std::string pattern;
    KVBSyntaxOptions syntax;
    // Absent when the pattern compiles only as Unicode.
    std::optional<boost::regex> bytes;
    std::once_flag unicodeOnce;
    std::optional<boost::u32regex> unicode;
    std::exception_ptr unicodeError;
};

namespace {
boost::u32regex CompileUnicode(std::string_view pattern, KVBSyntaxOptions syntax) {
    const char* const begin = pattern.data();
    const char* const end = begin + pattern.size();
    // Followed by a zero the parser may read (see the byte form's compile).
    std::vector<UChar32> characters(vlm::Utf8Iterator(begin, begin, end), vlm::Utf8Iterator(end, begin, end));
    const std::size_t size = characters.size();
    characters.push_back(0);
    const UChar32* const first = characters.data();
    return boost::u32regex(first, first + size, syntax);
}

// The Unicode form, compiled on the first call; throws what its compile threw on every call.
const boost::u32regex& Unicode(vlm::CompiledExpression::Forms& forms) {
    std::call_once(forms.unicodeOnce, [&forms] {
        try {
            forms.unicode = CompileUnicode(forms.pattern, forms.syntax);
        } catch (...) {
            forms.unicodeError = std::current_exception();
        }
    });
    if (forms.unicodeError)
        std::rethrow_exception(forms.unicodeError);
    return *forms.unicode;
}

// The character positions of in as byte pointers.
void CopyResults(const boost::match_results<vlm::Utf8Iterator>& in, const boost::u32regex& expression,
                 boost::cmatch& out) {
    out.set_size(in.size(), in.prefix().first.base(), in.suffix().second.base());
    out.set_base(in.base().base());
    out.set_named_subs(expression.get_named_subs());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[static_cast<int>(i)].matched || i == 0) {
            out.set_first(in[static_cast<int>(i)].first.base(), i);
            out.set_second(in[static_cast<int>(i)].second.base(), i, in[static_cast<int>(i)].matched);
        }
    }
}
} // namespace

vlm::CompiledExpression::CompiledExpression(std::string_view pattern, KVBSyntaxOptions syntax)
    : forms_(std::make_shared<Forms>()) {
    forms_->pattern.assign(pattern);
    forms_->syntax = syntax;
    try {
        boost::regex bytes;
        // Letter case and classes of the "C" locale, whatever the process's global one is.
        bytes.imbue(std::locale::classic());
        // From the copy: Boost's parser of a set can read one character past the pattern's end, which
        // is then the copy's terminator.
        const std::string& text = forms_->pattern;
        bytes.assign(text.data(), text.data() + text.size(), syntax);
        forms_->bytes = std::move(bytes);
    } catch (const boost::regex_error&) {
        // "\x{263A}" is beyond a byte; anything else that fails as bytes fails as Unicode too.
        try {
            Unicode(*forms_);
        } catch (...) {
        }
        if (!forms_->unicode)
            throw;
    }
}

bool vlm::CompiledExpression::Empty() const {
    if (!forms_)
        return true;
    // Boost runs the missing program of an empty expression instead of failing.
    if (forms_->bytes)
        return forms_->bytes->empty() || forms_->bytes->status() != 0;
    return forms_->unicode->empty() || forms_->unicode->status() != 0;
}

std::size_t vlm::CompiledExpression::MarkCount() const {
    if (!forms_)
        return 0;
    return forms_->bytes ? forms_->bytes->mark_count() : forms_->unicode->mark_count();
}

bool vlm::CompiledExpression::Search(const char* first, const char* last, boost::cmatch& results,
                                     KVBMatchOptions options, const char* base, bool asciiText) const {
    if (forms_->bytes && asciiText)
        return boost::regex_search(first, last, results, *forms_->bytes, options, base);
    const boost::u32regex& unicode = Unicode(*forms_);
    boost::match_results<Utf8Iterator> found;
    const bool hit = boost::regex_search(Utf8Iterator(first, base, last), Utf8Iterator(last, base, last),
                                         found, unicode, options, Utf8Iterator(base, base, last));
    if (hit)
        CopyResults(found, unicode, results);
    return hit;
}

bool vlm::CompiledExpression::Search(const char* first, const char* last, boost::cmatch& results,
                                     KVBMatchOptions options) const {
    return Search(first, last, results, options, first,
                  IsAsciiText(std::string_view(first, static_cast<std::size_t>(last - first))));
}

bool vlm::CompiledExpression::Match(const char* first, const char* last, boost::cmatch& results,
                                    KVBMatchOptions options) const {
    return Match(first, last, results, options,
                 IsAsciiText(std::string_view(first, static_cast<std::size_t>(last - first))));
}

bool vlm::CompiledExpression::Match(const char* first, const char* last, boost::cmatch& results,
                                    KVBMatchOptions options, bool asciiText) const {
    if (forms_->bytes && asciiText)
        return boost::regex_match(first, last, results, *forms_->bytes, options);
    const boost::u32regex& unicode = Unicode(*forms_);
    boost::match_results<Utf8Iterator> found;
    const bool hit = boost::regex_match(Utf8Iterator(first, first, last), Utf8Iterator(last, first, last),
                                        found, unicode, options);
    if (hit)
        CopyResults(found, unicode, results);
    return hit;
}
