// velmora register, run as its own process against a temporary VELMORA_HOME.
#include "framework/registration/Registrator.h"
#include "framework/tests/RegistryValues.h"
#include "host/tests/VelmoraRun.h"
#include "platform/com/ClassRegistry.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/Library.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace register_command_test {

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::ReadRegistryString;
using vlm::testing::RegistryKeyExists;
using vlm::testing::Velmora;

// The class and library ids are kept as braced upper-case text because the tests use them in two
// ways: they compare them with registry data as strings, and they splice them into key paths such
// as CLSID\{...}\InprocServer32.
const std::string kRegistratorClsid = "{55F6C906-23A6-48F9-B838-E7D581A1C56B}";
const std::string kSystemRegistratorClsid = "{FFD12FA2-D458-4C4E-AC6F-50060C9DC187}";
const std::string kLibid = "{1DE1D913-02C4-4735-A5C8-C5DDFCE364D0}";
// The product key is given relative to HKEY_LOCAL_MACHINE. Modules and Components hang below it,
// and the unregister test expects this key and its parent to outlive both of them.
const std::string kProduct = "Software\\Orvane\\Velmora";

// Two paths count as the same when they lead to the same file on disk, so a symbolic link or
// another spelling of the folder still passes. A missing registry value, a relative path and a
// file that does not exist each give false.
bool SameFile(const std::optional<std::string>& path, const std::string& expected) {
    std::error_code error;
    // The optional is tested before it is read. The error_code overload of equivalent turns a file
    // system error into false, so a bad path fails the expectation and does not end the test with
    // an exception.
    return path && std::filesystem::path(*path).is_absolute() &&
           std::filesystem::equivalent(*path, expected, error);
}

// The library path of a "registered PATH" or "unregistered PATH" line.
std::string PathOfLine(const std::string& out, const std::string& verb) {
    // A line that does not start with the verb and a blank, or that lacks its line feed, gives an
    // empty string. SameFile then refuses that string as not absolute, so a wrong wording shows up
    // as a failed path check.
    if (out.rfind(verb + " ", 0) != 0 || out.empty() || out.back() != '\n')
        return {};
    // The two characters taken off beside the verb are the blank after it and the closing line
    // feed. For "registered /a/b.so\n" with the verb "registered" the path starts at 11 and is 19
    // - 10 - 2 = 7 characters long.
    return out.substr(verb.size() + 1, out.size() - verb.size() - 2);
}

// The output's lines, each with its line feed.
std::vector<std::string> LinesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    // getline drops the line feed, so it is put back to let the tests compare whole lines with
    // their ends. Empty output gives an empty vector, and a last line without a line feed would
    // gain one.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line + "\n");
    return lines;
}

