#include "host/SystemObject.h"

#include "platform/com/Bstr.h"

#include <unistd.h>
#include <utility>

HRESULT CKVBSystemObject::get_LoggerPID(LONG* pid) {
    if (!pid)
        return E_POINTER;
    *pid = static_cast<LONG>(::getpid());
    return S_OK;
}

HRESULT CKVBSystemObject::get_CatchMessage(LONG* catchMessage) {
    if (!catchMessage)
        return E_POINTER;
    *catchMessage = catchMessage_ ? 1 : 0;
    return S_OK;
}

HRESULT CKVBSystemObject::Reserved() {
    return E_NOTIMPL;
}

HRESULT CKVBSystemObject::get_Window(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = window_;
    return S_OK;
}

HRESULT CKVBSystemObject::get_AccountNames(IKVBBSTRArray** names) {
    if (names)
        *names = nullptr;
    return E_NOTIMPL;
}

HRESULT CKVBSystemObject::GetValue(LONG kind, void* value) {
    if (!value)
        return E_POINTER;
    switch (kind) {
    case 1:
        *static_cast<LONG*>(value) = processingQueue_ ? 1 : 0;
        return S_OK;
    case 2: {
        std::lock_guard lock(mutex_);
        BSTR& name = *static_cast<BSTR*>(value);
        name = nullptr;
        if (!accountName_)
            return S_OK;
        name = SysAllocStringLen(accountName_->data(), static_cast<UINT>(accountName_->size()));
        return name ? S_OK : E_OUTOFMEMORY;
    }
    case 3:
        *static_cast<IUnknown**>(value) = nullptr;
        return E_NOTIMPL;
    default:
        return E_INVALIDARG;
    }
}

void CKVBSystemObject::SetAccountName(std::optional<std::u16string> name) {
    std::lock_guard lock(mutex_);
    accountName_ = std::move(name);
}
