/*
 * Exercises the registry calls against hive files kept in a throwaway home folder. The fixture
 * points VELMORA_HOME at a fresh folder and resets the registry cache before and after each test,
 * so neither keys nor cached hives carry over. Tests mostly write through an ANSI or wide call and
 * read back through the same or the other form, then reset the cache or look at the file to see
 * that the change reached it. Others write hive text themselves, to stand for another process, a
 * hand-made file or a damaged one.
 */
#include "platform/win32/Registry.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/RegistryHive.h"
#include "platform/win32/RegistryTransaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace registry_test {

using namespace std::string_literals;

namespace {
// Registry calls answer LONG; the codes are DWORD constants.
constexpr LONG Code(DWORD code) {
    return static_cast<LONG>(code);
}

// A file that cannot be opened gives an empty string, so a later search or comparison fails in the
// test instead of throwing here.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed when the statement ends, so the next registry call
// finds the complete text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives the UTF-16 units as raw bytes in the machine's own order, two per unit. No terminator is
// added; a caller that expects one appends it to the wide string first.
std::string Bytes(const std::u16string& wide) {
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
}

// The four bytes are in the machine's own order: 42 becomes 2a 00 00 00 on a little-endian
// machine.
std::string Dword(DWORD v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Result of one query. When the size request fails, type is 0 and data is empty, so a test may
// compare data alone and still notice the failure if it expects bytes.
struct Read {
    LONG status;
    DWORD type;
    std::string data;
};

// Asks twice: first without a buffer to learn the size, then with a buffer of exactly that size.
// An empty value still passes a non-null pointer the second time, because std::string always has
// storage for its terminator.
Read QueryA(HKEY key, const std::string& name) {
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (r != Code(ERROR_SUCCESS))
        return {r, 0, {}};
    std::string data(size, '\0');
    r = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    // The second call writes back the count it delivered, and the result is cut or kept to that.
    data.resize(size);
    return {r, type, data};
}

// Works as QueryA does, but the name is UTF-16. Sizes are bytes here too, so the result stays a
// byte string and compares directly with what Bytes or WideForm produce.
Read QueryW(HKEY key, const std::u16string& name) {
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (r != Code(ERROR_SUCCESS))
        return {r, 0, {}};
    std::string data(size, '\0');
    r = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    data.resize(size);
    return {r, type, data};
}

// Passes the exact length of data, so a terminator is stored only when the caller wrote one:
// "x\0"s sends two bytes, "abc"s sends three and no NUL.
LONG SetA(HKEY key, const std::string& name, DWORD type, const std::string& data) {
    return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// Picks out the types whose data is text and therefore differs between the A and W calls. Data of
// other types must come through both unchanged.
bool IsString(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Gives each test a private registry home and closes the handles its helpers handed out.
// GoogleTest builds a new object for each test, so the fields start out empty each time.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vlmregXXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards. If it fails, the fatal assertion makes GoogleTest skip the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        if (const char* old = std::getenv("VELMORA_HOME"))
            saved_ = old;
        // The variable is set before the reset, so that hives loaded after it come from the new
        // home.
        setenv("VELMORA_HOME", home_.c_str(), 1);
        vlm::ResetRegistryCache();
    }

    void TearDown() override {
        // Handles are closed while the registry still has its state, and the results are ignored:
        // a test may have deleted the key behind a handle, or failed to open it and left a null in
        // the list.
        for (HKEY key : open_)
            RegCloseKey(key);
        vlm::ResetRegistryCache();
        // An unset variable and an empty one are different states, so the earlier state is
        // restored exactly and later code in this process sees what it saw before.
        if (saved_)
            setenv("VELMORA_HOME", saved_->c_str(), 1);
        else
            unsetenv("VELMORA_HOME");
        std::filesystem::remove_all(home_);
    }

    std::string Hive(const char* file) const { return home_ + "/registry/" + file; }

    // Creates the key together with missing parents, or opens it if it is there. The fixture owns
    // the handle, so callers don't close it. A failure is recorded but doesn't stop the test, and
    // the handle returned is then null.
    HKEY Create(HKEY root, const std::string& path, REGSAM sam = KEY_ALL_ACCESS,
                DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key,
                                  disposition),
                  Code(ERROR_SUCCESS))
            << path;
        open_.push_back(key);
        return key;
    }

    // Opens a key that must already exist. The default access is KEY_READ, so a test that wants to
    // write through the handle has to ask for more.
    HKEY Open(HKEY root, const std::string& path, REGSAM sam = KEY_READ) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(root, path.c_str(), 0, sam, &key), Code(ERROR_SUCCESS)) << path;
        open_.push_back(key);
        return key;
    }

    std::string home_;
    // Empty means that the variable was not set at all, which tells TearDown to unset it again.
    std::optional<std::string> saved_;
    // TearDown closes whatever is listed here. A test that closes a handle itself gets it straight
    // from the registry call instead of from Create or Open.
    std::vector<HKEY> open_;
};

// One value as the ANSI calls take it. An empty name stands for the key's default value, and data
// includes whatever terminators are to be stored.
struct ValueCase {
    const char* label;
    std::string name;
    DWORD type;
    std::string data;
};