// The command runs once as a child process. The test then checks its printed lines in order, reads
// the entries back from this process and at last creates a class through them, so the text, the
// registry and COM have to agree.
TEST(RegisterCommand, RegistersTheLibrariesFoundFromTheExecutable) {
    // The home has to live until the last registry read below, because the hive files that the
    // command writes are kept in its registry folder.
    vlm::testing::TempHome home;
    Outcome run = Velmora(home, {"register"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = LinesOf(run.out);
    // The language engines this build made follow the deliverables.
    const char* const engines[] = {SCRIPT_ENGINE_LIBRARIES nullptr};
    // The nullptr behind the macro keeps the array from being empty when no engine was built, and
    // it is not an engine itself, so it is taken off the count. Two engines make an array of three
    // and a count of 2.
    const std::size_t engineCount = std::size(engines) - 1;
    // Seven lines are fixed: five libraries, the dial-up mapping and the mail client. Two engines
    // would make nine. The check is an ASSERT because the lines are read by index from here on.
    ASSERT_EQ(lines.size(), 7u + engineCount) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[0], "registered"), COMPONENTS_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[1], "registered"), VORTANE_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[2], "registered"), CONNECTORS_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[3], "registered"), ZINTAR_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[4], "registered"), EXCEL_LIBRARY_PATH)) << run.out;
    // The engines take the places from index 5 on, in the order in which the build lists them,
    // which pushes the last two lines back by engineCount.
    for (std::size_t i = 0; i < engineCount; ++i)
        EXPECT_TRUE(SameFile(PathOfLine(lines[5 + i], "registered"), engines[i])) << run.out;
    // The verb handed to PathOfLine may be several words long. Here it is everything before the
    // path, so the same cut works for the lines that are worded differently.
    EXPECT_TRUE(SameFile(PathOfLine(lines[5 + engineCount], "mapped rasapi32.dll to"), RAS_LIBRARY_PATH))
        << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[6 + engineCount], "entered mail client Velmora MAPI as"),
                         MAPI_LIBRARY_PATH))
        << run.out;

    const HKEY hkcr = HKEY_CLASSES_ROOT;
    // An empty value name reads the default value of a key. The versioned ProgID describes the
    // class there and leads to its CLSID, while the ProgID without a version names the versioned
    // one under CurVer.
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBComponentsRegistrator.1", ""),
              "ComponentsRegistrator Class");
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBComponentsRegistrator.1\\CLSID", ""),
              kRegistratorClsid);
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBComponentsRegistrator\\CurVer", ""),
              "Components.KVBComponentsRegistrator.1");
    // The remaining class entries hang below this key. InprocServer32 has to name the library by a
    // full path, since COM loads the server from what stands there.
    const std::string classKey = "CLSID\\" + kRegistratorClsid;
    EXPECT_TRUE(
        SameFile(ReadRegistryString(hkcr, classKey + "\\InprocServer32", ""), COMPONENTS_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\ProgID", ""), "Components.KVBComponentsRegistrator.1");
    EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\TypeLib", ""), kLibid);
    EXPECT_TRUE(RegistryKeyExists(hkcr, classKey + "\\Programmable"));
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBSystemRegistrator.1\\CLSID", ""),
              kSystemRegistratorClsid);
    // A type library is entered by its id, its version, its language and its platform in turn. The
    // 409 is the hexadecimal language id of US English, and the win32 key below it holds the path
    // of the file.
    EXPECT_EQ(ReadRegistryString(hkcr, "TypeLib\\" + kLibid + "\\1.0", ""), "components 1.0 Type Library");
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "TypeLib\\" + kLibid + "\\1.0\\409\\win32", ""),
                         COMPONENTS_LIBRARY_PATH));

    // Under Modules the value name is the short name of the library and the data is the class id
    // of its registrator, so the entry leads on to a class that can be created.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "components"),
              kRegistratorClsid);
    // Each category has one bit as its value, written as decimal text. The list steps from 16 to
    // 64, so 32 belongs to none of the keys checked here.
    const std::pair<const char*, const char*> categories[] = {
        {"Filters", "1"},
        {"Parsers", "2"},
        {"Processors", "4"},
        {"Actors", "8"},
        {"Conditions", "16"},
        {"External Components", "64"},
        {"Script Languages", "128"},
        {"Iterators", "256"},
        {"Modifiers", "512"},
        {"Automation", "1024"},
    };
    for (const auto& [name, bit] : categories)
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Components\\" + name, ""), bit)
            << name;
    // The key itself is tested and not a value in it, so even an empty Helpers key would fail.
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct + "\\Components\\Helpers"));

    // The spreadsheet program's stand-in, created by its ProgID.
    const std::optional<std::string> excelClsid = ReadRegistryString(hkcr, "Excel.Application\\CLSID", "");
    // The class id is dereferenced to build the next path, so the test has to stop here if the
    // ProgID was not entered.
    ASSERT_TRUE(excelClsid.has_value());
    // The class id is not written down in the test but followed from the ProgID, which proves that
    // the two entries fit together and end at the right library.
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + *excelClsid + "\\InprocServer32", ""),
                         EXCEL_LIBRARY_PATH));

    // The MIME library's classes and type library; it lists no module registrator.
    const std::string dataObjectClsid = "{4052C128-8957-4CD5-ABDE-89EC8E56E5AF}";
    const std::string vortaneLibid = "{383DA207-06E0-49BB-B076-C7AF2659DD83}";
    EXPECT_EQ(ReadRegistryString(hkcr, "Vortane.KVBDataObject.1\\CLSID", ""), dataObjectClsid);
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + dataObjectClsid + "\\InprocServer32", ""),
                         VORTANE_LIBRARY_PATH));
    // The class has to point at the type library of its own file. A registration that mixed up the
    // libraries would show the components library's id here.
    EXPECT_EQ(ReadRegistryString(hkcr, "CLSID\\" + dataObjectClsid + "\\TypeLib", ""), vortaneLibid);
    EXPECT_EQ(ReadRegistryString(hkcr, "TypeLib\\" + vortaneLibid + "\\1.0", ""), "vortane 1.0 Type Library");
    // std::nullopt stands for a value that is not there, which differs from one that is there with
    // empty text.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "vortane"), std::nullopt);

    // The connectors library: its module registrator under Modules, and the socket connector.
    const std::string connectorsRegistrator = "{72A279FA-2D7C-4872-A7EE-79E6E0065615}";
    const std::string socketConnector = "{992CB859-A1F2-4EE5-B4DA-843BF5E4C905}";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "connectors"),
              connectorsRegistrator);
    EXPECT_EQ(ReadRegistryString(hkcr, "Connectors.KVBConnectorsRegistrator\\CurVer", ""),
              "Connectors.KVBConnectorsRegistrator.1");
    // The connector is followed the way a client would reach it: from its ProgID to the class id,
    // and from there to the library file and the type library.
    EXPECT_EQ(ReadRegistryString(hkcr, "Connectors.KVBSocketConnector.1\\CLSID", ""), socketConnector);
    EXPECT_EQ(ReadRegistryString(hkcr, "CLSID\\" + socketConnector, ""), "KVBSocketConnector Class");
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + socketConnector + "\\InprocServer32", ""),
                         CONNECTORS_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, "CLSID\\" + socketConnector + "\\TypeLib", ""),
              "{D86048EC-CA30-47B9-8557-193A4687D80D}");

    // The spreadsheet library: its module registrator under Modules, and the cache item.
    const std::string zintarRegistrator = "{5B8F523B-8D08-48E9-9669-DEAD04113989}";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "zintar"), zintarRegistrator);
    // The same id has to stand under Modules and behind the ProgID, or a host that follows one
    // entry would create another class than one that follows the other.
    EXPECT_EQ(ReadRegistryString(hkcr, "Zintar.KVBZintarRegistrator.1\\CLSID", ""), zintarRegistrator);
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + zintarRegistrator + "\\InprocServer32", ""),
                         ZINTAR_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, "Zintar.KVBExcelCacheItem\\CurVer", ""), "Zintar.KVBExcelCacheItem.1");

    // What the host does next: create the library's module registrator by its ProgID.
    CLSID clsid{};
    // This call runs in the test process and so reads what the child process stored. It asserts
    // success, because otherwise the zeroed clsid would go on to CoCreateInstance.
    ASSERT_EQ(CLSIDFromProgID(u"Components.KVBComponentsRegistrator", &clsid), S_OK);
    ComPtr<IKVBRegistrator> registrator;
    // Creating the object loads the library through its InprocServer32 entry and asks it for
    // IKVBRegistrator, so a wrong path or a class that the library does not serve fails here even
    // when the texts above match.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(registrator.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_TRUE(registrator);
}

