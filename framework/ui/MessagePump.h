// KVBPumpWaitingMessages: keeps the user interface alive while code waits for events or threads.
#pragma once

// Serves what waits for the calling thread, without blocking: on the Qt application's thread its
// pending events, then every message in the thread's queue, translated and dispatched. A quit
// request ends the pumping and is posted again (with code 0) for the thread's own loop.
void KVBPumpWaitingMessages();
