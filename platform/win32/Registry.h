// The registry, kept in files.
//
// Hives: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are the REGEDIT4 text files HKLM.reg and HKCU.reg in
// vlm::RegistryHome(); HKEY_CLASSES_ROOT is a view of HKEY_LOCAL_MACHINE\Software\Classes (HKCR\X is
// HKLM\Software\Classes\X). A hive is read once and cached; every call re-checks the file's identity
// and re-reads it when another process replaced it. Every change is applied under a lock on the
// folder to a freshly read tree and written at once (temporary file, fsync, rename), so concurrent
// writers never lose each other's changes; a RegistryTransaction (RegistryTransaction.h) gathers many
// changes into one such write.
//
// Every call answers an ERROR_* code (platform/win32/WinError.h). Notable ones:
// - ERROR_BADDB: the hive's file cannot be parsed. The file is never overwritten and every call on
//   that hive fails until the file is repaired; vlm::RegistryProblem() names the file, the line and
//   what is wrong there.
// - ERROR_CANTREAD / ERROR_CANTWRITE: the hive's file or folder cannot be read or written (for a
//   read, vlm::RegistryProblem() says why).
// - ERROR_KEY_DELETED: the key a handle refers to was deleted (by this or another process).
// - ERROR_ACCESS_DENIED: the handle lacks the access right the call needs, or RegDeleteKey was asked
//   to delete a key that has subkeys or a predefined root.
//
// Names: "\" separates the parts of a key path; a leading or trailing "\" is tolerated; an empty part
// or a control character in a key name is ERROR_INVALID_PARAMETER. Key and value names compare
// ASCII-case-insensitively and keep the case they were first written with. Subkeys enumerate in
// case-insensitive name order, values in the order they were first set.
//
// Text: A forms take and give the stored ANSI bytes (UTF-8 with the byte-preserving rule of
// platform/win32/CodePage.h) unchanged. W forms take and give UTF-16: names are counted in UTF-16
// units, and the data of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ in bytes of its UTF-16 form. String
// data is stored as written; it includes its terminator when the writer counted it, as the platform
// asks writers to.
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/WinError.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using PFILETIME = FILETIME*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The platform's predefined keys, sign-extended from 32 bits as it numbers them. Never closed.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 1));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 2));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM SYNCHRONIZE = 0x00100000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM GENERIC_ALL = 0x10000000;
inline constexpr REGSAM GENERIC_EXECUTE = 0x20000000;
inline constexpr REGSAM GENERIC_WRITE = 0x40000000;
inline constexpr REGSAM GENERIC_READ = 0x80000000;
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Opens hKey\lpSubKey with the access samDesired asks for (generic rights and MAXIMUM_ALLOWED map to
// the key rights; the access is checked by the calls that use the handle). A null or empty lpSubKey
// opens a new handle to hKey's key. A missing key is ERROR_FILE_NOT_FOUND; *phkResult is null on failure.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens hKey\lpSubKey, creating it and every missing key on the way (which needs KEY_CREATE_SUB_KEY
// on hKey); *lpdwDisposition (optional) tells REG_CREATED_NEW_KEY from REG_OPENED_EXISTING_KEY.
// lpSubKey must not be null; empty opens a new handle to hKey's key. Class, security attributes and
// REG_OPTION_VOLATILE are accepted and not kept: every key lives in the hive's file.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);

// The older forms, with all access. A null or empty lpSubKey hands back hKey itself.
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);

// Closes a handle; closing a predefined key does nothing. An unknown or closed handle is
// ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY hKey);

// Reads the value lpValueName (null or empty: the key's default value). With lpData null, stores the
// size in *lpcbData and succeeds; with too small a buffer (*lpcbData), stores the size needed and
// answers ERROR_MORE_DATA, leaving the buffer's content undefined; lpData without lpcbData is
// ERROR_INVALID_PARAMETER. *lpType (optional) is set on success and on ERROR_MORE_DATA.
// A missing value is ERROR_FILE_NOT_FOUND. Needs KEY_QUERY_VALUE.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);

// Writes cbData bytes of lpData as the value lpValueName (null or empty: the default value) of any
// type. The W form converts REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data from UTF-16 (cbData / 2
// units). Null lpData with a non-zero cbData is ERROR_NOACCESS. Needs KEY_SET_VALUE.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);

