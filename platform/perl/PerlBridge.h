// Objects handed to Perl code: each is a reference blessed into Velmora::Object to a hash tied to the
// object (one IDispatch reference held while it lives).
// - $obj->{Name} reads a property, $obj->{Name} = v writes it (adding it to an expando object).
// - $obj->Name(args) calls a method with positional arguments, or reads a property (with arguments:
//   an indexed one) when Name is one.
// - A failing COM call dies with the object's description and the HRESULT.
// Values: VT_EMPTY and VT_NULL are undef; booleans are 1 and 0; integers and doubles are numbers; text
// is its UTF-8 bytes (no utf8 flag), objects are wrapped; anything else is its text. Back: undef is
// VT_EMPTY, a number that was never used as text is VT_I4 (VT_R8 beyond its range or with a fraction),
// a wrapped object is VT_DISPATCH, anything else is its text.
#pragma once

#include "platform/com/Dispatch.h"

#include <EXTERN.h>
#include <perl.h>

namespace vlm::perl {

// Registers the bridge's XS functions in the current interpreter (its xs_init).
void BootBridge(pTHX);
// The Perl code of the bridge's packages, evaluated once per interpreter.
extern const char* const kBridgePrelude;

// A new mortal SV for value; false with a die pending when the conversion fails.
SV* FromVariant(pTHX_ const VARIANT& value);
// Fills out (VariantInit'ed by the caller) from value.
bool ToVariant(pTHX_ SV* value, VARIANT* out);

} // namespace vlm::perl
