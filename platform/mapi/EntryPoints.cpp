// The library's exports: what a client library of a mail program exports, taken by name.
#include "platform/atl/Module.h"
#include "platform/mapi/Buffers.h"
#include "platform/mapi/Layout.h"
#include "platform/mapi/Objects.h"
#include "platform/mapi/Profile.h"

#include <fstream>
#include <mutex>

#define VLM_MAPI_EXPORT extern "C" [[gnu::visibility("default")]]

namespace vlm::mapi {
namespace {

constexpr const char* kLeakLog = "leaks.log";

struct Initialisation {
    std::mutex lock;
    ULONG count = 0;
};

Initialisation& State() {
    static Initialisation& state = *new Initialisation;
    return state;
}

// What is still alive when the last initialisation is balanced goes to leaks.log, so a test (or a
// broker run in another process) can see that its client kept nothing past its logoff.
void ReportLeftovers() {
    const std::size_t buffers = LiveBuffers();
    const LONG objects = vlm::ThisModule().LockCount();
    if (buffers == 0 && objects == 0)
        return;
    std::ofstream log(ProviderHome() + "/" + kLeakLog, std::ios::app);
    log << "MAPIUninitialize: " << buffers << " buffers and " << objects << " objects alive\n";
}

} // namespace
} // namespace vlm::mapi

using namespace vlm::mapi;

// "RejectFlags" in provider.txt answers MAPI_E_UNKNOWN_FLAGS to flags that hold any of its bits, as
// older libraries answer MAPI_NO_COINIT; "!MAPIInitialize" fails every call.
VLM_MAPI_EXPORT HRESULT MAPIInitialize(LPVOID init) {
    const ULONG flags = init ? static_cast<const MAPIINIT_0*>(init)->ulFlags : 0;
    const PropertyFile settings = ProviderSettings();
    if (auto failure = settings.Top().Failure("MAPIInitialize"))
        return *failure;
    const std::string rejected = settings.Top().Setting("RejectFlags");
    if (!rejected.empty() && (flags & std::strtoul(rejected.c_str(), nullptr, 0)))
        return MAPI_E_UNKNOWN_FLAGS;
    if (flags & ~(MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NO_COINIT))
        return MAPI_E_UNKNOWN_FLAGS;
    Initialisation& state = State();
    std::lock_guard guard(state.lock);
    ++state.count;
    return S_OK;
}

VLM_MAPI_EXPORT void MAPIUninitialize() {
    Initialisation& state = State();
    std::lock_guard guard(state.lock);
    if (state.count == 0)
        return;
    if (--state.count == 0)
        ReportLeftovers();
}

// Logs on to $VELMORA_HOME/mapi/PROFILE; without a profile name to the "DefaultProfile" of
// provider.txt. No such profile, or a password the profile does not accept, is MAPI_E_LOGON_FAILED;
// "!MAPILogonEx" in profile.txt answers that result instead.
VLM_MAPI_EXPORT HRESULT MAPILogonEx(ULONG_PTR, LPSTR profileName, LPSTR password, FLAGS,
                                    LPMAPISESSION* session) {
    if (!session)
        return MAPI_E_INVALID_PARAMETER;
    *session = nullptr;
    {
        Initialisation& state = State();
        std::lock_guard guard(state.lock);
        if (state.count == 0)
            return MAPI_E_NOT_INITIALIZED;
    }
    std::string profileDir;
    PropertyFile file;
    if (HRESULT hr = FindProfile(profileName, profileDir, file); FAILED(hr))
        return hr;
    if (auto failure = file.Top().Failure("MAPILogonEx"))
        return *failure;
    if (!PasswordAccepted(file.Top(), password))
        return MAPI_E_LOGON_FAILED;
    return CreateSession(profileDir, file, session);
}

VLM_MAPI_EXPORT SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
    return AllocateBuffer(size, buffer);
}

VLM_MAPI_EXPORT SCODE MAPIAllocateMore(ULONG size, LPVOID root, LPVOID* buffer) {
    return AllocateMore(size, root, buffer);
}

VLM_MAPI_EXPORT ULONG MAPIFreeBuffer(LPVOID buffer) {
    return FreeBuffer(buffer);
}