// Removes a value; a missing one is ERROR_FILE_NOT_FOUND. Needs KEY_SET_VALUE.
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Removes hKey\lpSubKey with its values. A key with subkeys, or a predefined root, is
// ERROR_ACCESS_DENIED and stays; a missing key is ERROR_FILE_NOT_FOUND; a null lpSubKey is
// ERROR_INVALID_PARAMETER, an empty one removes hKey's own key. Handles open on a removed key answer
// ERROR_KEY_DELETED afterwards.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// Gives the name of subkey dwIndex; ERROR_NO_MORE_ITEMS past the last. *lpcchName is the buffer's
// size in characters on entry and the name's length without terminator on success; a buffer too
// small for name and terminator answers ERROR_MORE_DATA with *lpcchName set to the size needed
// (terminator included). Keys have no class: lpClass (optional) receives "". *lpftLastWriteTime
// (optional) is the time the hive's file was last written. Needs KEY_ENUMERATE_SUB_KEYS.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);

// Gives name, type and data of value dwIndex; ERROR_NO_MORE_ITEMS past the last. The name follows
// RegEnumKeyEx's rules, the data RegQueryValueEx's; on ERROR_MORE_DATA nothing is copied.
// Needs KEY_QUERY_VALUE.
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Counts and longest lengths of a key's subkeys and values, every output optional: name lengths in
// characters without terminator, data lengths in bytes (in the form the A or W calls give it). The
// class is "" and the security descriptor size 0. Needs KEY_QUERY_VALUE.
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime);

// The default-value forms of registration scripts. RegQueryValue reads the default value of
// hKey\lpSubKey (null or empty: of hKey) as a string with RegQueryValueEx's size contract; a key
// without a default value gives "" and one that is not REG_SZ ERROR_INVALID_DATA. RegSetValue
// creates hKey\lpSubKey when missing and sets its default value to the text lpData through its
// terminator; dwType must be REG_SZ and cbData is ignored.
LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);
LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData);
LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);

namespace vlm {
// One string value for SetMissingRegistryStrings: the value `name` (empty: the default value) of the
// key `key` below the given key.
struct RegistryString {
    std::string key;
    std::string name;
    std::string value;
};

// Writes each value that its key does not have yet, creating keys on the way, in one change of the
// hive's file (what takes hundreds of RegSetValueEx calls and file writes takes one). Values already
// there are kept, whatever their type; of two entries for one value the first wins. Stored as REG_SZ
// with the terminator counted. Needs KEY_CREATE_SUB_KEY and KEY_SET_VALUE on hKey; an invalid key
// path is ERROR_INVALID_PARAMETER, checked before anything is written.
LONG SetMissingRegistryStrings(HKEY hKey, std::span<const RegistryString> values);

// The folder of the user's settings: $VELMORA_HOME, else $XDG_CONFIG_HOME/velmora, else
// ~/.config/velmora. Read from the environment at every call.
std::string VelmoraHome();

// The folder holding the hive files: VelmoraHome()/registry.
std::string RegistryHome();

// Why a hive cannot be read, as one line in words for the error a program shows ("registry file
// PATH is damaged at line 3: unexpected text", "cannot read registry file PATH: Permission denied"):
// the first hive (HKLM, then HKCU) whose file, as it is now, fails; empty when both read.
std::string RegistryProblem();

// Forgets every cached hive, so the next call reads the files again (also from a new RegistryHome()).
// Open handles stay valid.
void ResetRegistryCache();

// RegistryGeneration checks the hive files at most this often. What caches registry data by generation
// (the class registry's library paths) may so answer from data this much older than another process's
// change; in exchange a run of lookups (several per message) costs no file-system call.
inline constexpr std::chrono::milliseconds kRegistryGenerationRecheck{100};

// A number that changes whenever the registry as this process sees it may have changed: a change made
// here (also one pending in a transaction, and a transaction dropped), a hive read again because another
// process replaced its file, or ResetRegistryCache. Data derived from registry reads stays valid while it
// is the same. Notices other processes' changes by checking the files when kRegistryGenerationRecheck
// has passed since the last such check; every registry call checks its hive too.
uint64_t RegistryGeneration();
} // namespace vlm
