/*
 * Finds the installed mail clients in the registry and tries a logon through a client's MAPI
 * library. KVBListMailClients yields paths as registered, and the functions that load a library
 * expand environment references themselves, so a listed path can be handed straight to either
 * test. Extended MAPI goes through CKVBMAPILibrary and reports an HRESULT that KVBMAPILogonOutcome
 * turns into text. Simple MAPI is called through two exports and gives its text directly. Each
 * test loads and unloads the library for itself.
 */
#include "accounts/MailClients.h"

#include "accounts/RegistryText.h"
#include "framework/mapi/MAPILibrary.h"
#include "platform/mapi/SimpleMapi.h"
#include "platform/win32/Environment.h"
#include "platform/win32/Library.h"

#include <cstdio>

namespace {
// A library path value is read into this many bytes.
constexpr DWORD kLibraryValueSize = 261;
// Paths are expanded into a buffer of this many bytes.
constexpr DWORD kLibraryExpandedMax = 520;
// MAPI_NO_COINIT asks MAPI not to initialise COM on the calling thread. KVBTestMAPILogon has a
// second try for libraries that do not know this flag.
constexpr ULONG kInitializeFlags = MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NO_COINIT;

// The format must hold one conversion for an unsigned value. The cast makes a negative HRESULT
// print as its eight hex digits, such as 80004005, and snprintf cuts a text that would pass the
// buffer.
std::string WithCode(const char* format, HRESULT result) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(result));
    return text;
}

std::string SimpleError(const std::string& message, const std::string& detail) {
    return detail.empty() ? message : message + ": " + detail;
}
} // namespace

// A missing "Software\Clients\Mail" key gives an empty list, and a client key that cannot be
// opened is passed over without ending the search.
std::vector<KVBMailClient> KVBListMailClients(KVBMailClientLibrary kind) {
    std::vector<KVBMailClient> clients;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail", 0, KEY_READ, &root) != ERROR_SUCCESS)
        return clients;
    for (const std::string& name : KVBRegistrySubKeys(root)) {
        HKEY client = nullptr;
        if (RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &client) != ERROR_SUCCESS)
            continue;
        std::string path;
        if (kind == KVBMailClientLibrary::Extended) {
            // "DLLPathEx" is tried first. A value that is present but names an unsuitable library
            // still falls through to "DLLPath". Each candidate is really loaded by
            // KVBIsMAPILibrary, so this kind of listing costs more than the Simple one.
            for (const char* value : {"DLLPathEx", "DLLPath"}) {
                const std::string named = KVBRegistryText(client, value, kLibraryValueSize);
                if (!named.empty() && KVBIsMAPILibrary(named)) {
                    path = named;
                    break;
                }
            }
        } else {
            // Not loaded here, so a path that does not work shows up first in
            // KVBTestSimpleMAPILogon.
            path = KVBRegistryText(client, "DLLPath", kLibraryValueSize);
        }
        RegCloseKey(client);
        if (!path.empty())
            clients.push_back({name, path});
    }
    RegCloseKey(root);
    return clients;
}

// The answer comes from loading the library into this process, so one built for another processor
// width counts as no MAPI library even if it has the exports.
bool KVBIsMAPILibrary(const std::string& path) {
    const std::string expanded = ExpandedPath(path, kLibraryExpandedMax);
    HMODULE library = LoadLibraryA(expanded.c_str());
    if (!library)
        return false;
    const bool exports = GetProcAddress(library, "MAPILogonEx") &&
                         GetProcAddress(library, "MAPIInitialize") &&
                         GetProcAddress(library, "MAPIUninitialize");
    FreeLibrary(library);
    return exports;
}

