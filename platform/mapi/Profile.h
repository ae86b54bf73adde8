// Finding a profile for a logon, shared by the Extended and the Simple MAPI logon: the profile named,
// or the "DefaultProfile" of provider.txt without a name, its profile.txt and its password.
#pragma once

#include "platform/mapi/PropertyFile.h"

#include <string>

namespace vlm::mapi {

// provider.txt of $VELMORA_HOME/mapi; an empty file when there is none or it does not read.
PropertyFile ProviderSettings();

// The profile's folder and its profile.txt (an empty file when it has none). MAPI_E_LOGON_FAILED
// when there is no such profile; the load's error for a profile.txt that does not read.
HRESULT FindProfile(const char* profileName, std::string& profileDir, PropertyFile& profile);

// Whether the profile takes the password: always without a "PasswordHash" (a crypto_pwhash_str text).
bool PasswordAccepted(const PropSection& profile, const char* password);

} // namespace vlm::mapi
