// The Attachments Writer in-process, with the rule engine's message and the MIME library's objects, over
// messages Python's email package wrote: decoded bytes and names against Python's, the naming settings,
// the variables it reports to, hostile names and the files it cannot write.
#include "output/AttachmentsWriter.h"

#include "engine/Message.h"
#include "framework/holders/CacheSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "output/AttachmentNaming.h"
#include "output/MessageAttachments.h"
#include "output/tests/AttachmentsTestSupport.h"
#include "output/tests/OutputTestSupport.h"
#include "platform/win32/TimeZone.h"
#include "vortane/Attachments.h"
#include "vortane/DataObject.h"
#include "vortane/MessageDecoder.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

// The writer's outcome: Execute's result and the debugger's lines.
struct WriterOutcome {
    // Starts at -1, which is neither the 1 of success nor the 0 of failure, so an Execute that
    // leaves its out-parameter alone fails every comparison the tests make.
    LONG result = -1;
    std::vector<std::string> lines;
};

// Fixture of the writer tests: each test gets a fresh writer, while the generated messages are
// shared by the whole suite. A test calls Set for the settings, Variable for the variables to bind
// and Run for one execution, then compares the stored paths, the files on disk, the debugger's
// lines and the host's log.
class AttachmentsWriterTest : public OutputFixture {
protected:
    // Runs once, before the first test: the embedded Python script is saved into the folder and
    // run with that folder as its argument. It writes the .eml messages there, and beside them the
    // .expect and .shown files that two of the tests compare against.
    static void SetUpTestSuite() {
        messages = new vlm::testing::TempHome;
        const std::string script = messages->Path() + "/write.py";
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // named stream would still be open when python3 starts and could leave it a script cut
        // short.
        std::ofstream(script) << kWriteAttachmentMessages;
        ASSERT_EQ(std::system(("python3 " + script + " " + messages->Path()).c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete messages;
        messages = nullptr;
    }

    // The script name given here is the one that comes back in the generated fragment, as in
    // "AttachmentsWriter1.Execute();".
    AttachmentsWriterTest() {
        writer = Create<IKVBProcessor>(CLSID_KVBAttachProcessor);
        descriptor = DescriptorOf(writer.Get());
        descriptor->put_ScriptName(Text("AttachmentsWriter1").Get());
    }

    // Changes just the settings it is given. The others keep their value from an earlier call in
    // the same test, so a second Set can add a StoreName and go on with the same folder, and a
    // prefix that is no longer wanted has to be set to empty explicitly.
    void Set(const std::map<std::string, std::string>& texts,
             const std::map<std::string, LONG>& numbers = {}) {
        for (const auto& [name, text] : texts)
            PutCustom(descriptor.Get(), name.c_str(), text);
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        for (const auto& [name, number] : numbers) {
            vlm::Variant value(number);
            put_CustomProperty(properties.Get(), name.c_str(), value.Get());
        }
    }

    // GenerateScript, the variables bound as the rule binds them, the message put and Execute, with a
    // debugger attached.
    WriterOutcome Run(const std::string& message,
                      const std::vector<std::pair<std::string, IDispatch*>>& bound) {
        // The order follows a rule's own: the script is generated, the variables are bound, the
        // message is put, and Execute comes last. Each run has its own engine and debugger, but
        // the writer is the fixture's, so one test can run it several times and see what carries
        // over.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(writer.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : bound) {
            LONG kept = 0;
            EXPECT_EQ(writer->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
        // An empty name leaves the message out altogether, which is how a test runs the writer
        // with nothing to read from.
        if (!message.empty()) {
            ComPtr<IKVBMessage> target = Create<IKVBMessage>(CLSID_KVBMessage);
            ComPtr<IKVBDataObject> text;
            KVBCreateDataObjectFromBytes(ReadFile(messages->Path() + "/" + message + ".eml"), VT_UI1,
                                         text.ReleaseAndGetAddressOf());
            target->put_Message(text.Get());
            writer->put_Message(target.Get());
        }
        // Attached right before Execute, so the recorded lines begin with what Execute itself
        // reports, and a test can compare the whole list.
        ComPtr<OutputTestDebugger> debugger;
        vlm::CreateObject(debugger);
        ComPtr<IKVBDebugSupport> support;
        QueryInterfaceTo(writer.Get(), support);
        support->put_Debugger(debugger.Get());
        WriterOutcome run;
        EXPECT_EQ(writer->Execute(&run.result), S_OK);
        // The writer outlives this method, so it has to let go of the debugger here; the next run
        // attaches another one.
        support->ReleaseDebugger();
        run.lines = debugger->lines;
        return run;
    }

    // The paths of a store text, each line ended by CR LF.
    static std::vector<std::string> StoredPaths(const std::string& store) {
        std::vector<std::string> paths;
        std::size_t start = 0;
        // After the loop, start stands just past the last CR LF. For "a\r\nb\r\n" it goes 0, 3, 6
        // and the size is 6; a path without its line end would leave start short of the size and
        // fail the check below. An empty store gives an empty list.
        for (std::size_t end; (end = store.find("\r\n", start)) != std::string::npos; start = end + 2)
            paths.push_back(store.substr(start, end - start));
        EXPECT_EQ(start, store.size()) << "every path ends in CR LF";
        return paths;
    }

    // Lists the regular files at any depth as paths relative to the folder, sorted because a
    // directory is read in no fixed order. The folder must exist: the iterator throws on a missing
    // one, so tests that expect no folder ask fs::exists instead.
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Made in SetUpTestSuite and deleted in TearDownTestSuite. It is also the folder Run reads
    // from, so tests that compose a message themselves write their .eml file into it first.
    static inline vlm::testing::TempHome* messages = nullptr;
    // These holders stand before writer and descriptor on purpose. Members are built in this
    // order, so the classes are in place when the constructor body creates the writer, and they
    // are destroyed in reverse, so the writer is released while its classes still exist.
    ScopedClass writerClass = ScopedClass::Of<CKVBAttachProcessor>(CLSID_KVBAttachProcessor);
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
    ScopedClass messageClass = ScopedClass::Of<CKVBMessage>(CLSID_KVBMessage);
    ScopedClass dataClass = ScopedClass::Of<CKVBDataObject>(CLSID_KVBDataObject);
    ScopedClass partClass = ScopedClass::Of<CKVBMessagePart>(CLSID_KVBMessagePart);
    ScopedClass attachmentsClass = ScopedClass::Of<CKVBMessageAttachments>(CLSID_KVBMessageAttachments);
    ScopedClass partsClass = ScopedClass::Of<CKVBMessageParts>(CLSID_KVBMessageParts);
    ScopedClass decoderClass = ScopedClass::Of<CKVBMessageDecoder>(CLSID_KVBMessageDecoder);
    ComPtr<IKVBProcessor> writer;
    ComPtr<IKVBComponent> descriptor;
};

// Checks what the rule editor and the script host see of the writer: its titles and flags, the
// script fragment it generates, and the variables it offers to later steps.
TEST_F(AttachmentsWriterTest, DescriptorFragmentAndVariables) {
    LONG category = 0, safe = -1, safeable = 0, command = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Attachments Writer");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName),
              "AttachmentsWriter");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2213);

    // Variable names come from three kinds of setting: placeholders in the folder and the
    // prefixes, the lines of OutputVariables, and StoreName. The blank line and the mixed line
    // ends in OutputVariables are there to show how its lines are split.
    Set({{"OutputDirName", "<%Dir%>"},
         {"DirPrefix", "<%Day%>"},
         {"FilePrefix", "<%Who%>_"},
         {"OutputVariables", "First\r\n\nSecond\n"},
         {"StoreName", "All"}});
    // The Safe flag changes one thing in the fragment: with 1 the call's result is assigned to
    // Retval, with 0 the call stands alone.
    for (const LONG safeValue : {0, 1}) {
        descriptor->put_Safe(safeValue);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        const std::string call = safeValue ? "Retval = " : "";
        // The variables are declared in alphabetical order, whichever setting names them, and the
        // blank line of OutputVariables declares none. The code assigns the message before it
        // calls Execute, since Execute reads its attachments.
        EXPECT_EQ(engine->calls, (std::vector<std::string>{
                                     "Variable2|AttachmentsWriter1|All|All|(null)",
                                     "Variable2|AttachmentsWriter1|Day|Day|(null)",
                                     "Variable2|AttachmentsWriter1|Dir|Dir|(null)",
                                     "Variable2|AttachmentsWriter1|First|First|(null)",
                                     "Variable2|AttachmentsWriter1|Second|Second|(null)",
                                     "Variable2|AttachmentsWriter1|Who|Who|(null)",
                                     "Code|AttachmentsWriter1.Message = message;\r\n" + call +
                                         "AttachmentsWriter1.Execute();",
                                     "Item|AttachmentsWriter1|6",
                                 }));
    }
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // Four names: three lines of OutputVariables and the StoreName after them.
    // "First\r\n\nSecond\n" counts as First, an empty line and Second, and the final line end adds
    // nothing. The empty line keeps its place because line i belongs to attachment i. Names used
    // as placeholders are read, not written, so they are not offered.
    ASSERT_EQ(count, 4);
    std::vector<std::string> names;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        variables->GetVariableName(i, name.ReleaseAndGetAddressOf());
        names.push_back(KVBAnsiText(name.Get()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"First", "", "Second", "All"}));
}

