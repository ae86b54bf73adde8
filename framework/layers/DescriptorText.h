// The ANSI text of a BSTR and of a descriptor's string properties, as the filters and conditions
// compare and trace them.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <string_view>

// A null BSTR reads as empty.
inline std::string KVBAnsiText(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// The property read through get (get_String, get_ScriptName...); empty without a descriptor.
inline std::string KVBDescriptorText(IKVBComponent* descriptor, HRESULT (IKVBComponent::*get)(BSTR*)) {
    vlm::Bstr value;
    if (descriptor)
        (descriptor->*get)(value.ReleaseAndGetAddressOf());
    return KVBAnsiText(value.Get());
}
