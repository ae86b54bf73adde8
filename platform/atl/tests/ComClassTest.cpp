#include "platform/atl/ComClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace com_class_test {

namespace {
struct IReader : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0001-5A51-4C1B-9E0E-7E11A1000001");
    virtual int Read() = 0;
};
struct ISeekableReader : IReader {
    using BaseInterface = IReader;
    static constexpr IID iid = MakeGuid("6B1E0001-5A51-4C1B-9E0E-7E11A1000002");
    virtual int Seek() = 0;
};
struct INamed : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0001-5A51-4C1B-9E0E-7E11A1000003");
    virtual int Name() = 0;
};
struct IDual : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("6B1E0001-5A51-4C1B-9E0E-7E11A1000004");
    virtual int Dual() = 0;
};
struct INeverImplemented : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0001-5A51-4C1B-9E0E-7E11A1000005");
};

struct LifeCounts {
    std::atomic<int> constructed{0};
    std::atomic<int> finalReleased{0};
    std::atomic<int> destroyed{0};
};

// Counts its lifetime events; FinalConstruct's result and a reference taken and dropped inside
// FinalRelease are chosen per test.
class Stream final : public vlm::ComClass<Stream, ISeekableReader, INamed> {
public:
    explicit Stream(LifeCounts& counts, HRESULT finalConstructResult = S_OK)
        : counts_(counts), finalConstructResult_(finalConstructResult) {
        ++counts_.constructed;
    }
    ~Stream() override { ++counts_.destroyed; }

    HRESULT FinalConstruct() { return finalConstructResult_; }
    void FinalRelease() {
        ++counts_.finalReleased;
        ComPtr<IUnknown> resurrected(ControllingUnknown());
    }

    int Read() override { return 1; }
    int Seek() override { return 2; }
    int Name() override { return 3; }

private:
    LifeCounts& counts_;
    HRESULT finalConstructResult_;
};

class DualObject final : public vlm::ComClass<DualObject, IDual> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    int Dual() override { return 4; }
};

template <class T> ULONG RefCount(T* p) {
    p->AddRef();
    return p->Release();
}

template <class T> void* Query(T* p, REFIID riid, HRESULT expected = S_OK) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(p->QueryInterface(riid, &out), expected);
    if (out)
        static_cast<IUnknown*>(out)->Release();
    return out;
}

TEST(ComClass, AnswersListedInterfacesTheirBasesAndNothingElse) {
    LifeCounts counts;
    ComPtr<Stream> stream;
    ASSERT_EQ(vlm::CreateObject(stream, counts), S_OK);
    Stream* s = stream.Get();
    struct Row {
        const char* name;
        IID iid;
        void* expected;
    } rows[] = {
        {"listed", ISeekableReader::iid, static_cast<ISeekableReader*>(s)},
        {"base of listed", IReader::iid, static_cast<IReader*>(static_cast<ISeekableReader*>(s))},
        {"second listed", INamed::iid, static_cast<INamed*>(s)},
        {"not implemented", INeverImplemented::iid, nullptr},
        {"IDispatch, not listed", IID_IDispatch, nullptr},
        {"null IID", IID_NULL, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (IUnknown* from : {static_cast<IUnknown*>(static_cast<IReader*>(s)),
                               static_cast<IUnknown*>(static_cast<INamed*>(s))})
            EXPECT_EQ(Query(from, row.iid, row.expected ? S_OK : E_NOINTERFACE), row.expected);
    }
    EXPECT_EQ(static_cast<IReader*>(Query(s, IReader::iid))->Read(), 1);
    EXPECT_EQ(RefCount(s), 1u);
    EXPECT_EQ(s->QueryInterface(IReader::iid, nullptr), E_POINTER);
}

TEST(ComClass, DualInterfaceAnswersIDispatch) {
    ComPtr<DualObject> dual;
    ASSERT_EQ(vlm::CreateObject(dual), S_OK);
    EXPECT_EQ(Query(dual.Get(), IID_IDispatch), static_cast<IDispatch*>(dual.Get()));
    EXPECT_EQ(Query(dual.Get(), IDual::iid), static_cast<IDual*>(dual.Get()));
}

TEST(ComClass, IUnknownIsTheSameFromEveryInterface) {
    LifeCounts counts;
    ComPtr<Stream> stream;
    ASSERT_EQ(vlm::CreateObject(stream, counts), S_OK);
    void* identity = Query(stream.Get(), IID_IUnknown);
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity, stream->ControllingUnknown());
    for (REFIID via : {IReader::iid, ISeekableReader::iid, INamed::iid}) {
        auto* p = static_cast<IUnknown*>(Query(stream.Get(), via));
        EXPECT_EQ(Query(p, IID_IUnknown), identity);
        EXPECT_EQ(Query(static_cast<IUnknown*>(identity), via), p);
    }
}

