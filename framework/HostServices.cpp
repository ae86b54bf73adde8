#include "framework/HostServices.h"

#include <atomic>

namespace vlm {
namespace {
std::atomic<HostServiceLookup> installed{nullptr};
}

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
