#include "platform/atl/ConnectionPoints.h"

#include "platform/atl/ComClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace connection_point_test {

// Interfaces and classes named in templates stay at namespace scope (see ComClass.h).
struct ICpTickEvents : IUnknown {
    static constexpr IID iid = MakeGuid("7C2A0001-3B6E-4E55-8F11-2D4C6A1B0001");
    virtual HRESULT OnTick(LONG value) = 0;
};
struct ICpStatusEvents : IUnknown {
    static constexpr IID iid = MakeGuid("7C2A0001-3B6E-4E55-8F11-2D4C6A1B0002");
    virtual HRESULT OnStatus(LONG status) = 0;
};
struct ICpNeverOffered : IUnknown {
    static constexpr IID iid = MakeGuid("7C2A0001-3B6E-4E55-8F11-2D4C6A1B0003");
};

// Counts destructions so the tests can see who keeps whom alive.
class CpSource final
    : public vlm::ComClass<CpSource, vlm::ConnectionPointContainerImpl<ICpTickEvents, ICpStatusEvents>> {
public:
    explicit CpSource(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ~CpSource() override { ++destroyed_; }

    void Tick(LONG value) {
        Fire<ICpTickEvents>([&](ICpTickEvents* sink) { sink->OnTick(value); });
    }
    void Status(LONG status) {
        Fire<ICpStatusEvents>([&](ICpStatusEvents* sink) { sink->OnStatus(status); });
    }

private:
    std::atomic<int>& destroyed_;
};

// Records what it hears; can unadvise itself from inside a call.
class CpTickSink final : public vlm::ComClass<CpTickSink, ICpTickEvents, ICpStatusEvents> {
public:
    explicit CpTickSink(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ~CpTickSink() override { ++destroyed_; }

    HRESULT OnTick(LONG value) override {
        std::lock_guard lock(mutex_);
        ticks.push_back(value);
        if (unadviseFrom) {
            EXPECT_EQ(std::exchange(unadviseFrom, nullptr)->Unadvise(cookie), S_OK);
        }
        return S_OK;
    }
    HRESULT OnStatus(LONG status) override {
        statuses.push_back(status);
        return S_OK;
    }
    std::vector<LONG> Ticks() {
        std::lock_guard lock(mutex_);
        return ticks;
    }

    std::vector<LONG> ticks;
    std::vector<LONG> statuses;
    ComPtr<IConnectionPoint> unadviseFrom;
    DWORD cookie = 0;

private:
    std::mutex mutex_;
    std::atomic<int>& destroyed_;
};

// A dispinterface: sinks answer its IID with their IDispatch.
struct DCpMailEvents : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("7C2A0001-3B6E-4E55-8F11-2D4C6A1B0004");
    static constexpr bool kDispinterface = true;
};

class CpDispatchSource final
    : public vlm::ComClass<CpDispatchSource, vlm::ConnectionPointContainerImpl<DCpMailEvents>> {
public:
    void Arrived(LONG id) {
        Fire<DCpMailEvents>([&](IDispatch* sink) {
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_I4;
            arg.lVal = id;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        });
    }
};

class CpDispatchSink final : public vlm::ComClass<CpDispatchSink, IDispatch> {
public:
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
        if (riid != DCpMailEvents::iid)
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        calls.push_back({id, params->rgvarg[0].lVal});
        return S_OK;
    }

    std::vector<std::pair<DISPID, LONG>> calls;
};

// Answers only an interface no source offers.
class CpDeafSink final : public vlm::ComClass<CpDeafSink, ICpNeverOffered> {};

namespace {
template <class T> ULONG RefCount(T* p) {
    p->AddRef();
    return p->Release();
}

ComPtr<IConnectionPoint> PointOf(IUnknown* source, REFIID iid) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(QueryInterfaceTo(source, container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(iid, point.ReleaseAndGetAddressOf()), S_OK);
    return point;
}

struct Fixture {
    std::atomic<int> sourcesDestroyed{0};
    std::atomic<int> sinksDestroyed{0};
    ComPtr<CpSource> source;
    ComPtr<CpTickSink> first, second;

