/*
 * Checks the editing of a debug message's note and the log viewer that shows it. The fixture
 * stores a two-line note, and its Configure sets a driver before opening the modal viewer, so each
 * test acts inside the driver and reads the note and the flags afterwards. One test stores an
 * edit, and a table of cases goes through ways in which the note must stay. The last test opens
 * the viewer without a component and checks its layout, font and focus behaviour.
 */
#include "engine/DebugMessage.h"
#include "engine/LogViewerDialog.h"
#include "framework/tests/ComponentTestSupport.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

QTextEdit* TextOf(QWidget& window) {
    return qobject_cast<QTextEdit*>(vlm::ui::FindControl(&window, IDC_KVB_LOG_TEXT));
}

class DebugNote : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(helper), S_OK);
        helper->Descriptor()->put_String(vlm::Bstr(u"first line\nsecond line").Get());
    }
    // The flags parameter is the word Configure reads and overwrites: it goes in as the permission
    // to edit and comes back as whether the note was changed.
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver) {
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(static_cast<IKVBUserInterface*>(helper.Get())->Configure(nullptr, &flags), S_OK);
        return flags;
    }
    std::u16string Note() { return vlm::test::Text(helper->Descriptor(), &IKVBComponent::get_String); }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<CKVBDebugMessage> helper;
};

TEST_F(DebugNote, TheViewerShowsTheNoteAndOkWithAChangeStoresIt) {
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Debug Message");
        EXPECT_EQ(TextOf(window)->toPlainText(), "first line\nsecond line");
        // The dash and the umlaut must survive the viewer's narrow string and the byte object
        // through which the note is stored.
        TextOf(window)->setPlainText(QString::fromUtf8("edited – ünïcode"));
        Click(&window, IDOK);
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Note(), u"edited – ünïcode");
}

TEST_F(DebugNote, TheNoteStaysWhenNothingChangedWasCancelledOrMayNotBeEdited) {
    // Storing needs OK, a flags word of 1 and a changed text, and each row fails just one of
    // these. The value 3 has the lowest bit set, which shows that the word is compared as a whole
    // and not tested for a bit.
    const struct Case {
        const char* what;
        LONG flags;
        const char* typed; // null: unchanged
        int button;
    } cases[] = {
        {"OK without a change", 1, nullptr, IDOK},
        {"Cancel", 1, "other", IDCANCEL},
        {"not editable", 0, "other", IDOK},
        {"flags not exactly 1", 3, "other", IDOK},
    };
    for (const Case& c : cases) {
        const LONG flags = Configure(c.flags, [&](QDialog& window) {
            if (c.typed)
                TextOf(window)->setPlainText(c.typed);
            Click(&window, c.button);
        });
        // Whatever was passed in, even 3, the word comes back as 0 when nothing was stored.
        EXPECT_EQ(flags, 0) << c.what;
        EXPECT_EQ(Note(), u"first line\nsecond line") << c.what;
    }
    EXPECT_EQ(static_cast<IKVBUserInterface*>(helper.Get())->Configure(nullptr, nullptr), S_OK)
        << "no flags word";
}

// Run again where fontconfig answers a proportional font first for the fixed-pitch families.
TEST(LogViewer, FillsTheMiddleOfTheWorkAreaWithTheTextBesideTheButtons) {
    // The font checks below mean something only where a fixed-pitch font is installed, so the test
    // stops here if it is missing.
    ASSERT_TRUE(QFontDatabase::isFixedPitch("DejaVu Sans Mono")) << "scripts/install-deps installs it";
    CKVBLogViewerDialog viewer;
    // At the 18-pixel font 200 characters are far wider than the window, even before it is
    // narrowed to 500 pixels.
    viewer.text = std::string(200, 'x') + "\nend";
    ScopedModalDriver user([](QDialog& window) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // An eighth of the width goes on each side and a sixth of the height above and below. An
        // area of 800 by 600 leaves a window of 600 by 400 at an offset of 100, 100.
        EXPECT_EQ(window.geometry(), area.adjusted(area.width() / 8, area.height() / 6, -(area.width() / 8),
                                                   -(area.height() / 6)));
        QWidget* ok = vlm::ui::FindControl(&window, IDOK);
        QWidget* cancel = vlm::ui::FindControl(&window, IDCANCEL);
        QTextEdit* text = TextOf(window);
        // QRect counts its right edge as the last pixel inside, so width - 7 leaves a margin of 6
        // pixels, the same as at the top.
        EXPECT_EQ(ok->geometry().topRight(), QPoint(window.width() - 7, 6));
        // The 12 is the top margin of 6 plus a gap of 6 between the buttons.
        EXPECT_EQ(cancel->y(), ok->height() + 12);
        EXPECT_EQ(cancel->x(), ok->x());
        // The 16 is the right margin of 6 and a gap of 10 between the text and the buttons.
        EXPECT_EQ(text->geometry(), QRect(0, 1, window.width() - ok->width() - 16, window.height()));
        EXPECT_EQ(text->font().pixelSize(), 18);
        // QFontInfo describes the font that was really matched, not the one asked for, so a
        // proportional substitute is noticed.
        const QFontInfo font(text->font());
        EXPECT_TRUE(font.fixedPitch()) << font.family().toStdString();
        EXPECT_TRUE(QFontDatabase::isFixedPitch(font.family())) << font.family().toStdString();

        // The layout has to follow a resize: OK now ends at pixel 493 and the text takes the full
        // 300 in height.
        window.resize(500, 300);
        EXPECT_EQ(ok->geometry().topRight(), QPoint(500 - 7, 6));
        EXPECT_EQ(text->geometry(), QRect(0, 1, 500 - ok->width() - 16, 300));

        // Taking the focus drops the selection and leaves the view where it was.
        text->selectAll();
        text->horizontalScrollBar()->setValue(0);
        const int top = text->verticalScrollBar()->value();
        QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
        // sendEvent delivers the event before it returns, so its effects can be checked on the
        // next line.
        QApplication::sendEvent(text, &focus);
        EXPECT_FALSE(text->textCursor().hasSelection());
        EXPECT_EQ(text->verticalScrollBar()->value(), top);
        window.reject();
    });
    EXPECT_EQ(viewer.DoModal(), IDCANCEL);
}

} // namespace