// Every component class with the category key it is listed under and the value name it is listed by.
struct ComponentListing {
    // The data expected in the registry value, as braced text that is compared letter for letter.
    const char* clsid;
    // The last part of the key path below the product's Components key. The rows are also counted
    // by this text.
    const char* category;
    // The name of the value that holds the class id. It also labels the failures of its row.
    const char* value;
};

// The table has to be complete for each category it names, because the test also counts the values
// of those keys. A new component therefore needs a row here, and its name has to match what the
// library registers letter for letter, AttacmentsModifier included.
const ComponentListing kComponentListings[] = {
    {"{7BF95EC2-32BA-444F-920B-5F8B508AAEAC}", "Actors", "DebugAlert"},
    {"{9044ADF7-54B4-4317-8081-5214CE6C7441}", "Actors", "Stopper"},
    {"{AECC9CEA-2B3B-44B0-A24C-88D8F3C2FC7D}", "Actors", "IteratorBreak"},
    {"{3B29C77E-F6B6-4E8F-BB64-35465BBC6109}", "Actors", "IteratorContinue"},
    {"{B6C136B0-F18F-4ACF-8264-5BE7632C750A}", "Actors", "MessageActor"},
    {"{ABD99CF8-F1C9-4A76-A768-1A6AEC5C8CF2}", "Automation", "AutoData"},
    {"{A5DBB8B5-3FE1-4BF1-B139-FE2F50BFFD8B}", "Conditions", "ConditionGroup"},
    {"{1C96A39A-C25A-4F20-8604-84D32E47C544}", "Conditions", "ResultCondition"},
    {"{EAAF1C6E-D23B-46BA-AB93-184998531EB9}", "Conditions", "SimpleCondition"},
    {"{EB975025-F5A8-4235-A6F0-31F986919CFF}", "Conditions", "DictionaryCondition"},
    {"{EB1C5CE9-2A89-4F6D-97F4-5A8DC703E233}", "External Components", "FNX"},
    {"{678DAD0E-40EF-4D79-9A1E-28F4B4430DAF}", "External Components", "HRL"},
    {"{853B43F7-3AC1-4F4C-B914-0797C240AB9D}", "External Components", "SWK"},
    {"{D828A044-C47C-483B-A3D5-5D08EAEFB593}", "External Components", "CKV"},
    {"{2623FB19-E5B1-4472-915B-8204A1784BD0}", "External Components", "NotePager"},
    {"{57275782-C19E-4457-AC96-944563CD7045}", "Filters", "SubjectFilter"},
    {"{42C8B9E4-00B7-4C20-A25F-9DEFAF47704B}", "Filters", "SenderEmailFilter"},
    {"{454A9CBA-03FC-484A-89B6-3EE663B0DDC8}", "Filters", "SenderNameFilter"},
    {"{BD2CF82D-AA48-4F5A-B460-77DC82016C7A}", "Filters", "RecipientEmailFilter"},
    {"{DEF523BE-6389-494F-86E8-5960AD2FACD6}", "Filters", "RecipientNameFilter"},
    {"{F4DBA141-0DFD-4B3F-BE43-1D76D5DECD56}", "Filters", "FilterGroup"},
    {"{39B924E6-2C07-4DFC-A97E-B7AE082D4DB2}", "Filters", "DictionaryFilter"},
    {"{4956DDD7-2A7A-4DDB-A27C-7EC6F16F2B1B}", "Filters", "AccountFilter"},
    {"{49DFD803-8A01-432A-9545-23BC818BAC00}", "Filters", "HeaderFieldFilter"},
    {"{D338B42D-488E-491F-B097-2BF1CE741B98}", "Filters", "SizeFilter"},
    {"{3DB060ED-CB3F-46F0-9938-ABAAF08D35BF}", "Iterators", "BlockIterator"},
    {"{86E07432-64E4-4540-8D3C-B5135AF1C7E5}", "Iterators", "LineIterator"},
    {"{25520511-9796-4195-8762-E40C561EFCEE}", "Iterators", "WordIterator"},
    {"{F39B21C8-7225-4A8E-B8BF-EAACED26B972}", "Iterators", "RegexpIterator"},
    {"{A1BE8EB6-CA68-4B88-9D52-3C5747E0E746}", "Iterators", "DatabaseIterator"},
    {"{A0BA9214-1F22-4C69-8E8D-174CFE0A35C2}", "Iterators", "ExcelIterator"},
    {"{8E12473A-14AC-471A-83FA-BC0EB1557F00}", "Modifiers", "BlockModifier"},
    {"{C7057EF9-5D58-4FF1-87BD-E6092625DA60}", "Modifiers", "LineModifier"},
    {"{9F4E3427-AA55-441B-B2DE-B65A9E2F84BD}", "Modifiers", "SimpleModifier"},
    {"{C0ABF830-3480-47E5-B73E-72E7E7D0F13B}", "Modifiers", "MessagePartsModifier"},
    {"{D5970DDF-842A-4F5B-84A7-8E809D4FF38E}", "Modifiers", "AttacmentsModifier"},
    {"{2E761EC4-D713-4364-89F0-741C7CCDE5C3}", "Modifiers", "RegexpModifier"},
    {"{14550DA1-6F11-489E-9CB7-40F3D3F32347}", "Parsers", "BlockParser"},
    {"{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}", "Parsers", "LineParser"},
    {"{A6EDF410-DA9E-4846-9C80-CB524C2AB844}", "Parsers", "DateParser"},
    {"{6A1A0927-365C-4283-9D15-F449B919A9C3}", "Processors", "FileWriter"},
    {"{35E43F60-5680-4D8A-9798-C0421C7AAB13}", "Processors", "SetValueByTemplate"},
    {"{4319F468-7734-4F54-BDC6-8CEFEBA62EAE}", "Processors", "SetValueByFileTemplate"},
    {"{AFF1BAAD-B8DB-4AFF-94D8-0D5705AE27B0}", "Processors", "AttachmentsWriter"},
    {"{9ED6ACF6-C5B6-4F00-9713-59C66DE6FA9A}", "Processors", "HTTPReader"},
    {"{93672C70-3F6F-453A-BDB2-02C1C17291C7}", "Processors", "HTMLPrinter"},
    {"{DB64B21B-41C4-424D-9C76-46C8E0E6E867}", "Processors", "SMTPSender"},
    {"{415FA5FC-82E5-4B4C-A576-820148CF4D33}", "Processors", "MessageSender"},
    {"{FB45D9D5-8976-415D-B6F3-D322397A794C}", "Processors", "SMSSender"},
    {"{99DBF944-D716-4589-A2CB-FB18CE190B39}", "Processors", "Calculator"},
    {"{22FF32DD-BF52-4AE1-874E-0EE7D519F790}", "Processors", "EXEProc"},
    {"{8C5B64A6-3981-491A-AD50-0D9B64483A39}", "Processors", "DLLProc"},
    {"{D9A95C60-1460-4078-B025-709BBF552F74}", "Processors", "DatabaseAccess"},
    {"{BEDF41FE-8755-4180-BE84-F6594BC0FDC8}", "Processors", "DatabaseUpdate"},
    {"{5792ED63-5780-4C86-BAAA-F91CA1D238D6}", "Processors", "ExcelAccess"},
    {"{3A757E92-5BEC-4331-93D7-86B8AEB23CCF}", "Script Languages", "JScriptComponent"},
    {"{503A8D18-307F-4C01-ABD0-DE6338EE4DE5}", "Script Languages", "VBScriptComponent"},
    {"{2CC389B7-3D0A-4739-90D6-F3742B59C145}", "Script Languages", "PLScriptComponent"},
    {"{78DB1B52-FA46-400E-88DA-146E559D6D6A}", "Script Languages", "RBScriptComponent"},
    {"{1BD4AF72-FA25-4D85-85FF-22B90C23EC0F}", "Script Languages", "PYScriptComponent"},
};

