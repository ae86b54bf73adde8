#include "platform/win32/Environment.h"

#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ExpandEnvironmentStrings : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VLM_TEST_HOME", "/home/ann", 1);
        setenv("VLM_TEST_EMPTY", "", 1);
        setenv("vlm_test_lower", "lower", 1);
        unsetenv("VLM_TEST_UNSET");
    }
    void TearDown() override {
        unsetenv("VLM_TEST_HOME");
        unsetenv("VLM_TEST_EMPTY");
        unsetenv("vlm_test_lower");
    }

    static std::string Expanded(const char* source) {
        const DWORD needed = ExpandEnvironmentStringsA(source, nullptr, 0);
        std::string result(needed, '?');
        EXPECT_EQ(ExpandEnvironmentStringsA(source, result.data(), needed), needed) << source;
        EXPECT_EQ(result.back(), '\0') << source;
        result.pop_back();
        return result;
    }
};

TEST_F(ExpandEnvironmentStrings, ReplacesKnownNamesAndKeepsTheRest) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"no references", "no references"},
        {"%VLM_TEST_HOME%\\Mail\\Inbox.dbx", "/home/ann\\Mail\\Inbox.dbx"},
        {"%VLM_TEST_HOME%%VLM_TEST_HOME%", "/home/ann/home/ann"},
        {"a%VLM_TEST_EMPTY%b", "ab"},
        {"%vlm_test_home%", "/home/ann"},
        {"%VLM_TEST_LOWER%", "lower"},
        {"%VLM_TEST_UNSET%\\x", "%VLM_TEST_UNSET%\\x"},
        {"%VLM_TEST_UNSET%VLM_TEST_HOME%", "%VLM_TEST_UNSET%VLM_TEST_HOME%"},
        {"100%% sure", "100%% sure"},
        {"50% of %VLM_TEST_HOME", "50% of %VLM_TEST_HOME"},
        {"%", "%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expanded(c.source), c.expected) << c.source;
}

TEST_F(ExpandEnvironmentStrings, AnswersTheSizeNeededWhenTheBufferIsShort) {
    const char* source = "%VLM_TEST_HOME%/x"; // "/home/ann/x": 11 characters and the terminator
    char buffer[32] = "untouched";
    EXPECT_EQ(ExpandEnvironmentStringsA(source, buffer, 11), 12u);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ExpandEnvironmentStringsA(source, buffer, 12), 12u);
    EXPECT_STREQ(buffer, "/home/ann/x");
}

TEST_F(ExpandEnvironmentStrings, RejectsMissingBuffers) {
    char buffer[4];
    SetLastError(0);
    EXPECT_EQ(ExpandEnvironmentStringsA(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(ExpandEnvironmentStringsA("x", nullptr, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
