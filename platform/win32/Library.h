// Dynamic libraries over dlopen: LoadLibraryA, GetProcAddress and FreeLibrary.
//
// Names: one holding a path separator ('/', or '\' which is read as '/') is opened as that path. A bare
// name ("rasapi32.dll") is first looked up, ignoring case, as a value of HKLM\<kLibrariesKey> whose
// REG_SZ or REG_EXPAND_SZ data is the path of the file that stands for it; as the platform does, a bare
// name without an extension is looked up with ".dll" appended, and a trailing "." means "no extension".
// A bare name with no such value is left to the dynamic loader's own search (so "libz.so.1" loads).
//
// Errors (GetLastError): ERROR_MOD_NOT_FOUND (126) when the file or one it depends on is missing,
// ERROR_BAD_EXE_FORMAT (193) when it is there but not a loadable library, ERROR_PROC_NOT_FOUND (127) for a
// missing entry point, ERROR_INVALID_HANDLE for a handle that is not (or no longer) loaded,
// ERROR_INVALID_PARAMETER for a null or empty name.
#pragma once

#include "platform/win32/WindowTypes.h"

#include <string>

// The platform returns INT_PTR (*)(); void (*)() is the one function type g++ lets callers cast to their
// entry point's type without -Wcast-function-type.
using FARPROC = void (*)();

// Loads the library, or counts one more load of a library already loaded (same handle); null on failure.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);

// The address of an exported function or variable by name; null on failure. Ordinals (a "name" below
// 0x10000) have no meaning for these libraries and give ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// Counts one load off; the last one unloads the library. FALSE for a handle not loaded.
BOOL FreeLibrary(HMODULE hLibModule);

namespace vlm {
// Under HKEY_LOCAL_MACHINE: the value per bare library name mapping it to a file.
inline constexpr const char* kLibrariesKey = "Software\\Orvane\\Velmora\\Libraries";

// Maps the bare name to the file at path (REG_SZ), replacing an earlier mapping; an ERROR_* code.
LONG SetLibraryPath(const std::string& name, const std::string& path);
} // namespace vlm
