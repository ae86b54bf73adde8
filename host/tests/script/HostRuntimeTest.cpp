// The host runtime over a temporary home with the components library and a second test library
// registered: the chain it builds, what the libraries reach through it, and its tear-down.
#include "host/script/HostRuntime.h"

#include "framework/registration/SystemRegistrator.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/servers/RegistratorTestServer.h"
#include "host/script/HostRegistrator.h"
#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/MessageQueue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Exercises a whole HostRuntime, from Start to Stop and a second Start, against two real libraries
// that enter themselves in the registry first. Requests come from two sides: the test asks the
// registrators directly, and a widget living in the test library asks through its own library's
// registrator. Both have to arrive at the same host objects, which is checked by comparing
// pointers. Failures to load a library are read back from the log file the runtime's logger names.
// Registry values a test adds have to be written before Start.
constexpr const char* kModulesKey = "Software\\Orvane\\Velmora\\Modules";

// Every entry of the log file at path, in file order.
std::vector<vlm::LogEntry> Entries(const std::string& path) {
    // A file that cannot be opened leaves the text empty, so the result is an empty list and not a
    // failure.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<vlm::LogEntry> entries;
    std::string all = text.str();
    // The offset of each line's first byte is what ReadLogEntry takes. For "ab\ncd\n", six bytes
    // long, start is 0, then 3, then 6, which ends the loop.
    for (std::size_t start = 0; start < all.size(); start = all.find('\n', start) + 1) {
        auto entry = vlm::ReadLogEntry(path, static_cast<LONG>(start));
        EXPECT_TRUE(entry) << "a line that is no entry at " << start;
        if (entry)
            entries.push_back(*entry);
        // Without another line end, find gives npos, and npos + 1 wraps to 0: the loop would begin
        // again at the first line and never end.
        if (all.find('\n', start) == std::string::npos)
            break;
    }
    return entries;
}

// What a library's request by interface id alone brings back.
ComPtr<IUnknown> HostObject(IKVBRegistrator* registrator, REFIID iid) {
    GUID wanted = iid;
    ComPtr<IUnknown> object;
    // S_OK is expected even when nothing answers to the interface, so callers have to look at the
    // object and not at the result.
    EXPECT_EQ(registrator->CreateInstance2(nullptr, &wanted, 0, object.ReleaseAndGetAddressOf()), S_OK);
    return object;
}

// The pointer is borrowed from the runtime's module list, which Stop empties; a test that needs it
// longer takes its own reference. An unknown name gives null.
IKVBRegistrator* ModuleNamed(const vlm::HostRuntime& runtime, const std::string& name) {
    for (const vlm::HostRuntime::LinkedModule& module : runtime.Modules())
        if (module.name == name)
            return module.registrator.Get();
    return nullptr;
}

// The reference count an object has apart from the caller's own.
ULONG OtherReferences(IUnknown* object) {
    // Release returns the count that remains, which is the count before the AddRef. With the
    // caller's reference and one other it goes 2, 3, 2, and the result is 1.
    object->AddRef();
    return object->Release() - 1;
}

class HostRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(REGISTRATOR_TEST_SERVER_PATH, "DllRegisterServer"), S_OK);
    }

    // A widget of the test library, made through the chain; it asks its own library's registrator.
    ComPtr<IKVBTestWidget> Widget() {
        GUID clsid = CLSID_KVBTestServerWidget, iid = IKVBTestWidget::iid;
        ComPtr<IUnknown> object;
        EXPECT_EQ(
            runtime.SystemRegistrator()->CreateInstance2(&clsid, &iid, 0, object.ReleaseAndGetAddressOf()),
            S_OK);
        ComPtr<IKVBTestWidget> widget;
        // A failed creation leaves the widget null, so callers check it before use.
        if (object)
            object.As(widget);
        return widget;
    }

    // Declared before the runtime, so it is made first and destroyed last: the runtime's tear-down
    // still finds its home in place.
    vlm::testing::TempHome home;
    vlm::HostRuntime runtime;
};

