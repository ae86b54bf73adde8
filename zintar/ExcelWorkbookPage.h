// CKVBExcelWorkbookPage: what the "General" pages of Excel Access and Excel Iterator share: the
// workbook path (read-only, set through "Browse..."), the worksheet list filled with the workbook's
// sheet names, the condition column list filled with the chosen sheet's headings, and the variables
// grid ("Data Variables", one variable a row, each with the variables button). A concrete page adds
// its own controls and enabling rules (UpdateControls) and encodes its flags word when it goes.
//
// Configure fills flags, path, equal, sheet, conditionColumn and variables before the sheet runs
// (ExcelSheetConfigure.h). When the page
// goes, variables becomes the grid's rows with trailing blanks cut, each non-empty one followed by LF.
// A list that could not be filled (no workbook, no application, no text heading) leaves its stored
// index as it was: an unreadable workbook must not move the component to its first sheet.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "zintar/ExcelPageWorkbook.h"

#include <map>
#include <string>

// The control ids of the shared controls in a concrete page's template.
struct KVBExcelWorkbookControls {
    int path;
    int browse;
    int sheet;
    int conditionColumn;
    int grid;
    // The control the grid's toolbar follows in the tab order.
    int gridFollows;
};

class CKVBExcelWorkbookPage : public CKVBPropertyPageWithToolbar {
public:
    // failurePrefix starts the message of a failed workbook call ("Excel Access Config::UpdateSheet").
    CKVBExcelWorkbookPage(const KVBExcelWorkbookControls& controls, std::string failurePrefix);

    LONG flags = 0;
    std::string path;
    std::string equal;
    int sheet = 0;
    int conditionColumn = 0;
    std::string variables;

    // The groups chosen on the page, in the grid or with a group button, by variable name.
    std::map<std::string, std::string> RecordedGroups() const;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

    // Before the values first reach the controls: the concrete page's subclassing and its values
    // taken from the flags word.
    virtual void InitControls() = 0;
    // Reads the controls and enables them as the values allow.
    virtual void UpdateControls() = 0;

    // The help id of a control of dialog: 0x80000000 | dialog << 16 | control.
    static constexpr DWORD HelpId(int dialog, int control) {
        return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
    }
    // The pages' controls made alike: the component's icon, a one-line text edit (for the
    // variables-aware rich edits) and the condition list "Empty", "Not Empty", "Equal", "Not Equal".
    static QWidget* NewIcon(QWidget* parent, int iconId);
    static QWidget* NewOneLineEdit(QWidget* parent);
    static QWidget* NewConditionList(QWidget* parent);

    bool HasPath() const { return !path.empty(); }
    // A path is given, and a worksheet and a condition column are selected in their lists.
    bool ConditionAvailable() const;
    // Enables control id when on.
    void EnableControl(int id, bool on);
    // A choice of the user's in list listId runs UpdateControls.
    void FollowChoice(int listId);

private:
    void OpenWorkbook();
    void UpdateSheet();
    void OnSelchangeSheet();
    void OnBrowse();

    KVBExcelWorkbookControls controls_;
    CKVBExcelPageWorkbook workbook_;
    // Set while the page fills its lists itself, which is no choice of the user's.
    bool filling_ = false;
};
