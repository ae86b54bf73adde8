// Waiting on an event from a thread that owns windows, without starving them.
#pragma once

#include "platform/win32/Handles.h"

// Resets the event, then returns once it is signalled (taking the signal of an auto-reset event).
// Meanwhile the thread's messages are served: sent messages, and posted ones dispatched to their
// windows. A quit request is taken out of the queue and posted again on return, for the thread's
// own loop. Does nothing for a null event, and returns when the handle is not a waitable object.
// There is no overall time limit.
void KVBWaitEventPumping(HANDLE event);
