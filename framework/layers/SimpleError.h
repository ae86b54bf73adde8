// CKVBSimpleError: the error components raise inside their own code (a bad server name, a bad port),
// thrown by value and caught by reference, usually to log FormatError's text.
#pragma once

#include "framework/text/TextBuffer.h"

struct CKVBSimpleError {
    CKVBSimpleError() = default;
    // A thrown error is copied: its texts are copied with it.
    CKVBSimpleError(const CKVBSimpleError& other);
    CKVBSimpleError& operator=(const CKVBSimpleError&) = delete;

    CKVBTextBuffer<256> message;
    CKVBTextBuffer<256> data;
    // Filled by FormatError.
    CKVBTextBuffer<256> text;
    LONG code = 0;
};

// Throws a CKVBSimpleError holding copies of message and data (null reads as empty) and code.
[[noreturn]] void ThrowSimpleError(const char* message, const char* data, LONG code);

// Builds the error's display text in its text buffer and returns it: the message, then ": " and the
// data when the data is not empty, then "\nError code: " and the code as "0x%08x" when it is not 0
// (E_FAIL gives 0x80004005). The text lives as long as the error; building it again gives the same.
const char* FormatError(CKVBSimpleError& error);
