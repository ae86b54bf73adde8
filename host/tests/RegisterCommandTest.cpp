// velmora register, run as its own process against a temporary VELMORA_HOME.
#include "framework/registration/Registrator.h"
#include "framework/tests/RegistryValues.h"
#include "host/tests/VelmoraRun.h"
#include "platform/com/ClassRegistry.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

const std::string kRegistratorClsid = "{55F6C906-23A6-48F9-B838-E7D581A1C56B}";
const std::string kSystemRegistratorClsid = "{FFD12FA2-D458-4C4E-AC6F-50060C9DC187}";
const std::string kLibid = "{1DE1D913-02C4-4735-A5C8-C5DDFCE364D0}";
const std::string kProduct = "Software\\Orvane\\Velmora";

bool SameFile(const std::optional<std::string>& path, const std::string& expected) {
    std::error_code error;
    return path && std::filesystem::path(*path).is_absolute() &&
           std::filesystem::equivalent(*path, expected, error);
}

// The library path of a "registered PATH" or "unregistered PATH" line.
std::string PathOfLine(const std::string& out, const std::string& verb) {
    if (out.rfind(verb + " ", 0) != 0 || out.empty() || out.back() != '\n')
        return {};
    return out.substr(verb.size() + 1, out.size() - verb.size() - 2);
}

// The output's lines, each with its line feed.
std::vector<std::string> LinesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line + "\n");
    return lines;
}

TEST(RegisterCommand, RegistersTheLibrariesFoundFromTheExecutable) {
    vlm::testing::TempHome home;
    Outcome run = Velmora(home, {"register"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = LinesOf(run.out);
    // The language engines this build made follow the deliverables.
    const char* const engines[] = {SCRIPT_ENGINE_LIBRARIES nullptr};
    const std::size_t engineCount = std::size(engines) - 1;
    ASSERT_EQ(lines.size(), 7u + engineCount) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[0], "registered"), COMPONENTS_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[1], "registered"), VORTANE_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[2], "registered"), CONNECTORS_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[3], "registered"), ZINTAR_LIBRARY_PATH)) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[4], "registered"), EXCEL_LIBRARY_PATH)) << run.out;
    for (std::size_t i = 0; i < engineCount; ++i)
        EXPECT_TRUE(SameFile(PathOfLine(lines[5 + i], "registered"), engines[i])) << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[5 + engineCount], "mapped rasapi32.dll to"), RAS_LIBRARY_PATH))
        << run.out;
    EXPECT_TRUE(SameFile(PathOfLine(lines[6 + engineCount], "entered mail client Velmora MAPI as"),
                         MAPI_LIBRARY_PATH))
        << run.out;

    const HKEY hkcr = HKEY_CLASSES_ROOT;
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBComponentsRegistrator.1", ""),
              "ComponentsRegistrator Class");
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBComponentsRegistrator.1\\CLSID", ""),
              kRegistratorClsid);
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBComponentsRegistrator\\CurVer", ""),
              "Components.KVBComponentsRegistrator.1");
    const std::string classKey = "CLSID\\" + kRegistratorClsid;
    EXPECT_TRUE(
        SameFile(ReadRegistryString(hkcr, classKey + "\\InprocServer32", ""), COMPONENTS_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\ProgID", ""), "Components.KVBComponentsRegistrator.1");
    EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\TypeLib", ""), kLibid);
    EXPECT_TRUE(RegistryKeyExists(hkcr, classKey + "\\Programmable"));
    EXPECT_EQ(ReadRegistryString(hkcr, "Components.KVBSystemRegistrator.1\\CLSID", ""),
              kSystemRegistratorClsid);
    EXPECT_EQ(ReadRegistryString(hkcr, "TypeLib\\" + kLibid + "\\1.0", ""), "components 1.0 Type Library");
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "TypeLib\\" + kLibid + "\\1.0\\409\\win32", ""),
                         COMPONENTS_LIBRARY_PATH));

    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "components"),
              kRegistratorClsid);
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
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct + "\\Components\\Helpers"));

    // The spreadsheet program's stand-in, created by its ProgID.
    const std::optional<std::string> excelClsid = ReadRegistryString(hkcr, "Excel.Application\\CLSID", "");
    ASSERT_TRUE(excelClsid.has_value());
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + *excelClsid + "\\InprocServer32", ""),
                         EXCEL_LIBRARY_PATH));

    // The MIME library's classes and type library; it lists no module registrator.
    const std::string dataObjectClsid = "{4052C128-8957-4CD5-ABDE-89EC8E56E5AF}";
    const std::string vortaneLibid = "{383DA207-06E0-49BB-B076-C7AF2659DD83}";
    EXPECT_EQ(ReadRegistryString(hkcr, "Vortane.KVBDataObject.1\\CLSID", ""), dataObjectClsid);
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + dataObjectClsid + "\\InprocServer32", ""),
                         VORTANE_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, "CLSID\\" + dataObjectClsid + "\\TypeLib", ""), vortaneLibid);
    EXPECT_EQ(ReadRegistryString(hkcr, "TypeLib\\" + vortaneLibid + "\\1.0", ""), "vortane 1.0 Type Library");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "vortane"), std::nullopt);

    // The connectors library: its module registrator under Modules, and the socket connector.
    const std::string connectorsRegistrator = "{72A279FA-2D7C-4872-A7EE-79E6E0065615}";
    const std::string socketConnector = "{992CB859-A1F2-4EE5-B4DA-843BF5E4C905}";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "connectors"),
              connectorsRegistrator);
    EXPECT_EQ(ReadRegistryString(hkcr, "Connectors.KVBConnectorsRegistrator\\CurVer", ""),
              "Connectors.KVBConnectorsRegistrator.1");
    EXPECT_EQ(ReadRegistryString(hkcr, "Connectors.KVBSocketConnector.1\\CLSID", ""), socketConnector);
    EXPECT_EQ(ReadRegistryString(hkcr, "CLSID\\" + socketConnector, ""), "KVBSocketConnector Class");
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + socketConnector + "\\InprocServer32", ""),
                         CONNECTORS_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, "CLSID\\" + socketConnector + "\\TypeLib", ""),
              "{D86048EC-CA30-47B9-8557-193A4687D80D}");

    // The spreadsheet library: its module registrator under Modules, and the cache item.
    const std::string zintarRegistrator = "{5B8F523B-8D08-48E9-9669-DEAD04113989}";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProduct + "\\Modules", "zintar"), zintarRegistrator);
    EXPECT_EQ(ReadRegistryString(hkcr, "Zintar.KVBZintarRegistrator.1\\CLSID", ""), zintarRegistrator);
    EXPECT_TRUE(SameFile(ReadRegistryString(hkcr, "CLSID\\" + zintarRegistrator + "\\InprocServer32", ""),
                         ZINTAR_LIBRARY_PATH));
    EXPECT_EQ(ReadRegistryString(hkcr, "Zintar.KVBExcelCacheItem\\CurVer", ""), "Zintar.KVBExcelCacheItem.1");

    // What the host does next: create the library's module registrator by its ProgID.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Components.KVBComponentsRegistrator", &clsid), S_OK);
    ComPtr<IKVBRegistrator> registrator;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(registrator.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_TRUE(registrator);
}

