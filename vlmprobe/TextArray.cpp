/*
 * Copies the texts out of a VARIANT's array, telling a value that cannot be read (nullopt) from an
 * array without elements (empty vector).
 */
#include "vlmprobe/TextArray.h"

namespace vlm::probe {

std::optional<std::vector<std::u16string>> TextArrayElements(const VARIANT& value) {
    SAFEARRAY* array = nullptr;
    if (value.vt == (VT_ARRAY | VT_BSTR))
        array = value.parray;
    else if (value.vt == (VT_BYREF | VT_ARRAY | VT_BSTR) && value.pparray)
        array = *value.pparray;
    VARTYPE elementType = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &elementType)) ||
        elementType != VT_BSTR)
        return std::nullopt;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    std::vector<std::u16string> texts;
    if (upper < lower)
        return texts;
    BSTR* elements = nullptr;
    if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements))))
        return std::nullopt;
    // The data begins at the lower bound, so the index starts at 0: bounds 1 to 3 read elements[0]
    // to elements[2]. SysStringLen keeps null characters inside a text.
    for (LONG i = 0; i <= upper - lower; ++i)
        texts.emplace_back(elements[i] ? elements[i] : u"", SysStringLen(elements[i]));
    SafeArrayUnaccessData(array);
    return texts;
}

} // namespace vlm::probe
