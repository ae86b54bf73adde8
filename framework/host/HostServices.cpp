/*
 * Keeps one replaceable lookup function for the whole process and asks it for each host object.
 * The pointer is atomic and loaded once per query, so a swap cannot change it between test and
 * call.
 */
#include "framework/host/HostServices.h"

#include "framework/registration/ModuleRegistrator.h"

#include <atomic>

namespace vlm {
namespace {
HRESULT FromModuleRegistrator(REFIID iid, IUnknown** out) {
    return KVBGetHostObject(iid, reinterpret_cast<void**>(out));
}

std::atomic<HostServiceLookup> installed{&FromModuleRegistrator};
} // namespace

HostServiceLookup SetHostServiceLookup(HostServiceLookup lookup) {
    return installed.exchange(lookup);
}

ComPtr<IUnknown> QueryHostService(REFIID iid) {
    ComPtr<IUnknown> object;
    if (HostServiceLookup lookup = installed.load())
        lookup(iid, object.ReleaseAndGetAddressOf());
    return object;
}
} // namespace vlm