// Every message's attachments, decoded, against what Python's email package decodes, under the names
// Python gives them (repeats numbered); the store text lists the paths written, in order.
TEST_F(AttachmentsWriterTest, BytesAndNamesEqualPythons) {
    for (const char* message : {"base64", "qp", "uu", "uublock", "names", "repeated", "nested"}) {
        SCOPED_TRACE(message);
        // One folder for each message, so the file count at the end of the loop covers this
        // message's attachments and no others.
        const std::string folder = home.Path() + "/" + message;
        Set({{"OutputDirName", folder}, {"StoreName", "All"}});
        const ComPtr<IDispatchEx> all = Variable();
        const WriterOutcome run = Run(message, {{"All", all.Get()}});
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.lines.back(), "Status: Succeeded");
        const auto expected = ExpectedAttachments(ReadFile(messages->Path() + "/" + message + ".expect"));
        const std::vector<std::string> paths = StoredPaths(ValueOf(all.Get()));
        // A fatal check, because the loop below indexes expected with the positions of paths and
        // would read past its end if there were more paths than attachments.
        ASSERT_EQ(paths.size(), expected.size()) << ValueOf(all.Get());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(paths[i], folder + "/" + expected[i].first);
            EXPECT_EQ(ReadFile(paths[i]), expected[i].second) << paths[i];
        }
        // Fewer files than attachments would mean that two of them went into one file; more would
        // mean a file that was written but not reported.
        EXPECT_EQ(FilesIn(folder).size(), expected.size());
    }
}

// Names from mail cannot leave the folder: each becomes one component of it. (The last part's empty name
// names nothing: it is written under the fallback name with its type's extension, after the named ones.)
TEST_F(AttachmentsWriterTest, HostileNamesStayInTheirFolder) {
    const std::string folder = home.Path() + "/hostile";
    Set({{"OutputDirName", folder}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome run = Run("hostile", {{"All", all.Get()}});
    EXPECT_EQ(run.result, 1);
    // The longest name allowed, ending in .txt: the stem gives way and the extension is kept. The
    // expected names of the next test put the limit at 200 bytes, so here the stem is 196 letters.
    const std::string longName = std::string(kKVBMaxAttachmentNameBytes - 4, 'n') + ".txt";
    // The names stand in the order of the message's parts. Four parts have names that leave
    // nothing usable and fall back to "attachment", the repeats numbered (1) to (3). The last one
    // needs no number, because its extension already makes "attachment.bin" a different name.
    const std::vector<std::string> names = {"attachment",    "attachment (1)", "attachment (2)", "passwd",
                                            "x.txt",         "b.txt",          "attachment (3)", "c_evil.txt",
                                            "tab_here_.txt", longName,         "attachment.bin"};
    const std::vector<std::string> paths = StoredPaths(ValueOf(all.Get()));
    ASSERT_EQ(paths.size(), names.size()) << ValueOf(all.Get());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i], folder + "/" + names[i]);
        // Part i carries the text "body" and its index, so this ties each cleaned name to the part
        // it came from; a mere list of names would not notice two bodies swapped.
        EXPECT_EQ(ReadFile(paths[i]), "body" + std::to_string(i));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(FilesIn(folder), sorted);
    EXPECT_FALSE(fs::exists(home.Path() + "/etc")) << "nothing outside the folder";
}

