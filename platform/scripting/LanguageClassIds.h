// The class ids the script-language engines are registered under, which the script-language
// components hand to the host's engine object (Prepare).
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_PerlScript = MakeGuid("F8D77580-0F09-11D0-AA61-3C284E000000");
// "Pyton" (sic): the name as this class id has always been published, kept so that it reads the same
// everywhere it travels.
inline constexpr CLSID CLSID_PytonScript = MakeGuid("DF630910-1C1D-11D0-AE36-8C0F5E000000");
inline constexpr CLSID CLSID_RubyScript = MakeGuid("5DBEF578-E278-11D3-8E7A-0000F45A3C05");
// No registered Tcl engine has a well-known class id; this one is the installation's own.
inline constexpr CLSID CLSID_TclScript = MakeGuid("7A3C5E21-9B4D-4F08-A6E2-1D5C8B9F0A43");
// Registered by no library here: no VBScript interpreter exists on this system.
inline constexpr CLSID CLSID_VBScript = MakeGuid("B54F3741-5B07-11CF-A4B0-00AA004A55E8");
