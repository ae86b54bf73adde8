// KVBHTTPUrl: one request to the HTTP download engine and its result. The caller fills the request,
// hands the record to the manager and reads the result once StopAll has returned; meanwhile only the
// manager's thread touches it (the call slots order the two).
#pragma once

#include "output/HTTPForm.h"
#include "platform/com/HResult.h"
#include "platform/com/Types.h"

#include <memory>
#include <string>

inline constexpr LONG kKVBHTTPGet = 0;
inline constexpr LONG kKVBHTTPPost = 1;

struct KVBHTTPUrl {
    std::string url; // ANSI, placeholders already filled
    LONG method = kKVBHTTPGet;
    KVBHTTPParameters parameters;

    std::string status; // empty until the session writes one
    bool hasDocument = false;
    std::string document;
    // What of the document's charset was not as labelled (KVBHTTPDocumentText); empty when all was.
    std::string charsetNote;
};

using KVBHTTPUrlPtr = std::shared_ptr<KVBHTTPUrl>;