// Both slash and backslash separate folders whatever the platform, and the last component is the
// one that counts: "C:\Users\x.doc" gives "x.doc". An empty name or ".." gives the fallback. A
// colon and each control character become one underscore, so "a:b" followed by two control bytes
// gives "a_b__".
TEST_F(AttachmentsWriterTest, SafeNamesAreOneComponentOfBoundedLength) {
    const std::string accent = "\xC3\xA9"; // é in UTF-8: a cut keeps it whole
    // The long cases work at the 200-byte limit. 195 letters, a two-byte accent and ".txt" make
    // 201 bytes, leaving 196 for the stem; the accent would be split there, so it goes entirely
    // and 199 bytes remain. With 194 letters the total is exactly 200 and nothing is cut. An
    // extension too long to keep whole is cut at the end instead: "x." and 198 letters.
    const struct {
        std::string name;
        std::string safe;
    } cases[] = {
        {"", "attachment"},
        {"..", "attachment"},
        {"a/b\\..", "attachment"},
        {"C:\\Users\\x.doc", "x.doc"},
        {"a:b\x1F\x7F", "a_b__"},
        {"ok name.pdf", "ok name.pdf"},
        {std::string(199, 'a') + accent + ".txt", std::string(196, 'a') + ".txt"},
        {std::string(195, 'a') + accent + ".txt", std::string(195, 'a') + ".txt"},
        {std::string(194, 'a') + accent + ".txt", std::string(194, 'a') + accent + ".txt"},
        {"x." + std::string(300, 'e'), "x." + std::string(198, 'e')},
    };
    for (const auto& c : cases) {
        const std::string safe = KVBSafeAttachmentName(c.name);
        EXPECT_EQ(safe, c.safe) << c.name.substr(0, 20);
        EXPECT_LE(safe.size(), kKVBMaxAttachmentNameBytes);
    }
}

// The naming settings: sub-directory made once for the run, the file's own parts between stem and
// extension, an identifier per file.
TEST_F(AttachmentsWriterTest, NamesAreComposedFromTheSettings) {
    const std::string folder = home.Path() + "/named";
    // The folder comes out as "In-mon/T": DirPrefix ends in a backslash, which starts another
    // level, and the quoted time picture gives a plain T. DirDate is set but switched off by
    // DirCheckDate 0, and a DirID of 0 adds no characters although DirCheckID is on. Quoted
    // pictures keep this half of the test independent of the clock.
    Set({{"OutputDirName", folder + "\\"},
         {"DirPrefix", "In-<%Day%>\\"},
         {"DirDate", "yyyyMMdd"},
         {"DirTime", "'T'"},
         {"FilePrefix", "x_"},
         {"FileDate", "'d'"},
         {"FileTime", "'t'"},
         {"StoreName", "All"}},
        {{"DirCheckDate", 0},
         {"DirCheckTime", 1},
         {"DirCheckID", 1},
         {"DirID", 0},
         {"FileCheckDate", 1},
         {"FileCheckTime", 1},
         {"FileCheckID", 1},
         {"FileID", 8}});
    const ComPtr<IDispatchEx> all = Variable();
    const ComPtr<IDispatchEx> day = Variable(TextValue("mon"));
    WriterOutcome run = Run("naming", {{"All", all.Get()}, {"Day", day.Get()}});
    EXPECT_EQ(run.result, 1);
    std::vector<std::string> paths = StoredPaths(ValueOf(all.Get()));
    ASSERT_EQ(paths.size(), 3u);
    // The sub-directory and FilePrefix together, the part that all three paths have in common.
    const std::string dir = folder + "/In-mon/T/x_";
    const std::regex id("[0-9a-z]{8}");
    // The extension starts at the last dot: "archive.tar.gz" splits into "archive.tar" and ".gz",
    // ".profile" is all extension with an empty stem, and "README" has none. The first file is
    // therefore "x_archive.tardt", eight identifier characters and ".gz".
    const std::string stems[] = {"archive.tar", "", "README"};
    const std::string extensions[] = {".gz", ".profile", ""};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(paths[i].substr(0, dir.size()), dir) << paths[i];
        const std::string name = paths[i].substr(dir.size());
        const std::string head = stems[i] + "dt";
        // Fatal, so that the cut below stays in range: substr throws when its start lies past the
        // end of the name.
        ASSERT_EQ(name.substr(0, head.size()), head) << name;
        const std::string rest = name.substr(head.size());
        EXPECT_TRUE(std::regex_match(rest.substr(0, 8), id)) << name;
        EXPECT_EQ(rest.substr(8), extensions[i]);
        ids.insert(rest.substr(0, 8));
        EXPECT_TRUE(fs::exists(paths[i]));
    }
    EXPECT_EQ(ids.size(), 3u) << "each file draws its own identifier";

    // A date picture and a sub-directory identifier drawn once: every file of the run in one folder.
    Set({{"OutputDirName", folder + "2"}, {"DirPrefix", ""}, {"FilePrefix", ""}}, {{"DirCheckDate", 1},
                                                                                   {"DirCheckTime", 0},
                                                                                   {"DirID", 6},
                                                                                   {"FileCheckTime", 0},
                                                                                   {"FileCheckID", 0},
                                                                                   {"FileCheckDate", 0}});
    // The local time is read on both sides of the run, so a run that crosses midnight still
    // matches one of the two dates.
    SYSTEMTIME before{}, after{};
    GetLocalTime(&before);
    run = Run("naming", {{"All", all.Get()}});
    GetLocalTime(&after);
    paths = StoredPaths(ValueOf(all.Get()));
    ASSERT_EQ(paths.size(), 3u);
    // The sub-directory is the date and the identifier with nothing between: eight digits for
    // yyyyMMdd, then the six characters of DirID. DirDate and DirCheckID are still those of the
    // first Set. Comparing the other paths with this one shows that the identifier is drawn once
    // for the run and not once for each file.
    const std::string sub = fs::path(paths[0]).parent_path().filename().string();
    const std::string date = sub.substr(0, 8);
    EXPECT_TRUE(date == KVBFormatDatePicture(before, "yyyyMMdd") ||
                date == KVBFormatDatePicture(after, "yyyyMMdd"))
        << sub;
    EXPECT_TRUE(std::regex_match(sub.substr(8), std::regex("[0-9a-z]{6}"))) << sub;
    for (const std::string& path : paths)
        EXPECT_EQ(fs::path(path).parent_path().filename().string(), sub);
    // With the prefix emptied and the date, time and identifier of the file switched off, the
    // attachments' own names come through unchanged, the leading dot of ".profile" included.
    EXPECT_EQ(fs::path(paths[0]).filename().string(), "archive.tar.gz");
    EXPECT_EQ(fs::path(paths[1]).filename().string(), ".profile");
}