// The s suffix keeps embedded NULs, so terminators are spelled out and can be left out or
// misplaced on purpose. Irregular rows, such as text with no terminator or a two-byte dword, must
// come back byte for byte, neither completed nor refused.
const ValueCase kValues[] = {
    {"text", "Path", REG_SZ, "C:\\Program Files\\Velmora\0"s},
    {"empty default text", "", REG_SZ, "\0"s},
    {"non-Latin text", "Grüße", REG_SZ, "Grüße € 日本語\0"s},
    {"quotes and backslashes", "say \"hi\" \\there", REG_SZ, "\"quoted\" \\\\server\\share\0"s},
    {"control and invalid bytes", "tab\tname\x01", REG_SZ, "line\r\nnext\t\xff\x80 end\0"s},
    {"text without terminator", "Bare", REG_SZ, "abc"s},
    {"text with an inner nul", "Inner", REG_SZ, "a\0b\0"s},
    {"expandable text", "Temp", REG_EXPAND_SZ, "%TEMP%\\velmora\0"s},
    {"dword", "Count", REG_DWORD, Dword(42)},
    {"dword of odd size", "Short", REG_DWORD, "\x01\x02"s},
    {"binary that wraps lines", "Blob", REG_BINARY,
     [] {
         std::string s;
         // 7 and 256 share no factor, so the 100 bytes all differ; 37 * 7 = 259 wraps to 3. A byte
         // lost or moved where the hex list breaks across lines would therefore show.
         for (int i = 0; i < 100; ++i)
             s += static_cast<char>(i * 7);
         return s;
     }()},
    {"empty binary", "Nothing", REG_BINARY, ""s},
    {"multi-string", "List", REG_MULTI_SZ, "one\0two words\0\0"s},
    {"qword", "Big", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"s},
    {"none", "Marker", REG_NONE, "x"s},
};

// The form the W calls give: string types as UTF-16, everything else as stored.
std::string WideForm(const ValueCase& c) {
    // The whole string is converted, terminators and inner NULs included: "abc" becomes 6 bytes
    // and "a\0b\0" becomes 8.
    return IsString(c.type) ? Bytes(vlm::AnsiToWide(c.data)) : c.data;
}

// Writes the same values to two keys, one through the A calls and one through the W calls, and
// reads each back through the other form. Both keys must end up with identical ANSI data,
// whichever way it came in.
TEST_F(Registry, ValuesOfEveryTypeRoundTripThroughAnsiWideAndTheFile) {
    HKEY ansi = Create(HKEY_CURRENT_USER, "Software\\Orvane\\Velmora\\ByAnsi");
    HKEY wide = Create(HKEY_CURRENT_USER, "Software\\Orvane\\Velmora\\ByWide");
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(SetA(ansi, c.name, c.type, c.data), Code(ERROR_SUCCESS));
        Read a = QueryA(ansi, c.name);
        EXPECT_EQ(a.status, Code(ERROR_SUCCESS));
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.data, c.data);
        Read w = QueryW(ansi, vlm::AnsiToWide(c.name));
        EXPECT_EQ(w.type, c.type);
        EXPECT_EQ(w.data, WideForm(c));

        std::string wideData = WideForm(c);
        // The size is given in bytes, not in UTF-16 units, so the length of the byte string is
        // right as it stands.
        ASSERT_EQ(RegSetValueExW(wide, vlm::AnsiToWide(c.name).c_str(), 0, c.type,
                                 reinterpret_cast<const BYTE*>(wideData.data()),
                                 static_cast<DWORD>(wideData.size())),
                  Code(ERROR_SUCCESS));
        EXPECT_EQ(QueryA(wide, c.name).data, c.data);
    }

    // Dropping the cache makes the reads below come from the hive file, so this half checks the
    // writer and the parser together.
    vlm::ResetRegistryCache();
    for (const char* path : {"Software\\Orvane\\Velmora\\ByAnsi", "Software\\Orvane\\Velmora\\ByWide"}) {
        HKEY key = Open(HKEY_CURRENT_USER, path);
        for (const ValueCase& c : kValues) {
            SCOPED_TRACE(std::string(path) + ": " + c.label);
            Read a = QueryA(key, c.name);
            EXPECT_EQ(a.type, c.type);
            EXPECT_EQ(a.data, c.data);
        }
    }
    // Quoted text implies a terminator, so "Bare", which has none, has to be written as hex(1) to
    // come back as three bytes. Text with a line break inside goes out as hex too, while control
    // characters in a name use \x escapes.
    for (const std::string& line :
         {"\"Path\"=\"C:\\\\Program Files\\\\Velmora\""s, "\"tab\\x09name\\x01\"=hex(1):6c,69,6e,65,0d,0a,"s,
          "\"Bare\"=hex(1):61,62,63\n"s})
        EXPECT_NE(FileText(Hive("HKCU.reg")).find(line), std::string::npos) << line;
}

TEST_F(Registry, DataCallsReportSizesAndAskForMoreRoom) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Sizes");
    ASSERT_EQ(SetA(key, "Text", REG_SZ, "Velmora\0"s), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "Blob", REG_BINARY, "\x01\x02\x03\x04\x05"s), Code(ERROR_SUCCESS));

    // The expected bytes are in the form that the call hands out, so the same stored text needs 8
    // bytes through the A call and 16 through the W call, while binary data is 5 in both.
    struct Case {
        bool wide;
        const char* name;
        DWORD type;
        std::string expected;
    };
    const Case cases[] = {
        {false, "Text", REG_SZ, "Velmora\0"s},
        {true, "Text", REG_SZ, Bytes(u"Velmora"s + u'\0')},
        {false, "Blob", REG_BINARY, "\x01\x02\x03\x04\x05"s},
        {true, "Blob", REG_BINARY, "\x01\x02\x03\x04\x05"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.wide ? " W" : " A"));
        std::u16string wideName = vlm::AnsiToWide(c.name);
        // Lets the checks below run unchanged on either form; wideName is a variable of its own so
        // that the pointer passed stays valid for the whole pass.
        auto query = [&](LPDWORD type, LPBYTE data, LPDWORD size) {
            return c.wide ? RegQueryValueExW(key, wideName.c_str(), nullptr, type, data, size)
                          : RegQueryValueExA(key, c.name, nullptr, type, data, size);
        };
        const DWORD needed = static_cast<DWORD>(c.expected.size());
        DWORD type = 0, size = 0;
        // With no buffer, asking for the size is a success and not a case of too little room.
        EXPECT_EQ(query(&type, nullptr, &size), Code(ERROR_SUCCESS));
        EXPECT_EQ(size, needed);
        EXPECT_EQ(type, c.type);

        // The filler byte occurs in none of the expected data, so the comparison further down can
        // pass only if the call really wrote the bytes.
        std::string buffer(needed, '\x7e');
        // One byte too few is enough to fail, yet size and type must still be filled in, so that a
        // caller can enlarge its buffer and try again.
        size = needed - 1;
        type = 0;
        EXPECT_EQ(query(&type, reinterpret_cast<LPBYTE>(buffer.data()), &size), Code(ERROR_MORE_DATA));
        EXPECT_EQ(size, needed);
        EXPECT_EQ(type, c.type);

        // The failed call left the needed size here, but it is set again so that this exact-fit
        // check stands by itself.
        size = needed;
        EXPECT_EQ(query(nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size), Code(ERROR_SUCCESS));
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(size, needed);

        // A buffer without a size is refused, since the call could not know how much room there
        // is.
        EXPECT_EQ(query(nullptr, reinterpret_cast<LPBYTE>(buffer.data()), nullptr),
                  Code(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(query(nullptr, nullptr, nullptr), Code(ERROR_SUCCESS)); // asks only whether it exists
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), Code(ERROR_FILE_NOT_FOUND));
    // A null name means the default value, and this key has none, so the answer is the same as for
    // a missing name.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), Code(ERROR_FILE_NOT_FOUND));
    // Null data is an error when the length says there are four bytes to read from it.
    EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 4), Code(ERROR_NOACCESS));
}

