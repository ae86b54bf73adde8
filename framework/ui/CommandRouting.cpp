/*
 * Keeps group commands from the delegate; FALSE, also without a delegate, leaves the command to
 * the caller.
 */
#include "framework/ui/CommandRouting.h"

BOOL KVBRouteToDelegate(vlm::ui::Window* delegate, UINT id, int code, vlm::ui::CommandState* state) {
    if (!delegate || (id >= KVB_GROUP_COMMAND_FIRST && id < KVB_VARIABLE_COMMAND_FIRST))
        return FALSE;
    return delegate->OnCmdMsg(id, code, state);
}
