// Commands as the dialog class library routes them: a command id goes to a target's OnCmdMsg, once
// to carry it out (CN_COMMAND) and, before a menu shows it, once to let the target set the item's
// state (CN_UPDATE_COMMAND_UI).
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/MessageBox.h"

namespace vlm::ui {

inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

// What an update handler sets for one menu item.
struct CommandState {
    UINT id = 0;
    bool enabled = true;
    bool checked = false;
};

class CommandTarget {
public:
    // TRUE when the target handled the command; state is given with CN_UPDATE_COMMAND_UI only.
    virtual BOOL OnCmdMsg(UINT id, int code, CommandState* state) = 0;

protected:
    ~CommandTarget() = default;
};

// Standard command ids (IDOK and IDCANCEL come with the message boxes).
inline constexpr UINT IDHELP = 9;
inline constexpr UINT ID_APPLY_NOW = 0x3021;
inline constexpr UINT ID_EDIT_CLEAR = 57632;
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_CUT = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_EDIT_PASTE_SPECIAL = 57639;
inline constexpr UINT ID_EDIT_SELECT_ALL = 57642;
inline constexpr UINT ID_EDIT_UNDO = 57643;
inline constexpr UINT ID_HELP = 57670;

} // namespace vlm::ui
