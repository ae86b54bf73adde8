/*
 * Exercises the editor that opens over a grid cell: how it begins, which keys and focus changes
 * end it, how wide it grows, and what the button next to it does in file and variable cells. Start
 * focuses a cell and opens the editor with a first character, which stands for the key or click
 * that began the editing. The typed text reaches the cell when the editing ends, except after
 * Escape. After a key that may end the editing, the tests let events run and then ask Editor
 * whether an editor is still there.
 */
#include "framework/ui/Resources.h"
#include "framework/ui/tests/GridTestPage.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

#include <fstream>

using vlm::ui::CellID;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;

namespace {

class InPlaceEditTest : public GridPageFixture {
protected:
    void SetUp() override {
        // Set before Show, which fills the grids from them. "alpha" and "beta" become rows 1 and 2
        // of the list, with the empty row 3 after them.
        page.names = "alpha\nbeta\n";
        page.table = {{"Total", "/tmp/a.txt"}};
        Show();
    }
    // Starts editing cell (row, col) of grid with firstChar; its editor.
    QLineEdit* Start(CKVBGridPage& grid, int row, int col, UINT firstChar) {
        grid.SetFocusCell(row, col);
        grid.EditCell(row, col, firstChar);
        return Editor(grid);
    }
    // The button is a sibling of the editor, so the search starts at the parent. The common base
    // class lets this serve both the push button of file cells and the tool button of variable
    // cells.
    QAbstractButton* ButtonOf(QLineEdit* editor) {
        return qobject_cast<QAbstractButton*>(
            vlm::ui::FindControl(editor->parentWidget(), IDC_KVB_INPLACE_BUTTON));
    }
};

TEST_F(InPlaceEditTest, TheFirstCharacterDecidesHowEditingBegins) {
    // A click or Return keeps the text, Backspace also takes off its last character, Tab selects
    // it all, and a printable character replaces it. '$' has the code 0x24, which is the Home key
    // among the Windows virtual keys, yet it must arrive as text.
    const struct Case {
        UINT firstChar;
        const char* text;
        const char* selected;
    } cases[] = {
        {vlm::ui::VK_LBUTTON, "alpha", ""},
        {vlm::ui::VK_RETURN, "alpha", ""},
        {vlm::ui::VK_BACK, "alph", ""},
        {vlm::ui::VK_TAB, "alpha", "alpha"},
        {'x', "x", ""},
        {'$', "$", ""},
    };
    for (const Case& c : cases) {
        QLineEdit* editor = Start(List(), 1, 0, c.firstChar);
        ASSERT_NE(editor, nullptr) << c.firstChar;
        EXPECT_EQ(editor->text().toStdString(), c.text) << c.firstChar;
        EXPECT_EQ(editor->selectedText().toStdString(), c.selected) << c.firstChar;
        EXPECT_EQ(QApplication::focusWidget(), editor);
        Type(editor, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(Editor(List()), nullptr);
        EXPECT_EQ(List().GetItemText(1, 0), "alpha") << "Escape restores the text";
    }
}

TEST_F(InPlaceEditTest, KeysThatEndEditing) {
    // How the editing began matters for the arrows: after typing 'x', Down leaves the cell, while
    // after a click Left stays in the text and an arrow needs Ctrl to leave. Tab goes to the next
    // row, as the list has one column. Page Up ends the editing but stays in row 1, below the
    // header. Alt with Y neither ends it nor types a letter.
    const struct Case {
        UINT firstChar;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool ends;
        CellID focus;
    } cases[] = {
        {'x', Qt::Key_Tab, {}, true, {2, 0}},
        {'x', Qt::Key_Return, {}, true, {1, 0}},
        {'x', Qt::Key_Down, {}, true, {2, 0}},
        {'x', Qt::Key_PageUp, {}, true, {1, 0}},
        {vlm::ui::VK_LBUTTON, Qt::Key_Left, {}, false, {1, 0}},
        {vlm::ui::VK_LBUTTON, Qt::Key_Down, Qt::ControlModifier, true, {2, 0}},
        {'x', Qt::Key_Y, Qt::AltModifier, false, {1, 0}},
    };
    for (const Case& c : cases) {
        QLineEdit* editor = Start(List(), 1, 0, c.firstChar);
        ASSERT_NE(editor, nullptr);
        const QString before = editor->text();
        Type(editor, c.key, c.key == Qt::Key_Y ? "y" : QString(), c.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(Editor(List()) == nullptr, c.ends) << c.key;
        EXPECT_EQ(List().GetFocusCell(), c.focus) << c.key;
        // An editor that stayed open is closed here, or the next case would send its first
        // character to it instead of starting a new one.
        if (!c.ends) {
            EXPECT_EQ(Editor(List())->text(), before) << "Alt with a key does nothing";
            Type(Editor(List()), Qt::Key_Escape);
        }
        // The cases that end the editing may have stored "x", so the text is put back for the next
        // one.
        List().SetItemText(1, 0, "alpha");
    }
}

TEST_F(InPlaceEditTest, LosingTheFocusEndsEditingButAPopupDoesNot) {
    QLineEdit* editor = Start(List(), 1, 0, vlm::ui::VK_RETURN);
    ASSERT_NE(editor, nullptr);
    // Editing begun with Return has the cursor at the end, so the mark follows "alpha".
    editor->insert("!");
    // Sent by hand with the reason Qt gives when a popup takes the focus, as the editor's own
    // menus do.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(editor, &popup);
    EXPECT_EQ(Editor(List()), editor);
    page.GetDlgItem(IDC_LIST_NAME)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Editor(List()), nullptr);
    EXPECT_EQ(List().GetItemText(1, 0), "alpha!");
}

TEST_F(InPlaceEditTest, ToolbarCommandsEndTheFocusedEditorFirst) {
    // "z" replaces "beta" in the editor but is not in the cell yet. The click must store it before
    // the rows are swapped; otherwise "beta" would move up and the typed text would be lost or
    // land in the wrong row.
    QLineEdit* editor = Start(List(), 2, 0, 'z');
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(vlm::ui::testing::Click(sheet->GetWidget(), ID_KVB_GRID_MOVE_UP));
    EXPECT_EQ(Column(List()), (std::vector<std::string>{"z", "alpha", ""}));
    ASSERT_NE(Start(Table(), 1, 1, 'q'), nullptr);
    KVBEndInPlaceEditing();
    EXPECT_EQ(Table().GetItemText(1, 1), "q");
}

TEST_F(InPlaceEditTest, TypingWidensTheEditorUpToTheGridsEdge) {
    // Made narrow so that the typed text soon outgrows the cell; 200 letters are more than the
    // grid can show, so the widening has to stop at its edge.
    List().SetColumnWidth(0, 60);
    QLineEdit* editor = Start(List(), 1, 0, vlm::ui::VK_RETURN);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->width(), 60);
    for (int i = 0; i < 200; ++i)
        Type(editor, 0, "w");
    const int client = List().GetClientSize().width();
    EXPECT_EQ(editor->x() + editor->width(), client);
}

TEST_F(InPlaceEditTest, FileCellsChooseAFileIntoTheEditor) {
    vlm::testing::TempHome home;
    std::ofstream(home.Path() + "/chosen.txt") << "x";
    QLineEdit* editor = Start(Table(), 1, 1, vlm::ui::VK_RETURN);
    ASSERT_NE(editor, nullptr);
    auto* button = qobject_cast<QPushButton*>(ButtonOf(editor));
    ASSERT_NE(button, nullptr);
    QRect cell;
    Table().GetCellRect(1, 1, &cell);
    EXPECT_EQ(button->text(), " ... ");
    // The width is nine tenths of the height in whole numbers: a cell 20 high gives a button 18
    // wide and 20 high. The editor gets the rest of the cell.
    EXPECT_EQ(button->size(), QSize(cell.height() * 9 / 10, cell.height()));
    EXPECT_EQ(button->geometry().right(), cell.right());
    EXPECT_EQ(editor->width(), cell.width() - button->width());

    std::vector<std::string> folders;
    // Serves both dialogs. The starting folder is noted before it is changed, and both dialogs are
    // left in the temporary folder, but only the first is accepted, so the second counts as
    // cancelled.
    ScopedModalDriver user([&](QDialog& window) {
        auto& files = static_cast<QFileDialog&>(window);
        EXPECT_EQ(files.windowTitle(), "Insert File...");
        EXPECT_EQ(files.nameFilters(), QStringList{"All Files (*.*) (*)"});
        folders.push_back(files.directory().absolutePath().toStdString());
        files.setDirectory(QString::fromStdString(home.Path()));
        if (folders.size() == 1) {
            files.selectFile("chosen.txt");
            window.accept();
        }
    });
    // The dialog runs within the click, so the editor can be checked as soon as the call returns.
    button->click();
    EXPECT_EQ(editor->text().toStdString(), home.Path() + "/chosen.txt");
    EXPECT_EQ(editor->selectedText(), editor->text());
    EXPECT_EQ(Editor(Table()), editor) << "the editor goes on editing";
    button->click();
    EXPECT_EQ(editor->text().toStdString(), home.Path() + "/chosen.txt") << "cancelled: unchanged";
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], home.Path()) << "the second dialog starts where the first was left";
    // Until now the path stood in the editor alone; Return stores it in the cell.
    Type(editor, Qt::Key_Return);
    EXPECT_EQ(Table().GetItemText(1, 1), home.Path() + "/chosen.txt");
}

