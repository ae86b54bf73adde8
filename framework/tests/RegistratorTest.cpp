/*
 * Tests the two kinds of registrator that create objects by class id. A module registrator makes
 * its library's own classes and passes other requests to its parent; the system registrator asks
 * its listed modules in turn and hands out host objects advised by interface id. Recording
 * registrators stand in as parent or module, so that the tests see who was asked, with what, and
 * who answered. Creating a module registrator also sets the library-wide KVBModuleRegistrator,
 * which is why tests that do so use a fixture that releases it.
 */
#include "framework/registration/ClassMap.h"
#include "framework/registration/ComponentsRegistrator.h"
#include "framework/registration/SystemRegistrator.h"
#include "framework/tests/servers/RegistratorTestServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace registrator_test {

// A registrator that records what it is asked. As a parent it answers its failure without an
// object; as a listed module it answers with itself when it "has the class", else with its failure.
struct RegistratorTestCall {
    // False when the class id pointer was null. clsid then holds GUID_NULL, so this flag is what
    // tells a null pointer from a pointer to an empty id.
    bool withClass;
    CLSID clsid;
    LONG local;
};

class CKVBRecordingRegistrator final : public vlm::ComClass<CKVBRecordingRegistrator, IKVBRegistrator> {
public:
    // The tests expect E_ABORT of no real registrator acting alone, so seeing it proves that the
    // recorder was asked.
    explicit CKVBRecordingRegistrator(bool hasClass = false, HRESULT failure = E_ABORT)
        : hasClass_(hasClass), failure_(failure) {}

    // Two nulls are the shutdown notice a system registrator sends its modules. The call that sets
    // a parent or lists a module is accepted without effect, and local is left unwritten.
    HRESULT Initialize(IKVBRegistrator* registrator, IKVBRegistrator** local) override {
        if (!registrator && !local)
            ++shutdowns;
        return S_OK;
    }
    // The parent role. The class id is copied because the pointer may refer to a caller's local
    // variable, and the out pointer stays untouched.
    HRESULT CreateInstance2(GUID* pclsid, GUID*, LONG bLocal, IUnknown**) override {
        calls.push_back({pclsid != nullptr, pclsid ? *pclsid : GUID_NULL, bLocal});
        return failure_;
    }
    // The module role. Answering with itself lets a test tell by object identity which module of
    // several made the object.
    HRESULT CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) override {
        calls.push_back({true, *pclsid, 1});
        return hasClass_ ? QueryInterface(*piid, reinterpret_cast<void**>(ppUnk)) : failure_;
    }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    std::vector<RegistratorTestCall> calls;
    int shutdowns = 0;

private:
    bool hasClass_;
    HRESULT failure_;
};