    Fixture() {
        EXPECT_EQ(vlm::CreateObject(source, sourcesDestroyed), S_OK);
        EXPECT_EQ(vlm::CreateObject(first, sinksDestroyed), S_OK);
        EXPECT_EQ(vlm::CreateObject(second, sinksDestroyed), S_OK);
    }
    IUnknown* Sink(CpTickSink* sink) { return static_cast<ICpTickEvents*>(sink); }
};

TEST(ConnectionPoint, FiresToEverySinkUntilItIsUnadvised) {
    Fixture f;
    ComPtr<IConnectionPoint> ticks = PointOf(f.source->ControllingUnknown(), ICpTickEvents::iid);
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &firstCookie), S_OK);
    ASSERT_EQ(ticks->Advise(f.Sink(f.second.Get()), &secondCookie), S_OK);
    EXPECT_NE(firstCookie, 0u);
    EXPECT_NE(secondCookie, 0u);
    EXPECT_NE(firstCookie, secondCookie);
    EXPECT_EQ(RefCount(f.first.Get()), 2u);

    f.source->Tick(1);
    f.source->Status(7); // nobody listens on the other point
    ASSERT_EQ(ticks->Unadvise(firstCookie), S_OK);
    EXPECT_EQ(RefCount(f.first.Get()), 1u);
    f.source->Tick(2);
    EXPECT_EQ(f.first->ticks, (std::vector<LONG>{1}));
    EXPECT_EQ(f.second->ticks, (std::vector<LONG>{1, 2}));
    EXPECT_TRUE(f.first->statuses.empty());

    for (DWORD cookie : {firstCookie, DWORD{0}, DWORD{99}})
        EXPECT_EQ(ticks->Unadvise(cookie), CONNECT_E_NOCONNECTION) << cookie;

    // The freed slot is given to the next sink, under the same cookie.
    DWORD again = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &again), S_OK);
    EXPECT_EQ(again, firstCookie);
    f.source->Tick(3);
    EXPECT_EQ(f.first->ticks, (std::vector<LONG>{1, 3}));
}

TEST(ConnectionPoint, EachEventInterfaceHasItsOwnSinks) {
    Fixture f;
    ComPtr<IConnectionPoint> ticks = PointOf(f.source->ControllingUnknown(), ICpTickEvents::iid);
    ComPtr<IConnectionPoint> statuses = PointOf(f.source->ControllingUnknown(), ICpStatusEvents::iid);
    DWORD tickCookie = 0, statusCookie = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &tickCookie), S_OK);
    ASSERT_EQ(statuses->Advise(f.Sink(f.second.Get()), &statusCookie), S_OK);
    f.source->Tick(4);
    f.source->Status(5);
    EXPECT_EQ(f.first->ticks, (std::vector<LONG>{4}));
    EXPECT_TRUE(f.first->statuses.empty());
    EXPECT_TRUE(f.second->ticks.empty());
    EXPECT_EQ(f.second->statuses, (std::vector<LONG>{5}));
    // A cookie belongs to its point only.
    EXPECT_EQ(statuses->Unadvise(tickCookie + 1), CONNECT_E_NOCONNECTION);
}

TEST(ConnectionPoint, SinkUnadvisingItselfDuringTheCallIsSafe) {
    Fixture f;
    ComPtr<IConnectionPoint> ticks = PointOf(f.source->ControllingUnknown(), ICpTickEvents::iid);
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &f.first->cookie), S_OK);
    DWORD secondCookie = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.second.Get()), &secondCookie), S_OK);
    f.first->unadviseFrom = ticks;
    // The point now holds the only reference to the first sink, and drops it in the middle of Tick.
    CpTickSink* first = f.first.Get();
    f.first = nullptr;
    EXPECT_EQ(RefCount(first), 1u);

    f.source->Tick(1);
    EXPECT_EQ(f.sinksDestroyed, 1);
    EXPECT_EQ(f.second->ticks, (std::vector<LONG>{1}));
    f.source->Tick(2);
    EXPECT_EQ(f.second->ticks, (std::vector<LONG>{1, 2}));
    EXPECT_EQ(ticks->Unadvise(secondCookie), S_OK);
}

