/*
 * Moves the HTTP Reader's settings between a custom property array and plain structs. Reading and
 * writing build the same indexed names through HTTPReaderKey, so a name changed on one side must
 * change on the other. Reading tolerates values of the wrong type and bounds the stored counts
 * before looping on them; writing takes the counts from the vectors. Both accept a null array:
 * reading then gives defaults, writing does nothing.
 */
#include "output/HTTPReaderSettings.h"

#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdio>

namespace {

// Formats a property name: "URL%dParamName%d" with 2 and 0 gives "URL2ParamName0". A format with
// one number leaves second unused, which snprintf allows. The longest name used here has 13
// letters and two ints, so it fits in 64 bytes.
std::string HTTPReaderKey(const char* format, int first, int second = 0) {
    char key[64];
    std::snprintf(key, sizeof key, format, first, second);
    return key;
}

// The 0 put in beforehand is the default handed to get_CustomProperty. A value of another type is
// converted in place, so the text "30" reads as 30; one that cannot be converted reads as 0.
LONG HTTPReaderLong(IKVBPropertyArray* properties, const std::string& key) {
    vlm::Variant value(int32_t{0});
    get_CustomProperty(properties, key.c_str(), value.Get());
    if (value.Type() != VT_I4 && FAILED(VariantChangeType(value.Get(), value.Get(), 0, VT_I4)))
        return 0;
    return value.Get()->lVal;
}

// Unlike HTTPReaderLong this converts nothing: a value that is not a string, such as a stored
// number, reads as empty text.
std::string HTTPReaderText(IKVBPropertyArray* properties, const std::string& key) {
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties, key.c_str(), value.Get());
    if (value.Type() != VT_BSTR || !value.Get()->bstrVal)
        return std::string();
    return KVBAnsiText(value.Get()->bstrVal);
}

void HTTPReaderPutLong(IKVBPropertyArray* properties, const std::string& key, LONG number) {
    vlm::Variant value(int32_t{number});
    put_CustomProperty(properties, key.c_str(), value.Get());
}

void HTTPReaderPutText(IKVBPropertyArray* properties, const std::string& key, const std::string& text) {
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    put_CustomProperty(properties, key.c_str(), value.Get());
}

// Keeps a stored count within 0 to limit: with a limit of 1000, -3 becomes 0 and 5000 becomes
// 1000.
LONG HTTPReaderCount(LONG stored, LONG limit) {
    return std::clamp<LONG>(stored, 0, limit);
}

} // namespace

LONG KVBReadHTTPReaderTimeout(IKVBPropertyArray* properties) {
    return properties ? HTTPReaderLong(properties, "Timeout") : 0;
}

KVBHTTPReaderSettings KVBReadHTTPReaderSettings(IKVBPropertyArray* properties) {
    KVBHTTPReaderSettings settings;
    if (!properties)
        return settings;
    settings.timeout = KVBReadHTTPReaderTimeout(properties);
    const LONG count = HTTPReaderCount(HTTPReaderLong(properties, "URLCount"), kKVBHTTPReaderMaxUrls);
    for (int i = 0; i < count; ++i) {
        KVBHTTPReaderUrl url;
        url.method = HTTPReaderLong(properties, HTTPReaderKey("URL%dMethod", i));
        url.output = HTTPReaderText(properties, HTTPReaderKey("URL%dOutput", i));
        url.status = HTTPReaderText(properties, HTTPReaderKey("URL%dStatus", i));
        url.url = HTTPReaderText(properties, HTTPReaderKey("URL%dURL", i));
        const LONG parameters = HTTPReaderCount(
            HTTPReaderLong(properties, HTTPReaderKey("URL%dParamCount", i)), kKVBHTTPReaderMaxParameters);
        for (int j = 0; j < parameters; ++j)
            url.parameters.emplace_back(HTTPReaderText(properties, HTTPReaderKey("URL%dParamName%d", i, j)),
                                        HTTPReaderText(properties, HTTPReaderKey("URL%dParamValue%d", i, j)));
        settings.urls.push_back(std::move(url));
    }
    return settings;
}

void KVBWriteHTTPReaderSettings(IKVBPropertyArray* properties, const KVBHTTPReaderSettings& settings) {
    if (!properties)
        return;
    HTTPReaderPutLong(properties, "Timeout", settings.timeout);
    HTTPReaderPutLong(properties, "URLCount", static_cast<LONG>(settings.urls.size()));
    // Indexes start at 0 and follow the vector's order, the same numbering the read loop uses.
    for (int i = 0; i < static_cast<int>(settings.urls.size()); ++i) {
        const KVBHTTPReaderUrl& url = settings.urls[i];
        HTTPReaderPutLong(properties, HTTPReaderKey("URL%dMethod", i), url.method);
        HTTPReaderPutText(properties, HTTPReaderKey("URL%dOutput", i), url.output);
        HTTPReaderPutText(properties, HTTPReaderKey("URL%dStatus", i), url.status);
        HTTPReaderPutText(properties, HTTPReaderKey("URL%dURL", i), url.url);
        HTTPReaderPutLong(properties, HTTPReaderKey("URL%dParamCount", i),
                          static_cast<LONG>(url.parameters.size()));
        for (int j = 0; j < static_cast<int>(url.parameters.size()); ++j) {
            HTTPReaderPutText(properties, HTTPReaderKey("URL%dParamName%d", i, j), url.parameters[j].first);
            HTTPReaderPutText(properties, HTTPReaderKey("URL%dParamValue%d", i, j), url.parameters[j].second);
        }
    }
}