// The names of the values of a key under HKLM.
std::vector<std::string> ValueNames(const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    // A key that is missing or cannot be opened gives an empty list, which the caller sees as a
    // count of 0.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    // The index runs until the first call that fails, which is how the enumeration reports that no
    // values are left. It gives names only, since the type and data pointers are null.
    for (DWORD i = 0;; ++i) {
        char name[256];
        // The size is both input and output: it goes in as the room in the buffer and comes back
        // as the length of the name without its terminator. It has to be set anew each time, or a
        // short name would shrink the room for the next one.
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The default value has an empty name and holds the bit of the category, not a component.
        // Counting it would give Actors six entries for its five rows.
        if (size > 0)
            names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

// The table is used twice. Each row has to be found with its class id, and then each category may
// hold no more values than it has rows, so an extra or misplaced class fails too.
TEST(RegisterCommand, ListsEveryComponentUnderItsCategoryKey) {
    vlm::testing::TempHome home;
    const Outcome run = Velmora(home, {"register"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::size_t> perCategory;
    for (const ComponentListing& listing : kComponentListings) {
        SCOPED_TRACE(listing.value);
        // A category seen for the first time starts from zero in the map, so the counts follow the
        // table without a second list to keep up.
        ++perCategory[listing.category];
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Components\\" + listing.category,
                                     listing.value),
                  listing.clsid);
    }
    // Nothing else is listed: a class under a second key would show in the wrong list.
    for (const auto& [category, count] : perCategory)
        EXPECT_EQ(ValueNames(kProduct + "\\Components\\" + category).size(), count) << category;
}

TEST(RegisterCommand, MapsTheDialUpLibrarysBareNameAndUnmapsIt) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    EXPECT_TRUE(SameFile(ReadRegistryString(HKEY_LOCAL_MACHINE, vlm::kLibrariesKey, "rasapi32.dll"),
                         RAS_LIBRARY_PATH));
    // The library is asked for by its bare name, without a folder, so the load has to go through
    // the mapping that the child process entered. The exported function then shows that the file
    // found is a usable one.
    HMODULE library = LoadLibraryA("rasapi32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "RasEnumEntriesA"), nullptr);
    // The library is released before the mapping is taken away, so the second half of the test
    // does not run with it still held.
    FreeLibrary(library);

    Outcome run = Velmora(home, {"register", "--unregister"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = LinesOf(run.out);
    // The whole line is searched for, with its line feed, so a longer line that merely holds these
    // words does not count. Its place among the other lines is left open.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "unmapped rasapi32.dll\n"), lines.end()) << run.out;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, vlm::kLibrariesKey, "rasapi32.dll"), std::nullopt);
}

TEST(RegisterCommand, EntersTheMAPIStandInAsAMailClientAndRemovesIt) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    const std::string client = "Software\\Clients\\Mail\\Velmora MAPI";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, client, ""), "Velmora MAPI");
    EXPECT_TRUE(SameFile(ReadRegistryString(HKEY_LOCAL_MACHINE, client, "DLLPath"), MAPI_LIBRARY_PATH));
    EXPECT_TRUE(SameFile(ReadRegistryString(HKEY_LOCAL_MACHINE, client, "DLLPathEx"), MAPI_LIBRARY_PATH));

    Outcome run = Velmora(home, {"register", "--unregister"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The mail client is entered last and its removal is also printed last, so the test reads the
    // final line. The status check before it makes sure that the command got that far.
    EXPECT_EQ(LinesOf(run.out).back(), "removed mail client Velmora MAPI\n");
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, client));
}

// The hive file is compared byte for byte after the first and the second run. This catches doubled
// entries and also a changed order or spelling of entries that stayed the same in meaning.
TEST(RegisterCommand, RegisteringTwiceLeavesOneCopy) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    std::string once = ReadFile(home.Path() + "/registry/HKLM.reg");
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    EXPECT_EQ(ReadFile(home.Path() + "/registry/HKLM.reg"), once);
}