namespace {

// The test program plays a library of the system with a class of its own.
const KVBClassMap programClasses{
    KVBClassEntry<CKVBComponentsRegistrator>(CLSID_KVBComponentsRegistrator, "", "",
                                             "ComponentsRegistrator Class"),
    KVBClassEntry<CKVBSystemRegistrator>(CLSID_KVBSystemRegistrator, "", "", "SystemRegistrator Class"),
    KVBClassEntry<CKVBTestWidget<kTestProgramOrigin>>(CLSID_KVBTestProgramWidget, "", "",
                                                      "TestProgramWidget Class"),
};

// Missing from programClasses, so this program's module registrator cannot make it.
constexpr CLSID kForeignClass = MakeGuid("6B1E40B0-5C2D-4E8F-9A31-7D0C2B4E6F81");
// The two service ids are keys under which sinks are advised and looked up; the recorders used as
// sinks do not implement them.
constexpr IID kHostServiceIid = MakeGuid("6B1E40B1-5C2D-4E8F-9A31-7D0C2B4E6F81");
constexpr IID kOtherServiceIid = MakeGuid("6B1E40B2-5C2D-4E8F-9A31-7D0C2B4E6F81");

// Release returns the count left after the temporary AddRef is undone. The caller's own pointer is
// included, so 1 means that nobody else holds the object.
ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// COM guarantees a stable pointer per object just for IUnknown, so both sides are queried for it
// before comparing. Two nulls do not count as the same object.
bool SameObject(IUnknown* a, IUnknown* b) {
    ComPtr<IUnknown> ia, ib;
    return a && b && SUCCEEDED(a->QueryInterface(IID_PPV_ARGS(ia.ReleaseAndGetAddressOf()))) &&
           SUCCEEDED(b->QueryInterface(IID_PPV_ARGS(ib.ReleaseAndGetAddressOf()))) && ia == ib;
}

// The origin of a test widget, 0 for anything else.
LONG OriginOf(IUnknown* object) {
    ComPtr<IKVBTestWidget> widget;
    LONG origin = 0;
    if (object && SUCCEEDED(QueryInterfaceTo(object, widget)))
        widget->Origin(&origin);
    return origin;
}

// Creation has a side effect: the new object becomes KVBModuleRegistrator and the library keeps a
// reference to it until KVBReleaseModuleRegistrator is called.
ComPtr<IKVBRegistrator> NewModuleRegistrator() {
    ComPtr<IKVBRegistrator> registrator;
    EXPECT_EQ(vlm::CreateInstance<CKVBComponentsRegistrator>(
                  nullptr, IID_PPV_ARGS(registrator.ReleaseAndGetAddressOf())),
              S_OK);
    return registrator;
}

ComPtr<CKVBRecordingRegistrator> NewRecorder(bool hasClass = false, HRESULT failure = E_ABORT) {
    ComPtr<CKVBRecordingRegistrator> recorder;
    EXPECT_EQ(vlm::CreateObject(recorder, hasClass, failure), S_OK);
    return recorder;
}

ComPtr<IKVBRegistrator> NewSystemRegistrator() {
    ComPtr<CKVBSystemRegistrator> registrator;
    EXPECT_EQ(vlm::CreateObject(registrator), S_OK);
    // The interface pointer takes a reference of its own before the typed pointer goes out of
    // scope.
    return ComPtr<IKVBRegistrator>(registrator.Get());
}

// What the host does for each library: the module's parent is the system registrator, which lists it.
void Link(IKVBRegistrator* system, IKVBRegistrator* module) {
    // local first receives the module with a reference, then serves as input to the system
    // registrator. The list takes a separate reference, so the received one is released at the
    // end.
    IKVBRegistrator* local = nullptr;
    ASSERT_EQ(module->Initialize(system, &local), S_OK);
    ASSERT_TRUE(SameObject(local, module));
    ASSERT_EQ(system->Initialize(nullptr, &local), S_OK);
    local->Release();
}

// Copies the class id because CreateInstance2 takes a pointer to a modifiable GUID; a null id is
// passed on as null. The out pointer is emptied before the call, so an object found in it
// afterwards was made by this call.
HRESULT Create(IKVBRegistrator* registrator, const CLSID* clsid, LONG local, ComPtr<IUnknown>& out,
               IID iid = IKVBTestWidget::iid) {
    GUID wanted = clsid ? *clsid : GUID_NULL;
    return registrator->CreateInstance2(clsid ? &wanted : nullptr, &iid, local, out.ReleaseAndGetAddressOf());
}

class ModuleRegistratorTest : public ::testing::Test {
protected:
    // Drops the library's reference, so that the next test starts without a module registrator.
    void TearDown() override { KVBReleaseModuleRegistrator(); }
};

} // namespace

