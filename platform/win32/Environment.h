// The process environment as the platform's calls read it.
#pragma once

#include "platform/com/Types.h"

#include <string>

// Copies lpSrc to lpDst with each "%NAME%" replaced by the value of the environment variable NAME
// (matched exactly, else ignoring ASCII case, as the platform's names are). A reference to a variable
// that is not set, an empty "%%" and a "%" without its closing one stay as they are.
// Answers the size of the result in characters with its terminator. When that exceeds nSize (lpDst may
// then be null) nothing is written and the answer is the size needed. 0 with ERROR_INVALID_PARAMETER
// for a null lpSrc, or for a null lpDst with a non-zero nSize.
DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);

// `path` with its environment references expanded; as it is when expanding fails or the result with its
// terminator needs more than `limit` characters.
std::string ExpandedPath(const std::string& path, DWORD limit = ~DWORD{0});