TEST(ComClass, QueryInterfaceAddsAReferenceAndTheLastReleaseDestroysOnce) {
    LifeCounts counts;
    Stream* raw = nullptr;
    ASSERT_EQ(vlm::CreateObject(&raw, counts), S_OK);
    EXPECT_EQ(RefCount(raw), 1u);
    INamed* named = nullptr;
    ASSERT_EQ(raw->QueryInterface(IID_PPV_ARGS(&named)), S_OK);
    EXPECT_EQ(RefCount(raw), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(counts.destroyed, 0);
    // FinalRelease takes and drops a reference of its own; that must not destroy a second time.
    EXPECT_EQ(named->Release(), 0u);
    EXPECT_EQ(counts.finalReleased, 1);
    EXPECT_EQ(counts.destroyed, 1);
}

TEST(ComClass, AddRefAndReleaseFromEightThreadsDestroyExactlyOnce) {
    LifeCounts counts;
    Stream* raw = nullptr;
    ASSERT_EQ(vlm::CreateObject(&raw, counts), S_OK);
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        raw->AddRef();
        threads.emplace_back([raw, t] {
            IUnknown* through = t % 2 ? static_cast<IUnknown*>(static_cast<INamed*>(raw))
                                      : static_cast<IUnknown*>(static_cast<IReader*>(raw));
            for (int i = 0; i < kRounds; ++i) {
                through->AddRef();
                through->AddRef();
                through->Release();
                through->Release();
            }
            through->Release();
        });
    }
    raw->Release();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counts.constructed, 1);
    EXPECT_EQ(counts.finalReleased, 1);
    EXPECT_EQ(counts.destroyed, 1);
}

TEST(ComClass, FailedFinalConstructDestroysTheObjectAndIsTheResult) {
    LifeCounts counts;
    const LONG locksBefore = vlm::ThisModule().LockCount();
    ComPtr<Stream> stream;
    EXPECT_EQ(vlm::CreateObject(stream, counts, E_ACCESSDENIED), E_ACCESSDENIED);
    EXPECT_FALSE(stream);
    EXPECT_EQ(counts.finalReleased, 1);
    EXPECT_EQ(counts.destroyed, 1);
    EXPECT_EQ(vlm::ThisModule().LockCount(), locksBefore);
}

// Throws what a test chooses, from its constructor or from FinalConstruct.
class Thrower final : public vlm::ComClass<Thrower, INamed> {
public:
    enum class At { Constructor, FinalConstruct };
    Thrower(LifeCounts& counts, At at, void (*raise)()) : counts_(counts), at_(at), raise_(raise) {
        if (at_ == At::Constructor)
            raise_();
        ++counts_.constructed;
    }
    ~Thrower() override { ++counts_.destroyed; }

    HRESULT FinalConstruct() {
        if (at_ == At::FinalConstruct)
            raise_();
        return S_OK;
    }
    void FinalRelease() { ++counts_.finalReleased; }
    int Name() override { return 7; }

private:
    LifeCounts& counts_;
    At at_;
    void (*raise_)();
};

TEST(ComClass, AnExceptionFromConstructionIsTheCreationsFailure) {
    struct Row {
        const char* name;
        void (*raise)();
        HRESULT expected;
    } rows[] = {
        {"ComError", [] { throw vlm::ComError(E_ACCESSDENIED); }, E_ACCESSDENIED},
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"standard exception", [] { throw std::runtime_error("no device"); }, E_FAIL},
        {"not an exception class", [] { throw 42; }, E_FAIL},
    };
    const LONG locksBefore = vlm::ThisModule().LockCount();
    for (const Row& row : rows) {
        for (Thrower::At at : {Thrower::At::Constructor, Thrower::At::FinalConstruct}) {
            const bool inConstructor = at == Thrower::At::Constructor;
            SCOPED_TRACE(std::string(row.name) +
                         (inConstructor ? " in the constructor" : " in FinalConstruct"));
            LifeCounts counts;
            ComPtr<Thrower> thrower;
            EXPECT_EQ(vlm::CreateObject(thrower, counts, at, row.raise), row.expected);
            EXPECT_FALSE(thrower);
            // A half-built object is unwound by the language; a built one is released as usual.
            EXPECT_EQ(counts.finalReleased, inConstructor ? 0 : 1);
            EXPECT_EQ(counts.destroyed, inConstructor ? 0 : 1);
            EXPECT_EQ(vlm::ThisModule().LockCount(), locksBefore);
        }
    }
}

// An object that lets another one answer for an interface it does not implement itself.
struct IDescriptor : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0001-5A51-4C1B-9E0E-7E11A1000006");
    virtual int Describe() = 0;
};

class Descriptor final : public vlm::ComClass<Descriptor, IDescriptor> {
public:
    int Describe() override { return 6; }
};

class Described final : public vlm::ComClass<Described, INamed> {
public:
    HRESULT FinalConstruct() { return vlm::CreateObject(descriptor_); }
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
        return vlm::QueryInterfaceFrom<IDescriptor>(descriptor_.Get(), riid, ppv);
    }
    int Name() override { return 5; }

    ComPtr<Descriptor> descriptor_;
};

TEST(ComClass, ExtraEntryAnswersWithAnotherObject) {
    ComPtr<Described> described;
    ASSERT_EQ(vlm::CreateObject(described), S_OK);
    void* descriptor = Query(described.Get(), IDescriptor::iid);
    EXPECT_EQ(descriptor, static_cast<IDescriptor*>(described->descriptor_.Get()));
    EXPECT_EQ(static_cast<IDescriptor*>(descriptor)->Describe(), 6);
    // Only the named IID is redirected; our own identity and table stay ours.
    EXPECT_EQ(Query(described.Get(), IID_IUnknown), described->ControllingUnknown());
    EXPECT_EQ(Query(described.Get(), INeverImplemented::iid, E_NOINTERFACE), nullptr);
    EXPECT_EQ(RefCount(described->descriptor_.Get()), 1u);
}
} // namespace

} // namespace com_class_test
