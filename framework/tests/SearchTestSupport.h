// Property arrays holding regular-expression flag words, for the search tests.
#pragma once

#include "framework/persistence/CustomProperty.h"
#include "framework/persistence/PropertyArray.h"

#include <initializer_list>
#include <utility>

// An array holding each (name, word) pair as a VT_I4 item.
inline ComPtr<CKVBPropertyArray>
FlagWordArray(std::initializer_list<std::pair<const char*, LONG>> words = {}) {
    ComPtr<CKVBPropertyArray> array;
    vlm::CreateObject(array);
    for (const auto& [name, word] : words) {
        vlm::Variant value(word);
        put_CustomProperty(array.Get(), name, value.Get());
    }
    return array;
}

inline IUnknown* AsUnknown(const ComPtr<CKVBPropertyArray>& array) {
    return static_cast<IKVBPropertyArray*>(array.Get());
}

inline LONG ArraySize(const ComPtr<CKVBPropertyArray>& array) {
    LONG size = -1;
    array->get_Size(&size);
    return size;
}
