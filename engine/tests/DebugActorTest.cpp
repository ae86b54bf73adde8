/*
 * Tests the debug alert and its helper class through their COM interfaces, with the world around
 * them replaced by recorders. The fixture registers the classes, answers the host service lookup
 * with a test logger and system object, and catches sounds; message boxes are caught too. A test
 * sets flags and a text on the alert's descriptor, executes it, and then compares what reached the
 * boxes, the log and the sound player. Two tests put the default sound player back in to play real
 * files into a device that is a folder on disk.
 */
#include "engine/DebugActor.h"
#include "engine/DebugMessage.h"
#include "engine/Debugger.h"

#include "engine/tests/DebuggerTestObjects.h"
#include "engine/tests/ScriptTestObjects.h"
#include "framework/host/HostServices.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/testing/SoundDeviceFile.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/FailureTally.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Sound.h"
#include "platform/win32/SoundFile.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Answers every sound as played, or as failed with the code given, and keeps what it was asked.
class SoundRecorder {
public:
    SoundRecorder() {
        // The player keeps a pointer to this recorder, which is why the recorder cannot be copied
        // and why its destructor has to put the earlier player back.
        previous_ = vlm::SetSoundPlayer([this](const vlm::SoundRequest& request) {
            sounds.push_back(request);
            if (failure == 0)
                return TRUE;
            // The code travels through the last error, as a failing system call leaves it; the
            // failure report is expected to quote it.
            SetLastError(failure);
            return FALSE;
        });
    }
    ~SoundRecorder() { vlm::SetSoundPlayer(std::move(previous_)); }
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    std::vector<vlm::SoundRequest> sounds;
    // 0 answers each sound as played; another value becomes the error code.
    DWORD failure = 0;

private:
    vlm::SoundPlayer previous_;
};

class DebugActorTest : public HolderFixture {
protected:
    void SetUp() override {
        vlm::CreateObject(logger);
        vlm::CreateObject(system);
        // Filled before the lookup is installed, so a class that asks for the logger while it is
        // created already finds it.
        Host() = {static_cast<IKVBLogger*>(logger.Get()), static_cast<IKVBSystemObject*>(system.Get())};
        previousLookup = vlm::SetHostServiceLookup(&LookUp);
        alert = Create<IKVBActor>(CLSID_KVBDebugActor);
        ASSERT_TRUE(alert);
        alert->get_Component(descriptor.ReleaseAndGetAddressOf());
        // The generated script calls the alert by this name.
        descriptor->put_ScriptName(vlm::Bstr(u"Alert1").Get());
    }
    void TearDown() override {
        // The lookup goes back first and the references are dropped after it, so the test's
        // objects do not live on in the static store.
        vlm::SetHostServiceLookup(previousLookup);
        Host() = {};
    }

    struct HostObjects {
        ComPtr<IUnknown> logger;
        ComPtr<IUnknown> system;
    };
    // The lookup is a plain function and cannot reach the fixture, so the services it hands out
    // stand in a static.
    static HostObjects& Host() {
        static HostObjects objects;
        return objects;
    }
    static HRESULT LookUp(REFIID iid, IUnknown** out) {
        *out = nullptr;
        if (iid == IKVBLogger::iid)
            Host().logger.CopyTo(out);
        else if (iid == IKVBSystemObject::iid)
            Host().system.CopyTo(out);
        // A service other than these two is answered with success and a null pointer.
        return S_OK;
    }

    // A script variable whose "value" holds value; none when value is not given.
    static ComPtr<IDispatchEx> Variable(std::optional<vlm::Variant> value) {
        ComPtr<IDispatchEx> variable;
        EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        if (value) {
            DISPID id = DISPID_UNKNOWN;
            // fdexNameEnsure creates the member when it is not there yet. Without a value the step
            // is left out, which gives an object that has no "value" at all.
            variable->GetDispID(vlm::Bstr(u"value").Get(), fdexNameEnsure, &id);
            PutDispatchValueEx(variable.Get(), id, value->Get());
        }
        return variable;
    }
    LONG Execute2(vlm::Variant name, IDispatch* variable) {
        // Neither of the two answers, so a call that leaves the output alone is noticed.
        LONG kept = -1;
        EXPECT_EQ(alert->Execute2(*name.Get(), variable, &kept), S_OK);
        return kept;
    }
    // The low four bits of flags choose the action (0 a box, 1 the log, 2 a sound) and the next
    // four the type. The result must be 1 in every mode, even when a sound could not be played.
    void Run(LONG flags, const char16_t* text) {
        descriptor->put_Flags(flags);
        descriptor->put_String(vlm::Bstr(text).Get());
        LONG result = 0;
        EXPECT_EQ(alert->Execute(nullptr, &result), S_OK);
        EXPECT_EQ(result, 1);
    }

