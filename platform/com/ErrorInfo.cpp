#include "platform/com/ErrorInfo.h"

#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"

#include <mutex>

namespace {
// One object for both faces: the failing method writes it, the caller reads it, possibly on
// another thread once handed over, hence the lock.
class ErrorObject final : public vlm::ComClass<ErrorObject, ICreateErrorInfo, IErrorInfo> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;

    HRESULT SetGUID(REFGUID guid) override {
        std::lock_guard lock(mutex_);
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return SetText(source_, source); }
    HRESULT SetDescription(LPOLESTR description) override { return SetText(description_, description); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return SetText(helpFile_, helpFile); }
    HRESULT SetHelpContext(DWORD helpContext) override {
        std::lock_guard lock(mutex_);
        helpContext_ = helpContext;
        return S_OK;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return GetText(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return GetText(description_, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return GetText(helpFile_, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (!helpContext)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *helpContext = helpContext_;
        return S_OK;
    }

private:
    HRESULT SetText(vlm::Bstr& field, LPOLESTR text) {
        vlm::Bstr copy(text);
        if (text && !copy.Get())
            return E_OUTOFMEMORY;
        std::lock_guard lock(mutex_);
        field = std::move(copy);
        return S_OK;
    }
    HRESULT GetText(const vlm::Bstr& field, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *out = field.Copy();
        return !field.Get() || *out ? S_OK : E_OUTOFMEMORY;
    }

    std::mutex mutex_;
    GUID guid_{};
    vlm::Bstr source_;
    vlm::Bstr description_;
    vlm::Bstr helpFile_;
    DWORD helpContext_ = 0;
};

thread_local ComPtr<IErrorInfo> threadErrorInfo;
} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) {
    if (!errorInfo)
        return E_INVALIDARG;
    *errorInfo = nullptr;
    ComPtr<ErrorObject> object;
    HRESULT hr = vlm::CreateObject(object);
    if (FAILED(hr))
        return hr;
    *errorInfo = object.Detach();
    return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* errorInfo) {
    // The old object is released after the slot changed, so its destructor may use the slot.
    ComPtr<IErrorInfo> old = std::exchange(threadErrorInfo, ComPtr<IErrorInfo>(errorInfo));
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** errorInfo) {
    if (!errorInfo)
        return E_INVALIDARG;
    *errorInfo = std::exchange(threadErrorInfo, nullptr).Detach();
    return *errorInfo ? S_OK : S_FALSE;
}