TEST(RegisterCommand, UnregisteringRemovesTheEntriesAndLeavesTheVendorAndProductKeys) {
    vlm::testing::TempHome home;
    // Named relative to the working directory, as a user may: the registry still gets the full path.
    std::string relative = std::filesystem::relative(COMPONENTS_LIBRARY_PATH).string();
    // One library is named here, so the default set is not registered. That lets the test expect
    // the whole Modules and Components keys to be gone afterwards.
    ASSERT_EQ(Velmora(home, {"register", relative}).status, 0);
    EXPECT_TRUE(SameFile(
        ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + kRegistratorClsid + "\\InprocServer32", ""),
        COMPONENTS_LIBRARY_PATH));

    // The -- ends the options, so what follows is taken as a library name. The same relative path
    // has to work for both directions.
    Outcome run = Velmora(home, {"register", "--unregister", "--", relative});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole output is passed as a single line. A second line would end up inside the path and
    // fail the comparison.
    EXPECT_TRUE(SameFile(PathOfLine(run.out, "unregistered"), COMPONENTS_LIBRARY_PATH)) << run.out;
    // Both registrators, the type library and the ProgIDs with and without a version are looked
    // for as keys, so a key left behind empty fails as well.
    for (const std::string& key :
         {std::string("Components.KVBComponentsRegistrator.1"),
          std::string("Components.KVBComponentsRegistrator"),
          std::string("Components.KVBSystemRegistrator.1"), "CLSID\\" + kRegistratorClsid,
          "CLSID\\" + kSystemRegistratorClsid, "TypeLib\\" + kLibid})
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct + "\\Modules"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct + "\\Components"));
    // The removal has to stop below the product: the vendor and product keys may hold things that
    // this library did not enter.
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Orvane"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct));
}

