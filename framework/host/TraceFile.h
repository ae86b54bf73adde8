// Writers of plain trace files, each call appending one record that ends in CR LF.
//
// Each call opens the file for appending (creating it with mode 0666 less the umask), writes the
// whole record with one write and closes the file again, so several components and several
// processes may append to one file: records of different processes never interleave, because the
// system appends each write whole. lock, when not null, is held around the call; callers that share
// a file share one lock for it. Failures (no path, a missing folder, a full disk) are not reported.
// Null texts and captions read as empty. The path is opened as given.
#pragma once

#include "platform/com/Types.h"

#include <mutex>

// text, CR LF.
void KVBAppendLogLine(const char* path, const char* text, std::mutex* lock);

// caption, ": ", the signed decimal of value, CR LF.
void KVBAppendLogNumber(const char* path, const char* caption, LONG value, std::mutex* lock);

// caption, ": ", name, CR LF, "------>", CR LF, text, CR LF, "<------", CR LF.
void KVBAppendLogBlock(const char* path, const char* caption, const char* name, const char* text,
                       std::mutex* lock);

// KVBAppendLogBlock with name and text in their ANSI form; a null BSTR is empty.
void KVBAppendLogBlockW(const char* path, const char* caption, BSTR name, BSTR text, std::mutex* lock);

// Makes sure the folder of the file path exists: the path is made absolute against the current
// directory with "." and ".." resolved by name, cut after its last "/", and every missing folder of
// what remains is created. A folder
// that cannot be created ends the work silently; existing folders are left as they are.
void KVBEnsureFileDirectory(const char* path);
