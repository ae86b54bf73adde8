// The one scanner behind every placeholder collector and expander. A placeholder is "<%", a name
// and "%>"; names are byte strings, compared byte for byte.
//
// Inside an open placeholder a "%" is dropped from the name (so "%>" can end it) and a "<" is kept;
// a second "<%" restarts the name, losing the unfinished one. A ">" that does not follow a "%" ends
// the placeholder as plain text: "<%", the name so far and ">" are copied. At the end of the text an
// open placeholder is copied as "<%" and its name. Outside placeholders every byte is copied as it
// is, single "%", "<" and ">" included. "<%%>" and "<%>" are placeholders with the empty name.
#pragma once

#include <string>
#include <string_view>

// What the scanner reports, in text order.
class KVBPlaceholderSink {
public:
    // Bytes that stand as written (expanders copy them, collectors ignore them).
    virtual void Text(std::string_view bytes) = 0;
    // The name of a complete placeholder.
    virtual void Placeholder(const std::string& name) = 0;

protected:
    ~KVBPlaceholderSink() = default;
};

// Scans text up to its end or its first 0 byte.
void KVBScanPlaceholders(std::string_view text, KVBPlaceholderSink& sink);
