/*
 * Exercises GridCtrl in a real window, partly by direct calls and partly by mouse and key events
 * sent to its widget. Plain cells do not open an editor here: NotingGrid writes down the request,
 * and Parent writes down selection changes, so a test can compare whole sequences. Combo cells are
 * tested with their real editor. The fixture starts with four rows and two columns, row 0 being
 * the fixed header, so the cells that take focus are in rows 1 to 3.
 */
#include "platform/ui/GridCtrl.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCellCombo.h"
#include "platform/ui/VirtualKeys.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace grid_ctrl_test {

using namespace vlm::ui;

namespace {

constexpr int kGridId = 300;

// A grid whose plain cells "edit" by noting the request.
class NotingGrid : public GridCtrl {
public:
    // firstChar holds what started the edit: a typed character or a virtual key such as
    // VK_LBUTTON. The defaulted comparison lets a test compare whole lists of requests.
    struct Request {
        int row;
        int col;
        UINT firstChar;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> edits;

    // Answers TRUE without creating a widget, so later keys still go to the grid.
    BOOL CreateInPlaceEdit(GridCellBase&, int row, int col, QRect, DWORD, UINT, UINT firstChar) override {
        edits.push_back({row, col, firstChar});
        return TRUE;
    }
};

// A second cell class, for changing a cell's type. A class is identified by the address of its
// static runtimeClass object, hence the override that returns this one.
struct OtherCell final : GridCell {
    static const GridCellClass runtimeClass;
    const GridCellClass& GetRuntimeClass() const override { return runtimeClass; }
};
// The second member is the factory: it makes a new cell and hands ownership to the caller.
const GridCellClass OtherCell::runtimeClass{"OtherCell",
                                            [] { return std::unique_ptr<GridCellBase>(new OtherCell); }};

// The grid's parent window, which notes the grid's notifications.
class Parent : public Window, public GridNotifyTarget {
public:
    std::vector<CellID> changes;
    // Other notification codes are ignored, so changes holds just the moves of the focus, in
    // order.
    void OnGridNotify(GridCtrl&, int code, CellID cell) override {
        if (code == GVN_SELCHANGED)
            changes.push_back(cell);
    }
    // Makes the protected Attach callable from the fixture.
    void Attach(QWidget* widget) { Window::Attach(widget); }
};

class GridCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        parentWindow.resize(300, 300);
        auto* view = new GridWindow(&parentWindow);
        SetControlId(view, kGridId);
        (new QVBoxLayout(&parentWindow))->addWidget(view);
        // SubclassDlgItem searches the window attached to parent, so the view needs its id and
        // parent its window before the next line.
        parent.Attach(&parentWindow);
        ASSERT_TRUE(grid.SubclassDlgItem(kGridId, &parent));
        grid.SetColumnCount(2);
        grid.SetRowCount(4);
        grid.SetFixedRowCount(1);
        // Shown and given a round of events so that the layout has sized the grid before a test
        // asks for cell rectangles.
        parentWindow.show();
        QApplication::processEvents();
    }
    // Includes the header, so index 0 of the result is row 0.
    std::vector<std::string> Column(int col) const {
        std::vector<std::string> texts;
        for (int row = 0; row < grid.GetRowCount(); ++row)
            texts.push_back(grid.GetItemText(row, col));
        return texts;
    }
    QPoint CenterOf(int row, int col) const {
        QRect rect;
        grid.GetCellRect(row, col, &rect);
        return rect.center();
    }
    // The event goes to the viewport, where a scrolling widget receives its mouse input, with the
    // cell centre as position. No release follows.
    void Click(int row, int col, QEvent::Type type = QEvent::MouseButtonPress) {
        QWidget* viewport = static_cast<GridWindow*>(grid.GetWidget())->viewport();
        const QPoint at = CenterOf(row, col);
        QMouseEvent press(type, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }
    // The key and its text are passed separately; a key without text stands for one that types
    // nothing.
    void Key(int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(grid.GetWidget(), &press);
    }

    // The order matters on destruction: grid and parent go before the widgets they are attached
    // to, so they can still detach from them.
    QWidget parentWindow;
    Parent parent;
    NotingGrid grid;
};

TEST_F(GridCtrlTest, RowsAreInsertedAndDeletedWithTheFocusFollowingThem) {
    grid.SetItemText(1, 0, "one");
    grid.SetItemText(2, 0, "two");
    grid.SetFocusCell(2, 1);
    // Inserting above the focus moves it down with its row, from 2 to 3.
    EXPECT_EQ(grid.InsertRow("new", 1), 1);
    // Without a position the row is appended: there are five rows by now, so the new one gets
    // index 5.
    EXPECT_EQ(grid.InsertRow("last"), 5);
    // Position 9 lies beyond the six rows, so nothing is inserted.
    EXPECT_EQ(grid.InsertRow("out of range", 9), -1);
    // The empty text at index 4 is the original row 3, pushed down by the insertion at 1.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "new", "one", "two", "", "last"}));
    EXPECT_EQ(grid.GetFocusCell(), (CellID{3, 1})) << "the focus stays on its row";
    EXPECT_TRUE(grid.DeleteRow(1));
    EXPECT_EQ(grid.GetFocusCell(), (CellID{2, 1}));
    // This is the row that has the focus, so the focus becomes invalid instead of passing to a
    // neighbour.
    EXPECT_TRUE(grid.DeleteRow(2));
    EXPECT_FALSE(grid.GetFocusCell().IsValid()) << "its row went";
    EXPECT_FALSE(grid.DeleteRow(7));
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetFixedRowCount(), 1);
}

