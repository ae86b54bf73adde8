// How the configuration pages and the variable dialog route commands to their command delegate (the
// edit control whose context menu is open): ids below 1280 and from 3328 on go to the delegate
// first, ids 1280 to 3327 (the group menu's among them) never do.
#pragma once

#include "platform/ui/Window.h"

inline constexpr UINT KVB_GROUP_COMMAND_FIRST = 1280;
inline constexpr UINT KVB_GROUP_COMMAND_LAST = 1792;
inline constexpr UINT KVB_VARIABLE_COMMAND_FIRST = 3328;
inline constexpr UINT KVB_VARIABLE_COMMAND_LAST = 4352;

// TRUE when the delegate took the command.
BOOL KVBRouteToDelegate(vlm::ui::Window* delegate, UINT id, int code, vlm::ui::CommandState* state);
