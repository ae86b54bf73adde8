// Outgoing (event) interfaces of an object: IConnectionPointContainer with one connection point
// per event interface, and the way the object calls its sinks.
//
// A class lists ConnectionPointContainerImpl in its ComClass list in place of
// IConnectionPointContainer, naming the event interfaces it offers:
//     class CMailSource final
//         : public vlm::ComClass<CMailSource, IMailSource, vlm::ConnectionPointContainerImpl<IMailEvents>> {
//         void Arrived(LONG id) { Fire<IMailEvents>([&](IMailEvents* sink) { sink->OnArrived(id); }); }
//     };
// An event interface may be a dispinterface: an interface struct deriving from IDispatch with the
// dispinterface's IID, no methods of its own and `static constexpr bool kDispinterface = true;`.
// Sinks answer that IID with their IDispatch, so Sinks and Fire hand them out as IDispatch, on which
// the source calls Invoke.
//
// The container owns its points. A point is a sub-object with an identity of its own
// (QueryInterface answers IUnknown and IConnectionPoint) whose AddRef and Release are the
// container's, so a client holding only a point keeps the whole object alive, and there is no
// cycle to break. Sinks stay advised until they are unadvised or the object is destroyed.
//
// Sinks may be advised, unadvised and called from any thread: each point keeps its sinks under
// a mutex and never calls a sink while holding it. Fire calls a snapshot of the sinks taken
// when it starts, so a sink may unadvise itself or others from inside the call (sinks added
// meanwhile are called from the next Fire on).
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

namespace vlm {
// One event interface of a container and the sinks advised on it.
//
// Advise asks the sink for the event interface and keeps that pointer (CONNECT_E_CANNOTCONNECT
// when the sink does not answer it, E_POINTER without sink or cookie; *cookie is 0 on failure).
// Cookies are slot numbers from 1: a slot freed by Unadvise is given to the next Advise.
// Unadvise of a cookie that is not advised: CONNECT_E_NOCONNECTION. EnumConnections lists the
// sinks advised when it is called, with their cookies, in slot order.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(REFIID iid, IConnectionPointContainer& container) : iid_(iid), container_(container) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return container_.AddRef(); }
    ULONG Release() override { return container_.Release(); }

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** out) override;

    REFIID Interface() const { return iid_; }
    // The advised sinks' event interface pointers, each with a reference, in slot order.
    std::vector<ComPtr<IUnknown>> Sinks() const;

private:
    const IID iid_;
    IConnectionPointContainer& container_;
    mutable std::mutex mutex_;
    std::vector<ComPtr<IUnknown>> slots_; // null: a free slot
};

// The interface a sink advised on E is called through: IDispatch for a dispinterface, else E.
template <class E> constexpr bool IsDispinterface = requires {
    requires E::kDispinterface;
};
template <class E> using SinkInterface = std::conditional_t<IsDispinterface<E>, IDispatch, E>;

namespace detail {
// FindConnectionPoint: E_POINTER without out; CONNECT_E_NOCONNECTION and null for an IID that
// none of the points offers.
HRESULT FindConnectionPoint(std::span<ConnectionPoint> points, REFIID riid, IConnectionPoint** out);
// EnumConnectionPoints: every point in order; the enumerator keeps the container alive.
HRESULT EnumConnectionPoints(std::span<ConnectionPoint> points, IEnumConnectionPoints** out);
} // namespace detail

template <class... Events> class ConnectionPointContainerImpl : public IConnectionPointContainer {
    static_assert(sizeof...(Events) > 0, "name the event interfaces the object offers");
    static_assert((... && ComInterface<Events>), "an event interface needs its iid");

public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
        return detail::EnumConnectionPoints(points_, out);
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        return detail::FindConnectionPoint(points_, riid, out);
    }

    // The sinks advised on E now; calls through them need no lock.
    template <class E> std::vector<ComPtr<SinkInterface<E>>> Sinks() const {
        std::vector<ComPtr<IUnknown>> sinks = points_[IndexOf<E>()].Sinks();
        std::vector<ComPtr<SinkInterface<E>>> typed;
        typed.reserve(sinks.size());
        for (const ComPtr<IUnknown>& sink : sinks)
            typed.emplace_back(static_cast<SinkInterface<E>*>(sink.Get()));
        return typed;
    }

    // call(SinkInterface<E>*) once for each sink advised on E when Fire starts.
    template <class E, class Call> void Fire(Call&& call) const {
        for (const ComPtr<SinkInterface<E>>& sink : Sinks<E>())
            call(sink.Get());
    }

protected:
    ConnectionPointContainerImpl() : points_{ConnectionPoint(uuidof<Events>(), *this)...} {}
    ~ConnectionPointContainerImpl() = default;

private:
    template <class E> static constexpr std::size_t IndexOf() {
        constexpr bool matches[] = {std::is_same_v<E, Events>...};
        std::size_t i = 0;
        while (i < sizeof...(Events) && !matches[i])
            ++i;
        static_assert((... || std::is_same_v<E, Events>), "E is not one of the object's event interfaces");
        return i;
    }

    std::array<ConnectionPoint, sizeof...(Events)> points_;
};
} // namespace vlm