TEST(ConnectionPoint, AdviseRejectsWhatCannotListen) {
    Fixture f;
    ComPtr<IConnectionPoint> ticks = PointOf(f.source->ControllingUnknown(), ICpTickEvents::iid);
    ComPtr<CpDeafSink> deaf;
    ASSERT_EQ(vlm::CreateObject(deaf), S_OK);
    struct Row {
        const char* name;
        IUnknown* sink;
        bool withCookie;
        HRESULT expected;
    } rows[] = {
        {"sink without the event interface", deaf->ControllingUnknown(), true, CONNECT_E_CANNOTCONNECT},
        {"no sink", nullptr, true, E_POINTER},
        {"no cookie", f.Sink(f.first.Get()), false, E_POINTER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DWORD cookie = 12345;
        EXPECT_EQ(ticks->Advise(row.sink, row.withCookie ? &cookie : nullptr), row.expected);
        if (row.withCookie) {
            EXPECT_EQ(cookie, 0u);
        }
    }
    EXPECT_EQ(RefCount(deaf.Get()), 1u);
    EXPECT_EQ(RefCount(f.first.Get()), 1u);
    f.source->Tick(1);
    EXPECT_TRUE(f.first->ticks.empty());
}

TEST(ConnectionPoint, ContainerFindsItsPointsByInterface) {
    Fixture f;
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(QueryInterfaceTo(f.source->ControllingUnknown(), container), S_OK);
    struct Row {
        const char* name;
        IID iid;
        HRESULT expected;
    } rows[] = {
        {"tick events", ICpTickEvents::iid, S_OK},
        {"status events", ICpStatusEvents::iid, S_OK},
        {"not offered", ICpNeverOffered::iid, CONNECT_E_NOCONNECTION},
        {"the container's own interface", IConnectionPointContainer::iid, CONNECT_E_NOCONNECTION},
        {"null IID", IID_NULL, CONNECT_E_NOCONNECTION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(0x1);
        ASSERT_EQ(container->FindConnectionPoint(row.iid, &point), row.expected);
        if (FAILED(row.expected)) {
            EXPECT_EQ(point, nullptr);
            continue;
        }
        ComPtr<IConnectionPoint> held;
        held.Attach(point);
        IID offered{};
        EXPECT_EQ(point->GetConnectionInterface(&offered), S_OK);
        EXPECT_EQ(offered, row.iid);
        // Asked twice, the same point; it answers for itself and leads back to the container.
        ComPtr<IConnectionPoint> again;
        ASSERT_EQ(container->FindConnectionPoint(row.iid, again.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(again.Get(), point);
        ComPtr<IUnknown> pointIdentity;
        ASSERT_EQ(QueryInterfaceTo(point, pointIdentity), S_OK);
        EXPECT_EQ(pointIdentity.Get(), static_cast<IUnknown*>(point));
        ComPtr<ICpTickEvents> notThere;
        EXPECT_EQ(QueryInterfaceTo(point, notThere), E_NOINTERFACE);
        ComPtr<IConnectionPointContainer> back;
        ASSERT_EQ(point->GetConnectionPointContainer(back.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(back.Get(), container.Get());
    }
    EXPECT_EQ(container->FindConnectionPoint(ICpTickEvents::iid, nullptr), E_POINTER);
    EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);
}

TEST(ConnectionPoint, HeldPointKeepsTheContainerAliveAndBothGoTogether) {
    Fixture f;
    ComPtr<IConnectionPoint> ticks = PointOf(f.source->ControllingUnknown(), ICpTickEvents::iid);
    DWORD cookie = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &cookie), S_OK);
    ComPtr<IEnumConnectionPoints> points;
    {
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(QueryInterfaceTo(f.source->ControllingUnknown(), container), S_OK);
        ASSERT_EQ(container->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
    }
    f.first = nullptr; // the advised sink lives on in the point
    f.source = nullptr;
    EXPECT_EQ(f.sourcesDestroyed, 0);

    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(ticks->GetConnectionPointContainer(container.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IConnectionPoint> found;
    EXPECT_EQ(container->FindConnectionPoint(ICpTickEvents::iid, found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found, ticks);
    container = nullptr;
    found = nullptr;
    ticks = nullptr;
    EXPECT_EQ(f.sourcesDestroyed, 0) << "the enumerator of points still holds the container";
    points = nullptr;
    EXPECT_EQ(f.sourcesDestroyed, 1);
    EXPECT_EQ(f.sinksDestroyed, 1) << "the container released the sink still advised";
}

TEST(ConnectionPoint, EnumeratorsListPointsAndASnapshotOfConnections) {
    Fixture f;
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(QueryInterfaceTo(f.source->ControllingUnknown(), container), S_OK);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
    IConnectionPoint* listed[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    IID first{}, second{};
    listed[0]->GetConnectionInterface(&first);
    listed[1]->GetConnectionInterface(&second);
    EXPECT_EQ(first, ICpTickEvents::iid);
    EXPECT_EQ(second, ICpStatusEvents::iid);
    ComPtr<IConnectionPoint> ticks;
    ticks.Attach(listed[0]);
    listed[1]->Release();

    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &firstCookie), S_OK);
    ASSERT_EQ(ticks->Advise(f.Sink(f.second.Get()), &secondCookie), S_OK);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(ticks->EnumConnections(connections.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(ticks->Unadvise(firstCookie), S_OK);
    EXPECT_EQ(RefCount(f.first.Get()), 2u) << "the snapshot still holds the unadvised sink";

    CONNECTDATA data[3] = {};
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].pUnk, f.Sink(f.first.Get()));
    EXPECT_EQ(data[0].dwCookie, firstCookie);
    EXPECT_EQ(data[1].pUnk, f.Sink(f.second.Get()));
    EXPECT_EQ(data[1].dwCookie, secondCookie);
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();
    connections = nullptr;
    EXPECT_EQ(RefCount(f.first.Get()), 1u);
}

TEST(ConnectionPoint, DispinterfaceSinksAreCalledThroughInvoke) {
    ComPtr<CpDispatchSource> source;
    ComPtr<CpDispatchSink> sink;
    ASSERT_EQ(vlm::CreateObject(source), S_OK);
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPoint> point = PointOf(source->ControllingUnknown(), DCpMailEvents::iid);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink->ControllingUnknown(), &cookie), S_OK);
    source->Arrived(17);
    EXPECT_EQ(sink->calls, (std::vector<std::pair<DISPID, LONG>>{{1, 17}}));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(RefCount(sink.Get()), 1u);
}

TEST(ConnectionPoint, FiringFromAWorkerWhileSinksComeAndGo) {
    Fixture f;
    ComPtr<IConnectionPoint> ticks = PointOf(f.source->ControllingUnknown(), ICpTickEvents::iid);
    DWORD steadyCookie = 0;
    ASSERT_EQ(ticks->Advise(f.Sink(f.first.Get()), &steadyCookie), S_OK);
    constexpr LONG kTicks = 2000;
    std::thread worker([&] {
        for (LONG i = 0; i < kTicks; ++i)
            f.source->Tick(i);
    });
    for (int i = 0; i < 500; ++i) {
        DWORD cookie = 0;
        ASSERT_EQ(ticks->Advise(f.Sink(f.second.Get()), &cookie), S_OK);
        ASSERT_EQ(ticks->Unadvise(cookie), S_OK);
    }
    worker.join();
    EXPECT_EQ(f.first->Ticks().size(), static_cast<std::size_t>(kTicks));
    EXPECT_LE(f.second->Ticks().size(), static_cast<std::size_t>(kTicks));
    EXPECT_EQ(RefCount(f.second.Get()), 1u);
}
} // namespace

} // namespace connection_point_test
