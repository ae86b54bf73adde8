#include "platform/atl/ConnectionPoints.h"

#include "platform/atl/Enumerator.h"

namespace {
struct Connection {
    ComPtr<IUnknown> sink;
    DWORD cookie;
};
} // namespace

template <> struct vlm::EnumItemCopy<CONNECTDATA, Connection> {
    static HRESULT CopyOut(const Connection& from, CONNECTDATA* to) {
        *to = {from.sink.Get(), from.cookie};
        from.sink->AddRef();
        return S_OK;
    }
    static void Discard(CONNECTDATA* item) { item->pUnk->Release(); }
};

template <> struct vlm::EnumItemCopy<IConnectionPoint*, ComPtr<IConnectionPoint>> {
    static HRESULT CopyOut(const ComPtr<IConnectionPoint>& from, IConnectionPoint** to) {
        return from.CopyTo(to);
    }
    static void Discard(IConnectionPoint** item) { (*item)->Release(); }
};

namespace vlm {
HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != uuidof<IConnectionPoint>()) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid)
        return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container)
        return E_POINTER;
    container_.AddRef();
    *container = &container_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    // Asked outside the lock: the sink's QueryInterface may call back into this point.
    ComPtr<IUnknown> events;
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()))) ||
        !events)
        return CONNECT_E_CANNOTCONNECT;
    try {
        std::lock_guard lock(mutex_);
        std::size_t slot = 0;
        while (slot < slots_.size() && slots_[slot])
            ++slot;
        if (slot == slots_.size())
            slots_.push_back(std::move(events));
        else
            slots_[slot] = std::move(events);
        *cookie = static_cast<DWORD>(slot + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> released; // let go after unlocking: its Release may call back in
    {
        std::lock_guard lock(mutex_);
        if (cookie == 0 || cookie > slots_.size() || !slots_[cookie - 1])
            return CONNECT_E_NOCONNECTION;
        released = std::move(slots_[cookie - 1]);
    }
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<Connection> connections;
    try {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i])
                connections.push_back({slots_[i], static_cast<DWORD>(i + 1)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CreateSnapshotEnumerator<IEnumConnections, CONNECTDATA>(std::move(connections), out);
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IUnknown>> sinks;
    sinks.reserve(slots_.size());
    for (const ComPtr<IUnknown>& sink : slots_)
        if (sink)
            sinks.push_back(sink);
    return sinks;
}

namespace detail {
HRESULT FindConnectionPoint(std::span<ConnectionPoint> points, REFIID riid, IConnectionPoint** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (ConnectionPoint& point : points)
        if (point.Interface() == riid) {
            point.AddRef();
            *out = &point;
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

HRESULT EnumConnectionPoints(std::span<ConnectionPoint> points, IEnumConnectionPoints** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<ComPtr<IConnectionPoint>> all;
    try {
        for (ConnectionPoint& point : points)
            all.emplace_back(&point);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CreateSnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*>(std::move(all), out);
}
} // namespace detail
} // namespace vlm
