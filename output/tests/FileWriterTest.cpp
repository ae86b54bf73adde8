// The File Writer in-process: its fragment, its modes, unique files, its trace and its failures.
#include "output/FileWriter.h"

#include "framework/host/SystemErrorReport.h"
#include "framework/text/UniqueNames.h"
#include "output/OutputPath.h"
#include "output/TemplateText.h"
#include "output/tests/OutputTestSupport.h"
#include "platform/win32/LastError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>

namespace {

// Drives one writer through the steps a rule script takes: Setup stores the settings, Bind
// generates the script and hands over the variables, and Execute runs it, as often as a test likes
// after one Bind.
class FileWriterTest : public OutputFixture {
protected:
    FileWriterTest() {
        writer = Create<IKVBProcessor>(CLSID_KVBFileLineProcessor);
        descriptor = DescriptorOf(writer.Get());
        descriptor->put_ScriptName(Text("FileWriter1").Get());
    }

    // The flag bits as the tests below use them: 0x100 takes the path as a folder and makes a
    // unique file in it, 0x200 appends, 0x400 overwrites. With 0 an existing file is cut as well.
    void Setup(const std::string& path, LONG flags, const std::string& text, const std::string& header = "") {
        descriptor->put_String(Text(path).Get());
        descriptor->put_Flags(flags);
        writer->put_CustomString(Text(text).Get());
        // The header is written on each Setup, even when empty, so that a loop over cases does not
        // carry over the header of the case before.
        PutCustom(descriptor.Get(), "NewTemplate", header);
    }
    // GenerateScript, then the variables bound as the rule script binds them.
    void Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        // An ASSERT needs a function returning void, and on failure it leaves Bind alone; the
        // calling test goes on.
        ASSERT_EQ(QueryInterfaceTo(writer.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(writer->AddVariable(Text(name).Get(), variable, &kept), S_OK);
            // Each variable must be accepted, so the tests bind just the names that their
            // templates or the Output setting use.
            EXPECT_EQ(kept, 1);
        }
    }
    LONG Execute() {
        // As -1 is neither of the two answers, a result left unwritten fails the test. A failed
        // write still returns S_OK and reports itself through the result 0.
        LONG result = -1;
        EXPECT_EQ(writer->Execute(&result), S_OK);
        return result;
    }
    // The folder is not made here. Tests that need something in it beforehand create it; in the
    // others the writer has to create the missing folders itself.
    std::string Folder() const { return home.Path() + "/out"; }

    // Declared first and so destroyed last: the class stays in place until the writer and its
    // descriptor are released.
    ScopedClass writerClass = ScopedClass::Of<CKVBFileLineProcessor>(CLSID_KVBFileLineProcessor);
    ComPtr<IKVBProcessor> writer;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(FileWriterTest, DescriptorAndFragment) {
    LONG category = 0, safe = -1, safeable = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "File Writer");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "FileWriter");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);

    // Placeholders are gathered from the path, the text and the header, while Output holds a bare
    // variable name. Capitals sort first in byte order, so Dir, Head and Path come before a and b,
    // and a is declared once although the text uses it twice.
    Setup("<%Dir%>/x.txt", 0x100, "<%b%> <%a%> <%a%>", "<%Head%>");
    PutCustom(descriptor.Get(), "Output", "Path");
    for (const LONG safeValue : {0, 1}) {
        descriptor->put_Safe(safeValue);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(writer.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        // Safe set to 1 makes the script keep the call's answer in Retval.
        const std::string call = safeValue ? "Retval = FileWriter1.Execute();" : "FileWriter1.Execute();";
        // Each name once, in the table's byte order.
        EXPECT_EQ(engine->calls,
                  (std::vector<std::string>{
                      "Variable2|FileWriter1|Dir|Dir|(null)", "Variable2|FileWriter1|Head|Head|(null)",
                      "Variable2|FileWriter1|Path|Path|(null)", "Variable2|FileWriter1|a|a|(null)",
                      "Variable2|FileWriter1|b|b|(null)", "Code|" + call, "Item|FileWriter1|6"}));
    }
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // This count covers the variable named by Output and not the placeholders: it is 1 while
    // Output says Path, though five names were declared, and 0 once Output is empty.
    EXPECT_EQ(count, 1);
    PutCustom(descriptor.Get(), "Output", "");
    variables->GetVariableCount(&count);
    EXPECT_EQ(count, 0);
}

