// A bidirectional iterator over the characters of a UTF-8 byte range, as a Unicode expression reads
// them (framework/text/Utf8.h: an invalid byte is a character of its own); base() is the byte where
// the character starts, so every match position maps back to the original text.
#pragma once

#include "framework/text/Utf8.h"

#include <cstddef>
#include <iterator>

namespace vlm {
class Utf8Iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = int; // ICU's UChar32, the character type of boost::u32regex
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    Utf8Iterator() = default;
    // At at, within [begin, end); at must start a character as reading from begin finds them.
    Utf8Iterator(const char* at, const char* begin, const char* end)
        : at_(Bytes(at)), begin_(Bytes(begin)), end_(Bytes(end)) {}

    const char* base() const { return reinterpret_cast<const char*>(at_); }

    value_type operator*() const { return static_cast<value_type>(DecodeUtf8(at_, end_).code); }
    Utf8Iterator& operator++() {
        at_ += *at_ < 0x80 ? 1 : DecodeUtf8(at_, end_).length;
        return *this;
    }
    Utf8Iterator operator++(int) {
        Utf8Iterator before = *this;
        ++*this;
        return before;
    }
    Utf8Iterator& operator--() {
        at_ = Utf8CharBefore(begin_, at_);
        return *this;
    }
    Utf8Iterator operator--(int) {
        Utf8Iterator before = *this;
        --*this;
        return before;
    }
    friend bool operator==(const Utf8Iterator& a, const Utf8Iterator& b) { return a.at_ == b.at_; }
    friend bool operator!=(const Utf8Iterator& a, const Utf8Iterator& b) { return a.at_ != b.at_; }

private:
    static const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

    const unsigned char* at_ = nullptr;
    const unsigned char* begin_ = nullptr;
    const unsigned char* end_ = nullptr;
};
} // namespace vlm
