// CKVBBlockPattern: the two search patterns of a component that works on the text between a start
// and an end marker, each a plain text or a regular expression. The flag words are the custom
// properties "StartRegexpFlags" and "EndRegexpFlags". Built fresh for each search call.
#pragma once

#include "framework/search/SearchPattern.h"

class CKVBBlockPattern {
public:
    // A marker whose is-regexp argument is false does not read its flag word (see the search
    // pattern's constructor); both markers share searchByDefault.
    CKVBBlockPattern(IUnknown* properties, bool startRegexp, bool endRegexp, bool searchByDefault);

    CKVBSearchPattern& Start() { return start_; }
    CKVBSearchPattern& End() { return end_; }

    // CompileAndRun of the end marker's pattern, with the options kept for the end marker. Throws
    // as CKVBSearchPattern does.
    bool CompileAndRunEnd(const char* pattern, const char* begin, const char* end, boost::cmatch& results);

private:
    CKVBSearchPattern start_;
    CKVBSearchPattern end_;
};
