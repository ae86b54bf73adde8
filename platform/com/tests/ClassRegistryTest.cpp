#include "platform/com/ClassRegistry.h"
#include "platform/atl/Registration.h"
#include "platform/com/Bstr.h"
#include "platform/com/Memory.h"
#include "platform/com/tests/servers/Greeter.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>

namespace {

std::u16string Greeting(IGreeter* greeter) {
    BSTR text = nullptr;
    EXPECT_EQ(greeter->Greet(&text), S_OK);
    std::u16string out(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return out;
}

// Calls an entry point of a library the way regsvr32 does: load, call, unload.
HRESULT CallEntry(const char* path, const char* entry) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return CO_E_DLLNOTFOUND;
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(library, entry));
    HRESULT hr = function ? function() : CO_E_ERRORINDLL;
    dlclose(library);
    return hr;
}

bool IsLoaded(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

class ClassRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CallEntry(GREETER_A_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(CallEntry(GREETER_B_PATH, "DllRegisterServer"), S_OK);
    }
    void TearDown() override { CoFreeUnusedLibraries(); }

    vlm::testing::TempHome home;
};

} // namespace

TEST_F(ClassRegistryTest, CreatesByClassIdAndByProgId) {
    ComPtr<IGreeter> a;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_ALL, IID_PPV_ARGS(a.ReleaseAndGetAddressOf())),
        S_OK);
    EXPECT_EQ(Greeting(a.Get()), u"hello from A");

    for (const char16_t* progId : {u"VlmTest.GreeterB", u"VlmTest.GreeterB.1"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestGreeterB);
    }
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestGreeterA, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"VlmTest.GreeterA.1");
    CoTaskMemFree(progId);

    CLSID none{};
    EXPECT_EQ(CLSIDFromProgID(u"VlmTest.Missing", &none), CO_E_CLASSSTRING);
}

TEST_F(ClassRegistryTest, OneLibraryCreatesTheOthersObjectThroughTheRegistry) {
    ComPtr<IGreeter> a, b;
    ASSERT_EQ(CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(a.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(a->MakePartner(b.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Greeting(b.Get()), u"hello from B");
}

TEST_F(ClassRegistryTest, ALibraryStaysLoadedWhileItsObjectsLive) {
    ComPtr<IGreeter> a;
    ASSERT_EQ(CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(a.ReleaseAndGetAddressOf())),
              S_OK);
    CoFreeUnusedLibraries();
    ASSERT_TRUE(IsLoaded(GREETER_A_PATH));
    EXPECT_EQ(Greeting(a.Get()), u"hello from A");

    a.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(GREETER_A_PATH));

    // The class resolved before is served by its library loaded anew.
    ASSERT_EQ(CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(a.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_TRUE(IsLoaded(GREETER_A_PATH));
    EXPECT_EQ(Greeting(a.Get()), u"hello from A");
}

TEST_F(ClassRegistryTest, ARegistryChangeAppliesAtTheNextCreation) {
    const std::string server = "CLSID\\" + vlm::GuidToString(CLSID_TestGreeterA) + "\\InprocServer32";
    auto create = [] {
        ComPtr<IGreeter> a;
        return CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(a.ReleaseAndGetAddressOf()));
    };
    ASSERT_EQ(create(), S_OK);
    // Re-pointed to B's library, which does not serve A's class.
    ASSERT_TRUE(vlm::SetRegistryString(HKEY_CLASSES_ROOT, server, "", GREETER_B_PATH));
    EXPECT_EQ(create(), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(vlm::InprocServerPath(CLSID_TestGreeterA), GREETER_B_PATH);
    ASSERT_TRUE(vlm::SetRegistryString(HKEY_CLASSES_ROOT, server, "", GREETER_A_PATH));
    EXPECT_EQ(create(), S_OK);

    ASSERT_TRUE(
        vlm::DeleteRegistryTree(HKEY_CLASSES_ROOT, "CLSID\\" + vlm::GuidToString(CLSID_TestGreeterA)));
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CallEntry(GREETER_A_PATH, "DllRegisterServer"), S_OK);
    EXPECT_EQ(create(), S_OK);
}

TEST_F(ClassRegistryTest, PersistedObjectsComeBackAsTheirOwnClass) {
    ComPtr<IGreeter> b;
    ASSERT_EQ(CoCreateInstance(CLSID_TestGreeterB, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(b.ReleaseAndGetAddressOf())),
              S_OK);
    vlm::Bstr name(u"Ada");
    b->SetName(name.Get());
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(b.As(persist), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(OleSaveToStream(persist.Get(), stream.Get()), S_OK);

    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ComPtr<IGreeter> loaded;
    ASSERT_EQ(OleLoadFromStream(stream.Get(), IGreeter::iid,
                                reinterpret_cast<void**>(loaded.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(Greeting(loaded.Get()), u"hello from B to Ada");

    EXPECT_EQ(OleSaveToStream(nullptr, stream.Get()), OLE_E_BLANK);
}

TEST_F(ClassRegistryTest, FailuresOfCreation) {
    IGreeter* out = reinterpret_cast<IGreeter*>(1);
    EXPECT_EQ(CoCreateInstance(MakeGuid("0E5A7C3E-0000-0000-0000-000000000000"), nullptr, CLSCTX_ALL,
                               IGreeter::iid, reinterpret_cast<void**>(&out)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);

    ComPtr<IGreeter> outerless;
    ComPtr<IUnknown> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_ALL,
                               IID_PPV_ARGS(outer.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestGreeterA, outer.Get(), CLSCTX_ALL, IGreeter::iid,
                               reinterpret_cast<void**>(outerless.ReleaseAndGetAddressOf())),
              CLASS_E_NOAGGREGATION);

    ASSERT_EQ(CallEntry(GREETER_A_PATH, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_ALL, IGreeter::iid,
                               reinterpret_cast<void**>(&out)),
              REGDB_E_CLASSNOTREG);

    // A registered library that is missing on disk.
    ASSERT_TRUE(vlm::SetRegistryString(HKEY_CLASSES_ROOT,
                                       "CLSID\\" + vlm::GuidToString(CLSID_TestGreeterA) + "\\InprocServer32",
                                       "", "/nonexistent/libgone.so"));
    EXPECT_EQ(CoCreateInstance(CLSID_TestGreeterA, nullptr, CLSCTX_ALL, IGreeter::iid,
                               reinterpret_cast<void**>(&out)),
              CO_E_DLLNOTFOUND);

    // A registry that cannot be read is not a class that is not registered.
    std::ofstream(vlm::RegistryHome() + "/HKLM.reg") << "REGEDIT4\n\ngarbage\n";
    EXPECT_EQ(CoCreateInstance(CLSID_TestGreeterB, nullptr, CLSCTX_ALL, IGreeter::iid,
                               reinterpret_cast<void**>(&out)),
              REGDB_E_READREGDB);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ClassRegistryTest, ASystemClassIsServedByItsServiceWithoutTheRegistry) {
    const CLSID clsid = MakeGuid("0E5A7C3E-0000-0000-0000-000000000001");
    vlm::RegisterSystemClass(clsid, [](REFIID iid, void** out) {
        *out = nullptr;
        return iid == IClassFactory::iid ? E_NOTIMPL : E_NOINTERFACE;
    });
    // Even a registry that cannot be read is never asked for it.
    std::ofstream(vlm::RegistryHome() + "/HKLM.reg") << "REGEDIT4\n\ngarbage\n";
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, &out), E_NOTIMPL);
}
