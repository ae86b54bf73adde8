// BSTR: UTF-16 text preceded by its 4-byte byte length and followed by a 2-byte terminator.
// A null BSTR is the empty string for every reader.
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <string_view>
#include <utility>

// C linkage, so that a library written in C finds the allocator by its plain name.
extern "C" {
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Length in bytes; the text may be null (zero-filled) and is copied as raw bytes.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength);
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
void SysFreeString(BSTR text);
}

namespace vlm {
// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const OLECHAR* text) : s_(SysAllocString(text)) {}
    explicit Bstr(std::u16string_view text)
        : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr& other) : s_(other.Copy()) {}
    Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr& operator=(Bstr other) noexcept {
        std::swap(s_, other.s_);
        return *this;
    }

    // Takes ownership of a BSTR allocated elsewhere.
    static Bstr Attach(BSTR s) {
        Bstr b;
        b.s_ = s;
        return b;
    }
    [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
    [[nodiscard]] BSTR Copy() const { return s_ ? SysAllocStringLen(s_, SysStringLen(s_)) : nullptr; }
    BSTR* ReleaseAndGetAddressOf() {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }

    BSTR Get() const { return s_; }
    UINT Length() const { return SysStringLen(s_); }
    bool Empty() const { return Length() == 0; }
    std::u16string_view View() const {
        return s_ ? std::u16string_view(s_, Length()) : std::u16string_view();
    }

private:
    BSTR s_ = nullptr;
};
} // namespace vlm