    // Attaches a new debugger to the alert; support detaches it.
    void AttachDebugger(ComPtr<IKVBDebugSupport>& support) {
        // A failed assertion in here ends just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ComPtr<IKVBDebugger> debugger;
        ASSERT_EQ(CoCreateInstance(CLSID_KVBDebugger, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(debugger.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_EQ(alert.As(support), S_OK);
        support->put_Debugger(debugger.Get());
    }
    // With a debugger attached, the line went to it and then once more to the host's log.
    void ExpectToTheDebuggerAndTheHostsLog(LONG type, const std::string& text) {
        // One entry comes from the debugger and two from the alert, which writes each line to the
        // host's log twice, first with type -1 and then with its own type. The middle entry is
        // counted but not compared.
        ASSERT_EQ(logger->entries.size(), 3u);
        EXPECT_EQ(logger->entries[0].type, type);
        // A search that may match at position 0 alone: the source has to begin with this prefix,
        // whatever follows it.
        EXPECT_EQ(logger->entries[0].source.rfind("Debugger:", 0), 0u) << logger->entries[0].source;
        EXPECT_EQ(logger->entries[0].text, text);
        EXPECT_EQ(logger->entries[2], (DebuggerTestEntry{type, 4711, "My alert", text, false}));
    }

    ComPtr<DebuggerTestLogger> logger;
    ComPtr<DebuggerTestSystem> system;
    // These members are set up with the fixture, before SetUp creates the alert, and keep the
    // classes in place for the whole test.
    std::optional<ScopedClass> actorClass = ScopedClass::Of<CKVBDebugActor>(CLSID_KVBDebugActor);
    std::optional<ScopedClass> helperClass = ScopedClass::Of<CKVBDebugMessage>(CLSID_KVBDebugMessage);
    std::optional<ScopedClass> debuggerClass = ScopedClass::Of<CKVBDebugger>(CLSID_KVBDebugger);
    SoundRecorder player;
    vlm::HostServiceLookup previousLookup = nullptr;
    ComPtr<IKVBActor> alert;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(DebugActorTest, BothClassesStartWithTheirDescriptorAndNumbers) {
    const struct Case {
        CLSID clsid;
        const char* title;
        const char* internalName;
        LONG category;
        LONG safeable;
        LONG commandId;
        const char16_t* helpPath;
    } cases[] = {
        {CLSID_KVBDebugActor, "Debug Alert", "DebugAlert", 8, 1, 0x2400, u"vlm.chm::/html/DebugAlert.htm"},
        {CLSID_KVBDebugMessage, "Debug Message Helper", "DebugMessageHelper", 32, 0, 0x2600,
         u"vlm.chm::/html/DebugOverview.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ComPtr<IUnknown> object = Create<IUnknown>(c.clsid);
        ComPtr<IKVBComponent> d;
        ASSERT_EQ(object.As(d), S_OK);
        vlm::Bstr title, internalName;
        // Each start value differs from the one expected, so a getter that writes nothing fails
        // the test.
        LONG category = 0, safeable = -1, safe = -1, commandId = 0;
        d->get_RenderTitle(title.ReleaseAndGetAddressOf());
        d->get_InternalScriptName(internalName.ReleaseAndGetAddressOf());
        d->get_Category(&category);
        d->get_IsSafeable(&safeable);
        d->get_Safe(&safe);
        EXPECT_EQ(vlm::WideToAnsi(title.View()), c.title);
        EXPECT_EQ(vlm::WideToAnsi(internalName.View()), c.internalName);
        EXPECT_EQ(category, c.category);
        EXPECT_EQ(safeable, c.safeable);
        EXPECT_EQ(safe, 0);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(object.As(ui), S_OK);
        vlm::Bstr help;
        EXPECT_EQ(ui->GetCommandId(&commandId), S_OK);
        EXPECT_EQ(commandId, c.commandId);
        EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(help.View(), c.helpPath);
    }
    ComPtr<IKVBUserInterface> helper = Create<IKVBUserInterface>(CLSID_KVBDebugMessage);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    EXPECT_EQ(helper->GenerateScript(engine.Get(), 0), E_NOTIMPL);
    EXPECT_TRUE(engine->calls.empty()) << "the helper adds nothing to the script";
}

// The text names zeta first and twice, yet the script handles alpha before zeta and each of them
// once. "my var" is no identifier, the name with the quote would end the string literal and add a
// call of its own, var is a reserved word, and Object is what the declarations themselves use.
TEST_F(DebugActorTest, ScriptDeclaresEachPlaceholderOnceThenCallsExecute) {
    const struct Case {
        LONG safe;
        const char* call;
    } cases[] = {{0, "Alert1.Execute(this);"}, {1, "Retval = Alert1.Execute(this);"}};
    // With Safe set, the call's answer is assigned to Retval; otherwise it is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        descriptor->put_Safe(c.safe);
        // Names a script cannot carry as they are get no declaration.
        descriptor->put_String(
            vlm::Bstr(u"<%zeta%> and <%alpha%>, again <%zeta%><%my var%><%a\");x();//%><%var%><%Object%>")
                .Get());
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(alert.As(ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x4), S_OK);
        // The order matters: the Execute2 calls that hand over the values stand before the Execute
        // that shows them, and the alert itself is added as an item last.
        const std::vector<std::string> calls = {
            "Code|Alert1.Execute2(\"alpha\",alpha);",
            "Variable|alpha new Object",
            "Code|Alert1.Execute2(\"zeta\",zeta);",
            "Variable|zeta new Object",
            std::string("Code|") + c.call,
            "Item|Alert1|6",
        };
        EXPECT_EQ(engine->calls, calls);
    }
}

TEST_F(DebugActorTest, Execute2KeepsOnlyTextsOfStringNames) {
    // The descriptor serves as an object that scripts can call but that has no IDispatchEx.
    ComPtr<IDispatch> descriptorDispatch;
    QueryInterfaceTo(descriptor.Get(), descriptorDispatch);
    const struct Case {
        const char* what;
        vlm::Variant name;
        ComPtr<IDispatch> variable;
        LONG kept;
    } cases[] = {
        {"a string", vlm::Variant(u"who"), ComPtr<IDispatch>(Variable(vlm::Variant(u"Ann")).Get()), 1},
        {"a number", vlm::Variant(u"id"), ComPtr<IDispatch>(Variable(vlm::Variant(17)).Get()), 0},
        {"no value member", vlm::Variant(u"id"), ComPtr<IDispatch>(Variable(std::nullopt).Get()), 0},
        {"a name that is no string", vlm::Variant(5), ComPtr<IDispatch>(Variable(vlm::Variant(u"x")).Get()),
         0},
        {"a name that is no identifier", vlm::Variant(u"my var"),
         ComPtr<IDispatch>(Variable(vlm::Variant(u"x")).Get()), 0},
        {"a holder without IDispatchEx", vlm::Variant(u"id"), descriptorDispatch, 0},
        {"no holder", vlm::Variant(u"id"), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Execute2(c.name, c.variable.Get()), c.kept);
    }
    // A name without a kept text becomes nothing in the output, so three of the four brackets stay
    // empty. 17 is missing because a number is not kept, not even as text.
    Run(0x00, u"[<%who%>][<%id%>][<%5%>][<%my var%>]");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "[Ann][][][]");

    // A later value replaces the earlier one and stays for later runs.
    EXPECT_EQ(Execute2(vlm::Variant(u"who"), Variable(vlm::Variant(u"Bo")).Get()), 1);
    Run(0x00, u"<%who%>");
    Run(0x00, u"<%who%>!");
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Bo");
    EXPECT_EQ(boxes.Boxes()[2].text, "Bo!");
}

TEST_F(DebugActorTest, ModesChooseTheActionAndTheType) {
    descriptor->put_RenderTitle(vlm::Bstr(u"My alert").Get());
    const struct Case {
        // At most one of the two below is set; with neither, the case expects no box and no log
        // entry.
        LONG flags;
        std::optional<UINT> boxType; // a box of this type
        std::optional<LONG> logType; // else a log entry of this type
    } cases[] = {
        {0x00, MB_OK, {}},
        {0x10, MB_ICONINFORMATION, {}},
        {0x20, MB_ICONWARNING, {}},
        {0x30, MB_ICONERROR, {}},
        {0x40, MB_OK, {}},
        {0x01, {}, 0},
        {0x11, {}, 0},
        {0x21, {}, 1},
        {0x31, {}, 2},
        {0xF1, {}, 0},
        {0x12, {}, {}},
        {0x33, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Boxes add up over the cases, so the count is compared with the one before; the log is
        // simply emptied.
        const std::size_t boxesBefore = boxes.Boxes().size();
        logger->entries.clear();
        Run(c.flags, u"Alert text");
        if (c.boxType) {
            ASSERT_EQ(boxes.Boxes().size(), boxesBefore + 1);
            const vlm::MessageBoxRequest box = boxes.Boxes().back();
            EXPECT_EQ(box.text, "Alert text");
            EXPECT_EQ(box.caption, "VLM Debug Alert");
            EXPECT_EQ(box.type, *c.boxType);
        } else {
            EXPECT_EQ(boxes.Boxes().size(), boxesBefore);
        }
        if (c.logType) {
            // One line makes two entries, the same text first with type -1 and then with the type
            // chosen.
            const std::vector<DebuggerTestEntry> entries = {
                {-1, 4711, "My alert", "Alert text", false},
                {*c.logType, 4711, "My alert", "Alert text", false},
            };
            EXPECT_EQ(logger->entries, entries);
        } else {
            EXPECT_TRUE(logger->entries.empty());
        }
    }
}

TEST_F(DebugActorTest, ABoxShowsAtMost4095Bytes) {
    // The box gets 4095 of the 5000 characters, here one byte each, and the rest is dropped.
    Run(0x00, std::u16string(5000, u'x').c_str());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, std::string(4095, 'x'));
    logger->entries.clear();
    Run(0x01, std::u16string(5000, u'y').c_str());
    ASSERT_EQ(logger->entries.size(), 2u);
    EXPECT_EQ(logger->entries[1].text.size(), 5000u) << "the log takes the whole text";
}

// The name ends at the first line break, with or without a carriage return before it. Placeholders
// are replaced in it as in other texts, so the unknown name leaves "/sounds/.wav". An empty text
// still asks for a sound, with an empty name.
TEST_F(DebugActorTest, SoundPlaysTheFileOfTheFirstLine) {
    const struct Case {
        const char16_t* text;
        const char* file;
    } cases[] = {
        {u"/sounds/ding.wav\r\nand a note", "/sounds/ding.wav"},
        {u"/sounds/bell.wav\nnote", "/sounds/bell.wav"},
        {u"/sounds/<%name%>.wav", "/sounds/.wav"},
        {u"", ""},
    };
    for (const Case& c : cases)
        Run(0x32, c.text);
    // Asserted first, because the loop below matches sounds and cases by position.
    ASSERT_EQ(player.sounds.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(player.sounds[i].sound, cases[i].file);
        // SND_SYNC makes the call wait until the sound has ended, and SND_FILENAME has the name
        // read as a file.
        EXPECT_EQ(player.sounds[i].flags, SND_FILENAME | SND_SYNC);
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << "the type is not used";
    EXPECT_TRUE(logger->entries.empty());
}

TEST_F(DebugActorTest, FailedSoundIsReportedToTheDebuggerAndTheHostsLog) {
    descriptor->put_RenderTitle(vlm::Bstr(u"My alert").Get());
    // The report quotes the directory the process runs in, so the expected text has to be built
    // from the real one.
    char directory[4096] = {};
    ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
    const std::string report = std::string("Filename: /missing.wav\nCurrent directory: ") + directory +
                               "\nError string: The system cannot find the file specified.\nError code: 2";

    // Without a debugger the report goes to the host's log alone.
    player.failure = ERROR_FILE_NOT_FOUND;
    Run(0x02, u"/missing.wav");
    EXPECT_EQ(logger->entries, (std::vector<DebuggerTestEntry>{{-1, 4711, "My alert", report, false},
                                                               {2, 4711, "My alert", report, false}}));

    // With one, to the debugger and then once more to the host's log; a code without a text of the
    // system's reads "Generic Error".
    ComPtr<IKVBDebugSupport> support;
    ASSERT_NO_FATAL_FAILURE(AttachDebugger(support));
    player.failure = 4321;
    // Emptied so that the three entries expected next are those of the second run alone.
    logger->entries.clear();
    Run(0x02, u"/missing.wav");
    const std::string generic = std::string("Filename: /missing.wav\nCurrent directory: ") + directory +
                                "\nError string: Generic Error\nError code: 4321";
    ExpectToTheDebuggerAndTheHostsLog(2, generic);
    support->ReleaseDebugger();
}

// A sound longer than the limit plays that far and says so in one line of its own, to the debugger and
// to the host's log; it is no failure.
TEST_F(DebugActorTest, ASoundCutAtTheLimitIsOneWarningLine) {
    // An empty player brings the default one back and returns the recorder's, which is put in
    // again at the end. Should an assertion leave the test early, the fixture's recorder still
    // restores the earlier player in its destructor.
    vlm::SoundPlayer recorder = vlm::SetSoundPlayer({});
    vlm::testing::TempHome home;
    const vlm::testing::SoundDeviceFile device(home.Path(), true);
    // A low rate keeps the file small: one second over the limit of 300 makes 301 * 1000 = 301000
    // samples, of which 300000 may be played.
    constexpr long kRate = 1000;
    const std::string file = home.Path() + "/long.wav";
    vlm::testing::WriteWaveFile(file, std::vector<std::int16_t>((vlm::kMaxSoundSeconds + 1) * kRate, 7), 1,
                                kRate);
    descriptor->put_RenderTitle(vlm::Bstr(u"My alert").Get());
    ComPtr<IKVBDebugSupport> support;
    ASSERT_NO_FATAL_FAILURE(AttachDebugger(support));
    // The counter runs on through the process, so the test compares it with its value before the
    // run.
    const std::uint64_t failuresBefore = vlm::ComponentFailureCount();
    Run(0x02, vlm::AnsiToWide(file).c_str());
    support->ReleaseDebugger();
    vlm::SetSoundPlayer(std::move(recorder));
    EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore);
    // The device must have got exactly the samples up to the limit, so the cut falls neither early
    // nor late.
    EXPECT_EQ(device.Played().size(), static_cast<std::size_t>(vlm::kMaxSoundSeconds * kRate));
    const std::string line = "Sound cut at 300 seconds, its limit: " + file;
    ExpectToTheDebuggerAndTheHostsLog(kKVBLogWarning, line);
}

// The default player plays the file on the sound device (here one that writes into a file); what it
// cannot play is reported with the reason.
TEST_F(DebugActorTest, TheFileIsPlayedOnTheDeviceOrTheFailureReported) {
    vlm::SoundPlayer recorder = vlm::SetSoundPlayer({});
    vlm::testing::TempHome home;
    const std::string wave = home.Path() + "/ding.wav", text = home.Path() + "/note.wav";
    // Includes the largest and the smallest 16-bit values, so a sample changed by scaling or by a
    // lost sign would show in the comparison.
    const std::vector<std::int16_t> samples = {0, 1200, -1200, 32767, -32768, 5};
    vlm::testing::WriteWaveFile(wave, samples, 1, 8000);
    // Begins with the letters of a wave file but holds no sound, so the file is found and then
    // refused for its content, with another code than the missing one.
    std::ofstream(text) << "RIFF, and no sound";
    const struct Case {
        std::string file;
        // Whether the device is connected; the last case plays a good file without one.
        bool device;
        const char* reason; // empty: played
    } cases[] = {
        {wave, true, ""},
        {home.Path() + "/missing.wav", true, "The system cannot find the file specified.\nError code: 2"},
        {text, true, "Data of this type is not supported.\nError code: 1630"},
        {wave, false, "The device is not connected.\nError code: 1167"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        logger->entries.clear();
        const std::string folder = home.Path() + "/device";
        // The folder starts empty for each case; otherwise the samples played in the first would
        // be read back as played in the later ones.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const vlm::testing::SoundDeviceFile device(folder, c.device);
        const std::uint64_t failuresBefore = vlm::ComponentFailureCount();
        // The second line belongs to the text but not to the file name.
        Run(0x02, vlm::AnsiToWide(c.file + "\nnote").c_str());
        EXPECT_EQ(vlm::ComponentFailureCount() - failuresBefore, *c.reason ? 1u : 0u)
            << "a sound not played fails";
        if (!*c.reason) {
            EXPECT_TRUE(logger->entries.empty());
            EXPECT_EQ(device.Played(), samples);
            continue;
        }
        EXPECT_EQ(device.Played(), std::vector<std::int16_t>{});
        // The first entry is the copy with type -1; the one compared below carries the error type.
        ASSERT_EQ(logger->entries.size(), 2u);
        EXPECT_EQ(logger->entries[1].type, 2);
        EXPECT_EQ(logger->entries[1].text.rfind("Filename: " + c.file + "\nCurrent directory: ", 0), 0u);
        const std::string end = std::string("\nError string: ") + c.reason;
        // Compares the end of the report; between the two parts stands the current directory,
        // which is not checked here. The min keeps the start from going below zero when the text
        // is shorter than the expected end, so the comparison fails instead of substr throwing.
        EXPECT_EQ(logger->entries[1].text.substr(logger->entries[1].text.size() -
                                                 std::min(end.size(), logger->entries[1].text.size())),
                  end);
    }
    vlm::SetSoundPlayer(std::move(recorder));
}

} // namespace
