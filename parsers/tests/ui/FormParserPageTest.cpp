#include "parsers/FormParser.h"
#include "parsers/FormParserConfig.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QLabel>
#include <QTabWidget>

using vlm::ui::testing::Click;

namespace {

class FormParserPage : public ComponentSheet<CKVBFormParser, IKVBParser> {};

// The page shows its picture and nothing else; whatever the user does, no setting changes.
TEST_F(FormParserPage, OkAnswersOneCancelZeroAndNothingChanges) {
    New();
    const std::string before = Saved();
    const struct Case {
        LONG flags;
        int button;
        LONG answer;
    } cases[] = {{1, IDOK, 1}, {1, IDCANCEL, 0}, {0, IDOK, 0}};
    for (const Case& c : cases) {
        const LONG answer = Configure(c.flags, [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Form Parser");
            auto* tabs = window.findChild<QTabWidget*>();
            EXPECT_EQ(tabs->tabText(0), "General");
            EXPECT_EQ(tabs->widget(0)->findChildren<QLabel*>().size(), 1) << "the picture alone";
            Click(&window, c.button);
            if (window.isVisible())
                window.reject();
        });
        EXPECT_EQ(answer, c.answer) << c.button;
        EXPECT_EQ(Saved(), before);
    }
    EXPECT_STREQ(CKVBFormParserConfig().GetHelpPage(), "html/FormParser.htm");
}

} // namespace
