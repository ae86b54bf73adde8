// Free functions over ANSI byte text: tokens, lines, searching and comparing.
//
// Letter case is that of the "C" locale (A-Z against a-z only); case-sensitive comparisons compare
// bytes as unsigned values. A null text reads as empty wherever a text is compared.
#pragma once

#include "framework/text/TextBuffer.h"

#include <string>
#include <vector>

// Appends the bytes of src to out up to the first byte found in delimiters, which is not copied,
// and returns the position just after that delimiter. Without a delimiter (or with a null set) it
// copies the rest of src and returns the position of its terminator. The end of out's readable
// text does not move, as with AppendChar. A null src appends nothing and gives null.
const char* KVBReadToken(const char* src, CKVBTextBuffer<256>& out, const char* delimiters);

// Replaces lines by the lines of text: LF ends a line, CR is dropped anywhere, a last line without
// LF counts, a text ending in LF gives no empty last line, and a line keeps at most 4094 bytes (the
// rest of a longer line is skipped). A null or empty text gives no line.
void KVBSplitLines(const char* text, std::vector<std::string>& lines);

// The first occurrence of the n bytes at s (n = 0: strlen(s)) within the length bytes at data, or
// null; null when s is null or longer than the range. An empty s is found at data.
const char* KVBFindBytes(const char* data, int length, const char* s, int n);
// As KVBFindBytes, ignoring letter case.
const char* KVBFindBytesNoCase(const char* data, int length, const char* s, int n);
// KVBFindBytes when exact, else KVBFindBytesNoCase.
const char* KVBFindInBuffer(const char* data, int length, const char* s, int n, BOOL exact);

// The first occurrence of s in the terminated text, or null; an empty s is found at text.
const char* KVBFindText(const char* text, const char* s, BOOL matchCase);
const char* KVBFindTextNoCase(const char* text, const char* s);

// -1, 0 or 1 as a sorts before, equal to or after b; without matchCase letters compare as lower case.
int KVBCompareText(const char* a, const char* b, BOOL matchCase);
// The same over at most n bytes, stopping at a terminator.
int KVBCompareTextN(const char* a, const char* b, int n, BOOL matchCase);

// Bytes that w (terminated, null reads as empty) takes in the ANSI code page, terminator excluded.
int KVBWideToNarrowLength(const OLECHAR* w);
