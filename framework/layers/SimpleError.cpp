/*
 * Throws an error made of a message, a data text and a code, and turns it into one readable text
 * on request.
 */
#include "framework/layers/SimpleError.h"

#include <cstdio>

CKVBSimpleError::CKVBSimpleError(const CKVBSimpleError& other) : code(other.code) {
    message.AppendBytes(other.message.Data(), other.message.Length());
    data.AppendBytes(other.data.Data(), other.data.Length());
    text.AppendBytes(other.text.Data(), other.text.Length());
}

void ThrowSimpleError(const char* message, const char* data, LONG code) {
    CKVBSimpleError error;
    error.message.Append(message);
    error.data.Append(data);
    error.code = code;
    throw error;
}

const char* FormatError(CKVBSimpleError& error) {
    CKVBTextBuffer<256>& text = error.text;
    // Clearing first lets the same error be formatted again without doubling its text.
    text.Clear();
    text.AppendBytes(error.message.Data(), error.message.Length());
    if (error.data.Length() > 0) {
        text.Append(": ");
        text.AppendBytes(error.data.Data(), error.data.Length());
    }
    if (error.code != 0) {
        char code[16];
        // E_FAIL gives "0x80004005": ten characters and the NUL, which fit the 16 bytes.
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(error.code));
        text.Append("\nError code: ");
        text.Append(code);
    }
    // The text lives in the error object, so the caller must use or copy it while that object
    // exists.
    return text.CStr();
}