// Subkeys come back sorted by name without regard to case, so "Alpha" precedes "beta" although it
// was created later. Values keep the order in which they were first set: z, a, then the default.
TEST_F(Registry, EnumeratesSubkeysByNameAndValuesInOrderSet) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Enum");
    const std::string longAnsi = "Ünïcödé Ñàmé"; // 12 characters, 19 bytes
    for (const std::string& name : {"beta"s, "Alpha"s, longAnsi, "gamma.ext name"s})
        Create(key, name);
    ASSERT_EQ(SetA(key, "z", REG_SZ, "éé\0"s), Code(ERROR_SUCCESS)); // 5 bytes, 6 as UTF-16
    ASSERT_EQ(SetA(key, "a", REG_BINARY, "12345"s), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "", REG_DWORD, Dword(7)), Code(ERROR_SUCCESS));

    const std::string expectedKeys[] = {"Alpha", "beta", "gamma.ext name", longAnsi};
    for (DWORD i = 0; i < 4; ++i) {
        char name[64];
        // The count goes in as the buffer's room and comes back as the name's length without its
        // terminator. It has to be set again before each call, or a short name would shrink the
        // room for the next.
        DWORD chars = sizeof name;
        FILETIME written{};
        ASSERT_EQ(RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, &written),
                  Code(ERROR_SUCCESS));
        EXPECT_EQ(std::string(name, chars), expectedKeys[i]);
        // The high half grows by one about every 429 seconds counted from the year 1601, so any
        // real time of writing makes it nonzero.
        EXPECT_NE(written.dwHighDateTime, 0u);
        char16_t wname[64];
        // The W call counts UTF-16 units, so the room is 64 and not the array's size in bytes.
        chars = 64;
        ASSERT_EQ(RegEnumKeyExW(key, i, wname, &chars, nullptr, nullptr, nullptr, nullptr),
                  Code(ERROR_SUCCESS));
        EXPECT_EQ(std::u16string(wname, chars), vlm::AnsiToWide(expectedKeys[i]));
    }
    char name[64];
    DWORD chars = sizeof name;
    // The indexes run from 0 to 3 for the four keys, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExA(key, 4, name, &chars, nullptr, nullptr, nullptr, nullptr),
              Code(ERROR_NO_MORE_ITEMS));
    chars = 5; // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), Code(ERROR_MORE_DATA));
    // On failure the count includes the terminator, unlike the length reported on success, so it
    // can be used directly as the size of a new buffer.
    EXPECT_EQ(chars, 6u);

    const struct {
        std::string name;
        DWORD type;
        std::string data;
    } expectedValues[] = {{"z", REG_SZ, "éé\0"s}, {"a", REG_BINARY, "12345"}, {"", REG_DWORD, Dword(7)}};
    for (DWORD i = 0; i < 3; ++i) {
        chars = sizeof name;
        // Both counts are reset on each pass, because the call overwrites them with the lengths of
        // the name and data it returned.
        DWORD type = 0, size = 16;
        char data[16];
        ASSERT_EQ(RegEnumValueA(key, i, name, &chars, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size),
                  Code(ERROR_SUCCESS));
        EXPECT_EQ(std::string(name, chars), expectedValues[i].name);
        EXPECT_EQ(type, expectedValues[i].type);
        EXPECT_EQ(std::string(data, size), expectedValues[i].data);
    }
    chars = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
              Code(ERROR_NO_MORE_ITEMS));
    char16_t wname[8];
    // The name fits in its buffer and only the data does not: "éé" with its terminator takes 6
    // bytes as UTF-16 against the 2 offered.
    DWORD type = 0, size = 2;
    char small[2];
    chars = 8;
    EXPECT_EQ(RegEnumValueW(key, 0, wname, &chars, nullptr, &type, reinterpret_cast<LPBYTE>(small), &size),
              Code(ERROR_MORE_DATA));
    EXPECT_EQ(size, 6u);

    // The longest lengths depend on the form. In bytes the accented name leads with 19, but it has
    // only 12 UTF-16 units, so "gamma.ext name" leads there with 14. The largest data is 5 bytes
    // in ANSI and 6 in wide, where "éé" outgrows the binary value.
    const struct {
        bool wide;
        DWORD maxKeyName, maxValueData;
    } infoCases[] = {{false, 19, 5}, {true, 14, 6}};
    for (const auto& c : infoCases) {
        // classChars starts at 9 so that the 0 expected below must have been written by the call.
        DWORD subkeys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0, classChars = 9;
        LONG r = c.wide ? RegQueryInfoKeyW(key, nullptr, &classChars, nullptr, &subkeys, &maxKey, nullptr,
                                           &values, &maxName, &maxData, nullptr, nullptr)
                        : RegQueryInfoKeyA(key, nullptr, &classChars, nullptr, &subkeys, &maxKey, nullptr,
                                           &values, &maxName, &maxData, nullptr, nullptr);
        ASSERT_EQ(r, Code(ERROR_SUCCESS));
        EXPECT_EQ(subkeys, 4u);
        EXPECT_EQ(maxKey, c.maxKeyName) << c.wide;
        EXPECT_EQ(values, 3u);
        EXPECT_EQ(maxName, 1u);
        EXPECT_EQ(maxData, c.maxValueData) << c.wide;
        EXPECT_EQ(classChars, 0u);
    }
}

