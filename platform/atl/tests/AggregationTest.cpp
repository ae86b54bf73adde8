#include "platform/atl/ComClass.h"

#include <gtest/gtest.h>

#include <atomic>

namespace aggregation_test {

namespace {
struct IPart : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0002-5A51-4C1B-9E0E-7E11A1000001");
    virtual int Part() = 0;
};
struct IFace : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0002-5A51-4C1B-9E0E-7E11A1000002");
    virtual int Face() = 0;
};
struct INeither : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E0002-5A51-4C1B-9E0E-7E11A1000003");
};

std::atomic<int> partsAlive{0};
std::atomic<int> facesAlive{0};

class PartObject final : public vlm::ComClass<PartObject, IPart> {
public:
    PartObject() { ++partsAlive; }
    ~PartObject() override { --partsAlive; }
    int Part() override { return 7; }
};

class LonePartObject final : public vlm::ComClass<LonePartObject, IPart> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    LonePartObject() { ++partsAlive; }
    ~LonePartObject() override { --partsAlive; }
    int Part() override { return 8; }
};

// Aggregates a PartObject: IPart is answered by the inner object, everything else by itself.
class WholeObject final : public vlm::ComClass<WholeObject, IFace> {
public:
    WholeObject() { ++facesAlive; }
    ~WholeObject() override { --facesAlive; }

    HRESULT FinalConstruct() {
        return vlm::CreateInstance<PartObject>(ControllingUnknown(), IID_IUnknown,
                                               reinterpret_cast<void**>(inner_.ReleaseAndGetAddressOf()));
    }
    void FinalRelease() { inner_ = nullptr; }
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
        return vlm::QueryInterfaceFrom<IPart>(inner_.Get(), riid, ppv);
    }
    int Face() override { return 1; }

    ComPtr<IUnknown> inner_;
};

template <class T> ULONG RefCount(T* p) {
    p->AddRef();
    return p->Release();
}

class AggregationTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(partsAlive, 0);
        EXPECT_EQ(facesAlive, 0);
        EXPECT_EQ(vlm::ThisModule().LockCount(), 0);
    }
};

TEST_F(AggregationTest, OuterAnswersForTheInnerAndTheInnerSpeaksForTheOuter) {
    ComPtr<WholeObject> whole;
    ASSERT_EQ(vlm::CreateObject(whole), S_OK);
    IUnknown* outerIdentity = whole->ControllingUnknown();

    ComPtr<IPart> part;
    ASSERT_EQ(QueryInterfaceTo(whole.Get(), part), S_OK);
    EXPECT_EQ(part->Part(), 7);
    // The reference taken for `part` is counted on the outer object.
    EXPECT_EQ(RefCount(whole.Get()), 2u);

    ComPtr<IUnknown> identityThroughPart;
    ASSERT_EQ(QueryInterfaceTo(part.Get(), identityThroughPart), S_OK);
    EXPECT_EQ(identityThroughPart.Get(), outerIdentity);
    ComPtr<IFace> faceThroughPart;
    ASSERT_EQ(QueryInterfaceTo(part.Get(), faceThroughPart), S_OK);
    EXPECT_EQ(faceThroughPart.Get(), static_cast<IFace*>(whole.Get()));

    // The inner's own non-delegating unknown is a different identity and answers for itself.
    EXPECT_NE(whole->inner_.Get(), outerIdentity);
    ComPtr<IUnknown> innerIdentity;
    ASSERT_EQ(QueryInterfaceTo(whole->inner_.Get(), innerIdentity), S_OK);
    EXPECT_EQ(innerIdentity.Get(), whole->inner_.Get());
    EXPECT_EQ(RefCount(whole->inner_.Get()), 2u);
}

TEST_F(AggregationTest, ReleasingTheOuterReleasesTheInner) {
    ComPtr<IPart> part;
    {
        ComPtr<WholeObject> whole;
        ASSERT_EQ(vlm::CreateObject(whole), S_OK);
        ASSERT_EQ(QueryInterfaceTo(whole.Get(), part), S_OK);
    }
    EXPECT_EQ(facesAlive, 1) << "a reference to the inner interface keeps the outer alive";
    EXPECT_EQ(partsAlive, 1);
    part = nullptr;
    EXPECT_EQ(facesAlive, 0);
    EXPECT_EQ(partsAlive, 0);
}

TEST_F(AggregationTest, CreationRules) {
    ComPtr<WholeObject> outer;
    ASSERT_EQ(vlm::CreateObject(outer), S_OK);
    const int partsBefore = partsAlive;
    struct Row {
        const char* name;
        bool aggregated;
        IID riid;
        vlm::CreatorFunction create;
        HRESULT expected;
    } rows[] = {
        {"aggregated, asking IUnknown", true, IID_IUnknown, &vlm::CreateInstance<PartObject>, S_OK},
        {"aggregated, asking another IID", true, IPart::iid, &vlm::CreateInstance<PartObject>,
         CLASS_E_NOAGGREGATION},
        {"not aggregatable", true, IID_IUnknown, &vlm::CreateInstance<LonePartObject>, CLASS_E_NOAGGREGATION},
        {"alone, listed IID", false, IPart::iid, &vlm::CreateInstance<LonePartObject>, S_OK},
        {"alone, IUnknown", false, IID_IUnknown, &vlm::CreateInstance<PartObject>, S_OK},
        {"alone, IID not implemented", false, INeither::iid, &vlm::CreateInstance<PartObject>, E_NOINTERFACE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(row.create(row.aggregated ? outer->ControllingUnknown() : nullptr, row.riid, &out),
                  row.expected);
        EXPECT_EQ(out != nullptr, SUCCEEDED(row.expected));
        if (out) {
            EXPECT_EQ(partsAlive, partsBefore + 1);
            static_cast<IUnknown*>(out)->Release();
        }
        EXPECT_EQ(partsAlive, partsBefore);
    }
    EXPECT_EQ(vlm::CreateInstance<PartObject>(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(RefCount(outer.Get()), 1u) << "the inner never holds a reference to its outer";
}
} // namespace

} // namespace aggregation_test