TEST_F(GridCtrlTest, ANewCellClassTakesOverTheCellsContent) {
    grid.SetItemText(1, 1, "kept");
    // Two bits, to show that the state is carried over whole and not just the read-only flag.
    grid.SetItemState(1, 1, 0x1000 | GVIS_READONLY);
    grid.SetItemData(1, 1, 42);
    ASSERT_TRUE(grid.SetCellType(1, 1, OtherCell::runtimeClass));
    // Fetched after the change, because a cell of another class has to be another object.
    const GridCellBase* cell = grid.GetCell(1, 1);
    EXPECT_EQ(&cell->GetRuntimeClass(), &OtherCell::runtimeClass);
    EXPECT_EQ(cell->GetText(), "kept");
    EXPECT_EQ(cell->GetState(), 0x1000 | GVIS_READONLY);
    EXPECT_EQ(cell->GetData(), 42);
    // The new cell must also know its grid, not just the old content.
    EXPECT_EQ(cell->GetGrid(), &grid);
    EXPECT_FALSE(grid.SetCellType(9, 0, OtherCell::runtimeClass));
}

TEST_F(GridCtrlTest, ClicksAndKeysMoveTheFocusOrStartEditing) {
    Click(0, 0);
    EXPECT_FALSE(grid.GetFocusCell().IsValid()) << "a header cell takes no focus";
    Click(2, 1);
    EXPECT_EQ(grid.GetFocusCell(), (CellID{2, 1}));
    EXPECT_TRUE(grid.edits.empty());
    // The first click on a cell moves the focus there; this second one on the focused cell starts
    // editing.
    Click(2, 1);
    // The first Up goes from row 2 to row 1. The second has nowhere to go, as row 0 is fixed, and
    // Left then reaches column 0.
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    Key(Qt::Key_Left);
    Key(Qt::Key_A, "a");
    Key(Qt::Key_Return);
    Key(Qt::Key_Backspace);
    // The character $ has the number 0x24, the same as VK_HOME. It must start an edit as typed
    // text and not act as the Home key.
    Key(Qt::Key_Dollar, "$");
    Click(3, 0, QEvent::MouseButtonDblClick);
    EXPECT_EQ(grid.GetFocusCell(), (CellID{1, 0})) << "a double click edits without moving the focus";
    EXPECT_EQ(grid.edits, (std::vector<NotingGrid::Request>{{2, 1, VK_LBUTTON},
                                                            {1, 0, 'a'},
                                                            {1, 0, VK_RETURN},
                                                            {1, 0, VK_BACK},
                                                            {1, 0, '$'},
                                                            {3, 0, VK_LBUTTON}}));
    // Three entries for five moves tried: neither the click on the header nor the second Up
    // changed the focus.
    EXPECT_EQ(parent.changes, (std::vector<CellID>{{2, 1}, {1, 1}, {1, 0}}));

    // Tries the two locks one at a time: first the whole grid, then a read-only cell in a grid
    // that edits again.
    grid.SetEditable(FALSE);
    Key(Qt::Key_B, "b");
    grid.SetEditable(TRUE);
    grid.SetItemState(1, 0, GVIS_READONLY);
    Key(Qt::Key_B, "b");
    EXPECT_EQ(grid.edits.size(), 6u) << "neither a grid that does not edit nor a read-only cell";
}

