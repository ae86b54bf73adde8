#include "platform/win32/Library.h"

#include "platform/testing/TempHome.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using AnswerFunction = int (*)();

int CallAnswer(HMODULE library) {
    auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(library, "Answer"));
    return answer ? answer() : -1;
}

TEST(Library, LoadsByPathFindsEntryPointsAndCountsLoads) {
    HMODULE first = LoadLibraryA(ANSWER_LIBRARY_PATH);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CallAnswer(first), 42);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(first, reinterpret_cast<LPCSTR>(1)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    HMODULE second = LoadLibraryA(ANSWER_LIBRARY_PATH);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(CallAnswer(second), 42) << "one load is still counted";
    EXPECT_TRUE(FreeLibrary(second));

    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(first, "Answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Library, ReadsBackslashesAsSeparators) {
    std::string windowsForm = ANSWER_LIBRARY_PATH;
    for (char& c : windowsForm)
        if (c == '/')
            c = '\\';
    HMODULE library = LoadLibraryA(windowsForm.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(CallAnswer(library), 42);
    FreeLibrary(library);
}

TEST(Library, MapsBareNamesThroughTheRegistry) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::SetLibraryPath("answer.dll", ANSWER_LIBRARY_PATH), ERROR_SUCCESS);
    for (const char* name : {"answer.dll", "ANSWER.DLL", "Answer"}) {
        HMODULE library = LoadLibraryA(name);
        ASSERT_NE(library, nullptr) << name;
        EXPECT_EQ(CallAnswer(library), 42) << name;
        FreeLibrary(library);
    }

    // An expandable path takes the environment's values.
    const std::string path = ANSWER_LIBRARY_PATH;
    const std::size_t slash = path.rfind('/');
    setenv("VLM_TEST_LIBRARY_DIR", path.substr(0, slash).c_str(), 1);
    const std::string expandable = "%VLM_TEST_LIBRARY_DIR%" + path.substr(slash);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, vlm::kLibrariesKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "expanded.dll", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(expandable.c_str()),
                             static_cast<DWORD>(expandable.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    HMODULE library = LoadLibraryA("expanded.dll");
    EXPECT_EQ(CallAnswer(library), 42);
    FreeLibrary(library);
    unsetenv("VLM_TEST_LIBRARY_DIR");
}

TEST(Library, FailsWithThePlatformsCodes) {
    vlm::testing::TempHome home;
    const std::string notALibrary = home.Path() + "/notes.dll";
    std::ofstream(notALibrary) << "plain text\n";
    ASSERT_EQ(vlm::SetLibraryPath("gone.dll", home.Path() + "/gone.so"), ERROR_SUCCESS);

    struct Case {
        const char* name;
        std::string file;
        DWORD error;
    };
    const Case cases[] = {
        {"missing path", home.Path() + "/missing.so", ERROR_MOD_NOT_FOUND},
        {"bare name without mapping", "nowhere-to-be-found.dll", ERROR_MOD_NOT_FOUND},
        {"mapping to a missing file", "gone.dll", ERROR_MOD_NOT_FOUND},
        {"not a library", notALibrary, ERROR_BAD_EXE_FORMAT},
        {"empty name", "", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.file.c_str()), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