// Runs twice over one file: the new-file header only when a run creates the file, the file cut unless
// Append To File is set.
TEST_F(FileWriterTest, ModesAppendOrCutAndTheHeaderGoesOnlyIntoANewFile) {
    // With flags 0 and no file, the first run writes head and line; the second finds the file,
    // cuts it and writes line without the header, so a single line is left. With 0x200 the second
    // run adds its line below the first. Where 0x400 is set alone the file is cut, and 0x600
    // behaves like 0x200: append wins.
    const struct Case {
        LONG flags;
        bool exists;
        const char* expected;
    } cases[] = {
        {0, false, "line\r\n"},
        {0x200, false, "head\r\nline\r\nline\r\n"},
        {0x400, false, "line\r\n"},
        {0x600, false, "head\r\nline\r\nline\r\n"},
        {0x200, true, "old\nline\r\nline\r\n"},
        {0x400, true, "line\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each case has its own numbered folder, so no file from an earlier case can pass for an
        // existing one. Where nothing exists yet, the writer must create the folder too.
        const std::string path = Folder() + "/sub" + std::to_string(++n) + "/orders.txt";
        if (c.exists) {
            // The counter was already moved on for the path above, so n names the same folder
            // here.
            std::filesystem::create_directories(Folder() + "/sub" + std::to_string(n));
            WriteFile(path, "old\n");
        }
        Setup(path, c.flags, "line\r\n", "head\r\n");
        Bind({});
        EXPECT_EQ(Execute(), 1);
        // The second run needs no new Bind: the settings and the variables outlast an Execute.
        EXPECT_EQ(Execute(), 1);
        EXPECT_EQ(ReadFile(path), c.flags == 0 && !c.exists ? "line\r\n" : c.expected);
    }
    // The log is not cleared between the cases, so this one check covers all of them.
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(FileWriterTest, PlaceholdersFillThePathTheTextAndTheHeader) {
    // The backslash in the template works as a folder separator: the file is read back below as
    // a/b/orders.csv. Missing is declared by the text but not bound on purpose.
    Setup("<%Dir%>\\<%Name%>.csv", 0x200, "<%Order%>;<%From%>;<%Missing%>;<%Number%>\r\n", "Order;From\r\n");
    // This value stands at the very start of the path, so its slashes are kept as folders. A value
    // further along has them replaced, as AMessageValueNamesOneFileInsideTheFolder shows.
    const auto dir = Variable(TextValue(Folder() + "/a/b"));
    const auto name = Variable(TextValue("orders"));
    const auto order = Variable(TextValue("2051"));
    const auto from = Variable(TextValue("orders@shop.example"));
    const auto number = Variable(vlm::Variant(int32_t{7}));
    Bind({{"Dir", dir.Get()},
          {"Name", name.Get()},
          {"Order", order.Get()},
          {"From", from.Get()},
          {"Number", number.Get()}});
    EXPECT_EQ(Execute(), 1);
    // A number or a boolean gives its text; a value that is neither, nor text, gives nothing, not the text
    // of the run before.
    PutVariableValueEx(order.Get(), vlm::Variant(true).Get());
    EXPECT_EQ(Execute(), 1);
    PutVariableValueEx(order.Get(), vlm::Variant().Get());
    EXPECT_EQ(Execute(), 1);
    // Appending leaves all three runs visible under one header. The first column shows the text,
    // then 1 for the boolean true, then nothing for the empty value; the third column stays empty
    // because Missing has no variable.
    EXPECT_EQ(ReadFile(Folder() + "/a/b/orders.csv"),
              "Order;From\r\n2051;orders@shop.example;;7\r\n"
              "1;orders@shop.example;;7\r\n;orders@shop.example;;7\r\n");
}

// The unique name's 8 characters with its call counter moved on by add, the time kept.
std::string FileWriterRenumbered(const std::string& eight, int add) {
    // A character's position is its six-bit value, so the order must match the one
    // KVBMakeUniqueFileName uses, or the renumbered names would not be those the writer tries
    // next.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@-";
    uint64_t bits = 0;
    // Eight characters of six bits give a 48-bit number, the first character highest. Each must be
    // in the alphabet: the value find returns for a miss would overwrite the bits gathered so far.
    for (char c : eight)
        bits = bits << 6 | alphabet.find(c);
    // The counter is stored in the lowest 16 bits with its bytes swapped, low byte above high
    // byte. Low bits of 0xFF00 mean the counter 0x00FF; adding 1 gives 0x0100, which goes back as
    // 0x0001. The cast to 16 bits makes 0xFFFF wrap to 0.
    const auto counter = static_cast<uint16_t>(((bits >> 8 & 0xFF) | (bits & 0xFF) << 8) + add);
    bits = (bits & ~uint64_t{0xFFFF}) | uint64_t{static_cast<uint8_t>(counter)} << 8 | counter >> 8;
    std::string renumbered(8, ' ');
    // The lowest six bits belong to the last character, so the text is filled from its end.
    for (int i = 7; i >= 0; --i, bits >>= 6)
        renumbered[i] = alphabet[bits & 0x3F];
    return renumbered;
}

TEST_F(FileWriterTest, UniqueNamesMakeANewFileEveryRunAndNameItInOutput) {
    // The folders come with no separator at the end, a slash, a backslash, and as several levels
    // that do not exist yet. An extension may be given with or without its dot, and an empty one
    // becomes .txt.
    const struct Case {
        const char* folder; // under the temporary folder
        const char* extension;
        const char* suffix;
    } cases[] = {
        {"/u1", "csv", ".csv"},
        {"/u2/", ".log", ".log"},
        {"/u3\\", "", ".txt"},
        {"/u4/deeper/still", "txt", ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = Folder() + c.folder;
        Setup(folder, 0x100, "<%Order%>\r\n", "header\r\n");
        PutCustom(descriptor.Get(), "Prefix", "ord-");
        PutCustom(descriptor.Get(), "Extension", c.extension);
        PutCustom(descriptor.Get(), "Output", "Written");
        const auto order = Variable(TextValue("2051"));
        const auto written = Variable();
        Bind({{"Order", order.Get()}, {"Written", written.Get()}});
        std::vector<std::string> paths;
        // Both runs use the same settings and variables, so the difference between the two names
        // has to come from the writer itself.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(Execute(), 1);
            paths.push_back(ValueOf(written.Get()));
            // A unique file is new in each run, so each one starts with the header, unlike a fixed
            // path that is written to twice.
            EXPECT_EQ(ReadFile(paths.back()), "header\r\n2051\r\n");
        }
        EXPECT_NE(paths[0], paths[1]);
        std::string base = folder;
        // The expected start is built in the form the writer reports: the backslash of /u3 becomes
        // a slash, and /u1 gets the slash it lacks.
        std::replace(base.begin(), base.end(), '\\', '/');
        if (base.back() != '/')
            base += '/';
        for (const std::string& path : paths) {
            EXPECT_EQ(path.rfind(base + "ord-", 0), 0u) << path;
            // After the folder come 4 characters of prefix, 8 of unique name and the suffix; for
            // the first case that makes 16.
            EXPECT_EQ(path.size(), base.size() + 4 + 8 + std::string(c.suffix).size()) << path;
            EXPECT_TRUE(path.ends_with(c.suffix)) << path;
        }
    }
}

// Names that exist already are never opened: the writer takes the next number and the files stay.
TEST_F(FileWriterTest, AUniqueNameThatExistsIsSkipped) {
    std::filesystem::create_directories(Folder());
    // Making a name in the test shows where the process's counter stands, so the names that come
    // right after it can be worked out and occupied.
    const std::string probe = KVBMakeUniqueFileName("p-", ".txt");
    std::vector<std::string> taken;
    for (int next = 1; next <= 3; ++next) {
        // The two characters of the prefix are skipped to get at the eight unique ones. The
        // numbers 1 to 3 after the probe are taken, so a writer starting at the next number has to
        // step over three files. Should the time part have moved on by then, the names differ
        // anyway and the checks still hold.
        taken.push_back(Folder() + "/p-" + FileWriterRenumbered(probe.substr(2, 8), next) + ".txt");
        WriteFile(taken.back(), "keep");
    }
    Setup(Folder(), 0x100, "new");
    // The prefix and the default extension must match those of the probe, or the writer's names
    // could not meet the occupied ones.
    PutCustom(descriptor.Get(), "Prefix", "p-");
    PutCustom(descriptor.Get(), "Output", "Written");
    const auto written = Variable();
    Bind({{"Written", written.Get()}});
    EXPECT_EQ(Execute(), 1);
    for (const std::string& path : taken) {
        EXPECT_EQ(ReadFile(path), "keep") << path;
        EXPECT_NE(ValueOf(written.Get()), path);
    }
    EXPECT_EQ(ReadFile(ValueOf(written.Get())), "new");
}

TEST_F(FileWriterTest, TheTraceNamesTheFileTheModeAndTheData) {
    ComPtr<OutputTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), support), S_OK);
    support->put_Debugger(debugger.Get());
    const std::string path = Folder() + "/trace.txt";
    Setup(path, 0x600, "a\r\nb\r\n", "head\r\n");
    Bind({});
    EXPECT_EQ(Execute(), 1);
    // In the trace the line ends lose their carriage return, and further lines are indented by 12
    // spaces, the length of "Write data: ", so that b stands below a. The header has an entry of
    // its own because this run creates the file.
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"RenderTitle: File Writer", "ScriptName: FileWriter1",
                                        "Action: Write to file", "Output file name: " + path,
                                        "Flags: Append Overwrite ", "Write new file data: head\n",
                                        "Write data: a\n            b\n", "Status: Succeeded"}));
}

