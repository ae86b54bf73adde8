// The mail clients registered under HKEY_LOCAL_MACHINE "Software\Clients\Mail" and the MAPI library
// each names, for the MAPI and Simple MAPI kinds' client lists, and the two kinds' "Test Account".
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <vector>

struct KVBMailClient {
    std::string name; // the client's sub-key
    std::string path; // its library, as registered (environment references unexpanded)
};

enum class KVBMailClientLibrary {
    // "DLLPathEx", else "DLLPath", whichever names a library with the Extended MAPI logon exports.
    Extended,
    // "DLLPath" as it stands.
    Simple,
};

// The clients in key order; a client without a usable value is left out.
std::vector<KVBMailClient> KVBListMailClients(KVBMailClientLibrary kind);

// The library at path (environment references expanded) loads and exports "MAPILogonEx",
// "MAPIInitialize" and "MAPIUninitialize". It is unloaded again.
bool KVBIsMAPILibrary(const std::string& path);

// Extended MAPI "Test Account": MAPIInitialize (retried without MAPI_NO_COINIT where refused),
// MAPILogonEx with the name and password given (null: not passed), the session released, MAPI
// uninitialised and the library unloaded. The logon's result, E_FAIL when the library did not load.
HRESULT KVBTestMAPILogon(const std::string& path, const char* profile, const char* password);
// The message of a result (success included): the text shown and its caption.
struct KVBTestOutcome {
    std::string text;
    std::string caption;
    bool failed;
};
KVBTestOutcome KVBMAPILogonOutcome(HRESULT result);

// Simple MAPI "Test Account": MAPILogon for a new session and MAPILogoff of it. The outcome shown.
KVBTestOutcome KVBTestSimpleMAPILogon(const std::string& path, const char* profile, const char* password);