TEST_F(HostRuntimeTest, LibrariesReachTheHostsLoggerAndSystemObject) {
    ASSERT_EQ(runtime.Start(), S_OK);
    IKVBRegistrator* components = ModuleNamed(runtime, "components");
    ASSERT_TRUE(components);
    ASSERT_TRUE(ModuleNamed(runtime, "registratortest"));
    EXPECT_EQ(runtime.Modules().size(), 2u);

    ComPtr<IKVBTestWidget> widget = Widget();
    ASSERT_TRUE(widget);
    struct Case {
        const char* name;
        IID iid;
        IUnknown* expected;
    };
    // Each expected pointer is cast to the very interface asked for. The bases of one object can
    // have different addresses, so a pointer to another base might not compare equal.
    const Case cases[] = {
        {"the logger", IKVBLogger::iid, static_cast<IKVBLogger*>(runtime.Logger())},
        {"the system object", IKVBSystemObject::iid, static_cast<IKVBSystemObject*>(runtime.SystemObject())},
        {"nothing for an interface the host did not advise", IKVBRegistrator::iid, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostObject(components, c.iid).Get(), c.expected) << "through the components registrator";
        ComPtr<IUnknown> fromLibrary;
        HRESULT hr = widget->Request(nullptr, 0, c.iid, fromLibrary.ReleaseAndGetAddressOf());
        // The two ways report absence differently: the registrator gives S_OK with a null object,
        // the widget E_NOINTERFACE.
        EXPECT_EQ(hr, c.expected ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(fromLibrary.Get(), c.expected) << "through the test library's module registrator";
    }

    // One library's request for another's class travels through the chain.
    ComPtr<IUnknown> registrator;
    EXPECT_EQ(widget->Request(&CLSID_KVBSystemRegistrator, 0, IKVBRegistrator::iid,
                              registrator.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_TRUE(registrator);
}

TEST_F(HostRuntimeTest, TheSystemObjectHandsOutTheScriptThreadsWindow) {
    ASSERT_EQ(runtime.Start(), S_OK);
    ComPtr<IKVBSystemObject> system;
    ASSERT_EQ(HostObject(ModuleNamed(runtime, "components"), IKVBSystemObject::iid).As(system), S_OK);
    HWND window = nullptr;
    ASSERT_EQ(system->get_Window(&window), S_OK);
    EXPECT_EQ(window, runtime.Thread().Window());

    // The handler gets the caller's pointer unchanged and answers by writing through it, so the
    // variable behind it has to live until the call returns.
    runtime.Thread().SetHandler(vlm::ScriptThread::Table::Calls, 2, [](void* request, LONG argument) {
        *static_cast<LONG*>(request) = argument * 2;
    });
    KVBHostCallSlot* calls = nullptr;
    // The window answers by storing the address of its call table in the variable passed.
    // SendMessage returns only when the message is handled, so calls can be read at once.
    SendMessageA(window, WM_USER + 5, reinterpret_cast<WPARAM>(&calls), 0);
    ASSERT_TRUE(calls);
    LONG result = 0;
    // The slot index matches the one given to SetHandler. The 1 is the call's own answer; the
    // handler's, 21 * 2 = 42, arrives in result.
    EXPECT_EQ(KVBCallOnHostThread(&calls[2], &result, 21), 1);
    EXPECT_EQ(result, 42);

    LONG pid = 0;
    EXPECT_EQ(system->get_LoggerPID(&pid), S_OK);
    EXPECT_EQ(pid, static_cast<LONG>(getpid()));
}

TEST_F(HostRuntimeTest, LeavesOutLibrariesThatCannotBeLinkedAndLogsThem) {
    struct Case {
        const char* name;
        std::string value;
    };
    // One value is not a class id at all; the other is well formed, but this test registers no
    // class under it. Both have to be passed over without keeping the good libraries out.
    const Case cases[] = {
        {"broken", "no class id"},
        {"missing", "{6B1E40FF-5C2D-4E8F-9A31-7D0C2B4E6F81}"},
    };
    for (const Case& c : cases)
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, kModulesKey, c.name, c.value);

    ASSERT_EQ(runtime.Start(), S_OK);
    EXPECT_TRUE(ModuleNamed(runtime, "components"));
    EXPECT_TRUE(ModuleNamed(runtime, "registratortest"));
    EXPECT_EQ(runtime.Modules().size(), 2u);

    vlm::Bstr path;
    ASSERT_EQ(runtime.Logger()->get_Filename(path.ReleaseAndGetAddressOf()), S_OK);
    // Copies each UTF-16 unit into one char, which holds for an ASCII path.
    std::string file(path.View().begin(), path.View().end());
    EXPECT_EQ(file, home.Path() + "/logs/velmora.log");
    std::vector<vlm::LogEntry> logged = Entries(file);
    // Exactly one entry for each bad module, so the two good libraries have logged nothing.
    EXPECT_EQ(logged.size(), std::size(cases));
    for (const vlm::LogEntry& entry : logged) {
        EXPECT_EQ(entry.type, 2);
        EXPECT_EQ(entry.source, "Host");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looks through all entries, since the order in which modules are tried is not part of the
        // check. A find result of 0 means the description begins with the text.
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const vlm::LogEntry& entry) {
            return entry.description.find(std::string("Module ") + c.name + " not loaded") == 0;
        }));
    }
}

