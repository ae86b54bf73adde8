// How the debug alert and the debug message helper show their dialogs. The dialogs are user-interface
// code (engine/ui), which the components library installs when it loads, so the rule engine and its
// tests stay free of the user interface. Without them Configure answers E_NOTIMPL.
#pragma once

#include "framework/ComponentInterface.h"

struct KVBDebugDialogs {
    // Configure with the component's descriptor (never null): shows the dialog, writes the
    // descriptor on OK and sets *flags (when given) to 1 after a change, else 0. S_OK.
    using Configure = HRESULT (*)(IKVBComponent* descriptor, IUnknown* context, LONG* flags);

    Configure configureAlert = nullptr;
    Configure editNote = nullptr;
};

void KVBSetDebugDialogs(const KVBDebugDialogs& dialogs);
const KVBDebugDialogs& KVBGetDebugDialogs();