// Both names must lead to one set of keys: what is written through either is read, listed and
// deleted through the other, and only the HKLM file holds it.
TEST_F(Registry, ClassesRootIsLocalMachineSoftwareClasses) {
    char name[64];
    DWORD chars = sizeof name;
    // A nonzero start shows that the count of 0 is written by the call.
    DWORD subkeys = 9;
    // Nothing has been created yet, so even Software\Classes is absent. The root must still act as
    // an empty key here instead of reporting that it was not found.
    EXPECT_EQ(RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              Code(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(RegQueryInfoKeyA(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              Code(ERROR_SUCCESS));
    EXPECT_EQ(subkeys, 0u);

    // The length argument is 0, yet the whole text and its terminator are stored, as the next read
    // shows.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ".vlm", REG_SZ, "Velmora.Rules", 0), Code(ERROR_SUCCESS));
    EXPECT_EQ(QueryA(Open(HKEY_LOCAL_MACHINE, "Software\\Classes\\.vlm"), "").data, "Velmora.Rules\0"s);

    const std::string clsid = "CLSID\\{57275782-C19E-4457-AC96-944563CD7045}\\InprocServer32";
    // The opposite direction: created through HKEY_LOCAL_MACHINE, read through the classes root.
    HKEY server = Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + clsid);
    ASSERT_EQ(SetA(server, "ThreadingModel", REG_SZ, "Apartment\0"s), Code(ERROR_SUCCESS));
    EXPECT_EQ(QueryA(Open(HKEY_CLASSES_ROOT, clsid), "ThreadingModel").data, "Apartment\0"s);

    std::vector<std::string> names;
    // Enumeration has no count to go by, so the loop ends at the first answer that is not success.
    for (DWORD i = 0;; ++i) {
        chars = sizeof name;
        if (RegEnumKeyExA(HKEY_CLASSES_ROOT, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            Code(ERROR_SUCCESS))
            break;
        names.emplace_back(name, chars);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".vlm", "CLSID"}));

    // A separate file for this root would be a second copy that could disagree with the HKLM hive.
    EXPECT_FALSE(std::filesystem::exists(home_ + "/registry/HKCR.reg"));
    EXPECT_NE(FileText(Hive("HKLM.reg"))
                  .find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\.vlm]\n@=\"Velmora.Rules\"\n"),
              std::string::npos);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ".vlm"), Code(ERROR_SUCCESS));
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.vlm", 0, KEY_READ, &gone),
              Code(ERROR_FILE_NOT_FOUND));
    // A failed open leaves the caller's handle null, so it can't be mistaken for a usable one.
    EXPECT_EQ(gone, nullptr);
    // An empty name means the key itself, and a predefined root can't be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), Code(ERROR_ACCESS_DENIED));
}

// Covers a call that fills in a list of string values but leaves those already present. It must
// treat the list as a whole: unchanged if nothing is missing, and not applied at all if one entry
// is bad.
TEST_F(Registry, SetsMissingStringsInOneWriteAndKeepsTheOnesThere) {
    HKEY pdf = Create(HKEY_CLASSES_ROOT, ".pdf");
    ASSERT_EQ(SetA(pdf, "Content Type", REG_SZ, "application/x-mine\0"s), Code(ERROR_SUCCESS));

    // The .pdf entry meets a value set beforehand and must lose. ".TXT" names the same key as
    // ".txt", so the earlier entry of the same list wins over it. The last entry needs its parent
    // keys created and sets a default value.
    const std::vector<vlm::RegistryString> values = {
        {".pdf", "Content Type", "application/pdf"},
        {".txt", "Content Type", "text/plain"},
        {".TXT", "Content Type", "text/x-later"},
        {"a\\b\\c", "", "deep default"},
    };
    ASSERT_EQ(vlm::SetMissingRegistryStrings(HKEY_CLASSES_ROOT, values), Code(ERROR_SUCCESS));
    EXPECT_EQ(QueryA(Open(HKEY_CLASSES_ROOT, ".pdf"), "Content Type").data, "application/x-mine\0"s);
    EXPECT_EQ(QueryA(Open(HKEY_CLASSES_ROOT, ".txt"), "Content Type").data, "text/plain\0"s);
    const Read deep = QueryA(Open(HKEY_LOCAL_MACHINE, "Software\\Classes\\a\\b\\c"), "");
    EXPECT_EQ(deep.type, REG_SZ);
    EXPECT_EQ(deep.data, "deep default\0"s);

    // Nothing missing: the file is not replaced.
    auto inode = [&] {
        // Renaming a new file into place gives the path another inode number, so comparing the
        // numbers reveals a rewrite even when the text is the same.
        struct stat st {};
        stat(Hive("HKLM.reg").c_str(), &st);
        return st.st_ino;
    };
    const ino_t written = inode();
    ASSERT_EQ(vlm::SetMissingRegistryStrings(HKEY_CLASSES_ROOT, values), Code(ERROR_SUCCESS));
    EXPECT_EQ(inode(), written);

    // The first entry is valid and the second has an empty name between its backslashes. The open
    // below shows that the valid one was not left behind on its own.
    const std::vector<vlm::RegistryString> bad = {{".new", "Content Type", "x/y"}, {"a\\\\b", "", "z"}};
    EXPECT_EQ(vlm::SetMissingRegistryStrings(HKEY_CLASSES_ROOT, bad), Code(ERROR_INVALID_PARAMETER));
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".new", 0, KEY_READ, &none), Code(ERROR_FILE_NOT_FOUND));
    // This handle was opened with KEY_READ alone, so the call has to refuse it.
    EXPECT_EQ(vlm::SetMissingRegistryStrings(Open(HKEY_CLASSES_ROOT, ".txt"), values),
              Code(ERROR_ACCESS_DENIED));
}

// Lookup ignores case while the stored names keep the spelling they were first given, for keys and
// values alike.
TEST_F(Registry, KeyAndValueNamesMatchWithoutCaseAndKeepTheirWrittenCase) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora Mail.1", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetA(key, "DebugFile", REG_SZ, "/tmp/debug.log\0"s), Code(ERROR_SUCCESS));

    // One backslash at the start or the end of a path is tolerated; a doubled one in the middle is
    // an error, as the misses further down show.
    for (const char* spelling : {"SOFTWARE\\orvane\\VELMORA MAIL.1", "\\Software\\Orvane\\Velmora Mail.1\\",
                                 "software\\ORVANE\\velmora mail.1\\"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(QueryA(Open(HKEY_LOCAL_MACHINE, spelling), "debugFILE").data, "/tmp/debug.log\0"s);
        // Cleared so that an answer left over from the previous call can't satisfy the check.
        disposition = 0;
        Create(HKEY_LOCAL_MACHINE, spelling, KEY_ALL_ACCESS, &disposition);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    }
    HKEY wide = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ORVANE\\velmora mail.1", 0, KEY_READ, &wide),
              Code(ERROR_SUCCESS));
    RegCloseKey(wide);

    // Setting the value under another spelling replaces its data but not its name, so index 0 is
    // still called "DebugFile".
    ASSERT_EQ(SetA(key, "DEBUGFILE", REG_SZ, "/var/log/v.log\0"s), Code(ERROR_SUCCESS));
    char name[32];
    DWORD chars = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), Code(ERROR_SUCCESS));
    EXPECT_EQ(std::string(name, chars), "DebugFile");
    chars = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(Open(HKEY_LOCAL_MACHINE, "software\\orvane"), 0, name, &chars, nullptr, nullptr,
                            nullptr, nullptr),
              Code(ERROR_SUCCESS));
    EXPECT_EQ(std::string(name, chars), "Velmora Mail.1");

    // The first two names are a shorter and a longer relative of an existing key and must not
    // match it: a dot is part of a name, not a separator. The last two are malformed, which is
    // reported differently from a key that is merely absent.
    const struct {
        const char* path;
        DWORD expected;
    } misses[] = {{"Software\\Orvane\\Velmora Mail", ERROR_FILE_NOT_FOUND},
                  {"Software\\Orvane\\Velmora Mail.1.x", ERROR_FILE_NOT_FOUND},
                  {"Software\\\\Orvane", ERROR_INVALID_PARAMETER},
                  {"Software\\Bad\x01Name", ERROR_INVALID_PARAMETER}};
    for (const auto& m : misses) {
        HKEY out = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, m.path, 0, KEY_READ, &out), Code(m.expected)) << m.path;
    }
    HKEY out = nullptr;
    // Creation must refuse the same malformed path and not quietly drop the empty part.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\\\Orvane", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &out, nullptr),
              Code(ERROR_INVALID_PARAMETER));
}

