// CKVBSingleLineRichEdit: the variable-aware rich edit as a single-line control: one line high, no
// wrapping (the text scrolls sideways), Tab moves on, and Enter is left to the sheet (its default
// button) instead of breaking the line.
#pragma once

#include "framework/ui/RichEditCtrl.h"

class CKVBSingleLineRichEdit : public CKVBRichEditCtrl {
protected:
    void PreSubclassWindow() override;
    bool OnEvent(QEvent* event) override;
};
