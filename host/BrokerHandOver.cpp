/*
 * Asks the registrator for the filter class of the client's account kind; when none comes back,
 * the reason goes to the log and one "-ERR" line to the client.
 */
#include "host/BrokerHandOver.h"

#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"

namespace vlm::host {

// A line is dropped without notice while the host has no logger or no system object.
void LogBrokerLine(HostRuntime& runtime, LONG type, const std::string& line) {
    if (!runtime.Logger() || !runtime.SystemObject())
        return;
    LONG pid = 0;
    runtime.SystemObject()->get_LoggerPID(&pid);
    Bstr source(u"Broker"), description(AnsiToWide(line));
    runtime.Logger()->Write(type, pid, source.Get(), description.Get(), nullptr);
}

void BrokerHandOver::Log(LONG type, const std::string& line) const {
    LogBrokerLine(runtime_, type, line);
}

void BrokerHandOver::operator()(const BrokerClient& client) const {
    CLSID filterClass = client.kind->filter;
    IID iid = IID_IUnknown;
    ComPtr<IUnknown> filter;
    HRESULT hr =
        runtime_.SystemRegistrator()->CreateInstance2(&filterClass, &iid, 0, filter.ReleaseAndGetAddressOf());
    // A call that succeeds yet leaves filter null also counts as a failure; it is logged as
    // E_NOINTERFACE, since hr then holds no error.
    if (FAILED(hr) || !filter) {
        Log(2, std::string("no broker filter for the ") + client.kind->name +
                   " accounts: " + ErrorText(FAILED(hr) ? hr : E_NOINTERFACE));
        const std::string_view reply = "-ERR this kind of account has no broker\r\n";
        Log(0, "<<< " + std::string(reply));
        SendToClient(client.fd, reply);
        return;
    }
}

} // namespace vlm::host
