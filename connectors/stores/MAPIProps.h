// Reading one property of a MAPI object for the message conversion, as GetProps gives it or, for
// values too long for GetProps, through OpenProperty's stream; each step goes to the MAPI trace.
#pragma once

#include "framework/mapi/MAPILibrary.h"

#include <string>

// GetProps of the one tag, no flags; *values is the array (free it with the library's FreeBuffer),
// null when the call failed.
HRESULT KVBMAPIGetProp(IMAPIProp* object, ULONG tag, LPSPropValue* values);

// Whether GetProps' answer holds the property: a value array whose value is not PT_ERROR.
bool KVBMAPIPropPresent(HRESULT result, const SPropValue* values);

// The property's text appended to buffer when GetProps has it; otherwise the buffer becomes the
// bytes of OpenProperty's IStream, read in one Read of the size Stat gives. A failed or short read
// ends at once with the read's result and the buffer empty. Answers the last call's result.
HRESULT KVBMAPIReadProp(CKVBMAPILibrary& library, IMAPIProp* object, ULONG tag, std::string& buffer);
