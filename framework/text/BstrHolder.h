// CKVBBstrHolder: a BSTR made from ANSI or UTF-16 text, freed by the holder unless it is borrowed,
// that is, handed on to a caller who frees it (a property getter's result).
#pragma once

#include "platform/com/Variant.h"

class CKVBBstrHolder {
public:
    // The UTF-16 form of s; null or empty s gives a null BSTR.
    explicit CKVBBstrHolder(const char* s, bool borrowed = false);
    // A copy of w; null or empty w gives a null BSTR.
    explicit CKVBBstrHolder(const OLECHAR* w, bool borrowed = false);
    CKVBBstrHolder(const CKVBBstrHolder&) = delete;
    CKVBBstrHolder& operator=(const CKVBBstrHolder&) = delete;
    ~CKVBBstrHolder();

    BSTR Text() const { return text_; }
    bool IsBorrowed() const { return borrowed_; }
    // A VT_BSTR VARIANT that borrows the held text: the caller must not clear it.
    VARIANT AsVariant() const;

private:
    bool borrowed_;
    BSTR text_ = nullptr;
};
