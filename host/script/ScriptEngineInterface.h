// What the host's script engine answers: IKVBScriptEngine (declared with the other host services the
// system relies on) and the language it runs.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "platform/com/DispatchImpl.h"

// The JScript engine's class id: what Prepare accepts besides a null id.
inline constexpr CLSID CLSID_JScript = MakeGuid("F414C260-6AC0-11CF-B6D1-00AA00BBBB58");
