// Script values and VARIANTs, both ways.
//
// Script to VARIANT:
//   undefined VT_EMPTY; null VT_NULL; booleans VT_BOOL; numbers VT_I4 when whole and within 32
//   bits (not -0), else VT_R8; strings VT_BSTR (symbols VT_EMPTY); Date VT_DATE (local time, as
//   OLE dates are; an invalid Date or one outside 100..9999 throws a RangeError); arrays
//   VT_ARRAY | VT_VARIANT with lower bound 0 (nested arrays nest, up to 32 deep; at most 2^24
//   elements: beyond either a RangeError); buffers
//   VT_ARRAY | VT_UI1; a COM value made by the bridge gives back its own object (VT_DISPATCH, or
//   VT_UNKNOWN without IDispatch); every other object, functions included, an IDispatchEx
//   wrapper (ScriptBridgeObject.h), one per object while it lives.
// VARIANT to script (VT_BYREF read through):
//   VT_EMPTY undefined; VT_NULL null; every integer type, VT_R4, VT_R8 and VT_CY numbers; VT_BOOL
//   booleans; VT_BSTR strings; VT_DATE Date; VT_ERROR undefined for a missing argument
//   (DISP_E_PARAMNOTFOUND), else its number; VT_DISPATCH / VT_UNKNOWN the script object itself
//   for a wrapper of this heap, else a COM value (ScriptBridgeCom.h), null for a null pointer;
//   VT_ARRAY | VT_UI1 a buffer; other arrays a script array of their elements in storage order
//   (all dimensions flattened); anything else undefined.
//
// Both are bodies (ScriptBridge.h): they may throw script errors, and they allocate only what
// they hand over at once. ToVariant writes into *out, which starts VT_EMPTY; the caller clears it
// afterwards, also when the conversion threw half way.
#pragma once

#include "host/script/ScriptBridge.h"

namespace vlm::script {

void ToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out);
void PushVariant(duk_context* ctx, const VARIANT& value);

// Days between the OLE date origin (12/30/1899) and 1/1/1970.
inline constexpr double kOleDaysTo1970 = 25569.0;
// OLE date and local milliseconds since 1/1/1970, both ways (OLE dates before their origin keep
// the time of day counting forward: -1.25 is 12/29/1899 6:00 AM).
double OleDateToLocalMs(DATE date) noexcept;
DATE LocalMsToOleDate(double localMs) noexcept;

} // namespace vlm::script