// Works upwards from the leaf: a key with subkeys can't be deleted, so C has to go before B.
// Handles opened earlier then show what happens to a key removed beneath them.
TEST_F(Registry, DeletesOnlyLeafKeysAndExistingValues) {
    Create(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B\\C");
    HKEY c = Open(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B\\C", KEY_ALL_ACCESS);
    ASSERT_EQ(SetA(c, "v", REG_SZ, "x\0"s), Code(ERROR_SUCCESS));

    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Del\\A"), Code(ERROR_ACCESS_DENIED));
    // The refused deletion must not have removed anything below A either.
    EXPECT_EQ(QueryA(c, "v").data, "x\0"s);

    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\del\\a\\b\\c"), Code(ERROR_SUCCESS));
    // The handle itself is still open, so the answer is that its key was deleted, not that the
    // handle is invalid.
    EXPECT_EQ(QueryA(c, "v").status, Code(ERROR_KEY_DELETED));
    EXPECT_EQ(SetA(c, "v", REG_SZ, "y\0"s), Code(ERROR_KEY_DELETED));
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B\\C", 0, KEY_READ, &out),
              Code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B\\C"), Code(ERROR_FILE_NOT_FOUND));
    // A null name is an invalid argument, while an empty one means the key itself, which here is a
    // root and may not be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), Code(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), Code(ERROR_ACCESS_DENIED));

    HKEY b = Open(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B");
    EXPECT_EQ(RegDeleteKeyW(b, u""), Code(ERROR_SUCCESS)); // a handle may remove its own key
    HKEY a = Open(HKEY_LOCAL_MACHINE, "Software\\Del\\A", KEY_ALL_ACCESS);
    DWORD subkeys = 9;
    ASSERT_EQ(RegQueryInfoKeyA(a, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              Code(ERROR_SUCCESS));
    // B was A's only child, so the count shows that deleting B through its own handle also took it
    // out of its parent.
    EXPECT_EQ(subkeys, 0u);

    ASSERT_EQ(SetA(a, "Keep", REG_DWORD, Dword(1)), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(a, "Drop", REG_DWORD, Dword(2)), Code(ERROR_SUCCESS));
    // The name is matched without case; the repeat below then finds nothing left to delete.
    EXPECT_EQ(RegDeleteValueA(a, "DROP"), Code(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteValueA(a, "Drop"), Code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValueW(a, u"Missing"), Code(ERROR_FILE_NOT_FOUND));

    // The handle a was opened before the reset and must go on working after it, finding its key
    // again in what is read from the file.
    vlm::ResetRegistryCache();
    EXPECT_EQ(QueryA(a, "Drop").status, Code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(QueryA(a, "Keep").data, Dword(1));
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Del\\A\\B", 0, KEY_READ, &out),
              Code(ERROR_FILE_NOT_FOUND));
}

// Access is fixed when a handle is opened and checked at each use, so the same key can be written
// through one handle and refused through another.
TEST_F(Registry, HandlesCarryTheirAccessAndDieWhenClosed) {
    Create(HKEY_CURRENT_USER, "Software\\Access\\Existing");
    HKEY reader = Open(HKEY_CURRENT_USER, "Software\\Access", KEY_READ);
    HKEY writer = Open(HKEY_CURRENT_USER, "Software\\Access", KEY_WRITE);
    // The generic rights must work like the registry's own read and write rights, as the set and
    // query through this handle show.
    HKEY generic = Open(HKEY_CURRENT_USER, "Software\\Access", GENERIC_READ | GENERIC_WRITE);
    HKEY out = nullptr;

    EXPECT_EQ(SetA(reader, "v", REG_DWORD, Dword(1)), Code(ERROR_ACCESS_DENIED));
    // The same call needs more access to make a key than to open one: "New" is refused through the
    // reading handle, while "Existing" opens through it.
    EXPECT_EQ(RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
              Code(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegCreateKeyExA(reader, "Existing", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
              Code(ERROR_SUCCESS));
    RegCloseKey(out);
    EXPECT_EQ(SetA(writer, "v", REG_DWORD, Dword(1)), Code(ERROR_SUCCESS));
    // Write access doesn't include reading, for values here or for the subkey listing below.
    EXPECT_EQ(QueryA(writer, "v").status, Code(ERROR_ACCESS_DENIED));
    EXPECT_EQ(QueryA(reader, "v").data, Dword(1));
    char name[16];
    DWORD chars = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(writer, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              Code(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SetA(generic, "g", REG_DWORD, Dword(2)), Code(ERROR_SUCCESS));
    EXPECT_EQ(QueryA(generic, "g").data, Dword(2));

    HKEY same = nullptr;
    // No subkey name means the key itself, and the very same handle comes back instead of a new
    // one. Closing it separately would close reader as well, and TearDown closes that.
    EXPECT_EQ(RegOpenKeyA(reader, nullptr, &same), Code(ERROR_SUCCESS));
    EXPECT_EQ(same, reader);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "", &same), Code(ERROR_SUCCESS));
    EXPECT_EQ(same, HKEY_CURRENT_USER);

    HKEY closing = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Access", &closing), Code(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(closing), Code(ERROR_SUCCESS));
    // A closed handle must be recognised as such, both when it is closed again and when it is
    // used.
    EXPECT_EQ(RegCloseKey(closing), Code(ERROR_INVALID_HANDLE));
    EXPECT_EQ(QueryA(closing, "v").status, Code(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), Code(ERROR_SUCCESS));
    EXPECT_EQ(RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &out), Code(ERROR_INVALID_HANDLE));
}

// These older calls reach a subkey's default value by path, without opening the subkey first, and
// deal in strings only.
TEST_F(Registry, DefaultValueFormsReadAndWriteSubkeyDefaults) {
    // The length of 999 is ignored: the text is stored up to its own terminator, 10 bytes in all.
    ASSERT_EQ(RegSetValueA(HKEY_CURRENT_USER, "Software\\Reg\\Sub", REG_SZ, "Component", 999),
              Code(ERROR_SUCCESS));
    EXPECT_EQ(QueryA(Open(HKEY_CURRENT_USER, "Software\\Reg\\Sub"), "").data, "Component\0"s);

    LONG size = 0;
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg\\Sub", nullptr, &size), Code(ERROR_SUCCESS));
    EXPECT_EQ(size, 10);
    char text[16];
    // Four bytes are too few, and size must come back as the 10 needed: nine letters and the
    // terminator.
    size = 4;
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg\\Sub", text, &size), Code(ERROR_MORE_DATA));
    EXPECT_EQ(size, 10);
    size = sizeof text;
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg\\Sub", text, &size), Code(ERROR_SUCCESS));
    EXPECT_STREQ(text, "Component");

    // This key exists only as the parent of Sub and has no default value. That reads as an empty
    // string with success, 1 byte for the terminator, whereas a key that doesn't exist is an
    // error.
    size = sizeof text;
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg", text, &size), Code(ERROR_SUCCESS));
    EXPECT_EQ(size, 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg\\Missing", text, &size),
              Code(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegSetValueA(HKEY_CURRENT_USER, "Software\\Reg", REG_DWORD, "1", 0),
              Code(ERROR_INVALID_PARAMETER));

    ASSERT_EQ(RegSetValueW(HKEY_CURRENT_USER, u"Software\\Reg\\Wide", REG_SZ, u"Grüße", 0),
              Code(ERROR_SUCCESS));
    char16_t wide[16];
    // The room is in bytes even for the W call. "Grüße" has 5 units plus a terminator, which makes
    // the 12 expected below.
    size = sizeof wide;
    EXPECT_EQ(RegQueryValueW(HKEY_CURRENT_USER, u"Software\\Reg\\Wide", wide, &size), Code(ERROR_SUCCESS));
    EXPECT_EQ(size, 12);
    EXPECT_EQ(std::u16string(wide), u"Grüße");
    size = sizeof text;
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg\\Wide", text, &size), Code(ERROR_SUCCESS));
    EXPECT_STREQ(text, "Grüße");

    // A default value of another type can't be returned as a string, so the query must report
    // invalid data and not hand out the raw bytes.
    ASSERT_EQ(SetA(Open(HKEY_CURRENT_USER, "Software\\Reg", KEY_ALL_ACCESS), "", REG_DWORD, Dword(3)),
              Code(ERROR_SUCCESS));
    EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Software\\Reg", text, &size), Code(ERROR_INVALID_DATA));
}

// Pins the exact text of the files, so any change in order, spacing or escaping shows here. Keys
// come parent first, keys without values still get a section, and values stay in the order they
// were set.
TEST_F(Registry, HivesAreWrittenAsRegedit4Text) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora");
    ASSERT_EQ(SetA(key, "Path", REG_SZ, "C:\\Program Files\\Velmora\0"s), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "", REG_SZ, "Velmora \"Mail\"\0"s), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "DefaultCodePage", REG_DWORD, Dword(1252)), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "Blob", REG_BINARY, "\x01\xff"s), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "Temp", REG_EXPAND_SZ, "%TEMP%\0"s), Code(ERROR_SUCCESS));
    ASSERT_EQ(SetA(key, "List", REG_MULTI_SZ, "a\0b\0\0"s), Code(ERROR_SUCCESS));
    Create(key, "Empty Key");
    Create(HKEY_CURRENT_USER, "Software\\Orvane\\Velmora\\SubjectFilterDialog");

    // 1252 is 4e4 in hexadecimal, padded to eight digits. The number after hex is the type, 2 for
    // expandable text and 7 for a multi-string, and their data is written as ANSI bytes with the
    // terminators included.
    EXPECT_EQ(FileText(Hive("HKLM.reg")), "REGEDIT4\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software]\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Velmora]\n"
                                          "\"Path\"=\"C:\\\\Program Files\\\\Velmora\"\n"
                                          "@=\"Velmora \\\"Mail\\\"\"\n"
                                          "\"DefaultCodePage\"=dword:000004e4\n"
                                          "\"Blob\"=hex:01,ff\n"
                                          "\"Temp\"=hex(2):25,54,45,4d,50,25,00\n"
                                          "\"List\"=hex(7):61,00,62,00,00\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Velmora\\Empty Key]\n"
                                          "\n");
    // Each root has its own file, and the headers spell out the full path from that root.
    EXPECT_EQ(FileText(Hive("HKCU.reg")),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Orvane]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Orvane\\Velmora]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Orvane\\Velmora\\SubjectFilterDialog]\n\n");
}

