// A page with two grids as the list pages use them: a list of names filled from and read back into a
// text (first toolbar), and a two-column table of variables and files (second toolbar); and the
// fixture that shows it in a sheet over a fake rule.
#pragma once

#include "framework/ui/GridVariableCell.h"
#include "framework/ui/InPlaceEdit.h"
#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/PropertySheet.h"
#include "framework/ui/Resources.h"
#include "framework/ui/tests/FakeRule.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/VirtualKeys.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

inline constexpr int IDC_LIST_NAME = 2101;
inline constexpr int IDC_LIST_GRID = 2102;
inline constexpr int IDC_TABLE_GRID = 2103;

class CKVBGridTestPage : public CKVBPropertyPageWithToolbar2 {
public:
    CKVBGridTestPage() : CKVBPropertyPageWithToolbar2("Lists") {}

    std::string names;
    std::string listName = "Names";
    // Rows of the table: variable (a CKVBGridVariableCell2) and file (a file cell).
    std::vector<std::pair<std::string, std::string>> table;
    // The rows-moving flag at each focus change of the list.
    std::vector<BOOL> rowsMovingSeen;

    void OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID cell) override {
        if (&grid == &GetGrid())
            rowsMovingSeen.push_back(IsRowsMoving());
        CKVBPropertyPageWithToolbar2::OnGridNotify(grid, code, cell);
    }

protected:
    void CreateControls(QWidget* window) override {
        auto* form = new QFormLayout(window);
        auto* name = new QLineEdit(window);
        vlm::ui::SetControlId(name, IDC_LIST_NAME);
        form->addRow("List:", name);
        auto* list = new vlm::ui::GridWindow(window);
        vlm::ui::SetControlId(list, IDC_LIST_GRID);
        form->addRow(list);
        auto* grid = new vlm::ui::GridWindow(window);
        vlm::ui::SetControlId(grid, IDC_TABLE_GRID);
        form->addRow(grid);
    }
    BOOL OnInitDialog() override {
        CKVBPropertyPageWithToolbar2::OnInitDialog();
        InitGridFromText(names, "Header Names", IDC_LIST_GRID, IDC_LIST_NAME);
        SetRowsMoving(FALSE);
        CKVBGridPage& second = GetSecondGrid();
        SetupGrid(second, "Variable", IDC_TABLE_GRID);
        second.SetColumnCount(2);
        second.SetItemText(0, 1, "File");
        for (const auto& [variable, file] : table) {
            const int row = second.InsertRow(variable.c_str());
            second.SetItemText(row, 1, file);
        }
        second.InsertRow("");
        for (int row = 1; row < second.GetRowCount(); ++row) {
            second.SetCellType(row, 0, CKVBGridVariableCell2::runtimeClass);
            second.SetItemState(row, 0, KVB_CELL_VARIABLE);
            second.SetItemState(row, 1, KVB_CELL_FILE);
        }
        CreateSecondToolbar(IDR_KVB_GRID_TOOLBAR2, IDC_LIST_GRID);
        return TRUE;
    }
    void DoDataExchange(vlm::ui::DataExchange& dx) override {
        vlm::ui::DDX_Text(dx, IDC_LIST_NAME, listName);
        if (dx.Saving())
            GridToText(names);
    }
};

// The page shown, active, in a sheet whose context is a rule with a few variables.
class GridPageFixture : public testing::Test {
protected:
    ComPtr<FakeRule> rule = MakeRule({{"Total", std::string("Sums")}, {"Count", std::nullopt}});
    CKVBGridTestPage page;
    std::unique_ptr<CKVBPropertySheet> sheet;

    void Show() {
        sheet =
            std::make_unique<CKVBPropertySheet>("Grid Test", 1, nullptr, static_cast<IKVBRule*>(rule.Get()));
        sheet->SetResizable(TRUE);
        sheet->AddPage(&page);
        ASSERT_TRUE(sheet->Create());
        QWidget* window = sheet->GetWidget();
        window->resize(420, 520);
        window->show();
        window->activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (sheet)
            sheet->DestroyWindow();
    }
    CKVBGridPage& List() { return page.GetGrid(); }
    CKVBGridPage& Table() { return page.GetSecondGrid(); }
    std::vector<std::string> Column(CKVBGridPage& grid, int col = 0) {
        std::vector<std::string> texts;
        for (int row = 1; row < grid.GetRowCount(); ++row)
            texts.push_back(grid.GetItemText(row, col));
        return texts;
    }
    // The line edit of the editor that edits the grid now, or null.
    QLineEdit* Editor(CKVBGridPage& grid) {
        for (int row = 0; row < grid.GetRowCount(); ++row)
            for (int col = 0; col < grid.GetColumnCount(); ++col)
                if (QWidget* editor = grid.GetCell(row, col)->GetEditWnd())
                    return qobject_cast<QLineEdit*>(editor);
        return nullptr;
    }
    // Keys typed into a widget as a user types them.
    static void Type(QWidget* target, int key, const QString& text = {},
                     Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
    }
    // Edits a cell as a user does: starts with its first character, types the rest, ends with key.
    void EditTo(CKVBGridPage& grid, int row, int col, const QString& text, int key = Qt::Key_Return) {
        grid.SetFocusCell(row, col);
        grid.EditCell(row, col, text.isEmpty() ? vlm::ui::VK_RETURN : text.at(0).unicode());
        QLineEdit* editor = Editor(grid);
        ASSERT_NE(editor, nullptr);
        if (text.isEmpty())
            editor->clear();
        for (qsizetype i = 1; i < text.size(); ++i)
            Type(editor, 0, text.mid(i, 1));
        Type(editor, key);
        QApplication::processEvents();
    }
};
