// The debug classes as the components library registers them, and a debug run as the host makes
// one: the library's debugger registers itself as the item "debug" of the host's script engine, a
// rule script calls it, and the host's logger keeps its lines at the offsets the debugger's events
// name.
#include "engine/DebugActor.h"
#include "engine/DebugMessage.h"
#include "engine/tests/DebuggerTestObjects.h"
#include "framework/holders/ConditionGroup.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "host/script/HostRuntime.h"
#include "host/script/ScriptEngine.h"
#include "platform/com/ClassRegistry.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

namespace {

// Creates the object through COM's class lookup, so the library must be registered first. A
// failure is noted but does not stop the test, as ASSERT cannot be used in a function that returns
// a value; callers check the pointer themselves.
template <class I> ComPtr<I> CreateFromLibrary(REFCLSID clsid) {
    ComPtr<I> object;
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
        S_OK);
    return object;
}

TEST(DebugRunTest, TheLibraryRegistersTheDebugClasses) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    // Names with and without a version suffix are mixed, so both forms are looked up and must lead
    // to the class.
    const struct Case {
        const char16_t* progId;
        CLSID clsid;
    } cases[] = {
        {u"Components.KVBDebugger", CLSID_KVBDebugger},
        {u"Components.KVBDebugActor.1", CLSID_KVBDebugActor},
        {u"Components.KVBDebugMessage", CLSID_KVBDebugMessage},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a lookup that fails cannot pass with the class id found before
        // it.
        CLSID found = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &found), S_OK);
        EXPECT_EQ(found, c.clsid);
    }
    constexpr const char* kActors = "Software\\Orvane\\Velmora\\Components\\Actors";
    EXPECT_EQ(vlm::testing::ReadRegistryString(HKEY_LOCAL_MACHINE, kActors, ""), "8");
    EXPECT_EQ(vlm::testing::ReadRegistryString(HKEY_LOCAL_MACHINE, kActors, "DebugAlert"),
              "{7BF95EC2-32BA-444F-920B-5F8B508AAEAC}");
}

