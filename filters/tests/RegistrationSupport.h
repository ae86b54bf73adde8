// The class keys DllRegisterServer writes for each component of the components library.
#pragma once

#include "framework/tests/RegistryValues.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <string>

// The versioned and version-independent ProgIDs of the class and its CLSID entry in the library's
// type library; programmable says whether it keeps its "Programmable" key.
inline void ExpectClassRegistered(const CLSID& clsid, const char* coclass, bool programmable) {
    using vlm::testing::ReadRegistryString;
    using vlm::testing::RegistryKeyExists;
    const HKEY hkcr = HKEY_CLASSES_ROOT;
    const std::string id = vlm::GuidToString(clsid);
    const std::string progId = std::string("Components.") + coclass;
    const std::string description = std::string(coclass) + " Class";
    EXPECT_EQ(ReadRegistryString(hkcr, progId + ".1", ""), description);
    EXPECT_EQ(ReadRegistryString(hkcr, progId + ".1\\CLSID", ""), id);
    EXPECT_EQ(ReadRegistryString(hkcr, progId, ""), description);
    EXPECT_EQ(ReadRegistryString(hkcr, progId + "\\CLSID", ""), id);
    EXPECT_EQ(ReadRegistryString(hkcr, progId + "\\CurVer", ""), progId + ".1");
    const std::string key = "CLSID\\" + id;
    EXPECT_EQ(ReadRegistryString(hkcr, key, ""), description);
    EXPECT_EQ(ReadRegistryString(hkcr, key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ReadRegistryString(hkcr, key + "\\TypeLib", ""), "{1DE1D913-02C4-4735-A5C8-C5DDFCE364D0}");
    EXPECT_EQ(ReadRegistryString(hkcr, key + "\\ProgID", ""), progId + ".1");
    EXPECT_EQ(ReadRegistryString(hkcr, key + "\\VersionIndependentProgID", ""), progId);
    EXPECT_EQ(RegistryKeyExists(hkcr, key + "\\Programmable"), programmable);
}
