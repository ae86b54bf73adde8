// What a library's DllRegisterServer and DllUnregisterServer write and remove beyond its classes,
// through the registrator test server (one component listed under Filters, no other category keys).
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "platform/atl/Registration.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const std::string kProduct = "Software\\Orvane\\Velmora";
const std::string kModules = kProduct + "\\Modules";
const std::string kComponents = kProduct + "\\Components";
const std::string kFilters = kComponents + "\\Filters";
const std::string kServerRegistrator = "{6B1E40A3-5C2D-4E8F-9A31-7D0C2B4E6F81}";
const std::string kServerWidget = "{6B1E40A2-5C2D-4E8F-9A31-7D0C2B4E6F81}";

std::string MachineHive(const vlm::testing::TempHome& home) {
    std::ifstream file(home.Path() + "/registry/HKLM.reg", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

HRESULT CallEntry(const char* entry) {
    return vlm::testing::CallLibraryEntry(REGISTRATOR_TEST_SERVER_PATH, entry);
}

using vlm::testing::ReadRegistryString;
using vlm::testing::RegistryKeyExists;

} // namespace

TEST(ModuleRegistration, WritesTheModuleValueTheListedComponentAndItsCategoryKeyOnce) {
    vlm::testing::TempHome home;
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kModules, "registratortest"), kServerRegistrator);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kFilters, ""), "1");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kFilters, "TestServerFilter"), kServerWidget);
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kComponents + "\\Parsers"))
        << "a library writes only the category keys it uses or names";
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + kServerWidget + "\\InprocServer32", ""),
              REGISTRATOR_TEST_SERVER_PATH);

    std::string once = MachineHive(home);
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
    EXPECT_EQ(MachineHive(home), once);
}

TEST(ModuleRegistration, UnregisteringRemovesOnlyWhatTheLibraryWrote) {
    struct Case {
        const char* name;
        bool otherLibrary; // another library registered a module and a filter of its own
    };
    for (const Case c : {Case{"alone", false}, Case{"beside another library", true}}) {
        SCOPED_TRACE(c.name);
        vlm::testing::TempHome home;
        if (c.otherLibrary) {
            ASSERT_TRUE(vlm::SetRegistryString(HKEY_LOCAL_MACHINE, kModules, "other", "{other}"));
            ASSERT_TRUE(vlm::SetRegistryString(HKEY_LOCAL_MACHINE, kFilters, "", "1"));
            ASSERT_TRUE(
                vlm::SetRegistryString(HKEY_LOCAL_MACHINE, kFilters, "OtherFilter", "{other filter}"));
        }
        ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
        ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);

        EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kModules, "registratortest"));
        EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kFilters, "TestServerFilter"));
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + kServerWidget));
        EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct));
        EXPECT_EQ(RegistryKeyExists(HKEY_LOCAL_MACHINE, kModules), c.otherLibrary);
        EXPECT_EQ(RegistryKeyExists(HKEY_LOCAL_MACHINE, kComponents), c.otherLibrary);
        if (c.otherLibrary) {
            EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kModules, "other"), "{other}");
            EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kFilters, ""), "1");
            EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kFilters, "OtherFilter"), "{other filter}");
        }
        EXPECT_EQ(CallEntry("DllUnregisterServer"), S_OK) << "removing again finds nothing to remove";
    }
}
