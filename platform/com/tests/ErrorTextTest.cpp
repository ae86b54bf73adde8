/*
 * Runs a table of HRESULTs through vlm::ErrorText and compares the wording, covering COM codes,
 * system errors wrapped in an HRESULT and codes that fall back to their number.
 */
#include "platform/com/ErrorText.h"

#include "platform/com/HResult.h"
#include "platform/win32/WinError.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorText, CodesReadAsWordsAndOthersAsTheirNumber) {
    // The fallback prints all eight hex digits. 4321 is 0x10E1, which HRESULT_FROM_WIN32 places
    // under 0x8007, giving 0x800710E1; a success code such as 0x00041234 keeps its leading zeros.
    const struct Case {
        HRESULT hr;
        const char* text;
    } cases[] = {
        {STG_E_FILENOTFOUND, "file not found"},
        {STG_E_ACCESSDENIED, "access denied"},
        {E_ACCESSDENIED, "access denied"},
        {E_OUTOFMEMORY, "out of memory"},
        {STG_E_MEDIUMFULL, "disk full"},
        {REGDB_E_CLASSNOTREG, "class not registered"},
        {REGDB_E_READREGDB, "the registry cannot be read"},
        {CO_E_DLLNOTFOUND, "its library cannot be loaded"},
        {E_FAIL, "unspecified failure"},
        // System errors carried in an HRESULT.
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "file not found"},
        {HRESULT_FROM_WIN32(ERROR_BADDB), "the registry is damaged"},
        {HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW), "nested too deeply"},
        // Neither: the number, as it was shown before.
        {HRESULT_FROM_WIN32(4321), "error 0x800710E1"},
        {MakeHResult(0x80041234), "error 0x80041234"},
        {MakeHResult(0x00041234), "error 0x00041234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::ErrorText(c.hr), c.text) << std::hex << c.hr;
}

} // namespace
