#include "vlmprobe/HostApplication.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ErrorText.h"
#include "platform/remote/LocalServer.h"
#include "platform/win32/CodePage.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vlm::probe {

namespace hostapplication {

constexpr const char16_t* kProgID = u"Velmora.Application";

std::string NotRunningText() {
    return "The Velmora host is not running: start `velmora broker` or `velmora check --loop`, which publish "
           "Velmora.Application.";
}

HRESULT CreateApplication(ComPtr<IDispatch>& application, std::string& error) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kProgID, &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(application.ReleaseAndGetAddressOf()));
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == CO_E_SERVER_EXEC_FAILURE)
        error = NotRunningText();
    else if (FAILED(hr))
        error = "Velmora.Application cannot be reached: " + ErrorText(hr);
    return hr;
}

std::string CallError(DISPID id, HRESULT hr, const EXCEPINFO& info) {
    std::string text = "The call " + std::to_string(id) + " of Velmora.Application failed: ";
    if (hr == DISP_E_EXCEPTION && info.bstrDescription)
        return text +
               WideToAnsi(std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
    if (hr == RPC_E_DISCONNECTED)
        return text + "the host has ended.";
    return text + ErrorText(hr);
}

} // namespace hostapplication

HostOutcome CallHostApplication(DISPID id, std::vector<Variant> args) {
    HostOutcome outcome;
    ComPtr<IDispatch> application;
    outcome.hr = hostapplication::CreateApplication(application, outcome.error);
    if (FAILED(outcome.hr))
        return outcome;
    std::vector<VARIANT> reversed;
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
        reversed.push_back(*arg->Get());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO info{};
    outcome.hr = application->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params,
                                     outcome.result.ReleaseAndGetAddressOf(), &info, nullptr);
    if (FAILED(outcome.hr))
        outcome.error = hostapplication::CallError(id, outcome.hr, info);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return outcome;
}

bool HostConnected() {
    CLSID clsid{};
    return SUCCEEDED(CLSIDFromProgID(hostapplication::kProgID, &clsid)) &&
           remote::LocalServerConnected(clsid);
}

void RunHostCallbacksOnApplicationThread() {
    remote::SetClientCallPoster([](std::function<void()> task) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
    });
}

} // namespace vlm::probe
