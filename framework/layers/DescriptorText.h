// The ANSI text of a descriptor's string properties, as the filters and conditions compare and trace them.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"

#include <string>

// The property read through get (get_String, get_ScriptName...); empty without a descriptor.
inline std::string KVBDescriptorText(IKVBComponent* descriptor, HRESULT (IKVBComponent::*get)(BSTR*)) {
    vlm::Bstr value;
    if (descriptor)
        (descriptor->*get)(value.ReleaseAndGetAddressOf());
    return KVBAnsiText(value.Get());
}
