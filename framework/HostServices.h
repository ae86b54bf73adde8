// How framework code reaches the objects the host provides by interface id alone (the logger, the
// system object): the library's module registrator asks up its chain to the host. The registrator
// installs the lookup when it comes into being; until then, and after it is cleared, there is no
// host service and callers do without.
#pragma once

#include "platform/com/Unknown.h"

namespace vlm {
// Answers the host's object for iid in *out with a reference, or leaves *out null.
using HostServiceLookup = HRESULT (*)(REFIID iid, IUnknown** out);

// Installs the lookup for this library (null clears it); returns the one it replaces.
HostServiceLookup SetHostServiceLookup(HostServiceLookup lookup);

// The host's object for iid, or null when there is none.
ComPtr<IUnknown> QueryHostService(REFIID iid);

// The same for interface I, queried from what the lookup answers.
template <class I> ComPtr<I> QueryHostService() {
    ComPtr<I> typed;
    if (ComPtr<IUnknown> object = QueryHostService(uuidof<I>()))
        object.As(typed);
    return typed;
}
} // namespace vlm