// Starts from a file that the registry did not write, then swaps it while a key is open. The
// parser must accept looser text than the writer produces, and the open handle must follow the new
// file.
TEST_F(Registry, ReadsHandWrittenHivesAndFilesReplacedBehindItsBack) {
    std::filesystem::create_directories(home_ + "/registry");
    // Differs from written hives in several ways: CRLF line ends, a comment line, a dword of three
    // digits, a hex list continued on an indented line with the single digit f standing for 0f,
    // and blanks around the default value.
    const std::string text = "REGEDIT4\r\n"
                             "\r\n"
                             "; kept by hand\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Velmora\\Options]\r\n"
                             "\"DefaultCodePage\"=dword:4E4\r\n"
                             "\"Key\"=hex:01,02,\\\r\n"
                             "  0A,f\r\n"
                             "   @ = \"spaced\"  \r\n"
                             "\r\n";
    WriteText(Hive("HKLM.reg"), text);
    HKEY options = Open(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Options");
    EXPECT_EQ(QueryA(options, "DefaultCodePage").data, Dword(0x4E4));
    EXPECT_EQ(QueryA(options, "Key").data, "\x01\x02\x0a\x0f"s);
    EXPECT_EQ(QueryA(options, "").data, "spaced\0"s);
    // The file has no section for this parent key, yet it opens because a deeper section names it;
    // only the value is not found.
    EXPECT_EQ(QueryA(Open(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora"), "x").status,
              Code(ERROR_FILE_NOT_FOUND));

    // Another process replaces the file with one of the same size, possibly within the same mtime tick.
    std::string changed = text;
    // One digit changes and the length stays the same, so neither the size nor, perhaps, the time
    // stamp gives the change away.
    changed.replace(changed.find("4E4"), 3, "4E5");
    WriteText(Hive("HKLM.tmp"), changed);
    // Writing beside the hive and renaming over it swaps the file in one step, so a reader finds
    // either the old text or the new, not a half-written one.
    std::filesystem::rename(Hive("HKLM.tmp"), Hive("HKLM.reg"));
    EXPECT_EQ(QueryA(options, "DefaultCodePage").data, Dword(0x4E5));
}

// The generation lets a caller tell whether something it derived from the registry may be stale.
// Changes must move it; reads and writes that alter nothing must not.
TEST_F(Registry, GenerationChangesWithEveryChangeThisProcessSees) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Gen");
    ASSERT_EQ(SetA(key, "N", REG_DWORD, Dword(1)), Code(ERROR_SUCCESS));
    uint64_t seen = vlm::RegistryGeneration();
    // Compares with the generation seen last and then remembers the new one, so each call answers
    // for the time since the previous call. Calling it an extra time between steps would swallow a
    // change.
    const auto changed = [&seen] {
        const uint64_t now = vlm::RegistryGeneration();
        const bool differs = now != seen;
        seen = now;
        return differs;
    };
    QueryA(key, "N");
    EXPECT_FALSE(changed()) << "reads change nothing";
    EXPECT_EQ(SetA(key, "N", REG_DWORD, Dword(1)), Code(ERROR_SUCCESS));
    EXPECT_FALSE(changed()) << "writing the same data changes nothing";
    EXPECT_EQ(SetA(key, "N", REG_DWORD, Dword(2)), Code(ERROR_SUCCESS));
    EXPECT_TRUE(changed()) << "a write";
    {
        // Nothing commits this transaction, so leaving the block drops the value 3. The generation
        // must move both for the pending change and again when it is undone, since a reader may
        // have picked up the 3 in between.
        vlm::RegistryTransaction transaction;
        EXPECT_EQ(SetA(key, "N", REG_DWORD, Dword(3)), Code(ERROR_SUCCESS));
        EXPECT_TRUE(changed()) << "a change pending in a transaction";
    }
    EXPECT_TRUE(changed()) << "the dropped transaction";
    // The value from before the transaction is back.
    EXPECT_EQ(QueryA(key, "N").data, Dword(2));

    // Another process replaces the file: the next call reading it starts a new generation.
    const std::string text = FileText(Hive("HKLM.reg"));
    std::string other = text;
    // The text "dword:00000002" is 14 characters long, so the replacement keeps the file's size.
    other.replace(other.find("dword:00000002"), 14, "dword:00000007");
    WriteText(Hive("HKLM.tmp"), other);
    std::filesystem::rename(Hive("HKLM.tmp"), Hive("HKLM.reg"));
    // The query has to come before the check: this process learns of the new file only when a call
    // reads it.
    EXPECT_EQ(QueryA(key, "N").data, Dword(7));
    EXPECT_TRUE(changed()) << "a hive read again";

    vlm::ResetRegistryCache();
    EXPECT_TRUE(changed()) << "a reset";
}

// Two children each add 200 keys to the same hive while holding a copy of the parent's cache from
// the fork. Each write must build on what the other process has already written, or the later file
// would wipe out the other's keys.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kKeys = 200;
    HKEY race = Create(HKEY_LOCAL_MACHINE, "Software\\Race");
    ASSERT_EQ(SetA(race, "Before", REG_DWORD, Dword(1)),
              Code(ERROR_SUCCESS)); // the parent's cache is now warm

    // The pipe serves as a starting gate: both children wait on it, so they begin together and
    // their writes overlap.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The read below ends only when no write end is open anywhere, so a child that kept
            // its copy would wait on itself for ever.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1); // returns when the parent closes the gate
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                std::string path = "Software\\Race\\P" + std::to_string(p) + "\\Key" + std::to_string(i);
                HKEY key = nullptr;
                // Each key gets a number of its own, for example 1005 for key 5 of the second
                // child, so a mixed-up value is noticed as well as a missing one.
                DWORD value = static_cast<DWORD>(p * 1000 + i);
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                    nullptr) != Code(ERROR_SUCCESS) ||
                    RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
                        Code(ERROR_SUCCESS))
                    ++failures;
                RegCloseKey(key);
            }
            // Leaves at once, without returning into GoogleTest; going on would run TearDown in
            // the child and delete the home folder the others are still using.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // Closing the last write end is what releases the children.
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        // Both children must have finished before the keys are counted, and waiting for them by id
        // also collects their exit status.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    int missing = 0;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kKeys; ++i) {
            std::string path = "Software\\Race\\P" + std::to_string(p) + "\\Key" + std::to_string(i);
            HKEY key = nullptr;
            // The parent's cache dates from before the race, so finding these keys also shows that
            // it reads the changed file again.
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != Code(ERROR_SUCCESS) ||
                QueryA(key, "N").data != Dword(static_cast<DWORD>(p * 1000 + i)))
                ++missing;
            RegCloseKey(key);
        }
    }
    EXPECT_EQ(missing, 0);
    // The value set before the fork must have survived all the rewriting by the children.
    EXPECT_EQ(QueryA(race, "Before").data, Dword(1));
}

