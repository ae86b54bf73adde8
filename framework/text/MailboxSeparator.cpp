#include "framework/text/MailboxSeparator.h"

#include <boost/regex.hpp>

namespace {

// The pattern is matched against one chunk without its line end; the sender word may be empty only
// when at least one more blank follows "From ".
const boost::regex& SeparatorPattern(bool senderWordRequired) {
    static const boost::regex optional(
        R"(From \s*[^\s]*\s+\w\w\w\s+\w\w\w\s+\d?\d\s+\d?\d:\d\d(:\d\d)?(\s+[^\s]+)?\s+\d\d\d\d\s*$)");
    static const boost::regex required(
        R"(From \s*[^\s]+\s+\w\w\w\s+\w\w\w\s+\d?\d\s+\d?\d:\d\d(:\d\d)?(\s+[^\s]+)?\s+\d\d\d\d\s*$)");
    return senderWordRequired ? required : optional;
}

} // namespace

bool KVBIsMailboxSeparator(std::string_view chunkText, bool senderWordRequired) {
    return chunkText.size() >= 6 && chunkText.starts_with("From ") &&
           boost::regex_match(chunkText.begin(), chunkText.end(), SeparatorPattern(senderWordRequired));
}