TEST_F(ModuleRegistratorTest, TheNewestCreationIsTheModuleRegistratorAndTheOldOneLivesOnlyWhileHeld) {
    // The lock count is compared with its starting value, not with zero, because other live
    // objects may hold locks too.
    LONG before = vlm::ThisModule().LockCount();
    ComPtr<IKVBRegistrator> first = NewModuleRegistrator();
    EXPECT_TRUE(SameObject(KVBModuleRegistrator, first.Get()));
    ComPtr<IKVBRegistrator> second = NewModuleRegistrator();
    EXPECT_TRUE(SameObject(KVBModuleRegistrator, second.Get()));
    // The first registrator is no longer the module registrator but lives on through the test's
    // pointer, so both hold a lock.
    EXPECT_EQ(vlm::ThisModule().LockCount(), before + 2);

    // Nothing else refers to the first one, as the library let go of it when the second was
    // created; it dies here and its lock goes with it.
    first = nullptr;
    EXPECT_EQ(vlm::ThisModule().LockCount(), before + 1);
    second = nullptr;
    EXPECT_EQ(vlm::ThisModule().LockCount(), before + 1) << "the library keeps its module registrator";
    KVBReleaseModuleRegistrator();
    EXPECT_EQ(KVBModuleRegistrator, nullptr);
    EXPECT_EQ(vlm::ThisModule().LockCount(), before);
}

TEST_F(ModuleRegistratorTest, CreatesItsOwnClassesLocallyAndPassesEverythingElseUpAsNonLocal) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        LONG local;
        bool withParent;
        HRESULT result;
        LONG origin; // of the object made here; 0: none
        bool parentAsked;
    };
    // One combination is served here: a local request for a class in this program's map. With a
    // parent the others go up. Without one, an unknown class gives CLASS_E_CLASSNOTAVAILABLE and a
    // missing class id E_UNEXPECTED.
    const Case cases[] = {
        {"own class, local", &CLSID_KVBTestProgramWidget, 1, true, S_OK, kTestProgramOrigin, false},
        {"own class, not local", &CLSID_KVBTestProgramWidget, 0, true, E_ABORT, 0, true},
        {"foreign class, local", &kForeignClass, 1, true, E_ABORT, 0, true},
        {"no class id, local", nullptr, 1, true, E_ABORT, 0, true},
        {"no class id", nullptr, 0, true, E_ABORT, 0, true},
        {"own class, local, no parent", &CLSID_KVBTestProgramWidget, 1, false, S_OK, kTestProgramOrigin,
         false},
        {"foreign class, local, no parent", &kForeignClass, 1, false, CLASS_E_CLASSNOTAVAILABLE, 0, false},
        {"no class id, no parent", nullptr, 0, false, E_UNEXPECTED, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IKVBRegistrator> module = NewModuleRegistrator();
        // A new recorder per case starts with no calls. It is made even when it is not linked, so
        // the call count can be checked alike in all cases.
        ComPtr<CKVBRecordingRegistrator> parent = NewRecorder();
        if (c.withParent) {
            // The out pointer may be null when a parent is given: the parent is set and no
            // reference comes back.
            ASSERT_EQ(module->Initialize(parent.Get(), nullptr), S_OK);
        }

        ComPtr<IUnknown> object;
        EXPECT_EQ(Create(module.Get(), c.clsid, c.local, object), c.result);
        EXPECT_EQ(OriginOf(object.Get()), c.origin);
        EXPECT_EQ(object == nullptr, c.origin == 0);
        // Must be fatal, since calls[0] is read below.
        ASSERT_EQ(parent->calls.size(), c.parentAsked ? 1u : 0u);
        if (c.parentAsked) {
            EXPECT_EQ(parent->calls[0].withClass, c.clsid != nullptr);
            if (c.clsid) {
                EXPECT_EQ(parent->calls[0].clsid, *c.clsid);
            }
            // The parent sees local as 0 even when the request came in with 1, as in the "foreign
            // class, local" case.
            EXPECT_EQ(parent->calls[0].local, 0);
        }
    }
}