// Empty OutputDirName and DirPrefix: the files go into the current directory, the paths are relative; a
// file left by an earlier run is written over and ends as long as the attachment.
TEST_F(AttachmentsWriterTest, NoFolderWritesIntoTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is put back right after the run
    // and before any check. The checks use absolute paths under home and do not depend on it.
    const fs::path previous = fs::current_path();
    fs::current_path(home.Path());
    // A hundred bytes where the attachment has five. Writing over them without shortening the file
    // would leave 95 of the old ones behind the new text, and the last check of the test would see
    // them.
    WriteFile(home.Path() + "/a.bin", std::string(100, 'z'));
    Set({{"OutputVariables", "First\n"}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> first = Variable();
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome run = Run("three", {{"First", first.Get()}, {"All", all.Get()}});
    fs::current_path(previous);
    EXPECT_EQ(run.result, 1);
    // A variable of its own gets the bare path; the store gets every path with CR LF after it, the
    // last one too.
    EXPECT_EQ(ValueOf(first.Get()), "a.bin");
    EXPECT_EQ(ValueOf(all.Get()), "a.bin\r\nb.bin\r\nc.bin\r\n");
    EXPECT_EQ(ReadFile(home.Path() + "/a.bin"), "a.bin");
}

// Line i of OutputVariables reports attachment i; without its own variable and without a store an
// attachment is not written and the run fails, with one log line for the message saying how many.
TEST_F(AttachmentsWriterTest, EachAttachmentNeedsAVariable) {
    const std::string folder = home.Path() + "/vars";
    // The message has three attachments. The first has a bound variable, the second has a line
    // whose variable is not bound, and the third has no line at all. The last two come to the same
    // end: nothing can report them.
    Set({{"OutputDirName", folder}, {"OutputVariables", "First\nUnbound\n"}});
    const ComPtr<IDispatchEx> first = Variable();
    const WriterOutcome run = Run("three", {{"First", first.Get()}});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(ValueOf(first.Get()), folder + "/a.bin");
    const std::string notWritten =
        "2 attachments were not written: no variable takes its path: set StoreName";
    // The debugger gets a line for each attachment left out, in their order, while the host's log
    // gets one error with the count. The logged text also passes through the debugger, marked
    // "(type 2)".
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"Setup variable: First", "Variable data: " + folder + "/a.bin",
                                        "Can't setup variable for attachment: b.bin",
                                        "Can't setup variable for attachment: c.bin",
                                        "(type 2) " + notWritten, "Status: Failed"}));
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"a.bin"}));
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Attachments Writer: " + notWritten});

    // Only the store is added; the folder and OutputVariables remain from above. The store now
    // reports the two attachments that had no variable of their own, so they are written and the
    // run succeeds, and a.bin is written a second time.
    Set({{"StoreName", "All"}});
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome stored = Run("three", {{"First", first.Get()}, {"All", all.Get()}});
    EXPECT_EQ(stored.result, 1);
    const std::string paths = folder + "/a.bin\r\n" + folder + "/b.bin\r\n" + folder + "/c.bin\r\n";
    EXPECT_EQ(ValueOf(all.Get()), paths);
    EXPECT_EQ(stored.lines.back(), "Status: Succeeded");
    // Counted from the end, since the attachments' own lines come before it: the store is set
    // once, after the last attachment, and just its value and the status follow.
    EXPECT_EQ(stored.lines[stored.lines.size() - 3], "Setup variable: All");
    // Still the one error of the first run, as the log is not cleared between the two; the second
    // run added none.
    EXPECT_EQ(LoggedErrors().size(), 1u);
}

