// The process-wide settings the components read from the product key (KVB_PRODUCT_KEY under
// HKEY_LOCAL_MACHINE): loaded once, when a library that carries the framework starts or at the first
// Settings() call, and kept until the process ends, so a changed value takes effect at the next start.
//
// | member             | value                | type      |
// | databaseAccessFile | "DatabaseAccessFile" | REG_SZ    |
// | debugFile          | "DebugFile"          | REG_SZ    |
// | mapiFile           | "MAPIFile"           | REG_SZ    |
// | flags bit 0        | "MAPINotResolveSMTP" | REG_DWORD | set when the value exists and is not 0
//
// A value that is missing, of another type or longer than KVBGetRegistryString reads leaves its text
// empty and its bit clear. Every accepted text is kept whole.
#pragma once

#include "platform/com/Types.h"

#include <mutex>
#include <string>

inline constexpr DWORD KVB_SETTING_MAPI_NOT_RESOLVE_SMTP = 0x1;

struct CKVBSettings {
    std::string databaseAccessFile;
    std::string debugFile;
    std::string mapiFile;
    DWORD flags = 0;
};

namespace vlm {
// The two values every parse of a message reads: "DefaultCodePage" under the Options key below the
// product key (REG_DWORD; hasCodePage false when it is missing or of another type) and "MessageFile"
// of the product key (REG_SZ; empty when missing). Unlike CKVBSettings they follow the registry as
// it changes: they are read again whenever vlm::RegistryGeneration() moved, so a change made in this
// process shows at the next call and another process's within vlm::kRegistryGenerationRecheck,
// while the calls in between cost no file-system call.
struct MessageParseSettings {
    bool hasCodePage = false;
    LONG codePage = 0;
    std::string messageFile;
};

// A copy: safe from any thread.
MessageParseSettings CurrentMessageParseSettings();

// Loads the settings unless they are loaded; for the library's start. Safe from any thread: a caller
// that comes while another loads waits for that load.
void LoadSettings();

// The loaded settings, loading them first when needed. The reference stays valid for the process.
const CKVBSettings& Settings();

// Reads the registry again, for tests that change VELMORA_HOME or the values. Must not run while
// another thread reads the settings.
void ReloadSettings();

// The process-wide settings lock: held during the load, and by whoever writes a file the settings
// name so that such writes from several threads do not interleave. Recursive, so a holder may
// still call Settings().
std::recursive_mutex& SettingsLock();
} // namespace vlm