// A hive text that must be refused, with the place the error message has to name.
struct DamagedCase {
    const char* label;
    std::string text;
    int line;
};

// A hive whose one section lies depth levels below the root.
std::string DeepSection(std::size_t depth) {
    std::string path = "HKEY_LOCAL_MACHINE";
    // A depth of 2 gives [HKEY_LOCAL_MACHINE\k\k]; the root itself is not counted.
    for (std::size_t i = 0; i < depth; ++i)
        path += "\\k";
    return "REGEDIT4\n\n[" + path + "]\n\"N\"=\"v\"\n\n";
}

// A blank line has to follow a section, so a file that ends right after a complete value line
// still counts as cut short. The deep key is one level over the limit; a separate test shows that
// the limit itself is accepted.
const DamagedCase kDamaged[] = {
    {"cut in the middle of a value line", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"Name\"=\"val", 4},
    {"cut in the middle of a section header", "REGEDIT4\n\n[HKEY_LOCAL_MACH", 3},
    {"cut after a value line, section left open",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"N\"=\"v\"\n", 4},
    {"cut inside a continued hex list", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"B\"=hex:01,02,\\\n",
     4},
    {"no REGEDIT4 line", "[HKEY_LOCAL_MACHINE\\Software\\A]\n\"N\"=\"v\"\n\n", 1},
    {"empty file", "", 1},
    {"quoted string left open", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"x\"=\"y\n\n", 4},
    {"section of another hive", "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\n", 3},
    {"dword that is not hex", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"n\"=dword:xyz\n\n", 4},
    {"header without closing bracket", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S\n\n", 3},
    {"unknown escape", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"p\"=\"C:\\temp\"\n\n", 4},
    // Writing it back would name the whole path in each of its sections: quadratic in the depth.
    {"a key deeper than the platform's trees", DeepSection(vlm::kMaxRegistryKeyDepth + 1), 3},
};

// Sections naming the same key in different case are merged into one, which keeps the spelling met
// first. B and Y are first seen in the path to Deep, so the later b and y don't rename them, and
// the output is sorted with parents ahead of children.
TEST_F(Registry, SectionsInAnyOrderAndCaseNameOneTree) {
    const vlm::HiveText read = vlm::ParseHive("REGEDIT4\n\n"
                                              "[HKEY_LOCAL_MACHINE\\B\\Y\\Deep]\n\"d\"=\"1\"\n\n"
                                              "[HKEY_LOCAL_MACHINE\\b]\n\"b\"=\"2\"\n\n"
                                              "[HKEY_LOCAL_MACHINE\\A\\Z]\n\n"
                                              "[HKEY_LOCAL_MACHINE\\b\\x]\n\"q\"=\"a\\\\b\\\"c\\x01\"\n\n"
                                              "[HKEY_LOCAL_MACHINE\\B\\y]\n\"y\"=\"3\"\n\n"
                                              "[HKEY_LOCAL_MACHINE\\A]\n\n",
                                              "HKEY_LOCAL_MACHINE");
    // A null root means that the text was refused, and error then says why.
    ASSERT_NE(read.root, nullptr) << read.error;
    // The value q is read from quoted text with a \x01 escape but written back as hex(1), the form
    // used for data with control characters; its final 00 is the terminator that the quotes
    // implied.
    EXPECT_EQ(vlm::FormatHive(*read.root, "HKEY_LOCAL_MACHINE"),
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\A]\n\n"
              "[HKEY_LOCAL_MACHINE\\A\\Z]\n\n"
              "[HKEY_LOCAL_MACHINE\\B]\n\"b\"=\"2\"\n\n"
              "[HKEY_LOCAL_MACHINE\\B\\x]\n\"q\"=hex(1):61,5c,62,22,63,01,00\n\n"
              "[HKEY_LOCAL_MACHINE\\B\\Y]\n\"y\"=\"3\"\n\n"
              "[HKEY_LOCAL_MACHINE\\B\\Y\\Deep]\n\"d\"=\"1\"\n\n");
}