// A message without attachments is a success that leaves no trace: the bound variables keep their
// old value and the output folder is not even created. The folder is made for a file to be
// written, not at the start of the run.
TEST_F(AttachmentsWriterTest, NoAttachmentsSucceedsAndNoMessageFails) {
    Set({{"OutputDirName", home.Path() + "/none"}, {"OutputVariables", "First\n"}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> first = Variable(TextValue("before"));
    const ComPtr<IDispatchEx> all = Variable(TextValue("before"));
    const WriterOutcome plain = Run("plain", {{"First", first.Get()}, {"All", all.Get()}});
    EXPECT_EQ(plain.result, 1);
    EXPECT_EQ(plain.lines, (std::vector<std::string>{"Status: Succeeded"}));
    EXPECT_EQ(ValueOf(first.Get()), "before");
    EXPECT_EQ(ValueOf(all.Get()), "before");
    EXPECT_FALSE(fs::exists(home.Path() + "/none"));

    // The writer is the one that just had a message. That this run fails shows that an earlier
    // run's message is not used again.
    const WriterOutcome none = Run("", {{"All", all.Get()}});
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.lines, (std::vector<std::string>{"Status: Failed"}));
}

// An enclosed message whose part ends inside its own header block has no text to open: it is written as
// it stands (nothing) as message.eml, and the attachments before and after it are written too.
TEST_F(AttachmentsWriterTest, AnEnclosedMessageThatDoesNotOpenIsWrittenBesideTheOthers) {
    // The message/rfc822 part has no blank line before the next boundary, so its headers run up to
    // the delimiter and no body follows them. The parts on either side are well formed and show
    // whether the walk gets past it.
    WriteFile(messages->Path() + "/enclosed-unopened.eml",
              "From: a@example.org\r\nSubject: Enclosed\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\n\r\nBody.\r\n"
              "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"first.txt\"\r\n"
              "\r\nFirst.\r\n"
              "--b\r\nContent-Type: message/rfc822\r\nSubject: inner\r\n"
              "--b\r\nContent-Type: application/octet-stream\r\n"
              "Content-Disposition: attachment; filename=\"last.bin\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nTGFzdC4=\r\n"
              "--b--\r\n");
    const std::string folder = home.Path() + "/enclosed-unopened";
    Set({{"OutputDirName", folder}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome run = Run("enclosed-unopened", {{"All", all.Get()}});
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.lines.back(), "Status: Succeeded");
    std::vector<std::string> stored = StoredPaths(ValueOf(all.Get()));
    // Sorted, because this test is about which files are written and not about the place of the
    // enclosed message among them.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{folder + "/first.txt", folder + "/last.bin",
                                                folder + "/message.eml"}));
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"first.txt", "last.bin", "message.eml"}));
    EXPECT_EQ(ReadFile(folder + "/first.txt"), "First.");
    EXPECT_EQ(ReadFile(folder + "/last.bin"), "Last.");
    EXPECT_EQ(ReadFile(folder + "/message.eml"), "");
}

