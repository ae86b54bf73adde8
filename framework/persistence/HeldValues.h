// The getters and putters of properties an object holds itself, as the descriptor, the component
// layers and the collections answer them.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"

namespace vlm {
// A text held as a BSTR: the get hands out a copy (null stays null; nothing, S_OK, without an out
// pointer), the put stores a copy (putting the held pointer itself changes nothing). E_OUTOFMEMORY
// when a copy cannot be made.
HRESULT GetHeldText(const Bstr& held, BSTR* out);
HRESULT PutHeldText(Bstr& held, BSTR text);
// A held number: E_POINTER without an out pointer.
HRESULT GetHeldNumber(LONG held, LONG* out);
} // namespace vlm
