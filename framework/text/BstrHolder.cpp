/*
 * Makes a BSTR once on construction, lends it out through AsVariant, and frees it on destruction
 * unless the holder was built as borrowed.
 */
#include "framework/text/BstrHolder.h"

#include "platform/win32/CodePage.h"

#include <cstring>

CKVBBstrHolder::CKVBBstrHolder(const char* s, bool borrowed) : borrowed_(borrowed) {
    if (!s || !*s)
        return;
    // Sized by the converted text: a multibyte character is fewer UTF-16 units than bytes.
    const std::u16string wide = vlm::AnsiToWide(s);
    text_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

CKVBBstrHolder::CKVBBstrHolder(const OLECHAR* w, bool borrowed) : borrowed_(borrowed) {
    if (!w || !*w)
        return;
    text_ = SysAllocStringLen(w, static_cast<UINT>(std::char_traits<OLECHAR>::length(w)));
}

CKVBBstrHolder::~CKVBBstrHolder() {
    // Empty input leaves text_ null, which SysFreeString accepts, so no test for it is needed
    // here.
    if (!borrowed_)
        SysFreeString(text_);
}

VARIANT CKVBBstrHolder::AsVariant() const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text_;
    return v;
}
