/*
 * Keeps one process-wide table of dialog functions; setting it replaces the whole table.
 */
#include "engine/DebugDialogs.h"

namespace {
KVBDebugDialogs& Installed() {
    static KVBDebugDialogs dialogs;
    return dialogs;
}
} // namespace

void KVBSetDebugDialogs(const KVBDebugDialogs& dialogs) {
    Installed() = dialogs;
}

const KVBDebugDialogs& KVBGetDebugDialogs() {
    return Installed();
}
