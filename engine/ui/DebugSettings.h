// The dialogs of the Debug Alert and the Debug Message Helper, as their Configure shows them
// (engine/DebugDialogs.h); the components library installs them when it loads.
#pragma once

#include "framework/ComponentInterface.h"

// The "Debug Alert" sheet (resizable, its size kept as "DebugAlertDialog") with the General page
// over the descriptor's Flags and String; on OK both are written back and *flags becomes 1, else 0.
HRESULT KVBConfigureDebugAlert(IKVBComponent* descriptor, IUnknown* context, LONG* flags);
// The note (the descriptor's StringAsObject bytes) in the log viewer. Only when the viewer ends
// with OK, *flags was 1 on entry and the text differs from the note byte for byte is the note
// rewritten and *flags 1; otherwise *flags becomes 0.
HRESULT KVBEditDebugNote(IKVBComponent* descriptor, IUnknown* context, LONG* flags);

// Installs both for the components' Configure.
void KVBInstallDebugDialogs();
