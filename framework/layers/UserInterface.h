// IKVBUserInterface: what the host asks of every component (and of rules and holders) besides its
// kind interface: its configuration sheet, its share of the rule script, and how the rule editor
// shows it. No type library.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "platform/win32/Icon.h"

struct IKVBUserInterface : IUnknown {
    static constexpr IID iid = MakeGuid("3FC07DE5-40CD-4E9B-B9B8-C3E896CEBFE5");
    // Runs the configuration sheet over the descriptor with context (the rule that holds the
    // component). On entry bit 0 of *flags allows editing; on return *flags is 1 when the values
    // were applied, else 0. A component without settings answers 1 at once.
    virtual HRESULT Configure(IUnknown* context, LONG* flags) = 0;
    // Appends the component's script text to the engine's Code and registers the component as the
    // named item ScriptName (PutItemInfo with flags 6, the main dispatch interface and its type
    // information). The rule's generator chooses the mask.
    virtual HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) = 0;
    // Lets go of run-time resources kept between runs; E_NOTIMPL where the class keeps none.
    virtual HRESULT Close() = 0;
    // The class's 16 x 16 icon.
    virtual HRESULT GetIcon(HICON* icon) = 0;
    // The class's command id (CommandIds.h).
    virtual HRESULT GetCommandId(LONG* id) = 0;
    // A new BSTR "vlm.chm::/html/" + the class's help page + ".htm".
    virtual HRESULT GetHelpPath(BSTR* path) = 0;

protected:
    ~IKVBUserInterface() = default;
};
