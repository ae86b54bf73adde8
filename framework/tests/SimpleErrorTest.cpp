/*
 * Checks how a thrown error stores its message, data and code and how FormatError turns them into
 * one display text. Catch throws and hands back a copy of the error, and the tests format that
 * copy, since the text is built and kept inside the error itself.
 */
#include "framework/layers/SimpleError.h"

#include "platform/com/HResult.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::optional<CKVBSimpleError> Catch(const char* message, const char* data, LONG code) {
    try {
        ThrowSimpleError(message, data, code);
    } catch (CKVBSimpleError& error) {
        return error;
    }
    return std::nullopt;
}

// Data is added after ": " when it is not empty, and the code as eight hex digits when it is not
// zero. So "message", "data" and 42 give "message: data" and 0x0000002a, and -1 gives 0xffffffff.
// Null texts count as empty.
TEST(SimpleErrorTest, ThrownErrorsFormatTheirDisplayText) {
    const std::string longMessage(300, 'm');
    const struct {
        const char* message;
        const char* data;
        LONG code;
        std::string text;
    } cases[] = {
        {"message", "data", 42, "message: data\nError code: 0x0000002a"},
        {"Invalid SMTP server", nullptr, E_FAIL, "Invalid SMTP server\nError code: 0x80004005"},
        {"Invalid Port parameter", "", E_FAIL, "Invalid Port parameter\nError code: 0x80004005"},
        {"Invalid From parameter", "nobody@", 0, "Invalid From parameter: nobody@"},
        {"message", nullptr, 0, "message"},
        {"", "data", -1, ": data\nError code: 0xffffffff"},
        {nullptr, nullptr, 0, ""},
        {longMessage.c_str(), "d", 1, longMessage + ": d\nError code: 0x00000001"},
    };
    vlm::testing::TempHome home;
    for (const auto& c : cases) {
        auto error = Catch(c.message, c.data, c.code);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(std::string(error->message.CStr()), c.message ? c.message : "");
        EXPECT_EQ(std::string(error->data.CStr()), c.data ? c.data : "");
        EXPECT_EQ(error->code, c.code);
        const char* text = FormatError(*error);
        EXPECT_EQ(text, error->text.CStr()) << "the text lives in the error";
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(std::string(FormatError(*error)), c.text) << "formatting again";
    }
}

// Both strings change after the throw, so an error that held pointers to them would not show the
// first texts.
TEST(SimpleErrorTest, TheErrorKeepsCopiesOfItsTexts) {
    vlm::testing::TempHome home;
    std::string message = "Invalid To parameter";
    std::string data = "x@y";
    auto error = Catch(message.c_str(), data.c_str(), 0);
    message.assign("changed after the throw");
    data.assign("changed");
    EXPECT_STREQ(FormatError(*error), "Invalid To parameter: x@y");
}

} // namespace
