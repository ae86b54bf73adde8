// The value of one parameter pair, read as the view of its bytes: bytes of its own, or a window on
// the bytes it was parsed from, which it keeps alive. A parsed header block thus holds its values
// once, in the message itself, however long they are; a value changed after parsing gets bytes of
// its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vlm {
// Whatever keeps a parsed window's bytes in place; null when they must be copied.
using HeaderBacking = std::shared_ptr<const void>;

class HeaderValue : public std::string_view {
public:
    HeaderValue() = default;
    // A copy of text, or, with a backing, a window on it.
    explicit HeaderValue(std::string_view text, HeaderBacking backing = {});
    HeaderValue(const HeaderValue& other);
    HeaderValue(HeaderValue&& other) noexcept;
    HeaderValue& operator=(HeaderValue other) noexcept;
    ~HeaderValue() = default;

    // Bytes of its own from now on.
    void Assign(std::string text);
    // Appends separator and text. A window first becomes bytes of its own; those then grow as a
    // string does.
    void Join(std::string_view separator, std::string_view text);

private:
    void Swap(HeaderValue& other) noexcept;
    // Points the view at the bytes held: the window, or the own bytes (whose address a move of a
    // short string changes).
    void Point(std::string_view window);

    HeaderBacking backing_;
    std::string owned_;
};
} // namespace vlm