TEST(RegisterCommand, MapsTheDialUpLibrarysBareNameAndUnmapsIt) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    EXPECT_TRUE(SameFile(ReadRegistryString(HKEY_LOCAL_MACHINE, vlm::kLibrariesKey, "rasapi32.dll"),
                         RAS_LIBRARY_PATH));
    HMODULE library = LoadLibraryA("rasapi32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "RasEnumEntriesA"), nullptr);
    FreeLibrary(library);

    Outcome run = Velmora(home, {"register", "--unregister"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = LinesOf(run.out);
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
    EXPECT_EQ(LinesOf(run.out).back(), "removed mail client Velmora MAPI\n");
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, client));
}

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
    ASSERT_EQ(Velmora(home, {"register", relative}).status, 0);
    EXPECT_TRUE(SameFile(
        ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + kRegistratorClsid + "\\InprocServer32", ""),
        COMPONENTS_LIBRARY_PATH));

    Outcome run = Velmora(home, {"register", "--unregister", "--", relative});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(SameFile(PathOfLine(run.out, "unregistered"), COMPONENTS_LIBRARY_PATH)) << run.out;
    for (const std::string& key :
         {std::string("Components.KVBComponentsRegistrator.1"),
          std::string("Components.KVBComponentsRegistrator"),
          std::string("Components.KVBSystemRegistrator.1"), "CLSID\\" + kRegistratorClsid,
          "CLSID\\" + kSystemRegistratorClsid, "TypeLib\\" + kLibid})
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct + "\\Modules"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct + "\\Components"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Orvane"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct));
}

TEST(RegisterCommand, ALibraryThatFailsHalfWayLeavesTheRegistryAsItWas) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register", COMPONENTS_LIBRARY_PATH}).status, 0);
    const std::string hive = home.Path() + "/registry/HKLM.reg";
    const std::string before = ReadFile(hive);

    Outcome run = Velmora(home, {"register", HALF_REGISTRATION_SERVER_PATH});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("DllRegisterServer of "), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(hive), before);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "VlmTest.HalfRegistered"));
}

TEST(RegisterCommand, RemovesTemporaryFilesLeftByAKilledRegistration) {
    vlm::testing::TempHome home;
    const std::string folder = home.Path() + "/registry";
    std::filesystem::create_directories(folder);
    for (const char* name : {".HKLM.reg.k1ll3d", ".HKCU.reg.Xy12ab"})
        std::ofstream(folder + "/" + name) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Half\n";

    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".lock", "HKLM.reg"}));
}

TEST(RegisterCommand, BadArgumentsAndFailingLibrariesEndWithOneErrorLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const std::string usage = "usage: velmora register [--unregister] [LIBRARY...]\n";
    const Case cases[] = {
        {"no command",
         {},
         2,
         "usage: velmora COMMAND [ARGS...] (commands: accounts broker check configure register run "
         "script)\n"},
        {"unknown command", {"frobnicate"}, 2, "usage: velmora COMMAND"},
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
        vlm::testing::TempHome home;
        Outcome run = Velmora(home, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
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
    EXPECT_EQ(run.err, std::string("velmora register: DllRegisterServer of ") + COMPONENTS_LIBRARY_PATH +
                           " failed: registry file " + hive + " is damaged at line 3: unexpected text\n");
}

} // namespace

} // namespace register_command_test
