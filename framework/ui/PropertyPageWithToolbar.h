// CKVBPropertyPageWithToolbar: a variable page that edits a list in a grid (CKVBGridPage) whose
// header row carries a toolbar: Add (7504), Delete (7510), Move Up (7506) and Move Down (7508),
// toolbar 7512. CKVBPropertyPageWithToolbar2 adds a second grid whose header carries toolbar 7513
// (7505, 7511, 7507, 7509).
//
// A concrete page makes each grid's window (vlm::ui::GridWindow) with a control id in its template
// and, in OnInitDialog, calls InitGrid or InitGridFromText for the first grid; for the second it
// sets the grid up (SetupGrid, then its columns) and calls CreateSecondToolbar. Reading the list
// back is GridToText.
//
// Every toolbar command first ends the in-place editing. Add inserts an empty row at the focus row
// (the first data row without focus) whose cells take the kinds of the row below it and the height
// of row 1, and starts editing it as if clicked. Delete removes the focus row, or only clears the
// first cell of the last data row left. Move Up and Move Down swap texts and item data (not cell
// kinds) with the neighbouring row and move the focus with them; "rows moving" is set while they
// move it, so a concrete page's focus-change handling (OnGridNotify) can tell a move from a click.
// Move Up is enabled for a focus row below row 1, Move Down for a focus row above the last; on the
// first toolbar only while the grid is enabled. The buttons follow each focus change.
#pragma once

#include "framework/ui/GridPage.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/ToolBar.h"
#include "platform/ui/ToolTip.h"

#include <memory>
#include <string>
#include <string_view>

class QObject;

class CKVBPropertyPageWithToolbar : public CKVBVariablePage, public vlm::ui::GridNotifyTarget {
public:
    // Rows moving starts FALSE here and TRUE with a caption; concrete pages clear it when they
    // initialise.
    CKVBPropertyPageWithToolbar();
    explicit CKVBPropertyPageWithToolbar(std::string caption);

    CKVBGridPage& GetGrid() { return first_.grid; }
    vlm::ui::ToolBar& GetToolBar() { return first_.toolbar; }
    BOOL IsRowsMoving() const { return first_.rowsMoving; }
    void SetRowsMoving(BOOL moving) { first_.rowsMoving = moving; }
    // The row the last Add inserted, -1 before.
    int GetNewRow() const { return first_.newRow; }

    // An empty grid titled title (the GridWindow gridId), then the toolbar, after followId in the tab
    // order (0: anywhere).
    void InitGrid(const char* title, int gridId, int followId);
    // The same with one row per non-empty line of text (CR dropped, LF ends a line, lines kept
    // whole) and an empty row after them.
    void InitGridFromText(std::string_view text, const char* title, int gridId, int followId);
    // out becomes the first column's texts of the data rows as typed, blanks included, each non-empty one
    // followed by LF. The grid's row count.
    int GridToText(std::string& out);
    // Enables or disables the grid, its toolbar and Add and Delete; the previous state.
    BOOL EnableGrid(BOOL enable);
    BOOL IsGridEnabled() const { return gridEnabled_; }
    void UpdateToolbarButtons();

    virtual void OnAdd();
    virtual void OnDelete();
    virtual void OnMoveUp();
    virtual void OnMoveDown();
    virtual void OnUpdateMoveDown();
    virtual void OnUpdateMoveUp();

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    // GVN_SELCHANGED of a grid runs its toolbar's update handlers.
    void OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID cell) override;
    void MergePendingGroups(CKVBVariablePageImpl& target) const override;

protected:
    // A grid, its toolbar and what goes with them.
    struct GridBar {
        CKVBGridPage grid;
        vlm::ui::ToolBar toolbar;
        vlm::ui::ToolTipCtrl toolTip;
        // The header cell whose right end the toolbar sits at.
        int headerColumn = 0;
        BOOL rowsMoving = FALSE;
        int newRow = -1;
        std::unique_ptr<QObject> follower;
    };

    // Attaches grid to the GridWindow gridId and sets it up: the page's font, one column as wide as
    // the client area, a header row titled title (centred vertically, on one line), no data row.
    void SetupGrid(CKVBGridPage& grid, const char* title, int gridId);
    void InitGridControl(const char* title, int gridId) { SetupGrid(first_.grid, title, gridId); }
    // Creates bar's toolbar from resource in the header row at the right end of its header cell,
    // makes the header row 26 pixels high, puts the focus cell in row 1 and runs the update
    // handlers.
    void CreateToolbar(GridBar& bar, int resource, int followId);
    // The update handlers (CN_UPDATE_COMMAND_UI) of every button of bar's toolbar.
    void RunUpdateHandlers(GridBar& bar);
    void OnDestroy() override;
    BOOL OnKillActive() override;

    void AddRow(GridBar& bar);
    void DeleteFocusRow(GridBar& bar);
    void MoveFocusRow(GridBar& bar, int step);
    // Enables bar's Move Up (step -1, for a focus row below row 1) or Move Down (step 1, for a focus
    // row above the last), with checkEnabled only while the grid is enabled.
    void UpdateMoveButton(GridBar& bar, UINT id, int step, bool checkEnabled);
    void PlaceToolbar(GridBar& bar);

    GridBar first_;

private:
    BOOL gridEnabled_ = TRUE;
};

class CKVBPropertyPageWithToolbar2 : public CKVBPropertyPageWithToolbar {
public:
    using CKVBPropertyPageWithToolbar::CKVBPropertyPageWithToolbar;

    CKVBGridPage& GetSecondGrid() { return second_.grid; }
    vlm::ui::ToolBar& GetSecondToolBar() { return second_.toolbar; }
    BOOL IsSecondRowsMoving() const { return second_.rowsMoving; }

    // The second toolbar in the header row of the second grid, at the right end of its column 1
    // (column 0 when it has one column only).
    void CreateSecondToolbar(int resource, int followId);
    void UpdateSecondToolbarButtons();

    virtual void OnAdd2();
    virtual void OnDelete2();
    virtual void OnMoveUp2();
    virtual void OnMoveDown2();
    virtual void OnUpdateMoveDown2();
    virtual void OnUpdateMoveUp2();

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    void OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID cell) override;
    void MergePendingGroups(CKVBVariablePageImpl& target) const override;

protected:
    void OnDestroy() override;
    BOOL OnKillActive() override;

    GridBar second_;
};
