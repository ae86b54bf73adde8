// A client that subscribes a sink to the rule named on its command line, prints "subscribed COOKIE"
// and waits; the first event kills the process with SIGKILL while the host waits for its answer.
#include "platform/atl/ComClass.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/VariantHolder.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Implements just enough of IDispatch to be subscribed. The ids and arguments of an event are
// ignored, since any call at all ends the process.
class DyingSink final : public vlm::ComClass<DyingSink, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        // SIGKILL cannot be caught, so no destructor runs, nothing is unsubscribed and no answer
        // is sent.
        kill(getpid(), SIGKILL);
        return S_OK;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    CLSID clsid{};
    ComPtr<IDispatch> application;
    ComPtr<DyingSink> sink;
    if (FAILED(CLSIDFromProgID(u"Velmora.Application", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(application.ReleaseAndGetAddressOf()))) ||
        FAILED(vlm::CreateObject(sink)))
        return 1;
    const std::string rule = argv[1];
    // Arguments go last to first: the rule, then the sink. Each byte of the name becomes one
    // UTF-16 unit, so the name must be ASCII.
    vlm::Variant arguments[2] = {vlm::Variant(std::u16string(rule.begin(), rule.end())),
                                 vlm::Variant(static_cast<IDispatch*>(sink.Get()))};
    // Shallow copies; the Variants above keep ownership.
    VARIANT raw[2] = {*arguments[0].Get(), *arguments[1].Get()};
    DISPPARAMS params{raw, nullptr, 2, 0};
    vlm::Variant cookie;
    if (FAILED(
            application->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, cookie.Get(), nullptr, nullptr)) ||
        FAILED(cookie.ChangeType(VT_UI4)))
        return 1;
    std::printf("subscribed %u\n", cookie->ulVal);
    // Output to a pipe is buffered, so without the flush a waiting reader would not see the line.
    std::fflush(stdout);
    // pause returns after a handled signal, hence the loop.
    for (;;)
        pause();
}