TEST(DebugRunTest, ARuleScriptsDebugCallsReachTheHostsLog) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    // Must be started before its logger is asked for anything; the debugger below writes to this
    // logger.
    vlm::HostRuntime runtime;
    ASSERT_EQ(runtime.Start(), S_OK);
    LONG pid = 0;
    runtime.SystemObject()->get_LoggerPID(&pid);

    ComPtr<IKVBDebugger> debugger = CreateFromLibrary<IKVBDebugger>(CLSID_KVBDebugger);
    ASSERT_TRUE(debugger);
    // Ties the debugger to the host's logger and has to happen before the script runs. The entries
    // read back below must carry this same pid.
    debugger->put_LoggerPID(pid);
    ComPtr<DebuggerTestSink> sink;
    ASSERT_EQ(vlm::CreateObject(sink), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(debugger.As(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IKVBDebugEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    DWORD cookie = 0;
    // The sink is connected before the script starts, so it also hears the first mark. The cookie
    // is needed to disconnect it at the end.
    ASSERT_EQ(point->Advise(static_cast<IKVBDebugEvents*>(sink.Get()), &cookie), S_OK);

    ComPtr<IDispatch> group = CreateFromLibrary<IDispatch>(CLSID_KVBConditionGroup);
    ASSERT_TRUE(group);
    ComPtr<IKVBComponent> descriptor;
    ASSERT_EQ(group.As(descriptor), S_OK);
    // The title appears in the log lines as "[Group]". The name given to the sink is a separate
    // thing, used in the sink's own event texts.
    descriptor->put_RenderTitle(vlm::Bstr(u"Group").Get());
    sink->Name(group.Get(), "Group");

    ComPtr<CKVBScriptEngine> engine;
    ASSERT_EQ(vlm::CreateObject(engine), S_OK);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(debugger.As(ui), S_OK);
    // This call puts the debugger into the engine as the item "debug"; without it the script's
    // first line would have nothing to call.
    ASSERT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    ComPtr<ITypeInfo> info;
    group->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
    ASSERT_EQ(engine->PutItemInfo(vlm::Bstr(u"G1").Get(), 6, group.Get(), info.Get()), S_OK);
    // Retval is true when the component ends and false when the rule ends, so one run yields both
    // a "Succeeded" and a "failed" line.
    const char16_t* script = u"debug.Start(\"Run\");\n"
                             u"var Retval = true;\n"
                             u"debug.StartRule(\"Orders\", 1);\n"
                             u"debug.StartComponent(G1);\n"
                             u"debug.WriteLog(\"checked: yes\", 0);\n"
                             u"debug.EndComponent(G1, Retval);\n"
                             u"Retval = false;\n"
                             u"debug.EndRule(\"Orders\", 1, Retval);\n"
                             u"debug.End();\n";
    ASSERT_EQ(engine->put_Code(vlm::Bstr(script).Get()), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << vlm::WideToAnsi(engine->LastError());

    vlm::Bstr logFile;
    runtime.Logger()->get_Filename(logFile.ReleaseAndGetAddressOf());
    const std::string path = vlm::WideToAnsi(logFile.View());
    std::vector<std::string> lines;
    for (const std::string& event : sink->events) {
        if (event.rfind("WriteLog|", 0) != 0)
            continue;
        // The offset is the last field, so it is searched from the end and a bar inside the logged
        // text does no harm.
        const std::string offset = event.substr(event.rfind('|') + 1);
        // A "-" means the event carries no offset. It has to be caught here, since std::stol
        // throws on text that is no number.
        ASSERT_NE(offset, "-") << event;
        // Reads the entry from the file at the offset the event named, so a wrong offset fails
        // even when the line itself was written.
        const std::optional<vlm::LogEntry> entry = vlm::ReadLogEntry(path, std::stol(offset));
        ASSERT_TRUE(entry) << event;
        EXPECT_EQ(entry->pid, pid);
        lines.push_back(std::to_string(entry->type) + "|" + entry->source + "|" + entry->description);
    }
    const std::vector<std::string> expected = {
        "0|Debugger:0000:0000|-----[Run] Started",
        "4|Debugger:0003:0000|-----[Orders] Executing start-----",
        "0|Debugger:0003:0001|-----[Group] Start component-----",
        "0|Debugger:0003:0001|checked: yes",
        "0|Debugger:0003:0001|-----[Group] Succeeded-----",
        "5|Debugger:0003:0000|-----[Orders] Executing failed-----",
        "0|Debugger:0000:0000|-----Run Debug status-----",
    };
    EXPECT_EQ(lines, expected);

    // The marks' own events (offsets left off), and the logger's event for each of the debugger's
    // entries, the bare start mark among them.
    std::vector<std::string> marks;
    int loggerEvents = 0;
    for (const std::string& event : sink->events) {
        if (event.rfind("LoggerEvent|", 0) == 0)
            ++loggerEvents;
        else if (event.rfind("WriteLog|", 0) != 0)
            marks.push_back(event.substr(0, event.rfind('|')));
    }
    // The last number of EndComponent and EndRule is the Retval passed in: true arrives as -1, the
    // COM value VARIANT_TRUE, and false as 0.
    const std::vector<std::string> expectedMarks = {
        "Start|Run",
        "StartRule|3,1",
        "StartComponent|Group|3,1",
        "EndComponent|Group|3,1,-1",
        "EndRule|3,1,0",
        "End|-----Run Debug status-----",
    };
    EXPECT_EQ(marks, expectedMarks);
    // Seven entries were read back through their offsets above, and the bare start mark makes the
    // eighth.
    EXPECT_EQ(loggerEvents, 8);

    ASSERT_EQ(engine->Close(), S_OK);
    // Ends the connection, which holds a reference to the sink until then.
    point->Unadvise(cookie);
}

} // namespace
