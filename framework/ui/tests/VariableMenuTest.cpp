/*
 * Tests the variable menu of the edit controls and the controls that belong with it. A test shows
 * the page over a fake rule with chosen variables, opens a menu while a recorder notes its lines
 * and answers with a command, and then reads the text of the underlying Qt widget. In the recorded
 * lines the indent gives the depth, brackets mark a submenu, a dash is a separator and (off) marks
 * a disabled item. The later tests cover pasting, the cleaning of variable names and the button's
 * tooltip.
 */
#include "framework/ui/tests/VariableTestPage.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QTest>

namespace variable_menu_test {

using vlm::ui::testing::CommandAt;
using vlm::ui::testing::MenuRecorder;
using Lines = std::vector<std::string>;

namespace {

// The second value is a path of groups split at the bar. An empty path puts the variable at the
// top level, no path puts it under Variables, and an entry with an empty name is not listed.
const std::vector<FakeVariable> kGlobals = {
    {"Total", "Sums|Daily"}, {"Count", ""}, {"Free", std::nullopt}, {"Shared", "Sums"}, {"", "Sums"}};
// One inner list per component. Shared is also a global, and the menu shows it once, in the group
// of the global, so no group Other appears.
const std::vector<std::vector<FakeVariable>> kComponents = {
    {{"Shared", "Other"}, {"Result", std::nullopt}},
    {{"Deep", "Sums|Daily|Hour"}},
};

// The state with no selection, an empty clipboard, no text and nothing to undo.
const Lines kEditCommands = {
    "&Undo (off)",        "-", "Cu&t\tCtrl-X (off)", "&Copy\tCtrl-C (off)", "&Paste\tCtrl-V (off)",
    "&Delete\tDel (off)", "-", "Select &All (off)"};

Lines Join(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class VariableMenu : public VariablePageFixture {
protected:
    // Text left on the clipboard would enable Paste and break the expected lists.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }

    // Opens the template edit's context menu, choosing the item at path (nothing when empty).
    Lines OpenTemplateMenu(const std::vector<std::string>& path = {}) {
        // The function answers the menu with a command id. The answer 0 chooses nothing, so the
        // menu is only recorded. The recorder has to exist before the menu opens.
        MenuRecorder menus(
            [&](const vlm::ui::PopupMenu& menu) { return path.empty() ? 0u : CommandAt(menu, path); });
        page->templateEdit.ShowContextMenu(QPoint(10, 10));
        // The copy is returned because the recorder ends with this function. An empty list means
        // that no menu was opened.
        return menus.menus.empty() ? Lines() : menus.menus[0];
    }
};

TEST_F(VariableMenu, ListsGlobalAndComponentVariablesByGroup) {
    Show(kGlobals, kComponents);
    // Submenus of a group come after its variables, behind a separator: Sums holds Shared and then
    // Daily, which holds Total and then Hour with Deep. Variables without a path, global or from a
    // component, gather in the last group.
    const Lines variables = {"Count",     "[Sums]",   "  Shared",   "  -",        "  [Daily]",
                             "    Total", "    -",    "    [Hour]", "      Deep", "[Variables]",
                             "  Free",    "  Result", "-"};
    EXPECT_EQ(OpenTemplateMenu(), Join(variables, kEditCommands));

    // Without the components Deep and Result vanish, and the group Hour goes with its only
    // variable.
    page->templateEdit.globalsOnly = TRUE;
    const Lines globals = {"Count",     "[Sums]",      "  Shared", "  -", "  [Daily]",
                           "    Total", "[Variables]", "  Free",   "-"};
    EXPECT_EQ(OpenTemplateMenu(), Join(globals, kEditCommands));

    page->templateEdit.SetVariableNameMode(FALSE);
    EXPECT_EQ(OpenTemplateMenu(), kEditCommands);
}

TEST_F(VariableMenu, RightClickOpensTheMenuOfEitherEdit) {
    Show(kGlobals, {});
    auto* line = Control<QLineEdit>(IDC_TEMPLATE);
    auto* rich = Control<QTextEdit>(IDC_SCRIPT);
    MenuRecorder menus;
    // A QTextEdit receives its mouse events on the viewport, so the click must be sent there and
    // not to the edit itself.
    for (QWidget* target : {static_cast<QWidget*>(line), rich->viewport()}) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3), target->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(target, &click);
    }
    ASSERT_EQ(menus.menus.size(), 2u);
    EXPECT_EQ(menus.menus[0][0], "Count");
    EXPECT_EQ(menus.menus[1][0], "Count");
    EXPECT_EQ(menus.points[0], line->mapToGlobal(QPoint(3, 3)));
    EXPECT_EQ(menus.points[1], rich->viewport()->mapToGlobal(QPoint(3, 3)));
}

TEST_F(VariableMenu, ListsNothingWithoutContext) {
    Show(kGlobals, kComponents, false);
    EXPECT_EQ(OpenTemplateMenu(), kEditCommands);
}

TEST_F(VariableMenu, InsertsTheChosenVariableInTheFieldsForm) {
    Show(kGlobals, kComponents);
    auto* edit = Control<QLineEdit>(IDC_TEMPLATE);
    edit->setText("old");
    edit->selectAll();
    OpenTemplateMenu({"Sums", "Daily", "Total"});
    // The selected word "old" is replaced, as it would be by typing. By default the name is
    // wrapped as a placeholder.
    EXPECT_EQ(edit->text(), "<%Total%>");

    // The three settings add up: no placeholder marks, then .value behind the name, then quotes
    // around both, so Free gives 'Free.value'.
    page->templateEdit.SetPlaceholderForm(FALSE);
    page->templateEdit.SetValueSuffix(TRUE);
    page->templateEdit.SetQuoted(TRUE);
    edit->clear();
    OpenTemplateMenu({"Variables", "Free"});
    EXPECT_EQ(edit->text(), "'Free.value'");

    // Ids outside the menu, and items that are not variables, insert nothing.
    page->templateEdit.OnVariableCommand(3328 + 500);
    page->templateEdit.OnVariableCommand(3327);
    EXPECT_EQ(edit->text(), "'Free.value'");
}

TEST_F(VariableMenu, EditCommandsFollowSelectionClipboardAndUndo) {
    Show({}, {});
    auto* edit = Control<QLineEdit>(IDC_TEMPLATE);
    edit->setText("some text");
    // Selects the four characters of "some", which enables Cut, Copy and Delete. Pasting then
    // replaces just these and leaves " text".
    edit->setSelection(0, 4);
    QGuiApplication::clipboard()->setText("pasted");
    EXPECT_EQ(OpenTemplateMenu(), (Lines{"&Undo (off)", "-", "Cu&t\tCtrl-X", "&Copy\tCtrl-C",
                                         "&Paste\tCtrl-V", "&Delete\tDel", "-", "Select &All"}));
    OpenTemplateMenu({"&Paste\tCtrl-V"});
    EXPECT_EQ(edit->text(), "pasted text");
    EXPECT_EQ(OpenTemplateMenu()[0], "&Undo");
    OpenTemplateMenu({"&Undo"});
    EXPECT_EQ(edit->text(), "some text");
    OpenTemplateMenu({"Select &All"});
    OpenTemplateMenu({"&Delete\tDel"});
    EXPECT_EQ(edit->text(), "");
}

TEST_F(VariableMenu, RichEditHandsItsMenuToThePageAndPastesPlainTextOnCtrlV) {
    Show(kGlobals, kComponents);
    auto* script = Control<QTextEdit>(IDC_SCRIPT);
    // Offers the same word in two forms, so that the result shows which form a paste has taken.
    // The clipboard takes ownership of the object.
    auto* formatted = new QMimeData;
    formatted->setHtml("<b>bold</b>");
    formatted->setText("bold");
    QGuiApplication::clipboard()->setMimeData(formatted);

    {
        MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
            return CommandAt(menu, {"Sums", "Daily", "Total"});
        });
        page->script.ShowContextMenu(QPoint(5, 5));
        ASSERT_EQ(menus.menus.size(), 1u);
        EXPECT_NE(std::find(menus.menus[0].begin(), menus.menus[0].end(), "Paste &Special"),
                  menus.menus[0].end());
    }
    // Opening the menu has made the script edit the page's command delegate. That is how a command
    // given to the page, such as Paste Special below, ends in this edit.
    EXPECT_EQ(page->GetCommandDelegate(), &page->script);
    EXPECT_EQ(script->toPlainText(), "<%Total%>");

    script->setFocus();
    QTest::keyClick(script, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(script->toPlainText(), "<%Total%>bold");
    EXPECT_FALSE(script->toHtml().contains("font-weight:700")) << "Ctrl+V drops the formatting";
    page->OnCmdMsg(vlm::ui::ID_EDIT_PASTE_SPECIAL, vlm::ui::CN_COMMAND, nullptr);
    EXPECT_TRUE(script->toHtml().contains("font-weight:700")) << "Paste Special keeps it";
}

