#include "platform/com/Variant.h"

namespace {
char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
} // namespace

// Ordinal comparison by UTF-16 unit, the whole length (embedded nulls included); the locale is
// not consulted and NORM_IGNORECASE folds ASCII letters only.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
    const UINT leftLength = SysStringLen(left);
    const UINT rightLength = SysStringLen(right);
    const bool ignoreCase = flags & NORM_IGNORECASE;
    for (UINT i = 0; i < leftLength && i < rightLength; ++i) {
        char16_t a = ignoreCase ? FoldAscii(left[i]) : left[i];
        char16_t b = ignoreCase ? FoldAscii(right[i]) : right[i];
        if (a != b)
            return a < b ? VARCMP_LT : VARCMP_GT;
    }
    if (leftLength == rightLength)
        return VARCMP_EQ;
    return leftLength < rightLength ? VARCMP_LT : VARCMP_GT;
}
