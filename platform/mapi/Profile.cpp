/*
 * Resolves a logon's profile name to a folder and its settings, and checks the password against
 * the hash kept there.
 */
#include "platform/mapi/Profile.h"

#include "platform/mapi/Layout.h"

#include <cstring>
#include <sodium.h>

namespace vlm::mapi {

namespace {
constexpr const char* kProviderFile = "provider.txt";
} // namespace

PropertyFile ProviderSettings() {
    PropertyFile file;
    // One empty section replaces a file that failed to load, so callers can still ask Top() for
    // settings.
    if (FAILED(LoadPropertyFile(ProviderHome() + "/" + kProviderFile, file)))
        file.sections.assign(1, PropSection{});
    return file;
}

HRESULT FindProfile(const char* profileName, std::string& profileDir, PropertyFile& profile) {
    std::string name = profileName ? profileName : "";
    if (name.empty())
        name = ProviderSettings().Top().Setting("DefaultProfile");
    // Checked after the default is filled in, so a name from provider.txt passes the same test
    // before it joins the path.
    if (!IsSafeName(name))
        return MAPI_E_LOGON_FAILED;
    profileDir = ProviderHome() + "/" + name;
    if (!IsDirectory(profileDir))
        return MAPI_E_LOGON_FAILED;
    HRESULT hr = LoadPropertyFile(profileDir + "/" + kProfileFile, profile);
    if (hr == MAPI_E_NOT_FOUND) {
        profile.sections.assign(1, PropSection{});
        return S_OK;
    }
    return hr;
}

bool PasswordAccepted(const PropSection& profile, const char* password) {
    const std::string hash = profile.Setting("PasswordHash");
    if (hash.empty())
        return true;
    // sodium_init returns 1 when already initialised, so only a negative result is a failure.
    if (!password || sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password, std::strlen(password)) == 0;
}

} // namespace vlm::mapi
