// A MAPI library that lacks MAPIAllocateBuffer, for the loader tests: the other four entry points only.
#include "platform/mapi/Mapi.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT HRESULT MAPIInitialize(LPVOID) {
    return S_OK;
}
EXPORT void MAPIUninitialize() {}
EXPORT HRESULT MAPILogonEx(ULONG_PTR, LPSTR, LPSTR, FLAGS, LPMAPISESSION*) {
    return MAPI_E_LOGON_FAILED;
}
EXPORT ULONG MAPIFreeBuffer(LPVOID) {
    return 0;
}
