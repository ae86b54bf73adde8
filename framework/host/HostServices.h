// How framework code reaches the objects the host provides by interface id alone (the logger, the
// system object): the library's module registrator asks up its chain to the host. Without a module
// registrator there is no host service and callers do without. Tests may install a lookup of their own.
#pragma once

#include "platform/com/Unknown.h"

namespace vlm {
// Answers the host's object for iid in *out with a reference, or leaves *out null.
using HostServiceLookup = HRESULT (*)(REFIID iid, IUnknown** out);

// Installs a lookup in place of the module registrator (null: no host); returns the one it replaces.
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
