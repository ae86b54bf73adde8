// The variable cells of the grids: they edit with a CInPlaceVariableEdit, whose context menu lists
// the rule's variables. CKVBGridVariableCell inserts bare variable names, CKVBGridVariableCell2
// placeholders ("<%" name "%>"). A cell that is being edited hands a further character to its
// editor.
#pragma once

#include "platform/ui/GridCell.h"

class CKVBGridVariableCell : public vlm::ui::GridCellBase {
public:
    static const vlm::ui::GridCellClass runtimeClass;
    const vlm::ui::GridCellClass& GetRuntimeClass() const override { return runtimeClass; }
    BOOL Edit(int row, int col, QRect rect, UINT id, UINT firstChar) override;

protected:
    // Whether the editor inserts placeholders.
    virtual BOOL PlaceholderForm() const { return FALSE; }
};

class CKVBGridVariableCell2 : public CKVBGridVariableCell {
public:
    static const vlm::ui::GridCellClass runtimeClass;
    const vlm::ui::GridCellClass& GetRuntimeClass() const override { return runtimeClass; }

protected:
    BOOL PlaceholderForm() const override { return TRUE; }
};