// A register that left out the library of the message's classes: each line that tells of a class no
// library serves says how to register them.
TEST(RegisterCommand, AClassLeftOutOfAPartialRegisterIsNamedWithTheCure) {
    vlm::testing::TempHome home;
    // The data object class lives in the MIME library, which is left out here. The rules can
    // therefore load while the message cannot be made.
    ASSERT_EQ(Velmora(home, {"register", COMPONENTS_LIBRARY_PATH}).status, 0);
    const std::string rules = home.Path() + "/rules.txt", message = home.Path() + "/hello.eml";
    std::ofstream(rules, std::ios::binary) << "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n}\n";
    std::ofstream(message, std::ios::binary) << "Subject: Hello\r\n\r\nHello.\r\n";
    const Outcome run = Velmora(home, {"run", rules, message});
    EXPECT_EQ(run.status, 1);
    // Two lines are expected and nothing else. The first gives COM's code 80040154, class not
    // registered, with the name and id of the class, and the second names the message by its file
    // and its number there.
    EXPECT_EQ(
        LinesOf(run.err),
        (std::vector<std::string>{
            "Error: Can't create the data object - error 80040154. No registered library serves its class "
            "KVBDataObject {4052C128-8957-4CD5-ABDE-89EC8E56E5AF} (velmora register registers the "
            "libraries).\n",
            "velmora run: " + message +
                "#1: cannot make the message: class not registered (velmora register registers the "
                "libraries)\n"}));
}

