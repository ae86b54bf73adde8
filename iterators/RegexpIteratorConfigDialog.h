// CKVBRegexpIteratorConfigDialog: the "General" page of the Regular Expression Iterator (dialog 1043):
// the source and its header or variable name, the method ("Method": 0 match, 1 search), the
// expression, the "Result Variables" grid (Name, one variable per row) and the iteration variable
// (Number) with its "Group" button.
//
// Configure fills source, sourceName, method, expression, names and number before the sheet runs and
// reads them after OK. When the page's window goes: names becomes the grid's rows, each reduced to a
// script identifier (KVBVariableIdentifier) and ended by LF, empty rows left out; resultRows tells for
// each kept row the text typed and the name it was loaded as, so that a renamed variable can take its
// group along (VariableGroupMoves.h); number is reduced the same way. A stored method or source
// without an entry opens with none selected and stays as it was unless the user picks one. For "Custom
// Variable" the source name is reduced to an identifier too.
//
// Every data row of the grid is a variable cell whose editor has the group button; the "Group" button
// files the iteration variable. The groups chosen are read after OK through RecordedGroup.
#pragma once

#include "framework/layers/VariableGroupMoves.h"
#include "framework/ui/LoadedVariableNames.h"
#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"

#include <string>
#include <vector>

inline constexpr int IDD_KVB_REGEXP_ITERATOR = 1043;
inline constexpr int IDI_KVB_REGEXP_ITERATOR = 281;
inline constexpr int IDC_KVB_RXITER_SOURCE = 536;
inline constexpr int IDC_KVB_RXITER_SOURCE_NAME = 537;
inline constexpr int IDC_KVB_RXITER_METHOD = 214;
inline constexpr int IDC_KVB_RXITER_EXPRESSION = 230;
inline constexpr int IDC_KVB_RXITER_RESULTS = 279;
inline constexpr int IDC_KVB_RXITER_NUMBER = 231;
inline constexpr int IDC_KVB_RXITER_GROUP = 1129;

class CKVBRegexpIteratorConfigDialog final : public CKVBPropertyPageWithToolbar {
public:
    CKVBRegexpIteratorConfigDialog();

    LONG source = 0;
    std::string sourceName;
    LONG method = 0;
    std::string expression;
    std::string names;
    std::string number;
    std::vector<KVBVariableRow> resultRows;
    // The text the iteration variable's field held when the page went.
    std::string numberText;

    // The group chosen on the page, in the grid or with the "Group" button, for a variable text.
    const std::string* RecordedGroup(const std::string& text);

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/RegexpIterator.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void InitResultGrid();
    void ReadResultGrid();

    int sourceIndex_ = -1;
    int methodIndex_ = -1;
    KVBLoadedVariableNames loadedNames_;
    CKVBRichEditCtrl sourceNameEdit_;
    CKVBRichEditCtrl expressionEdit_;
    CKVBVariableEdit numberEdit_;
    CKVBVariableButton groupButton_;
};
