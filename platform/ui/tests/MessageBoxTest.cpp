#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(MessageBox, HeadlessBoxesTakeTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR | MB_SYSTEMMODAL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_OK | MB_HELP | MB_DEFBUTTON2, IDHELP},
        // No such button: the first one answers.
        {MB_OK | MB_DEFBUTTON3, IDOK},
        {MB_YESNO | MB_DEFBUTTON4, IDYES},
        // An unknown button set shows OK.
        {0xE, IDOK},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << std::hex << c.type;
        testing::internal::GetCapturedStderr();
    }
}

TEST(MessageBox, HeadlessBoxIsOneLineOnStderr) {
    struct Case {
        const char* text;
        const char* caption;
        std::string line;
    };
    const Case cases[] = {
        {"Can't convert CLSID", "Loader", "Loader: Can't convert CLSID\n"},
        {"first\r\nsecond\nthird", "Two", "Two: first  second third\n"},
        {"no caption", nullptr, "Error: no caption\n"},
        {nullptr, "Empty", "Empty: \n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        MessageBoxA(nullptr, c.text, c.caption, MB_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(MessageBox, HookSeesEveryBoxAndAnswersIt) {
    struct Shown {
        std::string text;
        std::string caption;
        UINT type;
    };
    std::vector<Shown> shown;
    vlm::MessageBoxHook previous =
        vlm::SetMessageBoxHook([&](std::string_view text, std::string_view caption, UINT type) {
            shown.push_back({std::string(text), std::string(caption), type});
            return IDNO;
        });
    EXPECT_FALSE(previous);

    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Editor", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Gone", nullptr, MB_OK), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Save?");
    EXPECT_EQ(shown[0].caption, "Editor");
    EXPECT_EQ(shown[0].type, MB_YESNO);
    EXPECT_EQ(shown[1].caption, "Error");

    // Restoring the empty hook hands back the one set, and boxes go to stderr again.
    vlm::MessageBoxHook mine = vlm::SetMessageBoxHook(std::move(previous));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine("x", "y", MB_OK), IDNO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Editor", MB_YESNO), IDYES);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Editor: Save?\n");
}
