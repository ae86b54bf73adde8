#include "vlmprobe/HostApplication.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ErrorText.h"
#include "platform/remote/LocalServer.h"
#include "platform/win32/CodePage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QMetaObject>

namespace vlm::probe {

namespace hostapplication {

constexpr const char16_t* kProgID = u"Velmora.Application";

std::string NotRunningText() {
    return "The Velmora host is not running: start `velmora broker` or `velmora check --loop`, which publish "
           "Velmora.Application.";
}

// The host serves only the user it runs as, and keeps its socket in a folder of that user's (mode 0700):
// why this user is refused when the folder, or the socket in it, is another user's or cannot be entered;
// empty when neither is so (no socket is then a host that is not running).
std::string RefusedText(const CLSID* clsid) {
    std::vector<std::string> paths{remote::LocalServerFolder()};
    if (clsid)
        paths.push_back(remote::LocalServerSocketPath(*clsid));
    for (const std::string& path : paths) {
        struct stat info {};
        std::string why;
        if (path.empty())
            continue;
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != EACCES && errno != EPERM)
                continue;
            why = path + " cannot be entered (" + std::strerror(errno) + ")";
        } else if (info.st_uid != ::geteuid()) {
            why = path + " belongs to user " + std::to_string(info.st_uid);
        } else {
            continue;
        }
        return "The Velmora host refuses this user: it serves only the user it runs as, and " + why +
               ". Run vlmprobe as that user, with the host's VELMORA_HOME.";
    }
    return {};
}

HRESULT CreateApplication(ComPtr<IDispatch>& application, std::string& error, CLSID& clsid) {
    HRESULT hr = CLSIDFromProgID(kProgID, &clsid);
    const bool known = SUCCEEDED(hr);
    if (known)
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(application.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        return hr;
    error = RefusedText(known ? &clsid : nullptr);
    if (!error.empty())
        return hr;
    // A host that refuses a user closes the connection at once: seen already while the object is made, or
    // only at the first call (CallError).
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == CO_E_SERVER_EXEC_FAILURE)
        error = NotRunningText();
    else
        error = "Velmora.Application cannot be reached: " + ErrorText(hr);
    return hr;
}

std::string CallError(DISPID id, HRESULT hr, const EXCEPINFO& info, const CLSID& clsid) {
    std::string text = "The call " + std::to_string(id) + " of Velmora.Application failed: ";
    if (hr == DISP_E_EXCEPTION && info.bstrDescription)
        return text +
               WideToAnsi(std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
    if (hr == RPC_E_DISCONNECTED) {
        // A host that refuses a user takes the connection and closes it at once.
        if (std::string refused = RefusedText(&clsid); !refused.empty())
            return refused;
        return text + "the host has ended.";
    }
    return text + ErrorText(hr);
}

} // namespace hostapplication

HostOutcome CallHostApplication(DISPID id, std::vector<Variant> args) {
    HostOutcome outcome;
    ComPtr<IDispatch> application;
    CLSID clsid{};
    outcome.hr = hostapplication::CreateApplication(application, outcome.error, clsid);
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
        outcome.error = hostapplication::CallError(id, outcome.hr, info, clsid);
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

bool HostRuns() {
    ComPtr<IDispatch> application;
    std::string error;
    CLSID clsid{};
    return SUCCEEDED(hostapplication::CreateApplication(application, error, clsid));
}

void RunHostCallbacksOnApplicationThread() {
    remote::SetClientCallPoster([](std::function<void()> task) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
    });
}

} // namespace vlm::probe