TEST_F(GridCtrlTest, TheEndOfEditingStoresTheTextAndTheKeyMovesTheFocus) {
    // Each case gives the edited cell, the key that ended the edit and the cell focused
    // afterwards. Tab runs on to the next row, from {1, 1} to {2, 0}, and stays put at the last
    // cell, {3, 1}. Up from row 1 stops below the header. Return, Escape and 0 leave the focus
    // alone.
    const struct Case {
        CellID edited;
        UINT key;
        CellID focus;
    } cases[] = {
        {{1, 0}, VK_TAB, {1, 1}},    {{1, 1}, VK_TAB, {2, 0}},    {{3, 1}, VK_TAB, {3, 1}},
        {{2, 0}, VK_DOWN, {3, 0}},   {{1, 0}, VK_UP, {1, 0}},     {{2, 1}, VK_LEFT, {2, 0}},
        {{2, 0}, VK_RETURN, {2, 0}}, {{2, 0}, VK_ESCAPE, {2, 0}}, {{2, 0}, 0, {2, 0}},
    };
    for (const Case& c : cases) {
        grid.SetFocusCell(c.edited.row, c.edited.col);
        GV_DISPINFO info;
        // The key that ended the edit travels in the item's last field.
        info.item = {c.edited.row, c.edited.col, "text", static_cast<LPARAM>(c.key)};
        grid.OnEndInPlaceEdit(info);
        EXPECT_EQ(grid.GetFocusCell(), c.focus) << c.key;
        // Holds for every case, Escape included: the text handed over is stored whatever the key.
        EXPECT_EQ(grid.GetItemText(c.edited.row, c.edited.col), "text");
        EXPECT_TRUE(grid.GetItemState(c.edited.row, c.edited.col) & GVIS_MODIFIED);
    }
    // Clears the modified flag left by the loop. The cell already holds "text", so storing the
    // same text again must not set it.
    grid.SetItemState(2, 0, 0);
    GV_DISPINFO same;
    same.item = {2, 0, "text", 0};
    grid.OnEndInPlaceEdit(same);
    EXPECT_FALSE(grid.GetItemState(2, 0) & GVIS_MODIFIED) << "an unchanged text is no change";
}

// A combo cell edits with its options over the cell: a drop-down list offers only them and a choice
// is stored; Escape keeps the old text; the other style also takes a typed text.
TEST_F(GridCtrlTest, ComboCellsEditWithTheirOptions) {
    grid.SetEditable(TRUE);
    grid.SetCellType(1, 1, CGridCellCombo::runtimeClass);
    auto* cell = dynamic_cast<CGridCellCombo*>(grid.GetCell(1, 1));
    ASSERT_NE(cell, nullptr);
    cell->SetOptions({"Key", "Search", "Update"});
    cell->SetStyle(CBS_DROPDOWNLIST);
    grid.SetItemText(1, 1, "Search");
    // Searches anew at each call, since an edit creates its own combo box and a pointer kept from
    // the last one would dangle.
    const auto editor = [&] { return grid.GetWidget()->findChild<QComboBox*>(); };

    grid.EditCell(1, 1, VK_LBUTTON);
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->isEditable());
    EXPECT_EQ(editor()->count(), 3);
    EXPECT_EQ(editor()->currentText(), "Search");
    editor()->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it.
    emit editor()->activated(2);
    EXPECT_EQ(grid.GetItemText(1, 1), "Update");
    QApplication::processEvents();
    // processEvents does not carry out deferred deletions here, so they are sent explicitly.
    // Otherwise findChild could return the finished editor at the next edit.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    grid.EditCell(1, 1, VK_LBUTTON);
    ASSERT_NE(editor(), nullptr);
    // Selects "Key" without activating it; Escape then has to leave "Update" in the cell.
    editor()->setCurrentIndex(0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor(), &escape);
    EXPECT_EQ(grid.GetItemText(1, 1), "Update");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    cell->SetStyle(CBS_DROPDOWN);
    grid.EditCell(1, 1, VK_LBUTTON);
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isEditable());
    // Not among the options, so it can reach the cell only because this style accepts typed text.
    editor()->setEditText("Other");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor(), &enter);
    EXPECT_EQ(grid.GetItemText(1, 1), "Other");
}

TEST_F(GridCtrlTest, RowsScrollUnderTheFixedRows) {
    grid.SetRowCount(60);
    QRect header, first;
    grid.GetCellRect(0, 0, &header);
    grid.GetCellRect(1, 0, &first);
    // QRect::bottom() is the last row of pixels inside the rectangle, so + 1 means that the two
    // rows touch without a gap.
    EXPECT_EQ(first.top(), header.bottom() + 1);
    // Row 59 is the last of 60, far below what a window 300 pixels high was set up to show, so the
    // grid has to scroll.
    grid.SetFocusCell(59, 0);
    QRect last;
    grid.GetCellRect(59, 0, &last);
    EXPECT_LE(last.bottom(), grid.GetClientSize().height()) << "the focus row was scrolled into view";
    QRect headerAfter;
    grid.GetCellRect(0, 0, &headerAfter);
    EXPECT_EQ(headerAfter, header) << "the header does not scroll";
    // Hit testing must allow for the scrolling too: a point in the header still gives row 0, not
    // the row scrolled beneath it.
    EXPECT_EQ(grid.GetCellFromPt(header.center()), (CellID{0, 0}));
    EXPECT_TRUE(grid.IsScrollBarShown(SB_VERT));
    grid.ShowScrollBar(SB_HORZ, FALSE);
    // Far wider than the window, so a horizontal bar would be called for; having been switched
    // off, it stays hidden until it is switched on again.
    grid.SetColumnWidth(0, 2000);
    EXPECT_FALSE(grid.IsScrollBarShown(SB_HORZ));
    grid.ShowScrollBar(SB_HORZ, TRUE);
    EXPECT_TRUE(grid.IsScrollBarShown(SB_HORZ));
}

} // namespace

} // namespace grid_ctrl_test