// A failure: result 0, the system-error report on the host's log, nothing written that was not there.
TEST_F(FileWriterTest, FileErrorsAndOversizeTextsFailWithALogLine) {
    std::filesystem::create_directories(Folder() + "/folder");
    // A regular file, used below as if it were a folder in the path.
    WriteFile(Folder() + "/plain", "x");
    std::string locked = Folder() + "/locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    // Root writes into any folder of its own; a read-only system folder stands in.
    if (::geteuid() == 0)
        locked = "/sys";
    // One byte over the limit, so the smallest text that must be refused.
    const std::string big(kKVBMaxExpandedText + 1, 'v');
    // The first five cases fail in the file system: a folder as the target, with and without a
    // slash at its end, a folder without write permission, a file in place of a folder, and an
    // empty folder name for a unique file. The last two are stopped by size, one for the text and
    // one for the path, where the value alone is as long as kKVBMaxPathText and the folder and
    // extension push it over.
    const struct Case {
        std::string path;
        LONG flags;
        std::string value;
        std::string logged; // the start of the log line
    } cases[] = {
        {Folder() + "/folder", 0x200, "x", "Filename: " + Folder() + "/folder\nCurrent directory: "},
        {Folder() + "/folder/", 0, "x", "Filename: " + Folder() + "/folder/\nCurrent directory: "},
        {locked + "/out.txt", 0x200, "x", "Filename: " + locked + "/out.txt\nCurrent directory: "},
        {Folder() + "/plain/sub/out.txt", 0x200, "x", "Filename: " + Folder() + "/plain/sub/out.txt\n"},
        {"", 0x100, "x", "Filename: "},
        {Folder() + "/big.txt", 0x200, big, "The text for " + Folder() + "/big.txt would be longer than "},
        {Folder() + "/<%Value%>.txt", 0x200, std::string(kKVBMaxPathText, 'p'),
         "The file name would be longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared for each case, so that exactly one logged error can be asked for below.
        logger->entries.clear();
        Setup(c.path, c.flags, "<%Value%>");
        const auto value = Variable(TextValue(c.value));
        Bind({{"Value", value.Get()}});
        EXPECT_EQ(Execute(), 0);
        const std::vector<std::string> errors = LoggedErrors();
        ASSERT_EQ(errors.size(), 1u);
        // A rfind from position 0 that returns 0 means "starts with". Only the start is compared
        // because the rest depends on the machine, such as the current directory.
        EXPECT_EQ(errors[0].rfind("File Writer: " + c.logged, 0), 0u) << errors[0];
        // A value of one character marks the cases that fail in the file system. The two size
        // failures are not asked for an error code.
        if (c.value.size() == 1) {
            EXPECT_NE(errors[0].find("\nError code: "), std::string::npos) << errors[0];
        }
    }
    // A text that is too long must not leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/big.txt"));
    EXPECT_EQ(ReadFile(Folder() + "/plain"), "x");
}

// A value filled after the path's start is one name: the file stays in the folder the rule names.
TEST_F(FileWriterTest, AMessageValueNamesOneFileInsideTheFolder) {
    // The separators inside the value turn into underscores, so ../../../x becomes the single name
    // .._.._.._x. A value that is nothing but two dots becomes one underscore, because on its own
    // it would name the parent folder.
    const struct Case {
        const char* order;
        const char* written; // under Folder()/orders
    } cases[] = {
        {"2051", "/2051.txt"},
        {"../../../x", "/.._.._.._x.txt"},
        {"a/b", "/a_b.txt"},
        {"..", "/_.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Setup(Folder() + "/orders/<%Order%>.txt", 0, "line");
        const auto order = Variable(TextValue(c.order));
        Bind({{"Order", order.Get()}});
        EXPECT_EQ(Execute(), 1);
        EXPECT_EQ(ReadFile(Folder() + "/orders" + c.written), "line");
    }
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/x.txt"));
    // The one entry is the folder orders; anything else here would be a file that left it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

// Targets that are no file to write fail at once with their reason, and write nothing.
TEST_F(FileWriterTest, TargetsThatAreNoFileFailAtOnceWithTheirReason) {
    std::filesystem::create_directories(Folder() + "/folder");
    ::symlink((Folder() + "/nowhere/x").c_str(), (Folder() + "/dangling").c_str());
    ::symlink((Folder() + "/loop").c_str(), (Folder() + "/loop").c_str());
    // Opening a pipe for writing normally waits until someone reads it. No one reads this one, so
    // a writer that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((Folder() + "/pipe").c_str(), 0600), 0);
    // A pipe with a reader opens: it is refused as what it is all the same, without a byte written.
    ASSERT_EQ(::mkfifo((Folder() + "/heard").c_str(), 0600), 0);
    // O_NONBLOCK lets the reading end open without waiting for a writer.
    const int reader = ::open((Folder() + "/heard").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteFile(Folder() + "/real.txt", "old\n");
    ::symlink((Folder() + "/real.txt").c_str(), (Folder() + "/link").c_str());
    // Most targets are tried with flags 0 and 0x200, since cutting and appending must refuse them
    // alike. The paths with a drive letter must be refused by their form; taken as plain names
    // they would create files or folders in the current directory.
    const struct Case {
        std::string path;
        LONG flags;
        const char* reason; // empty: written
    } cases[] = {
        {Folder() + "/dangling", 0, "The system cannot find the file specified."},
        {Folder() + "/dangling", 0x200, "The system cannot find the file specified."},
        {Folder() + "/pipe", 0, "It is a named pipe, not a regular file."},
        {Folder() + "/pipe", 0x200, "It is a named pipe, not a regular file."},
        {Folder() + "/heard", 0x200, "It is a named pipe, not a regular file."},
        {"/dev/null", 0, "It is a character device, not a regular file."},
        {"/dev/full", 0x200, "It is a character device, not a regular file."},
        {Folder() + "/folder", 0, "It is a folder, not a regular file."},
        {Folder() + "/folder", 0x200, "It is a folder, not a regular file."},
        {Folder() + "/folder/", 0, "It is a folder, not a regular file."},
        {Folder() + "/loop", 0, "The name of the file cannot be resolved by the system."},
        {Folder() + "/loop/x.txt", 0, "The name of the file cannot be resolved by the system."},
        {"C:\\Mail\\x.txt", 0, "The system cannot find the drive specified."},
        {"c:x.txt", 0x100, "The system cannot find the drive specified."},
        // The writer's own fixed path may be a link to a file.
        {Folder() + "/link", 0x200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        logger->entries.clear();
        Setup(c.path, c.flags, "new\n");
        Bind({});
        // A reason that starts with the terminating zero is empty, which marks the one case that
        // is expected to write.
        EXPECT_EQ(Execute(), *c.reason ? 0 : 1);
        const std::vector<std::string> errors = LoggedErrors();
        if (!*c.reason) {
            EXPECT_EQ(errors, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(std::string("\nError string: ") + c.reason + "\n"), std::string::npos)
            << errors[0];
    }
    char heard[8];
    // A result of 0 is the end of the stream: no bytes were sent and no writer still holds the
    // pipe. With a writer left open, this non-blocking read would return -1.
    EXPECT_EQ(::read(reader, heard, sizeof heard), 0);
    ::close(reader);
    // The link was followed and its target appended to, which is allowed here because the whole
    // path is the rule's own.
    EXPECT_EQ(ReadFile(Folder() + "/real.txt"), "old\nnew\n");
    // Missing folders are created for ordinary paths, but not for the target of a dangling link.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/nowhere"));
    EXPECT_FALSE(std::filesystem::exists("C:"));
    EXPECT_FALSE(std::filesystem::exists("C:\\Mail"));
}

// Where a value from the message names a folder or the file, a link or a planted file there is not
// written through; links in the folders the rule names itself are followed as ever.
TEST_F(FileWriterTest, APathPartNamedByAValueIsNotFollowedOrWrittenThrough) {
    const std::string mail = Folder() + "/mail", outside = Folder() + "/outside";
    std::filesystem::create_directories(mail + "/ok");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(Folder() + "/real");
    // The bait: the links made below lead to this file or its folder, so a write that goes through
    // one of them changes its text or adds an entry beside it. The relative links count from the
    // folder that holds them, so ../outside in mail and ../../outside in mail/ok reach the same
    // place.
    WriteFile(outside + "/target.txt", "keep");
    ::symlink("../outside", (mail + "/evil").c_str());
    ::symlink("../../outside", (mail + "/ok/sub").c_str());
    ::symlink((outside + "/target.txt").c_str(), (mail + "/evil.txt").c_str());
    // A hard link is no symbolic link but a second name for the same file, so it has to be told by
    // the file's link count.
    ASSERT_EQ(::link((outside + "/target.txt").c_str(), (mail + "/hard.txt").c_str()), 0);
    WriteFile(mail + "/foreign.txt", "theirs");
    // Giving a file to another user takes root. Without it foreign.txt stays the user's own, and
    // its case below expects a normal write instead of a refusal.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((mail + "/foreign.txt").c_str(), 65534, 65534), 0);
    }
    WriteFile(mail + "/own.txt", "mine\n");
    ::symlink((Folder() + "/real").c_str(), (Folder() + "/linked").c_str());
    const std::string folderLink = "The folder " + mail + "/evil is a symbolic link";
    // What counts is where the value stands. From the part holding the value onwards, links are
    // refused, even in parts the rule spells out itself, as with ok/sub. An empty value counts
    // too: x<%Subject%>/../evil with no text is still refused at evil. The linked folder before
    // the value is followed, and the line arrives under real.
    const struct Case {
        std::string path;
        LONG flags;
        std::string subject;
        std::string reason;  // the start of the error string; empty: written
        std::string written; // where the line went when written
    } cases[] = {
        {mail + "/<%Subject%>/book.txt", 0x200, "evil", folderLink, ""},
        {mail + "/<%Subject%>/book.txt", 0, "evil", folderLink, ""},
        {mail + "/<%Subject%>", 0x100, "evil", folderLink, ""},
        // The rule's own ".." after a value leads back into the folders named by values.
        {mail + "/x<%Subject%>/../evil/book.txt", 0x200, "",
         "The folder " + mail + "/x/../evil is a symbolic link", ""},
        {mail + "/<%Subject%>/sub/book.txt", 0x200, "ok", "The folder " + mail + "/ok/sub is a symbolic link",
         ""},
        {mail + "/<%Subject%>.txt", 0x200, "evil", "It is a symbolic link", ""},
        {mail + "/<%Subject%>.txt", 0, "hard", "It is a file with other hard links", ""},
        {mail + "/<%Subject%>.txt", 0x200, "foreign", root ? "It is another user's file" : "",
         mail + "/foreign.txt"},
        // Regular files of the user's own, new folders, and the links before the value stay as they were.
        {mail + "/<%Subject%>.txt", 0x200, "own", "", mail + "/own.txt"},
        {mail + "/<%Subject%>/new/book.txt", 0x200, "fresh", "", mail + "/fresh/new/book.txt"},
        {Folder() + "/linked/<%Subject%>/book.txt", 0x200, "fine", "", Folder() + "/real/fine/book.txt"},
    };
    for (const Case& c : cases) {
        // Several cases share one path template, so the trace needs the subject to tell them
        // apart.
        SCOPED_TRACE(c.path + " " + c.subject);
        logger->entries.clear();
        Setup(c.path, c.flags, "line\n");
        const auto subject = Variable(TextValue(c.subject));
        Bind({{"Subject", subject.Get()}});
        const std::vector<std::string> before = {ReadFile(outside + "/target.txt")};
        EXPECT_EQ(Execute(), c.reason.empty() ? 1 : 0);
        const std::vector<std::string> errors = LoggedErrors();
        if (c.reason.empty()) {
            EXPECT_EQ(errors, std::vector<std::string>{});
            const std::string text = ReadFile(c.written);
            // Only the last five characters, the length of the written line, are compared, because
            // own.txt and foreign.txt had text before the append.
            EXPECT_EQ(text.substr(text.size() - 5), "line\n") << text;
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("\nError string: " + c.reason), std::string::npos) << errors[0];
        }
    }
    // This covers the symbolic and the hard link at once, since both lead to the same file.
    EXPECT_EQ(ReadFile(outside + "/target.txt"), "keep");
    // The single entry is target.txt: no book.txt or unique file was created through a linked
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    // Without root the file was the user's own and has had the line added.
    if (root) {
        EXPECT_EQ(ReadFile(mail + "/foreign.txt"), "theirs");
    }
}

// What the report says for the failures of writing and closing that a test cannot provoke.
TEST(FileErrorTextTest, CommonFailuresHaveWords) {
    // Each errno value goes through two steps, first to a Win32 error code and then to that code's
    // text, so a wrong entry in either step shows up here.
    const struct Case {
        int error;
        const char* text;
    } cases[] = {
        {ENOSPC, "There is not enough space on the disk."},
        {ELOOP, "The name of the file cannot be resolved by the system."},
        {ENOTDIR, "The system cannot find the path specified."},
        {ENAMETOOLONG, "The filename or extension is too long."},
        {EMFILE, "The system cannot open the file."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBSystemErrorString(Win32ErrorFromErrno(c.error)), c.text) << c.error;
}

} // namespace