TEST_F(HostRuntimeTest, StopUnlinksTheChainAndLetsTheHostObjectsGo) {
    ASSERT_EQ(runtime.Start(), S_OK);
    // A second Start on a running runtime changes nothing and says so with a success code.
    EXPECT_EQ(runtime.Start(), S_FALSE);
    // These references are taken before Stop, after which the runtime hands out neither the
    // modules nor its objects.
    ComPtr<IKVBRegistrator> components = ModuleNamed(runtime, "components");
    ComPtr<CKVBLogger> logger = runtime.Logger();
    ComPtr<CKVBSystemObject> system = runtime.SystemObject();
    HWND window = runtime.Thread().Window();

    runtime.Stop();
    EXPECT_TRUE(runtime.Modules().empty());
    EXPECT_EQ(runtime.SystemRegistrator(), nullptr);
    EXPECT_EQ(runtime.Logger(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    // Only the test's own reference may be left: the count goes 1, 2, 1, and less the caller's own
    // that is 0.
    EXPECT_EQ(OtherReferences(static_cast<IKVBLogger*>(logger.Get())), 0u)
        << "nothing holds the logger any more";
    EXPECT_EQ(OtherReferences(system.Get()), 0u);
    // Starts as the old handle, so the null below can only come from get_Window writing it.
    HWND after = window;
    EXPECT_EQ(system->get_Window(&after), S_OK);
    EXPECT_EQ(after, nullptr);

    GUID iid = IKVBLogger::iid;
    ComPtr<IUnknown> object;
    EXPECT_TRUE(FAILED(components->CreateInstance2(nullptr, &iid, 0, object.ReleaseAndGetAddressOf())))
        << "the library's registrator has no parent any more";
    EXPECT_FALSE(object);

    ASSERT_EQ(runtime.Start(), S_OK) << "started anew";
    ComPtr<IKVBTestWidget> widget = Widget();
    ASSERT_TRUE(widget);
    ComPtr<IUnknown> fromLibrary;
    EXPECT_EQ(widget->Request(nullptr, 0, IKVBLogger::iid, fromLibrary.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(fromLibrary.Get(), static_cast<IKVBLogger*>(runtime.Logger()));
    // The old logger is still held here, so its address cannot have been reused and a different
    // pointer does mean a new object.
    EXPECT_NE(runtime.Logger(), logger.Get());
}

} // namespace

namespace {

// A library is loaded when it is first needed, whichever way that comes, and linked into the chain then.
TEST_F(HostRuntimeTest, LoadsALibraryOnlyWhenOneOfItsClassesIsFirstAskedFor) {
    const std::string library = vlm::InprocServerPath(CLSID_KVBTestServerWidget);
    ASSERT_FALSE(library.empty());
    // ctest runs each test in a process of its own; after other tests in the same process the library
    // may be loaded already.
    const bool loadedBefore = vlm::InprocServerLoaded(library);
    ASSERT_EQ(runtime.Start(), S_OK);
    GUID other = CLSID_KVBSystemRegistrator, iid = IKVBRegistrator::iid;
    ComPtr<IUnknown> object;
    // Asks the test library's registrator for a class of the components library. It has to decline
    // without loading its library to find out.
    ModuleNamed(runtime, "registratortest")
        ->CreateLocalInstance(&other, &iid, object.ReleaseAndGetAddressOf());
    EXPECT_FALSE(object);
    if (!loadedBefore) {
        EXPECT_FALSE(vlm::InprocServerLoaded(library))
            << "not loaded at the start nor for another library's class";
    }

    // Made by class id, not through the chain: the library is linked as it loads. After a restart the
    // library, loaded already, is linked at the start, since no load comes to link it at.
    for (const char* when : {"loaded by an object made by class id", "loaded before the start"}) {
        SCOPED_TRACE(when);
        ComPtr<IKVBTestWidget> widget;
        ASSERT_EQ(CoCreateInstance(CLSID_KVBTestServerWidget, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(widget.ReleaseAndGetAddressOf())),
                  S_OK);
        EXPECT_TRUE(vlm::InprocServerLoaded(library));
        ComPtr<IUnknown> logger;
        // The request goes from the widget to its library's registrator and on to the host, so it
        // succeeds only if the library has been linked into the chain.
        EXPECT_EQ(widget->Request(nullptr, 0, IKVBLogger::iid, logger.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(logger.Get(), static_cast<IKVBLogger*>(runtime.Logger())) << "its registrator has the host";
        // The widget is still alive across this restart, so the library stays loaded and the
        // second pass meets the case of linking at the start.
        runtime.Stop();
        ASSERT_EQ(runtime.Start(), S_OK);
    }
}

TEST_F(HostRuntimeTest, AClassTheHostServesTakesTheLibrarysPlaceFromTheNextCreation) {
    ASSERT_EQ(runtime.Start(), S_OK);
    // Makes a new widget for each call, because the origin belongs to the object and shows which
    // side created it.
    auto origin = [this] {
        LONG origin = 0;
        if (ComPtr<IKVBTestWidget> widget = Widget())
            widget->Origin(&origin);
        return origin;
    };
    EXPECT_EQ(origin(), kTestServerOrigin);
    // From here on the host's creator function answers for the class, though the library that also
    // has it stays registered and linked.
    runtime.HostRegistrator()->Serve(CLSID_KVBTestServerWidget,
                                     &vlm::CreateInstance<CKVBTestWidget<kTestProgramOrigin>>);
    EXPECT_EQ(origin(), kTestProgramOrigin);
}

TEST_F(HostRuntimeTest, ALibraryThatCannotBeLoadedIsLoggedWhenFirstNeeded) {
    constexpr CLSID kRegistrator = MakeGuid("6B1E40F1-5C2D-4E8F-9A31-7D0C2B4E6F81");
    constexpr CLSID kWidget = MakeGuid("6B1E40F2-5C2D-4E8F-9A31-7D0C2B4E6F81");
    // Nothing creates this file, so loading it has to fail. Both classes name it as their server,
    // but only the registrator's class is entered as a module.
    const std::string missing = home.Path() + "/missing.so";
    for (const CLSID& clsid : {kRegistrator, kWidget})
        vlm::testing::SetText(HKEY_CLASSES_ROOT,
                              ("CLSID\\" + vlm::GuidToString(clsid) + "\\InprocServer32").c_str(), "",
                              missing);
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, kModulesKey, "gone", vlm::GuidToString(kRegistrator));

    ASSERT_EQ(runtime.Start(), S_OK);
    vlm::Bstr path;
    ASSERT_EQ(runtime.Logger()->get_Filename(path.ReleaseAndGetAddressOf()), S_OK);
    const std::string file(path.View().begin(), path.View().end());
    EXPECT_TRUE(Entries(file).empty()) << "nothing is loaded at the start";

    GUID clsid = kWidget, iid = IID_IUnknown;
    // Asks for the widget class, which no module value names; the path it shares with the
    // registrator class is what ties it to "gone". The second request has to fail as well, without
    // adding an entry.
    for (int request = 0; request < 2; ++request) {
        ComPtr<IUnknown> object;
        runtime.SystemRegistrator()->CreateInstance2(&clsid, &iid, 0, object.ReleaseAndGetAddressOf());
        EXPECT_FALSE(object);
    }
    const std::vector<vlm::LogEntry> logged = Entries(file);
    ASSERT_EQ(logged.size(), 1u) << "logged once";
    EXPECT_EQ(logged[0].source, "Host");
    EXPECT_EQ(logged[0].description.find("Module gone not loaded"), 0u);
}

} // namespace
