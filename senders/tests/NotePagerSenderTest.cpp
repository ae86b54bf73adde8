// The NotePage Sender over the emulated registry and real folders: the note's bytes and name, notes of
// one second kept apart, a polling directory written either way, and what a missing key, value or
// directory gives. NoteDelivery alone for what the component cannot reach (a folder that is a file).
#include "senders/NotePagerSender.h"
#include "output/tests/OutputTestSupport.h"
#include "platform/win32/Registry.h"
#include "senders/NoteDelivery.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

namespace note_pager_sender_test {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no fixed order. It throws if the folder is
// missing, so a vanished folder fails the test instead of passing for an empty one.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps \r\n as two bytes. A file that can't be opened reads as an empty string, so
// callers compare with text that is not empty or take the name from FilesIn.
std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class NotePagerSenderTest : public OutputFixture {
protected:
    // The members are initialized before this body runs, so both paths are set and the sender's
    // class is registered by the time the folders and the sender are created.
    NotePagerSenderTest() {
        fs::create_directories(temporary);
        fs::create_directories(polling);
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer getenv returned. The separate
        // flag tells an unset variable from one set to an empty string.
        oldTemporary_ = old ? old : "";
        hadTemporary_ = old != nullptr;
        setenv("TMPDIR", temporary.c_str(), 1);
        vlm::CreateObject(debugger);
        sender = Create<IKVBProcessor>(CLSID_KVBNotePagerSender);
        descriptor = DescriptorOf(sender.Get());
        descriptor->put_ScriptName(Text("NotePager1").Get());
    }
    // The environment belongs to the whole process, so later tests would otherwise inherit a
    // folder of this fixture.
    ~NotePagerSenderTest() override {
        if (hadTemporary_)
            setenv("TMPDIR", oldTemporary_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // May be called repeatedly: an existing key is opened and its value replaced. The type can be
    // varied while the bytes stay those of a string, and the stored size counts the terminating
    // zero, so "" is stored as one byte.
    void SetPollingDirectory(const std::string& value, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKVBNotePagerKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "PollingDirectory", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    // The values stay on the descriptor until the next call, so one Note can serve several runs of
    // Execute.
    void Note(const std::string& recipient, const std::string& sender, const std::string& message) {
        PutCustom(descriptor.Get(), "Recipient", recipient);
        PutCustom(descriptor.Get(), "Sender", sender);
        PutCustom(descriptor.Get(), "Message", message);
    }
    LONG Execute() {
        // Starts at neither 0 nor 1, so a run that leaves the result untouched matches no
        // expectation. A note that can't be delivered still returns S_OK and shows only as 0 here.
        LONG result = -1;
        EXPECT_EQ(sender->Execute(&result), S_OK);
        return result;
    }

    const std::string temporary = home.Path() + "/tmp";
    const std::string polling = home.Path() + "/polling";
    // Declared before the sender: members are destroyed in reverse order, so the class stays
    // registered until the sender is released.
    ScopedClass senderClass = ScopedClass::Of<CKVBNotePagerSender>(CLSID_KVBNotePagerSender);
    ComPtr<OutputTestDebugger> debugger;
    ComPtr<IKVBProcessor> sender;
    ComPtr<IKVBComponent> descriptor;

private:
    std::string oldTemporary_;
    bool hadTemporary_ = false;
};

TEST_F(NotePagerSenderTest, TheNoteIsMovedIntoThePollingDirectoryWithItsBytesAsTyped) {
    // The expected bytes are recipient, \r\n, sender, \r\n, then the message unchanged. Three
    // empty fields therefore still give the four bytes of two line ends, and a message without a
    // line end gets none added.
    const struct Case {
        const char* recipient;
        const char* sender;
        const char* message;
        const char* bytes;
    } cases[] = {
        {"(G) Sales", "Velmora", "Order 42\r\nfrom Ann\n", "(G) Sales\r\nVelmora\r\nOrder 42\r\nfrom Ann\n"},
        {"", "", "", "\r\n\r\n"},
        {"Ann", "Shop", "no line end", "Ann\r\nShop\r\nno line end"},
    };
    // A trailing slash or backslash must lead to the same folder as the bare path; each spelling
    // is run with all three notes.
    for (const std::string& directory : {polling, polling + "/", polling + "\\"}) {
        SetPollingDirectory(directory);
        for (const Case& c : cases) {
            // Emptied before each run, so the single file found afterwards is the one just
            // written.
            fs::remove_all(polling);
            fs::create_directories(polling);
            Note(c.recipient, c.sender, c.message);
            EXPECT_EQ(Execute(), 1) << directory;
            const std::vector<std::string> files = FilesIn(polling);
            ASSERT_EQ(files.size(), 1u) << directory;
            // regex_match must cover the whole name: "not", four uppercase hex digits, then
            // ".TMP.asc".
            EXPECT_TRUE(std::regex_match(files[0], std::regex("not[0-9A-F]{4}\\.TMP\\.asc"))) << files[0];
            EXPECT_EQ(Bytes(polling + "/" + files[0]), c.bytes);
            EXPECT_TRUE(FilesIn(temporary).empty()) << "moved, not copied";
        }
    }
    EXPECT_TRUE(logger->entries.empty());
}

// Mended: notes of the same second used to share a name and overwrite each other or fail to move.
TEST_F(NotePagerSenderTest, NotesOfOneSecondGetNamesOfTheirOwn) {
    SetPollingDirectory(polling);
    // The folder is not emptied between runs, so each note must find a name beside the earlier
    // ones.
    for (int i = 0; i < 5; ++i) {
        Note("Ann", "Shop", "note " + std::to_string(i));
        EXPECT_EQ(Execute(), 1) << i;
    }
    const std::vector<std::string> files = FilesIn(polling);
    ASSERT_EQ(files.size(), 5u);
    std::set<std::string> messages;
    for (const std::string& file : files)
        messages.insert(Bytes(polling + "/" + file));
    // Five files alone would not show that each note survived; five different contents do.
    EXPECT_EQ(messages.size(), 5u);
}

// Line breaks in the recipient or the sender would shift the lines the paging program reads.
TEST_F(NotePagerSenderTest, RecipientAndSenderStayOnTheirLines) {
    SetPollingDirectory(polling);
    Note("Ann\r\nBob", "Shop\nfloor", "line one\r\nline two");
    EXPECT_EQ(Execute(), 1);
    const std::vector<std::string> files = FilesIn(polling);
    ASSERT_EQ(files.size(), 1u);
    // Each \r and each \n becomes one space, so "Ann\r\nBob" gets two spaces and "Shop\nfloor"
    // one. The message comes last and keeps its line breaks.
    EXPECT_EQ(Bytes(polling + "/" + files[0]), "Ann  Bob\r\nShop floor\r\nline one\r\nline two");
    // The note holds private text, so only its owner may read or write it (mode 0600).
    EXPECT_EQ(fs::status(polling + "/" + files[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Mended: without the key or its value a run failed without a word.
TEST_F(NotePagerSenderTest, WithoutTheProgramsKeyOrValueNothingIsWrittenAndTheKeyIsNamed) {
    Note("Ann", "Shop", "hi");
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(sender.Get(), support), S_OK);
    // Attached so that the status line of each run can be checked below.
    support->put_Debugger(static_cast<IKVBDebugger*>(debugger.Get()));
    const std::string key =
        "Note Pager: Can't open the paging program's key HKEY_LOCAL_MACHINE\\SOFTWARE\\NotePage"
        "\\Transfer: ";
    const std::string value = "HKEY_LOCAL_MACHINE\\SOFTWARE\\NotePage\\Transfer\\PollingDirectory";
    const std::string notAName = "Note Pager: " + value + " is no folder name of 1 to 259 bytes";
    // The steps build on each other and must keep this order: no key, a key without the value,
    // then three unusable values, each replacing the one before. The binary value holds a valid
    // path and is refused for its type alone; 300 bytes are too many and "" is too few.
    const std::function<void()> steps[] = {
        [] {},
        [] {
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKVBNotePagerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr);
            RegCloseKey(key);
        },
        [&] { SetPollingDirectory(polling, REG_BINARY); },
        [&] { SetPollingDirectory(std::string(300, 'x')); },
        [&] { SetPollingDirectory(""); },
    };
    const std::string unread = "Note Pager: Can't read " + value + ": ";
    // The rest of a line that ends in ": " is the system's reason.
    const std::string expected[] = {key, unread, notAName, notAName, notAName};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Cleared so that the count below covers this step's error only.
        logger->entries.clear();
        steps[i]();
        EXPECT_EQ(Execute(), 0) << i;
        const std::vector<std::string> errors = LoggedErrors();
        ASSERT_EQ(errors.size(), 1u) << i;
        // rfind from position 0 finds the text only at the very start, which makes this a prefix
        // test.
        EXPECT_EQ(errors[0].rfind(expected[i], 0), 0u) << errors[0];
        // A message that ends in ": " must be followed by some reason; the folder name message
        // needs none.
        EXPECT_TRUE(expected[i] == notAName || errors[0].size() > expected[i].size()) << errors[0];
        EXPECT_EQ(debugger->lines.back(), "Status: Failed");
    }
    EXPECT_TRUE(FilesIn(temporary).empty());
}

// Mended: the note used to stay behind, readable by anyone, under a report that named nothing.
TEST_F(NotePagerSenderTest, AMissingPollingDirectoryIsNamedAndTheNoteRemoved) {
    // This folder is never created, so the note can be written to the temporary folder but not
    // moved.
    SetPollingDirectory(home.Path() + "/gone");
    Note("Ann", "Shop", "hi");
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(LoggedErrors(), (std::vector<std::string>{"Note Pager: Can't move the note into the polling "
                                                        "directory " +
                                                        home.Path() + "/gone: No such file or directory"}));
    EXPECT_TRUE(FilesIn(temporary).empty());
}

TEST(NoteDelivery, ATakenNameIsPassedOverAndAFolderThatIsAFileFails) {
    vlm::testing::TempHome home;
    const std::string temporary = home.Path() + "/tmp", polling = home.Path() + "/polling";
    fs::create_directories(temporary);
    fs::create_directories(polling);
    std::ofstream(polling + "/not0010.TMP.asc") << "waiting";
    std::ofstream(temporary + "/not0011.TMP.asc") << "someone else's";
    // Only the low four hex digits go into the name, so 0x10010 starts at 0010. That is taken in
    // the polling folder and 0011 in the temporary one, so 0012 is the first name free in both.
    const KVBNoteDelivery delivered = KVBDeliverNote(temporary, polling, "note", 0x10010);
    EXPECT_EQ(delivered.outcome, KVBNoteDelivery::Outcome::Delivered);
    EXPECT_EQ(delivered.file, polling + "/not0012.TMP.asc");
    // Neither file that held a name may be overwritten or removed.
    EXPECT_EQ(Bytes(polling + "/not0010.TMP.asc"), "waiting");
    EXPECT_EQ(Bytes(temporary + "/not0011.TMP.asc"), "someone else's");

    std::ofstream(home.Path() + "/plain") << "x";
    // A path below a regular file gives ENOTDIR, which no other number could cure. The first name
    // tried, 7 as 0007, is reported with the error.
    const KVBNoteDelivery failed = KVBDeliverNote(home.Path() + "/plain", polling, "note", 7);
    EXPECT_EQ(failed.outcome, KVBNoteDelivery::Outcome::FileFailed);
    EXPECT_EQ(failed.file, home.Path() + "/plain/not0007.TMP.asc");
    EXPECT_EQ(failed.error, ENOTDIR);
    EXPECT_EQ(KVBNoteText("a", "b", "c\r\n"), "a\r\nb\r\nc\r\n");
}

} // namespace note_pager_sender_test