// A good registration comes first, so the hive has contents that the failing one could harm. The
// comparison is of the whole file and not of single keys.
TEST(RegisterCommand, ALibraryThatFailsHalfWayLeavesTheRegistryAsItWas) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register", COMPONENTS_LIBRARY_PATH}).status, 0);
    const std::string hive = home.Path() + "/registry/HKLM.reg";
    const std::string before = ReadFile(hive);

    Outcome run = Velmora(home, {"register", HALF_REGISTRATION_SERVER_PATH});
    EXPECT_EQ(run.status, 1);
    // A fragment is matched, since the path and the reason that follow belong to the test library
    // and the system.
    EXPECT_NE(run.err.find("DllRegisterServer of "), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(hive), before);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "VlmTest.HalfRegistered"));
}

TEST(RegisterCommand, RemovesTemporaryFilesLeftByAKilledRegistration) {
    vlm::testing::TempHome home;
    const std::string folder = home.Path() + "/registry";
    // No command has run in this home yet, so the registry folder has to be made by hand before
    // the leftovers can be put into it.
    std::filesystem::create_directories(folder);
    for (const char* name : {".HKLM.reg.k1ll3d", ".HKCU.reg.Xy12ab"})
        std::ofstream(folder + "/" + name) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Half\n";

    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename());
    // A directory iterator gives names in no fixed order, so they are sorted before the
    // comparison.
    std::sort(files.begin(), files.end());
    // The list is exact: both leftovers are gone, the lock file stays, and no HKCU hive appears
    // merely because a leftover carried its name.
    EXPECT_EQ(files, (std::vector<std::string>{".lock", "HKLM.reg"}));
}

TEST(RegisterCommand, BadArgumentsAndFailingLibrariesEndWithOneErrorLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The exit status, 2 for a command line that cannot be understood and 1 for a library that
        // cannot be registered or unregistered.
        int status;
        // The beginning of the error text, not the whole, because the loader's own reason follows
        // in some cases and differs between systems.
        std::string errStart;
    };
    const std::string usage = "usage: velmora register [--unregister] [LIBRARY...]\n";
    const Case cases[] = {
        {"no command",
         {},
         2,
         "usage: velmora COMMAND [ARGS...] (commands: accounts broker check configure register run "
         "script)\n"},
        {"unknown command", {"frobnicate"}, 2, "velmora: unknown command 'frobnicate' (commands: "},
        {"unknown option", {"register", "--bogus"}, 2, usage},
        {"missing library",
         {"register", "/nonexistent/libnothing.so"},
         1,
         "velmora register: cannot load /nonexistent/libnothing.so: "},
        {"library without the entry point",
         {"register", VLMPLATFORM_PATH},
         1,
         std::string("velmora register: ") + VLMPLATFORM_PATH + " has no DllRegisterServer\n"},
        {"unregistering a missing library",
         {"register", "--unregister", "/nonexistent/libnothing.so"},
         1,
         "velmora register: cannot load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new home, so no entry or file of an earlier case can change its result.
        vlm::testing::TempHome home;
        Outcome run = Velmora(home, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // Looking backwards from position 0 can match at the very start only, so a result of 0
        // means that the text begins with errStart.
        EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
        // Exactly one line feed in the whole error output means one line that is properly ended,
        // and no second message behind it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(RegisterCommand, ADamagedRegistryIsTheCauseItNames) {
    vlm::testing::TempHome home;
    std::filesystem::create_directories(home.Path() + "/registry");
    const std::string hive = home.Path() + "/registry/HKLM.reg";
    std::ofstream(hive) << "REGEDIT4\n\njunk\n";
    const Outcome run = Velmora(home, {"register", COMPONENTS_LIBRARY_PATH});
    EXPECT_EQ(run.status, 1);
    // The cause has to come through whole: the damage is met inside the library's
    // DllRegisterServer, yet the command's line still names the hive file, the line and the
    // reason.
    EXPECT_EQ(run.err, std::string("velmora register: DllRegisterServer of ") + COMPONENTS_LIBRARY_PATH +
                           " failed: registry file " + hive + " is damaged at line 3: unexpected text\n");
}

} // namespace

} // namespace register_command_test
