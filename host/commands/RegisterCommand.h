// velmora register [--unregister] [LIBRARY...]: writes (or removes) the registry entries of the
// system's libraries, as regsvr32 does on the platform: loads each library, calls its
// DllRegisterServer (DllUnregisterServer) and unloads it again. Each library's entries are written in
// one replacement of the hive files (RegistryTransaction.h), or not at all when its entry point fails.
//
// Without LIBRARY it takes every deliverable (Deliverables.h). It prints "registered PATH" or
// "unregistered PATH" per library, with PATH made absolute, and stops at the first library that does
// not load, lacks the entry point or answers a failure. "--" ends the options.
#pragma once

#include "host/commands/Command.h"

namespace vlm::host {

extern const Command RegisterCommand;

} // namespace vlm::host