TEST_F(VariableMenu, VariableNameFieldsKeepOnlyIdentifierCharacters) {
    // Characters other than letters, digits and the underscore are dropped. If nothing is left of
    // a text that was not empty, a fixed name takes its place, while an empty text stays empty.
    // The two bytes of a UTF-8 letter are dropped both. The literal is split before "ber" because
    // b and e are hex digits and would be read as part of the escape.
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"my var-1", "myvar1"},
        {"%%%", "InvalidVariable"},
        {"", ""},
        {"ok_Name9", "ok_Name9"},
        {"\xC3\xBC"
         "ber",
         "ber"},
        {"\xC3\xBC", "InvalidVariable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBVariableIdentifier(c.text), c.name) << c.text;

    Show({}, {});
    auto* line = Control<QLineEdit>(IDC_VARIABLE_NAME);
    auto* rich = Control<QTextEdit>(IDC_VARIABLE_RICH);
    line->setText("my var-1");
    rich->setPlainText("%%");
    for (QWidget* field : {static_cast<QWidget*>(line), static_cast<QWidget*>(rich)}) {
        // The event is sent straight to the field, so the cleaning runs whether or not the field
        // ever had the focus.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(field, &out);
    }
    EXPECT_EQ(line->text(), "myvar1");
    EXPECT_EQ(rich->toPlainText(), "InvalidVariable");
}

TEST_F(VariableMenu, VariableButtonTakesItsTooltipOnceItsMessageIsHandled) {
    Show({}, {});
    auto* button = Control<QPushButton>(IDC_VARIABLE_GROUP);
    // The button's setup waits in the event queue, so it is not ready until the events have been
    // processed once.
    EXPECT_FALSE(page->groupButton.IsToolTipReady());
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->groupButton.IsToolTipReady());
    EXPECT_EQ(button->toolTip(), "Setup Variable Group");
    EXPECT_FALSE(button->icon().isNull());
}

} // namespace

} // namespace variable_menu_test
