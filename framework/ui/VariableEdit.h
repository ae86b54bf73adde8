// CKVBVariableEdit: a line edit that names a variable; when it loses the focus its text is reduced
// to a variable name (KVBVariableIdentifier).
#pragma once

#include "platform/ui/Edit.h"

#include <string>
#include <string_view>

// The letters A to Z and a to z, the digits and "_" of text, in order; "InvalidVariable" when that
// leaves nothing of a text that was not empty.
std::string KVBVariableIdentifier(std::string_view text);

class CKVBVariableEdit : public vlm::ui::Edit {
protected:
    bool OnEvent(QEvent* event) override;
};