// The deepest key allowed must survive the whole circle. The input names it in a single section,
// while the written form also has its parents, so the output is parsed again and formatted once
// more to show that it is stable.
TEST_F(Registry, KeysAsDeepAsThePlatformsTreesReadAndWriteBack) {
    const vlm::HiveText deepest =
        vlm::ParseHive(DeepSection(vlm::kMaxRegistryKeyDepth), "HKEY_LOCAL_MACHINE");
    ASSERT_NE(deepest.root, nullptr) << deepest.error;
    const std::string text = vlm::FormatHive(*deepest.root, "HKEY_LOCAL_MACHINE");
    const vlm::HiveText again = vlm::ParseHive(text, "HKEY_LOCAL_MACHINE");
    ASSERT_NE(again.root, nullptr) << again.error;
    EXPECT_EQ(vlm::FormatHive(*again.root, "HKEY_LOCAL_MACHINE"), text);
}

// When a hive can't be parsed, reads and writes on it must fail alike. A write that started from
// an empty tree instead would replace the damaged file and lose whatever could still be rescued by
// hand.
TEST_F(Registry, DamagedHiveFailsWithBadDbAndIsNeverOverwritten) {
    std::filesystem::create_directories(home_ + "/registry");
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.label);
        WriteText(Hive("HKLM.reg"), c.text);
        // Forces the new text to be read on each pass, so no state from the previous case answers
        // for it.
        vlm::ResetRegistryCache();
        HKEY out = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &out), Code(ERROR_BADDB));
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &out, nullptr),
                  Code(ERROR_BADDB));
        // The classes root lives in the HKLM hive, so it has to fail along with it.
        EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ".vlm", REG_SZ, "x", 0), Code(ERROR_BADDB));
        EXPECT_EQ(SetA(HKEY_LOCAL_MACHINE, "Root", REG_DWORD, Dword(1)), Code(ERROR_BADDB));
        EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\A"), Code(ERROR_BADDB));
        char name[8];
        DWORD chars = sizeof name;
        EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  Code(ERROR_BADDB));
        // Only the start of the message is fixed, up to the line number; the wording after it is
        // free, but there must be some.
        const std::string expected =
            "registry file " + Hive("HKLM.reg") + " is damaged at line " + std::to_string(c.line) + ": ";
        const std::string problem = vlm::RegistryProblem();
        EXPECT_EQ(problem.substr(0, expected.size()), expected);
        EXPECT_GT(problem.size(), expected.size()) << "with what is wrong there";
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        // After all the refused writes the file must still hold the damaged text, byte for byte.
        EXPECT_EQ(FileText(Hive("HKLM.reg")), c.text);

        EXPECT_EQ(SetA(HKEY_CURRENT_USER, "Other", REG_DWORD, Dword(2)),
                  Code(ERROR_SUCCESS)); // other hive unharmed
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(home_ + "/registry"))
        files.push_back(entry.path().filename());
    // Directory listings come in no particular order, so the names are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".lock", "HKCU.reg", "HKLM.reg"})); // no temporary files left

    // Repairing the file is noticed without any reset.
    WriteText(Hive("HKLM.reg"), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"N\"=\"v\"\n\n");
    EXPECT_EQ(QueryA(Open(HKEY_LOCAL_MACHINE, "Software\\A"), "N").data, "v\0"s);
    // The message describes the present state, so it is empty again once the hive has been read
    // successfully.
    EXPECT_EQ(vlm::RegistryProblem(), "");

    // A hive that cannot be read says why.
    std::filesystem::remove(Hive("HKCU.reg"));
    // A directory in place of the file makes reading fail for a reason unrelated to its contents,
    // so the call answers ERROR_CANTREAD and not ERROR_BADDB, and the message carries the system's
    // own reason.
    std::filesystem::create_directory(Hive("HKCU.reg"));
    EXPECT_EQ(vlm::RegistryProblem(), "cannot read registry file " + Hive("HKCU.reg") + ": Is a directory");
    EXPECT_EQ(SetA(HKEY_CURRENT_USER, "Other", REG_DWORD, Dword(3)), Code(ERROR_CANTREAD));
}
} // namespace

} // namespace registry_test