TEST_F(InPlaceEditTest, VariableCellsOfferTheVariablesAndFileTheirVariableIntoAGroup) {
    QLineEdit* editor = Start(Table(), 1, 0, vlm::ui::VK_RETURN);
    ASSERT_NE(editor, nullptr);
    auto* button = qobject_cast<QToolButton*>(ButtonOf(editor));
    ASSERT_NE(button, nullptr);
    QRect cell;
    Table().GetCellRect(1, 0, &cell);
    // QRect::right() is the last pixel inside, left + width - 1. With a right edge of 199, the
    // button starts at 182 and its 18 pixels end exactly at 199.
    EXPECT_EQ(button->geometry(), QRect(cell.right() - 17, cell.bottom() - 17, 18, 18));
    EXPECT_EQ(editor->width(), cell.width() - 18);

    // The context menu inserts a placeholder (a CKVBGridVariableCell2).
    {
        MenuRecorder user([](const vlm::ui::PopupMenu& menu) {
            return vlm::ui::testing::CommandAt(menu, {"Sums", "Total"});
        });
        // With everything selected, the placeholder replaces "Total" instead of being inserted
        // into it.
        editor->selectAll();
        auto* edit = dynamic_cast<CKVBEdit*>(vlm::ui::Window::FromWidget(editor));
        ASSERT_NE(edit, nullptr);
        edit->ShowContextMenu(QPoint());
        EXPECT_EQ(editor->text(), "<%Total%>");
    }
    // The button's menu files the editor's variable into a group of the grid page.
    {
        MenuRecorder user([](const vlm::ui::PopupMenu& menu) {
            return vlm::ui::testing::CommandAt(menu, {"Sums", "<Place Here>"});
        });
        // "Fresh" is not among the rule's variables. The menu takes the name from the editor as it
        // stands, before it has reached the cell.
        editor->setText("Fresh");
        button->click();
        ASSERT_EQ(user.menus.size(), 1u);
        EXPECT_EQ(user.menus[0].front(), "<Place Here>");
    }
    ASSERT_NE(Table().FindVariableGroup("Fresh"), nullptr);
    EXPECT_EQ(*Table().FindVariableGroup("Fresh"), "Sums");
    EXPECT_TRUE(Table().IsMenuHooked());
    EXPECT_EQ(Editor(Table()), editor) << "the menu leaves the editing on";

    // The page's own group menu sees what the grid page chose.
    CKVBVariablePageImpl probe;
    std::vector<std::string> seen;
    {
        MenuRecorder user;
        probe.ShowVariableGroupMenu("Fresh", nullptr, page);
        seen = user.menus.at(0);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), "[Sums] *"), seen.end());
}

TEST_F(InPlaceEditTest, BareNameCellsInsertTheNameAlone) {
    // The page gives this column the cell class that inserts "<%Total%>". The class set here
    // inserts the bare name.
    Table().SetCellType(1, 0, CKVBGridVariableCell::runtimeClass);
    // Tab begins with the whole text selected, so the inserted name replaces "Total".
    QLineEdit* editor = Start(Table(), 1, 0, vlm::ui::VK_TAB);
    ASSERT_NE(editor, nullptr);
    MenuRecorder user([](const vlm::ui::PopupMenu& menu) {
        // "Count" has no group of its own and is therefore listed under "Variables".
        return vlm::ui::testing::CommandAt(menu, {"Variables", "Count"});
    });
    dynamic_cast<CKVBEdit*>(vlm::ui::Window::FromWidget(editor))->ShowContextMenu(QPoint());
    EXPECT_EQ(editor->text(), "Count");
    // A further character goes to the editor that is open.
    Table().EditCell(1, 0, '!');
    EXPECT_EQ(editor->text(), "Count!");
}

} // namespace