HRESULT KVBTestMAPILogon(const std::string& path, const char* profile, const char* password) {
    CKVBMAPILibrary library(ExpandedPath(path, kLibraryExpandedMax).c_str());
    if (library.IsIncomplete())
        return E_FAIL;
    MAPIINIT_0 init{0, kInitializeFlags};
    // A library that refuses the flags gets a second call without MAPI_NO_COINIT. Other results go
    // on to the logon, whose result is what the caller sees.
    if (library.Initialize(&init) == MAPI_E_UNKNOWN_FLAGS) {
        init.ulFlags = MAPI_MULTITHREAD_NOTIFICATIONS;
        library.Initialize(&init);
    }
    // Logon takes writable strings, hence the copies. A null argument is passed on as null, while
    // an empty string is passed as an empty string, so the two stay distinct.
    std::string name = profile ? profile : "", secret = password ? password : "";
    LPMAPISESSION session = nullptr;
    const HRESULT result = library.Logon(0, profile ? name.data() : nullptr,
                                         password ? secret.data() : nullptr, MAPI_EXTENDED, &session);
    // The session's code lives in the library, so it must be released before Close.
    if (session)
        session->Release();
    // Close balances every Initialize before the library goes.
    library.Close();
    return result;
}

// Warnings count as success, as SUCCEEDED tests just the sign bit. The E_FAIL that
// KVBTestMAPILogon returns for an incomplete library ends in the first case below.
KVBTestOutcome KVBMAPILogonOutcome(HRESULT result) {
    if (SUCCEEDED(result))
        return {"MAPI Message Store Account worked properly", "MAPI Message Store", false};
    const char* format = nullptr;
    // HRESULT is signed and these labels exceed its positive range, so the switch runs on the
    // unsigned value.
    switch (static_cast<uint32_t>(result)) {
    case 0x80004005:
        format = "One or more unspecified errors occurred during logon. Code %08x";
        break;
    case 0x8004010E:
        format = "There was insufficient memory or resources to proceed. Code %08x";
        break;
    case 0x80040111:
        format = "There was no default logon, please select correct profile name and password. Code %08x";
        break;
    case 0x80040112:
        format = "Too many sessions open simultaneously. Code %08x";
        break;
    case 0x80070057:
        format = "Invalid parameter or flag. Code %08x";
        break;
    default:
        format = "Unknown MAPI logon error. Code %08x";
    }
    return {WithCode(format, result), "MAPI error", true};
}

KVBTestOutcome KVBTestSimpleMAPILogon(const std::string& path, const char* profile, const char* password) {
    const std::string expanded = ExpandedPath(path, kLibraryExpandedMax);
    // An empty path skips the load and takes the same error exit as a library that will not load.
    HMODULE library = path.empty() ? nullptr : LoadLibraryA(expanded.c_str());
    if (!library)
        return {SimpleError("Can't load Simple MAPI library", expanded), "Simple MAPI error", true};
    const auto logon = reinterpret_cast<LPMAPILOGON>(GetProcAddress(library, "MAPILogon"));
    const auto logoff = reinterpret_cast<LPMAPILOGOFF>(GetProcAddress(library, "MAPILogoff"));
    KVBTestOutcome outcome{"Simple MAPI Account worked properly", "Simple MAPI Account", false};
    if (!logon || !logoff) {
        outcome = {SimpleError("Can't find Simple MAPI functions from", expanded), "Simple MAPI error", true};
    } else {
        std::string name = profile ? profile : "", secret = password ? password : "";
        LHANDLE session = 0;
        // MAPI_NEW_SESSION keeps the test from joining a shared session that is already open,
        // which would say nothing about the given profile and password.
        const ULONG result = logon(0, profile ? name.data() : nullptr, password ? secret.data() : nullptr,
                                   MAPI_NEW_SESSION, 0, &session);
        // Simple MAPI returns small positive codes instead of HRESULTs, so SUCCEEDED would take an
        // error for success. A success code without a session handle counts as a failure.
        if (result == SUCCESS_SUCCESS && session) {
            logoff(session, 0, 0, 0);
        } else {
            const char* message =
                result == MAPI_E_FAILURE ? "One or more unspecified errors occurred during logon."
                : result == MAPI_E_LOGIN_FAILURE
                    ? "There was no default logon, please select correct profile name and password."
                : result == MAPI_E_INSUFFICIENT_MEMORY ? "There was insufficient memory to proceed."
                : result == SMAPI_E_TOO_MANY_SESSIONS  ? "Too many sessions open simultaneously."
                                                       : "Unknown Simple MAPI logon error.";
            outcome = {message, "Simple MAPI error", true};
        }
    }
    // Both function pointers point into the library, so it is freed after their last use. The
    // outcome holds its own strings and stays valid.
    FreeLibrary(library);
    return outcome;
}
