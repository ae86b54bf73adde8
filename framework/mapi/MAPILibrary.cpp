#include "framework/mapi/MAPILibrary.h"

#include "platform/win32/Library.h"

namespace {
template <class Proc> Proc Take(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
}
} // namespace

CKVBMAPILibrary::CKVBMAPILibrary(const char* path) {
    Load(path);
}

CKVBMAPILibrary::~CKVBMAPILibrary() {
    Close();
}

void CKVBMAPILibrary::Load(const char* path) {
    Close();
    module_ = LoadLibraryA(path);
    if (!module_)
        return;
    logonEx_ = Take<MAPILOGONEX_PROC>(module_, "MAPILogonEx");
    initialize_ = Take<MAPIINITIALIZE_PROC>(module_, "MAPIInitialize");
    uninitialize_ = Take<MAPIUNINITIALIZE_PROC>(module_, "MAPIUninitialize");
    freeBuffer_ = Take<MAPIFREEBUFFER_PROC>(module_, "MAPIFreeBuffer");
    allocateBuffer_ = Take<MAPIALLOCATEBUFFER_PROC>(module_, "MAPIAllocateBuffer");
}

bool CKVBMAPILibrary::IsIncomplete() const {
    return !module_ || !logonEx_ || !initialize_ || !uninitialize_ || !freeBuffer_ || !allocateBuffer_;
}

HRESULT CKVBMAPILibrary::Initialize(MAPIINIT_0* init) {
    if (IsIncomplete())
        return MAPI_E_NOT_INITIALIZED;
    const HRESULT hr = initialize_(init);
    if (SUCCEEDED(hr))
        ++initialized_;
    return hr;
}

HRESULT CKVBMAPILibrary::Logon(ULONG_PTR window, LPSTR profile, LPSTR password, FLAGS flags,
                               LPMAPISESSION* session) {
    if (IsIncomplete())
        return MAPI_E_NOT_INITIALIZED;
    return logonEx_(window, profile, password, flags, session);
}

SCODE CKVBMAPILibrary::AllocateBuffer(ULONG size, LPVOID* buffer) {
    if (IsIncomplete())
        return MAPI_E_NOT_INITIALIZED;
    return allocateBuffer_(size, buffer);
}

ULONG CKVBMAPILibrary::FreeBuffer(LPVOID buffer) {
    if (!buffer || IsIncomplete())
        return 0;
    return freeBuffer_(buffer);
}

void CKVBMAPILibrary::FreeRows(LPSRowSet rows) {
    if (!rows)
        return;
    SRow* row = &rows->aRow[0];
    for (ULONG i = 0; i < rows->cRows; ++i)
        FreeBuffer(row[i].lpProps);
    FreeBuffer(rows);
}

void CKVBMAPILibrary::FreeProps(LPSPropValue props) {
    FreeBuffer(props);
}

void CKVBMAPILibrary::Close() {
    addressBook_.Reset();
    store_.Reset();
    session_.Reset();
    for (; initialized_ > 0; --initialized_)
        uninitialize_();
    if (module_)
        FreeLibrary(module_);
    module_ = nullptr;
    logonEx_ = nullptr;
    initialize_ = nullptr;
    uninitialize_ = nullptr;
    freeBuffer_ = nullptr;
    allocateBuffer_ = nullptr;
}
