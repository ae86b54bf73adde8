/*
 * Answers the libraries' questions about the host from values the host sets and from the accounts
 * file. Window, message and queue state are atomics read without a lock, while mutex_ guards the
 * account name and the accounts path. get_AccountNames and GetValue kind 3 both go through
 * LoadAccounts, so one failed read gives the same logged line and E_FAIL in either.
 */
#include "host/runtime/SystemObject.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "host/accounts/AccountsFile.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"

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

HRESULT CKVBSystemObject::LoadAccounts(ComPtr<IKVBUserArray>& accounts) {
    std::string path;
    {
        // The lock covers only the choice of the path. The file is read and a failure logged
        // without it, so a slow read never holds up SetAccountName or GetValue kind 2.
        std::lock_guard lock(mutex_);
        path = accountsPath_ ? *accountsPath_ : vlm::host::DefaultAccountsPath();
    }
    const std::string error = vlm::host::LoadAccountsFile(path, accounts);
    if (error.empty())
        return S_OK;
    KVBLogMessage(nullptr, vlm::Bstr(u"Host").Get(), KVBBstrText(error).Get(), kKVBLogError);
    return E_FAIL;
}

HRESULT CKVBSystemObject::get_AccountNames(IKVBBSTRArray** names) {
    if (!names)
        return E_POINTER;
    *names = nullptr;
    ComPtr<IKVBUserArray> accounts;
    ComPtr<IKVBBSTRArray> list;
    HRESULT hr = LoadAccounts(accounts);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_KVBBSTRArray, nullptr, CLSCTX_INPROC_SERVER, IKVBBSTRArray::iid,
                              reinterpret_cast<void**>(list.ReleaseAndGetAddressOf()));
    LONG size = 0;
    if (SUCCEEDED(hr))
        hr = accounts->get_Size(&size);
    // The first failure ends the loop, and the list is handed out only on success, so a caller
    // never gets part of the names. With three accounts and get_Name failing at i = 1, the third
    // is not asked and *names stays null.
    for (LONG i = 0; SUCCEEDED(hr) && i < size; ++i) {
        ComPtr<IKVBUser> account;
        vlm::Bstr name;
        hr = accounts->get_Item(i, account.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && account)
            hr = account->get_Name(name.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            hr = list->put_Item(name.Get(), nullptr);
    }
    if (SUCCEEDED(hr))
        *names = list.Detach();
    return hr;
}

// The kind decides what value must point to: a LONG for 1, a BSTR for 2, an IUnknown* for 3. The
// cast cannot check it, and the old content is overwritten without being freed.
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
        // Copied under the lock, since SetAccountName may replace the string at any time. A name
        // set to empty text gives a BSTR of length 0, not the null that means no name.
        name = SysAllocStringLen(accountName_->data(), static_cast<UINT>(accountName_->size()));
        return name ? S_OK : E_OUTOFMEMORY;
    }
    case 3: {
        IUnknown*& out = *static_cast<IUnknown**>(value);
        out = nullptr;
        ComPtr<IKVBUserArray> accounts;
        const HRESULT hr = LoadAccounts(accounts);
        if (SUCCEEDED(hr))
            out = accounts.Detach();
        return hr;
    }
    default:
        return E_INVALIDARG;
    }
}

void CKVBSystemObject::SetAccountName(std::optional<std::u16string> name) {
    std::lock_guard lock(mutex_);
    accountName_ = std::move(name);
}

void CKVBSystemObject::SetAccountsPath(std::string path) {
    std::lock_guard lock(mutex_);
    accountsPath_ = std::move(path);
}
