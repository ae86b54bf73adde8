// CKVBBlockPattern: the two search patterns of a component that works on the text between a start
// and an end marker, each a plain text or a regular expression. The flag words are the custom
// properties "StartRegexpFlags" and "EndRegexpFlags". Built fresh for each search call.
//
// Loading: a regular-expression marker reads its word, creating a missing one as 0, and its own copy
// gets RegSearch (searchByDefault) or RegMatch unless the word already has a mode bit or a higher one;
// the stored word keeps its value. Members are destroyed end first, then start.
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

    // Appends the end marker's option names to a trace line (KVBDumpSearchFlags).
    template <int N> void DumpEndFlags(CKVBTextBuffer<N>& out) const {
        KVBDumpSearchFlags(end_.Flags(), end_.MatchOptions(), end_.SyntaxOptions(), out);
    }

private:
    CKVBSearchPattern start_;
    CKVBSearchPattern end_;
};