// A folder that cannot be made: each attachment's open fails with the text of the host's log, the run goes on
// and fails, and no variable hears of a file not written.
TEST_F(AttachmentsWriterTest, AFolderThatCannotBeWrittenFailsEachFile) {
    // A regular file stands where a parent folder is needed, so making the folder fails for every
    // user, root included. Permission bits would not stop root, and the result would then depend
    // on who runs the test.
    WriteFile(home.Path() + "/taken", "a file where the folder should be");
    const std::string folder = home.Path() + "/taken/sub";
    Set({{"OutputDirName", folder}, {"OutputVariables", "First\n"}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> first = Variable(TextValue("before"));
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome run = Run("three", {{"First", first.Get()}, {"All", all.Get()}});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(ValueOf(first.Get()), "before");
    EXPECT_EQ(ValueOf(all.Get()), "");
    // Each error text names the current directory, so it is read here and not assumed.
    const std::string cwd = fs::current_path().string();
    std::vector<std::string> expected;
    // One error for each attachment, since the run tries all three. Each text spans three lines
    // but arrives as a single entry, in the debugger as well as in the log.
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        expected.push_back("Current directory: " + cwd + "\nCan't open file for writing: " + folder + "/" +
                           name + "\nError string: The system cannot find the path specified.");
    std::vector<std::string> logged;
    // Picks the errors out of the debugger's lines; the marker "(type 2) " is nine characters
    // long, and what follows it is the error's text.
    for (const std::string& line : run.lines)
        if (line.rfind("(type 2) ", 0) == 0)
            logged.push_back(line.substr(9));
    EXPECT_EQ(logged, expected);
    // The host's log holds the same texts in the same order, with the writer's title in front.
    std::vector<std::string> host;
    for (const std::string& line : expected)
        host.push_back("Attachments Writer: " + line);
    EXPECT_EQ(LoggedErrors(), host);
    EXPECT_EQ(run.lines.back(), "Status: Failed");
}

// A file system of its own, mounted for the test (which needs root for it).
class ScopedTmpfs {
public:
    // The mount point has to exist before the mount. A mount that is refused is remembered, not
    // reported, so that the test can skip itself.
    ScopedTmpfs(const std::string& folder, const char* options, unsigned long flags) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options) == 0;
    }
    // Unmounts just what this object mounted. MNT_DETACH takes the file system out of the tree at
    // once even if something in it is still open. As a local of the test, the object goes before
    // the fixture removes the folder around it.
    ~ScopedTmpfs() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// A full disk: the attachment that does not fit is reported with the system's text and removed, so no cut
// file passes for it; the others are written and reported.
TEST_F(AttachmentsWriterTest, AFullDiskLeavesNoCutFile) {
    // A file system of 64 KB fills up without touching the real disk. If it cannot be mounted, the
    // test has to stop here: in the plain folder the big attachment would simply fit.
    const std::string folder = home.Path() + "/small";
    const ScopedTmpfs disk(folder, "size=64k", 0);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    Set({{"OutputDirName", folder}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome run = Run("big", {{"All", all.Get()}});
    EXPECT_EQ(run.result, 0);
    // The order small, after shows that the run went on past the failure. Removing the cut file
    // also gives its space back, so the attachment after it can still be written.
    EXPECT_EQ(ValueOf(all.Get()), folder + "/small.bin\r\n" + folder + "/after.bin\r\n");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"after.bin", "small.bin"}));
    const std::vector<std::string> errors = LoggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    // Searching from position 0 tests that the text starts this way. Of the system's error text
    // only its label is checked, so the test does not depend on its wording.
    EXPECT_EQ(errors[0].rfind("Attachments Writer: Filename: " + folder + "/big.bin\n", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("Error string: "), std::string::npos) << errors[0];
    EXPECT_EQ(run.lines.back(), "Status: Failed");
}

TEST_F(AttachmentsWriterTest, AReadOnlyFileSystemFailsTheRun) {
    const std::string folder = home.Path() + "/readonly";
    // The read-only mount also refuses root, which the permissions of an ordinary folder would
    // not. ScopedTmpfs creates the mount point beforehand; the "in" folder below it is what the
    // writer fails to make, once for each of the three attachments.
    const ScopedTmpfs disk(folder, "size=64k", MS_RDONLY);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    Set({{"OutputDirName", folder + "/in"}, {"StoreName", "All"}});
    const ComPtr<IDispatchEx> all = Variable();
    const WriterOutcome run = Run("three", {{"All", all.Get()}});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(ValueOf(all.Get()), "");
    EXPECT_EQ(LoggedErrors().size(), 3u);
    EXPECT_FALSE(fs::exists(folder + "/in"));
}

// A value filled into the folder after its start, or into a prefix, is one name: a Subject "../.ssh" and
// an attachment named "authorized_keys" stay inside the mail folder.
TEST_F(AttachmentsWriterTest, MessageValuesNameOneFolderInsideTheBase) {
    const std::string mail = home.Path() + "/mail";
    // In a value filled in after the start, separators become underscores instead of cutting the
    // value down to its last component: "../.ssh" turns into ".._.ssh". As DirPrefix it names a
    // folder, and as FilePrefix it runs straight into the file name, ".._.ssha.bin". At the start
    // of OutputDirName the value keeps its separators.
    const struct Case {
        std::string folder, dirPrefix, filePrefix;
        const char* written; // under home
    } cases[] = {
        {mail + "/<%Subject%>", "", "", "/mail/.._.ssh/a.bin"},
        {mail, "<%Subject%>", "", "/mail/.._.ssh/a.bin"},
        {mail, "", "<%Subject%>", "/mail/.._.ssha.bin"},
        // The folder's start is a path: a rule chains a path through a variable.
        {"<%Subject%>/in", "", "", "/.ssh/in/a.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Two of the cases write to the same path, so the folder is removed first; otherwise a
        // file left by one case could satisfy the next.
        fs::remove_all(mail);
        Set({{"OutputDirName", c.folder},
             {"DirPrefix", c.dirPrefix},
             {"FilePrefix", c.filePrefix},
             {"StoreName", "All"}});
        // Decides which Subject the case gets: a full path where the placeholder opens the folder,
        // the climbing "../.ssh" elsewhere.
        const bool atStart = c.folder.rfind("<%", 0) == 0;
        const auto subject = Variable(TextValue(atStart ? home.Path() + "/.ssh" : "../.ssh"));
        const auto all = Variable();
        EXPECT_EQ(Run("three", {{"Subject", subject.Get()}, {"All", all.Get()}}).result, 1);
        EXPECT_EQ(ReadFile(home.Path() + c.written), "a.bin");
        // Taken literally, "../.ssh" below the mail folder would lead to this very path, so its
        // absence shows that the value did not climb. The case with the placeholder at the start
        // creates it legitimately and is left out.
        if (!atStart) {
            EXPECT_FALSE(fs::exists(home.Path() + "/.ssh"));
        }
        fs::remove_all(home.Path() + "/.ssh");
    }
}

// A link or a pipe in the folder under an attachment's name is never written through nor waited on: the
// name counts as taken. A file written by an earlier run is replaced, with a line that names it.
TEST_F(AttachmentsWriterTest, LinksAndPipesTakeANameAndAReplacedFileIsLogged) {
    // Every attachment finds its name occupied in a different way: a.bin by a link to a real file,
    // b.bin and "b (1).bin" by links to nothing, c.bin by a pipe. So a goes to (1) and b to (2).
    // For c, number (1) is a regular file left from before, which is written over instead of being
    // passed by.
    const std::string folder = home.Path() + "/att";
    fs::create_directories(folder);
    WriteFile(home.Path() + "/target", "keep");
    ::symlink((home.Path() + "/target").c_str(), (folder + "/a.bin").c_str());
    ::symlink((folder + "/nowhere").c_str(), (folder + "/b.bin").c_str());
    ::symlink((folder + "/nowhere").c_str(), (folder + "/b (1).bin").c_str());
    // Opening a pipe for writing normally waits until someone reads from it, so a writer that
    // opened this name in the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder + "/c.bin").c_str(), 0600), 0);
    WriteFile(folder + "/c (1).bin", "earlier");
    Set({{"OutputDirName", folder}, {"StoreName", "All"}});
    const auto all = Variable();
    const WriterOutcome run = Run("three", {{"All", all.Get()}});
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(
        StoredPaths(ValueOf(all.Get())),
        (std::vector<std::string>{folder + "/a (1).bin", folder + "/b (2).bin", folder + "/c (1).bin"}));
    EXPECT_EQ(ReadFile(home.Path() + "/target"), "keep");
    // The links to nothing are the harder case: a check that follows links reports such a name as
    // free, and opening it to create a file would make the link's target.
    EXPECT_FALSE(fs::exists(folder + "/nowhere"));
    EXPECT_EQ(ReadFile(folder + "/a (1).bin"), "a.bin");
    EXPECT_EQ(ReadFile(folder + "/b (2).bin"), "b.bin");
    EXPECT_EQ(ReadFile(folder + "/c (1).bin"), "c.bin");
    // The replacement is told to the debugger as "(type 1)" and is no error: the log checked below
    // stays empty.
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(),
                         "(type 1) Replaced the existing file " + folder + "/c (1).bin"),
              1);
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

// A folder that a value from the message names is opened without following links: a planted link there
// fails the run with one line and writes nothing through it. Links in the folders the rule names itself
// are followed. A hard-linked or another user's file under an attachment's name takes the next number.
TEST_F(AttachmentsWriterTest, AFolderNamedByAValueIsNotFollowedAndPlantedFilesAreSkipped) {
    // The link inside mail is relative to mail, so "evil" leads to the outside folder next to it.
    // The second link, "linked", stands in the part of the path that the rule writes itself.
    const std::string mail = home.Path() + "/mail", outside = home.Path() + "/outside";
    fs::create_directories(mail);
    fs::create_directories(outside);
    fs::create_directories(home.Path() + "/real");
    ::symlink("../outside", (mail + "/evil").c_str());
    ::symlink((home.Path() + "/real").c_str(), (home.Path() + "/linked").c_str());
    // The value "evil" is tried as the last folder, as DirPrefix and as a folder in the middle of
    // the path; all three are refused. An ordinary value makes a new folder, and a link that comes
    // before the placeholder is followed, so "linked/fine" ends up in "real/fine".
    const struct Case {
        std::string folder, dirPrefix, subject;
        std::string written; // the folder the files went into; empty: none written
    } cases[] = {
        {mail + "/<%Subject%>", "", "evil", ""},
        {mail, "<%Subject%>", "evil", ""},
        {mail + "/<%Subject%>/in", "", "evil", ""},
        {mail + "/<%Subject%>", "", "fresh", mail + "/fresh"},
        {home.Path() + "/linked/<%Subject%>", "", "fine", home.Path() + "/real/fine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.dirPrefix);
        // The log grows over the runs of a test, so it is emptied here to make the error count
        // that of this case alone.
        logger->entries.clear();
        Set({{"OutputDirName", c.folder}, {"DirPrefix", c.dirPrefix}, {"StoreName", "All"}});
        const auto subject = Variable(TextValue(c.subject));
        const auto all = Variable();
        const WriterOutcome run = Run("three", {{"Subject", subject.Get()}, {"All", all.Get()}});
        const std::vector<std::string> errors = LoggedErrors();
        if (c.written.empty()) {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(ValueOf(all.Get()), "");
            // One error for the three attachments: the folder is refused for the run as a whole,
            // unlike a folder that cannot be made, which fails each file separately.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("\nError string: The folder " + mail + "/evil is a symbolic link"),
                      std::string::npos)
                << errors[0];
            continue;
        }
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(errors, std::vector<std::string>{});
        EXPECT_EQ(FilesIn(c.written), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    }
    // Has to come before the next part of the test, which puts a file of its own into the outside
    // folder.
    EXPECT_TRUE(fs::is_empty(outside));

    // Files planted under the attachments' names, in a folder of the rule's own.
    const std::string folder = home.Path() + "/planted";
    fs::create_directories(folder);
    WriteFile(outside + "/target", "keep");
    // A hard link is the same file under a second name, so writing into a.bin would change the
    // target outside the folder as well. Not being a symbolic link, it looks like any regular file
    // until its link count is read.
    ASSERT_EQ(::link((outside + "/target").c_str(), (folder + "/a.bin").c_str()), 0);
    WriteFile(folder + "/b.bin", "theirs");
    // Giving a file to another user takes root. Without it b.bin stays the test's own file and is
    // replaced like one from an earlier run, so the expected path below is "b.bin" for an ordinary
    // user and "b (1).bin" for root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((folder + "/b.bin").c_str(), 65534, 65534), 0);
    }
    Set({{"OutputDirName", folder}, {"DirPrefix", ""}, {"StoreName", "All"}});
    const auto all = Variable();
    EXPECT_EQ(Run("three", {{"All", all.Get()}}).result, 1);
    const std::string b = root ? folder + "/b (1).bin" : folder + "/b.bin";
    EXPECT_EQ(StoredPaths(ValueOf(all.Get())),
              (std::vector<std::string>{folder + "/a (1).bin", b, folder + "/c.bin"}));
    EXPECT_EQ(ReadFile(outside + "/target"), "keep");
    EXPECT_EQ(ReadFile(b), "b.bin");
    if (root) {
        EXPECT_EQ(ReadFile(folder + "/b.bin"), "theirs");
    }
}

// A message that is one part whose body names a file of its own has that body as its attachment, under
// that name; a body named by nothing, or only described, is the message's text.
TEST_F(AttachmentsWriterTest, AOnePartMessageWithANamedBodyWritesIt) {
    const std::string head = "From: a@example.org\r\nSubject: One part\r\nMIME-Version: 1.0\r\n";
    // The name may stand in Content-Disposition, even with inline, or in the name parameter of
    // Content-Type, or be percent-encoded UTF-8, where R%C3%A9sum%C3%A9 gives the bytes C3 A9 for
    // each accent. In the enclosed case the line end before the closing boundary belongs to the
    // boundary, so the files end in "a,b" without one. An empty list means that nothing is
    // written.
    const struct Case {
        const char* name;
        std::string message;
        std::vector<std::pair<std::string, std::string>> written; // name, bytes
    } cases[] = {
        {"inline-html",
         head + "Content-Type: text/html; charset=utf-8\r\n"
                "Content-Disposition: inline; filename=\"filename.html\"\r\n\r\n<p>Hi</p>\r\n",
         {{"filename.html", "<p>Hi</p>\r\n"}}},
        {"type-name",
         head + "Content-Type: text/plain; name=notes.txt\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                "bm90ZXM=\r\n",
         {{"notes.txt", "notes"}}},
        {"rfc2231",
         head +
             "Content-Type: text/plain\r\nContent-Disposition: inline; filename*=utf-8''R%C3%A9sum%C3%A9.txt"
             "\r\nContent-Description: the summary\r\n\r\ntext",
         {{"R\xC3\xA9sum\xC3\xA9.txt", "text"}}},
        {"described",
         head + "Content-Type: text/plain\r\nContent-Description: Mail message body\r\n\r\nHello",
         {}},
        {"plain", head + "Content-Type: text/html\r\nContent-Disposition: inline\r\n\r\n<p>", {}},
        // Inside an enclosed message the same: the enclosed message and its named body.
        {"enclosed",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                "Body\r\n--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n"
                "Content-Type: text/csv; name=rows.csv\r\n\r\na,b\r\n--b--\r\n",
         {{"message.eml", "Subject: inner\r\nContent-Type: text/csv; name=rows.csv\r\n\r\na,b"},
          {"rows.csv", "a,b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(messages->Path() + "/" + c.name + ".eml", c.message);
        const std::string folder = home.Path() + "/" + c.name;
        Set({{"OutputDirName", folder}, {"StoreName", "All"}});
        const auto all = Variable();
        const WriterOutcome run = Run(c.name, {{"All", all.Get()}});
        EXPECT_EQ(run.result, 1);
        if (c.written.empty()) {
            // Checked with fs::exists because there is no folder to list: none is made when the
            // message has no attachment.
            EXPECT_FALSE(fs::exists(folder));
            continue;
        }
        std::vector<std::pair<std::string, std::string>> written;
        for (const std::string& path : StoredPaths(ValueOf(all.Get())))
            written.emplace_back(fs::path(path).filename().string(), ReadFile(path));
        // The order counts here: an enclosed message comes before the body found inside it.
        EXPECT_EQ(written, c.written);
    }
}

// Messages enclosed deeper than the walk opens are written whole inside the deepest one opened, and the
// log says so once.
TEST_F(AttachmentsWriterTest, MessagesEnclosedTooDeepAreWrittenWholeWithOneLine) {
    // Wraps a message in one more level: a text, an attachment named after the level (at0.bin,
    // at1.bin and so on) and the inner message as message/rfc822. Each level has its own boundary,
    // by which the nested multiparts are told apart.
    const auto enclosing = [](const std::string& inner, int level) {
        const std::string boundary = "b" + std::to_string(level);
        return "Subject: level " + std::to_string(level) + "\r\nMIME-Version: 1.0\r\n" +
               "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary +
               "\r\nContent-Type: text/plain\r\n\r\nText\r\n--" + boundary +
               "\r\nContent-Type: application/octet-stream; name=at" + std::to_string(level) +
               ".bin\r\n\r\nx\r\n--" + boundary + "\r\nContent-Type: message/rfc822\r\n\r\n" + inner +
               "\r\n--" + boundary + "--\r\n";
    };
    // Levels 0 .. levels each hold an attachment and enclose the next; the last encloses a plain message.
    for (const int levels : {kKVBMaxEnclosedMessageDepth - 1, kKVBMaxEnclosedMessageDepth + 2}) {
        SCOPED_TRACE(levels);
        std::string message = "Subject: deepest\r\n\r\nbottom";
        // Built from the inside out, so level 0 is wrapped last and is the message that is
        // actually read.
        for (int level = levels; level >= 0; --level)
            message = enclosing(message, level);
        const std::string name = "deep" + std::to_string(levels);
        WriteFile(messages->Path() + "/" + name + ".eml", message);
        const std::string folder = home.Path() + "/" + name;
        Set({{"OutputDirName", folder}, {"StoreName", "All"}});
        const auto all = Variable();
        const WriterOutcome run = Run(name, {{"All", all.Get()}});
        EXPECT_EQ(run.result, 1);
        // Each opened level: its attachment and its enclosed message.
        const int opened = std::min(levels, kKVBMaxEnclosedMessageDepth);
        // Two files for each opened level. If opened were 3, levels 0 to 3 would give 8 paths:
        // four attachments and four enclosed messages. The innermost of those is either the plain
        // message or the first one that is too deep to open.
        EXPECT_EQ(StoredPaths(ValueOf(all.Get())).size(), static_cast<std::size_t>(2 * (opened + 1)));
        EXPECT_TRUE(fs::exists(folder + "/at" + std::to_string(opened) + ".bin"));
        EXPECT_FALSE(fs::exists(folder + "/at" + std::to_string(opened + 1) + ".bin"));
        // One line even where several levels lie beyond the limit: what is inside an unopened
        // message is not walked, so there is nothing further to report.
        const auto warned = std::count_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
            return line.find("is written whole and not opened") != std::string::npos;
        });
        EXPECT_EQ(warned, levels >= kKVBMaxEnclosedMessageDepth ? 1 : 0);
    }
}

// Parts without a name and enclosed messages are written too, as Python's own walk finds them: the same
// names (a repeat numbered) and the same bytes.
TEST_F(AttachmentsWriterTest, UnnamedPartsAndEnclosedMessagesAreWrittenAsPythonFindsThem) {
    for (const char* message : {"u-disposition", "u-empty", "u-bare", "u-text", "u-enclosed",
                                "u-enclosed-named", "u-enclosed-twice"}) {
        SCOPED_TRACE(message);
        const std::string folder = home.Path() + "/" + message;
        Set({{"OutputDirName", folder}, {"StoreName", "All"}});
        const ComPtr<IDispatchEx> all = Variable();
        const WriterOutcome run = Run(message, {{"All", all.Get()}});
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.lines.back(), "Status: Succeeded");
        std::vector<std::pair<std::string, std::string>> expected =
            ExpectedAttachments(ReadFile(messages->Path() + "/" + message + ".shown"));
        // An empty expectation would match a run that wrote nothing, so it stops the test here.
        ASSERT_FALSE(expected.empty());
        std::vector<std::pair<std::string, std::string>> written;
        for (const std::string& path : StoredPaths(ValueOf(all.Get()))) {
            // The list's named parts come before the walk's: compare without the order's numbers.
            const std::string name =
                std::regex_replace(fs::path(path).filename().string(), std::regex(" \\(\\d+\\)"), "");
            written.emplace_back(name, ReadFile(path));
        }
        // Both lists are sorted as pairs of name and bytes. Files that share a name once their
        // numbers are gone, as "message.eml" and "message (1).eml" do, then line up by content,
        // and the comparison still counts each of them.
        std::sort(expected.begin(), expected.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, expected);
    }
}

} // namespace
