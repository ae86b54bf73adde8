// The MAPI trace: one line per call, appended with CR LF to the file the "MAPIFile" setting names,
// under one lock, so lines of concurrent callers never mix. A line is the bare formatted text: no time,
// source or process id. With "MAPIFile" empty nothing is formatted and no file is touched.
#pragma once

#include <mutex>

// Whether the trace is on: the first character of the "MAPIFile" path. Trace points test it before
// they build their arguments.
bool KVBMAPITraceOn();

// printf-style; does nothing when the trace is off. Lines of any length are written whole.
[[gnu::format(printf, 1, 2)]] void KVBMAPITrace(const char* format, ...);

// The lock every MAPI trace line is written under.
std::mutex& KVBMAPITraceLock();
