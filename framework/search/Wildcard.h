// Wildcard patterns: "*" matches any run of bytes (none too), "?" exactly one byte, every other
// byte itself. There is no escape, so "*" and "?" never match literally. The whole text must
// match. Reentrant.
#pragma once

#include <string_view>

// 0 when text matches pattern, 1 when not (comparison style). Null reads as empty, so the empty
// text matches "" and "*" and nothing else.
int KVBWildcardMatch(const char* text, const char* pattern);
// The same with bytes compared as "C"-locale lower case.
int KVBWildcardMatchNoCase(const char* text, const char* pattern);

namespace vlm {
// The match over byte ranges, which may hold null bytes. Time is at most text length times pattern
// length and the stack does not grow with the pattern, whatever the input.
bool WildcardMatches(std::string_view text, std::string_view pattern, bool matchCase);
} // namespace vlm
