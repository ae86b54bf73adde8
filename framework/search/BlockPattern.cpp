/*
 * Builds the start and end patterns from one property object, each with its own flag word, and
 * hands the end marker's compile and run to its pattern.
 */
#include "framework/search/BlockPattern.h"

CKVBBlockPattern::CKVBBlockPattern(IUnknown* properties, bool startRegexp, bool endRegexp,
                                   bool searchByDefault)
    : start_(properties, "StartRegexpFlags", startRegexp, searchByDefault),
      end_(properties, "EndRegexpFlags", endRegexp, searchByDefault) {}

bool CKVBBlockPattern::CompileAndRunEnd(const char* pattern, const char* begin, const char* end,
                                        boost::cmatch& results) {
    return end_.CompileAndRun(pattern, begin, end, results);
}