TEST_F(ModuleRegistratorTest, InitializeSetsOrClearsTheParentUnlessBothArgumentsAreNull) {
    ComPtr<IKVBRegistrator> module = NewModuleRegistrator();
    ComPtr<CKVBRecordingRegistrator> parent = NewRecorder();
    IKVBRegistrator* local = nullptr;
    ASSERT_EQ(module->Initialize(parent.Get(), &local), S_OK);
    EXPECT_TRUE(SameObject(local, module.Get()));
    local->Release();

    ComPtr<IUnknown> object;
    // A request without a class id cannot be met by the module, so its result shows the parent:
    // E_ABORT means the recorder answered, E_UNEXPECTED that no parent is set.
    EXPECT_EQ(Create(module.Get(), nullptr, 0, object), E_ABORT);
    EXPECT_EQ(module->Initialize(nullptr, nullptr), S_OK);
    EXPECT_EQ(Create(module.Get(), nullptr, 0, object), E_ABORT);
    EXPECT_EQ(parent->calls.size(), 2u) << "Initialize(null, null) keeps the parent";

    local = nullptr;
    // A null parent together with an out pointer is the form that clears the parent, and it still
    // returns the module with a reference to release.
    EXPECT_EQ(module->Initialize(nullptr, &local), S_OK);
    local->Release();
    EXPECT_EQ(Create(module.Get(), nullptr, 0, object), E_UNEXPECTED);
    EXPECT_EQ(parent->calls.size(), 2u);
    // Just the test's own pointer is left, so clearing the parent released the module's reference.
    EXPECT_EQ(RefCount(parent.Get()), 1u);
}

