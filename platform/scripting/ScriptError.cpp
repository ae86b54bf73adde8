/*
 * Turns one ScriptFailure into the two shapes a COM caller reads: a filled EXCEPINFO, or an error
 * object that keeps the language name and the failure and fills an EXCEPINFO from them at each
 * request.
 */
#include "platform/scripting/ScriptError.h"

#include "platform/atl/ComClass.h"

namespace vlm::scripting {

namespace {

BSTR NewErrorText(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class ActiveScriptErrorObject final : public ComClass<ActiveScriptErrorObject, IActiveScriptError> {
public:
    ActiveScriptErrorObject(std::u16string_view languageName, const ScriptFailure& failure)
        : languageName_(languageName), failure_(failure) {}

    HRESULT GetExceptionInfo(EXCEPINFO* info) override {
        if (!info)
            return E_POINTER;
        FillExcepInfo(languageName_, failure_, info);
        return S_OK;
    }
    HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* position) override {
        if (context)
            *context = 0;
        if (line)
            *line = failure_.line > 0 ? failure_.line - 1 : 0;
        if (position)
            *position = 0;
        return failure_.line > 0 ? S_OK : E_FAIL;
    }
    HRESULT GetSourceLineText(BSTR* text) override {
        if (text)
            *text = nullptr;
        return E_FAIL;
    }

private:
    std::u16string languageName_;
    ScriptFailure failure_;
};

} // namespace

HRESULT CreateScriptError(std::u16string_view languageName, const ScriptFailure& failure,
                          IActiveScriptError** error) {
    if (!error)
        return E_POINTER;
    *error = nullptr;
    ComPtr<ActiveScriptErrorObject> object;
    const HRESULT hr = CreateObject(object, languageName, failure);
    if (SUCCEEDED(hr))
        *error = object.Detach();
    return hr;
}

void FillExcepInfo(std::u16string_view languageName, const ScriptFailure& failure, EXCEPINFO* info) {
    if (!info)
        return;
    *info = EXCEPINFO{};
    // Both strings are new allocations that the receiver of info frees. The assignment above
    // overwrites info without freeing anything, so it must hold no strings on entry.
    info->bstrSource = NewErrorText(languageName);
    info->bstrDescription = NewErrorText(failure.text);
    info->scode = failure.hr;
}

} // namespace vlm::scripting
