// IDispatch::Invoke of a connector class whose methods raise vlm::ComError.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ErrorInfo.h"

// Runs invoke (the dispatch base's Invoke); a ComError it raises becomes the thread's error object and,
// for a caller that passed excepInfo (a script), DISP_E_EXCEPTION carrying source and the description.
template <class Invoke>
HRESULT InvokeReportingComError(Invoke&& invoke, const char16_t* source, EXCEPINFO* excepInfo) {
    try {
        return invoke();
    } catch (const vlm::ComError& error) {
        SetErrorInfo(0, error.ErrorInfo().Get());
        if (!excepInfo)
            return error.Error();
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = error.Error();
        excepInfo->bstrSource = SysAllocString(source);
        excepInfo->bstrDescription = vlm::Bstr(error.Description()).Detach();
        return DISP_E_EXCEPTION;
    }
}
