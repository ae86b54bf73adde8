/*
 * Turns form parameters into a query: Put gathers them in order, KVBHTTPQuery encodes and joins
 * them, and KVBHTTPAddressWithQuery appends the result to an address.
 */
#include "output/HTTPForm.h"

#include <algorithm>
#include <cstring>

void KVBHTTPParameters::Put(const std::string& name, const std::string& value) {
    // Names are compared exactly, so "a" and "A" are two parameters.
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.first == name; });
    if (found != items_.end())
        found->second = value;
    else
        items_.emplace_back(name, value);
}

std::string KVBHTTPFormEncode(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The zero byte is excluded by hand because strchr also finds the terminator of its list;
        // it is thus written as "%00".
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || (byte != 0 && std::strchr("!'()*-./:_~", c));
        if (plain) {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            // High four bits first: "&" is 0x26 and becomes "%26".
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

std::string KVBHTTPQuery(const KVBHTTPParameters& parameters) {
    std::string query;
    for (const auto& [name, value] : parameters.Items()) {
        if (!query.empty())
            query += '&';
        query += KVBHTTPFormEncode(name) + '=' + KVBHTTPFormEncode(value);
    }
    return query;
}

std::string KVBHTTPAddressWithQuery(const std::string& address, const std::string& query) {
    if (query.empty())
        return address;
    // "page?a=1" with "b=2" gives "page?a=1&b=2", and "page" gives "page?b=2".
    return address + (address.find('?') == std::string::npos ? '?' : '&') + query;
}
