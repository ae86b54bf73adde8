// What tells the pages of the script-language components apart (ExternalScriptConfig.h).
#pragma once

#include "platform/com/Types.h"

struct KVBScriptPageIds {
    int dialog;
    int grid;
    int label;
    int code;
    int icon;
    const char* helpPage; // "html/PYScriptCode.htm"
    bool plainCode;
    // A control's help id is this plus the control id.
    DWORD helpBase;
};

constexpr DWORD KVBDialogHelpBase(int dialog) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16);
}
