#include "platform/win32/MessageBox.h"

#include "platform/testing/MessageBoxRecorder.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, DefaultAnswerIsTheDefaultButtonOfTheSet) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK}, // fewer buttons than the default names: the first
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON4, IDYES},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0xF, IDOK}, // an unknown button set shows OK
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::DefaultMessageBoxAnswer(c.type), c.answer) << "type " << std::hex << c.type;
}

TEST(MessageBox, PresenterSeesTheBoxAndItsAnswerIsReturned) {
    {
        vlm::testing::MessageBoxRecorder recorder;
        EXPECT_EQ(MessageBoxA(nullptr, "Disk full", "Velmora", MB_YESNO | MB_DEFBUTTON2), IDNO);
        EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK | MB_ICONERROR), IDOK);
        EXPECT_EQ(MessageBoxW(nullptr, u"\u00e9t\u00e9", nullptr, MB_OK), IDOK);
        const auto boxes = recorder.Boxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[0].text, "Disk full");
        EXPECT_EQ(boxes[0].caption, "Velmora");
        EXPECT_EQ(boxes[0].type, MB_YESNO | MB_DEFBUTTON2);
        EXPECT_EQ(boxes[1].text, "");
        EXPECT_EQ(boxes[1].caption, "Error");
        EXPECT_EQ(boxes[2].text, "\xc3\xa9t\xc3\xa9");
    }
    // The recorder put the headless default back: answered without anyone looking.
    EXPECT_EQ(MessageBoxA(nullptr, "headless", "test", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

} // namespace