TEST_F(ModuleRegistratorTest, CreateLocalInstanceLeavesTheOutValueAloneForAClassItDoesNotHave) {
    ComPtr<IKVBRegistrator> module = NewModuleRegistrator();
    GUID clsid = kForeignClass;
    GUID iid = IID_IUnknown;
    // A marker address that is compared but never dereferenced. It sits in a raw pointer because a
    // ComPtr would try to release it.
    IUnknown* untouched = reinterpret_cast<IUnknown*>(0x1234);
    IUnknown* out = untouched;
    EXPECT_EQ(module->CreateLocalInstance(&clsid, &iid, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, untouched);

    LONG cookie = 0;
    EXPECT_EQ(module->Advise(&iid, module.Get(), &cookie), E_NOTIMPL);
    EXPECT_EQ(module->Unadvise(0), E_NOTIMPL);
}

TEST(SystemRegistrator, TheFirstSinkAdvisedForAnInterfaceIdStaysAndCookiesCarryThePosition) {
    ComPtr<IKVBRegistrator> system = NewSystemRegistrator();
    ComPtr<IUnknown> logger = NewRecorder(), rival = NewRecorder(), systemObject = NewRecorder();
    GUID hostIid = kHostServiceIid, otherIid = kOtherServiceIid;

    LONG cookie = -1;
    // The cookie holds the sink's position: 0 for the first, and for the second 0x00010001, with
    // position 1 in the low and again in the high half.
    ASSERT_EQ(system->Advise(&hostIid, logger.Get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 0);
    cookie = 0x7777;
    // The result is S_OK although the rival is not taken; the unchanged cookie and the reference
    // count of 1 are the signs of it.
    EXPECT_EQ(system->Advise(&hostIid, rival.Get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 0x7777) << "a second sink for the same interface id writes no cookie";
    EXPECT_EQ(RefCount(rival.Get()), 1u);
    ASSERT_EQ(system->Advise(&otherIid, systemObject.Get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 0x00010001);

    ComPtr<IUnknown> found;
    // With no class id the system registrator looks the interface id up among its sinks. The local
    // flag makes no difference, as the next lookup with 1 shows.
    EXPECT_EQ(Create(system.Get(), nullptr, 0, found, kHostServiceIid), S_OK);
    EXPECT_EQ(found, logger);
    EXPECT_EQ(Create(system.Get(), nullptr, 1, found, kOtherServiceIid), S_OK);
    EXPECT_EQ(found, systemObject);
    // An id nobody advised gives S_OK with a null object, so a caller has to check the pointer as
    // well as the result.
    EXPECT_EQ(Create(system.Get(), nullptr, 0, found, IID_IUnknown), S_OK);
    EXPECT_EQ(found, nullptr);
}

TEST(SystemRegistrator, UnadviseReleasesTheSinkAtTheCookiesLowPositionAndTheSlotCanBeFilledAgain) {
    ComPtr<IKVBRegistrator> system = NewSystemRegistrator();
    ComPtr<IUnknown> first = NewRecorder(), second = NewRecorder(), replacement = NewRecorder();
    GUID hostIid = kHostServiceIid, otherIid = kOtherServiceIid;
    LONG cookie = 0;
    ASSERT_EQ(system->Advise(&hostIid, first.Get(), &cookie), S_OK);
    ASSERT_EQ(system->Advise(&otherIid, second.Get(), &cookie), S_OK);
    EXPECT_EQ(RefCount(first.Get()), 2u);

    // The low half of 0x00050000 is 0, which names the first sink; the 5 in the high half is
    // ignored.
    EXPECT_EQ(system->Unadvise(0x00050000), S_OK) << "only the low 16 bits name the sink";
    EXPECT_EQ(RefCount(first.Get()), 1u);
    EXPECT_EQ(RefCount(second.Get()), 2u);
    ComPtr<IUnknown> found;
    EXPECT_EQ(Create(system.Get(), nullptr, 0, found, kHostServiceIid), S_OK);
    EXPECT_EQ(found, nullptr) << "a released sink is never handed out";
    // Position 0 has already been emptied and position 7 was never filled; both count as no
    // connection.
    EXPECT_EQ(system->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(system->Unadvise(7), CONNECT_E_NOCONNECTION);

    cookie = -1;
    // The freed position is used again, so the replacement gets cookie 0, the same value the first
    // sink had. The second sink keeps position 1 throughout.
    ASSERT_EQ(system->Advise(&hostIid, replacement.Get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 0);
    EXPECT_EQ(Create(system.Get(), nullptr, 0, found, kHostServiceIid), S_OK);
    EXPECT_EQ(found, replacement);

    // found holds another reference to the replacement and has to let go first, or its count below
    // would be 2.
    found = nullptr;
    system = nullptr;
    EXPECT_EQ(RefCount(second.Get()), 1u) << "destruction releases the sinks still held";
    EXPECT_EQ(RefCount(replacement.Get()), 1u);
}

TEST(SystemRegistrator, AsksItsModulesInListOrderUntilOneMakesTheObject) {
    // Two different failures, so the result shows which module's answer was returned.
    constexpr HRESULT kFirstFailure = E_ABORT, kSecondFailure = CLASS_E_CLASSNOTAVAILABLE;
    struct Module {
        bool hasClass;
        HRESULT failure;
    };
    struct Case {
        const char* name;
        std::vector<Module> modules;
        HRESULT result;
        // Index into modules of the one whose object must come back.
        int winner; // -1: no object
        size_t asked;
    };
    // In the third case module 0 fails, module 1 answers and module 2 is not reached, which gives
    // winner 1 and asked 2. An empty list is no failure: it gives S_OK without an object.
    const Case cases[] = {
        {"no modules", {}, S_OK, -1, 0},
        {"the first one appended wins", {{true, kFirstFailure}, {true, kSecondFailure}}, S_OK, 0, 1},
        {"failures before the one that has it",
         {{false, kFirstFailure}, {true, kSecondFailure}, {true, kSecondFailure}},
         S_OK,
         1,
         2},
        {"nobody has it: the last failure",
         {{false, kFirstFailure}, {false, kSecondFailure}},
         kSecondFailure,
         -1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IKVBRegistrator> system = NewSystemRegistrator();
        std::vector<ComPtr<CKVBRecordingRegistrator>> modules;
        for (const Module& m : c.modules) {
            modules.push_back(NewRecorder(m.hasClass, m.failure));
            // local is input here and carries no reference from an earlier call, so unlike in Link
            // there is nothing to release.
            IKVBRegistrator* local = modules.back().Get();
            ASSERT_EQ(system->Initialize(nullptr, &local), S_OK);
        }
        ComPtr<IUnknown> object;
        EXPECT_EQ(Create(system.Get(), &kForeignClass, 0, object, IID_IUnknown), c.result);
        if (c.winner < 0) {
            EXPECT_EQ(object, nullptr);
        } else {
            EXPECT_TRUE(SameObject(object.Get(), modules[c.winner].Get()));
        }
        // Together with the winner's index the sum shows that the walk stopped there: had a later
        // module been asked as well, the total would be too high.
        size_t asked = 0;
        for (const auto& module : modules)
            asked += module->calls.size();
        EXPECT_EQ(asked, c.asked);
        for (const auto& module : modules)
            for (const RegistratorTestCall& call : module->calls)
                EXPECT_EQ(call.clsid, kForeignClass);
    }
}

TEST(SystemRegistrator, InitializeWithNothingTellsEveryModuleAndLetsTheListGo) {
    ComPtr<IKVBRegistrator> system = NewSystemRegistrator();
    ComPtr<CKVBRecordingRegistrator> a = NewRecorder(true), b = NewRecorder(true);
    for (IKVBRegistrator* module :
         {static_cast<IKVBRegistrator*>(a.Get()), static_cast<IKVBRegistrator*>(b.Get())})
        ASSERT_EQ(system->Initialize(nullptr, &module), S_OK);
    // One reference belongs to the test and one to the system registrator's list.
    EXPECT_EQ(RefCount(a.Get()), 2u);

    EXPECT_EQ(system->Initialize(nullptr, nullptr), S_OK);
    EXPECT_EQ(a->shutdowns, 1);
    EXPECT_EQ(b->shutdowns, 1);
    EXPECT_EQ(RefCount(a.Get()), 1u);
    EXPECT_EQ(RefCount(b.Get()), 1u);
    ComPtr<IUnknown> object;
    // Both recorders would answer this class, so the missing object shows that the list is empty.
    EXPECT_EQ(Create(system.Get(), &kForeignClass, 0, object, IID_IUnknown), S_OK);
    EXPECT_EQ(object, nullptr);

    // A system registrator needs the second argument to know which module to list; a first
    // argument alone gives E_POINTER.
    EXPECT_EQ(system->Initialize(a.Get(), nullptr), E_POINTER);
    GUID clsid = kForeignClass, iid = IID_IUnknown;
    EXPECT_EQ(system->CreateLocalInstance(&clsid, &iid, object.ReleaseAndGetAddressOf()), E_FAIL);
}

TEST(SystemRegistrator, ACreationThatChangesTheListAsksTheListItStartedWith) {
    ComPtr<IKVBRegistrator> system = NewSystemRegistrator();
    ComPtr<CKVBRecordingRegistrator> last = NewRecorder(true), added = NewRecorder(true);
    // The first module, when asked, lets the whole list go and lists another in its place.
    class CKVBListChanger final : public vlm::ComClass<CKVBListChanger, IKVBRegistrator> {
    public:
        HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
        HRESULT CreateInstance2(GUID*, GUID*, LONG, IUnknown**) override { return E_NOTIMPL; }
        // Runs while the system registrator is walking its list, and calls back into it to replace
        // that list. Failing with E_ABORT afterwards makes the walk go on to its next module.
        HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override {
            system->Initialize(nullptr, nullptr);
            IKVBRegistrator* local = added.Get();
            system->Initialize(nullptr, &local);
            return E_ABORT;
        }
        HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
        HRESULT Unadvise(LONG) override { return E_NOTIMPL; }
        // A plain pointer, because the system registrator's list holds this object and an owning
        // pointer back would form a cycle. The test keeps the system registrator alive.
        IKVBRegistrator* system = nullptr;
        ComPtr<CKVBRecordingRegistrator> added;
    };
    ComPtr<CKVBListChanger> changer;
    ASSERT_EQ(vlm::CreateObject(changer), S_OK);
    changer->system = system.Get();
    changer->added = added;
    for (IKVBRegistrator* module :
         {static_cast<IKVBRegistrator*>(changer.Get()), static_cast<IKVBRegistrator*>(last.Get())})
        ASSERT_EQ(system->Initialize(nullptr, &module), S_OK);

    ComPtr<IUnknown> object;
    // The walk goes on over the modules it began with: last answers although it has just been
    // taken off the list, and added is not asked.
    EXPECT_EQ(Create(system.Get(), &kForeignClass, 0, object, IID_IUnknown), S_OK);
    EXPECT_TRUE(SameObject(object.Get(), last.Get()));
    EXPECT_TRUE(added->calls.empty());

    // The second request sees the new list, which holds just added, so last stays at its one call.
    EXPECT_EQ(Create(system.Get(), &kForeignClass, 0, object, IID_IUnknown), S_OK);
    EXPECT_TRUE(SameObject(object.Get(), added.Get()));
    EXPECT_EQ(last->calls.size(), 1u);
    system->Initialize(nullptr, nullptr);
}

TEST_F(ModuleRegistratorTest, TheLibrarysRequestsAlwaysBringAnObjectOrAFailure) {
    ComPtr<IUnknown> object;
    // Relies on the fixture having released the module registrator of earlier tests.
    EXPECT_EQ(KVBCreateInstance(CLSID_KVBTestProgramWidget, IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
              E_UNEXPECTED)
        << "no module registrator yet";

    ComPtr<IKVBRegistrator> module = NewModuleRegistrator();
    ComPtr<IKVBRegistrator> system = NewSystemRegistrator();
    Link(system.Get(), module.Get());
    ComPtr<IUnknown> service = NewRecorder();
    GUID hostIid = kHostServiceIid;
    LONG cookie = 0;
    ASSERT_EQ(system->Advise(&hostIid, service.Get(), &cookie), S_OK);

    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so the table can hold
        // requests made through different functions.
        HRESULT (*request)(void** out);
        HRESULT result;
        LONG origin;
    };
    // The last case ends in a failure although the system registrator answers S_OK with a null
    // object for an id nobody advised: KVBGetHostObject turns that into E_NOINTERFACE.
    const Case cases[] = {
        {"own class",
         [](void** out) { return KVBCreateInstance(CLSID_KVBTestProgramWidget, IKVBTestWidget::iid, out); },
         S_OK, kTestProgramOrigin},
        {"own class through the system",
         [](void** out) {
             return KVBCreateSystemInstance(CLSID_KVBTestProgramWidget, IKVBTestWidget::iid, out);
         },
         S_OK, kTestProgramOrigin},
        {"a class nobody has", [](void** out) { return KVBCreateInstance(kForeignClass, IID_IUnknown, out); },
         CLASS_E_CLASSNOTAVAILABLE, 0},
        {"a host object nobody advised", [](void** out) { return KVBGetHostObject(kOtherServiceIid, out); },
         E_NOINTERFACE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker that a request has to overwrite even when it fails. If it stayed, made would
        // take it for an object and the checks below would call through it.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(c.request(&out), c.result);
        ComPtr<IUnknown> made;
        // Attach takes over the reference the request returned without adding one, so made
        // releases it at the end of the round.
        made.Attach(static_cast<IUnknown*>(out));
        EXPECT_EQ(OriginOf(made.Get()), c.origin);
        EXPECT_EQ(made == nullptr, c.origin == 0);
    }
    EXPECT_EQ(KVBGetHostObject(kHostServiceIid, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(object, service);

    // The system registrator lists the module and the module holds it as parent. Emptying the list
    // breaks that cycle, so both can be destroyed once the test and the fixture let go.
    system->Initialize(nullptr, nullptr);
}

} // namespace registrator_test
