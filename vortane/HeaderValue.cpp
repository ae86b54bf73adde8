#include "vortane/HeaderValue.h"

#include <functional>
#include <utility>

namespace vlm {

HeaderValue::HeaderValue(std::string_view text, HeaderBacking backing) : backing_(std::move(backing)) {
    if (!backing_)
        owned_.assign(text);
    Point(text);
}

HeaderValue::HeaderValue(const HeaderValue& other)
    : std::string_view(), backing_(other.backing_), owned_(other.owned_) {
    Point(other);
}

HeaderValue::HeaderValue(HeaderValue&& other) noexcept
    : std::string_view(), backing_(std::move(other.backing_)), owned_(std::move(other.owned_)) {
    Point(other);
    other.Point({});
}

HeaderValue& HeaderValue::operator=(HeaderValue other) noexcept {
    Swap(other);
    return *this;
}

void HeaderValue::Swap(HeaderValue& other) noexcept {
    const std::string_view mine = *this, theirs = other;
    backing_.swap(other.backing_);
    owned_.swap(other.owned_);
    Point(theirs);
    other.Point(mine);
}

void HeaderValue::Point(std::string_view window) {
    static_cast<std::string_view&>(*this) = backing_ ? window : std::string_view(owned_);
}

void HeaderValue::Assign(std::string text) {
    owned_.swap(text);
    backing_.reset();
    Point({});
}

void HeaderValue::Join(std::string_view separator, std::string_view text) {
    if (!backing_) {
        // text may lie in these bytes, which growing moves.
        const bool inside = std::less_equal<>()(owned_.data(), text.data()) &&
                            std::less<>()(text.data(), owned_.data() + owned_.size());
        const std::string copy(inside ? text : std::string_view());
        owned_.append(separator).append(inside ? std::string_view(copy) : text);
        Point({});
        return;
    }
    // text may lie in the window: joined before the window's bytes may go.
    std::string joined;
    joined.reserve(size() + separator.size() + text.size());
    joined.append(*this).append(separator).append(text);
    Assign(std::move(joined));
}

} // namespace vlm
