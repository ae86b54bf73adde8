// The HTTP Reader's settings as custom properties: "Timeout" (seconds), "URLCount" and per URL i
// "URL%dMethod", "URL%dURL", "URL%dOutput", "URL%dStatus", "URL%dParamCount", "URL%dParamName%d" and
// "URL%dParamValue%d". Properties past the counts are ignored and never removed.
#pragma once

#include "framework/persistence/PropertyArrayInterface.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The counts are stored numbers, and reading a URL creates the properties it lacks: a damaged count
// must not make a run create millions of them.
inline constexpr LONG kKVBHTTPReaderMaxUrls = 100000;
inline constexpr LONG kKVBHTTPReaderMaxParameters = 1000;

struct KVBHTTPReaderUrl {
    LONG method = 0;
    std::string url;
    std::string output;
    std::string status;
    std::vector<std::pair<std::string, std::string>> parameters;
};

struct KVBHTTPReaderSettings {
    LONG timeout = 0;
    std::vector<KVBHTTPReaderUrl> urls;
};

// Reads every setting (missing ones are created with their defaults); counts below 0 read as 0, above
// their limit as the limit.
KVBHTTPReaderSettings KVBReadHTTPReaderSettings(IKVBPropertyArray* properties);
// "Timeout" alone.
LONG KVBReadHTTPReaderTimeout(IKVBPropertyArray* properties);
// Writes "Timeout", "URLCount" and every URL with its parameters.
void KVBWriteHTTPReaderSettings(IKVBPropertyArray* properties, const KVBHTTPReaderSettings& settings);
