// The host's system object (IKVBSystemObject): what the host tells the libraries about itself.
//
// The host sets the values through the members below it; the libraries read them through the
// interface, from any thread. get_LoggerPID is this process's id. The mail accounts come from the
// accounts file (AccountsFile.h), read at each call, so they are as the file holds them now; a file
// that cannot be read answers E_FAIL after a line in the log.
#pragma once

#include "framework/holders/UserArray.h"
#include "framework/host/HostInterfaces.h"
#include "platform/atl/ComClass.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

class CKVBSystemObject final : public vlm::ComClass<CKVBSystemObject, IKVBSystemObject> {
public:
    HRESULT get_LoggerPID(LONG* pid) override;
    HRESULT get_CatchMessage(LONG* catchMessage) override;
    // E_NOTIMPL.
    HRESULT Reserved() override;
    // Null while the script thread does not run.
    HRESULT get_Window(HWND* window) override;
    // A new KVBBSTRArray of the accounts' names in the file's order. E_POINTER without names.
    HRESULT get_AccountNames(IKVBBSTRArray** names) override;
    // Kind 1: 1 while the host processes its queue, else 0. Kind 2: the host's extra account name,
    // a null BSTR when it has none. Kind 3: the accounts as a new IKVBUserArray (an IUnknown*).
    // E_POINTER without value; E_INVALIDARG for any other kind.
    HRESULT GetValue(LONG kind, void* value) override;

    void SetWindow(HWND window) { window_ = window; }
    // Whether the host wants the message now in hand processed.
    void SetCatchMessage(bool catchMessage) { catchMessage_ = catchMessage; }
    void SetProcessingQueue(bool processing) { processingQueue_ = processing; }
    // The account name GetValue kind 2 answers (nothing: none).
    void SetAccountName(std::optional<std::u16string> name);
    // The accounts file (AccountsFile.h's default until set).
    void SetAccountsPath(std::string path);

private:
    HRESULT LoadAccounts(ComPtr<IKVBUserArray>& accounts);

    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> catchMessage_{false};
    std::atomic<bool> processingQueue_{false};
    std::mutex mutex_;
    std::optional<std::u16string> accountName_;
    std::optional<std::string> accountsPath_;
};
