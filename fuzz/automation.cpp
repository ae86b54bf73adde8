// An automation connection's peer sending arbitrary bytes: the first byte chooses the side. 0: the
// bytes are a client's frames to a published object that echoes its first argument; otherwise: they are
// the publisher's answer to a call this side made. Either way the connection answers or closes, never
// crashes, and the call it made ends (with the peer's result or a failure).
#include "platform/atl/ComClass.h"
#include "platform/com/VariantHolder.h"
#include "platform/remote/Channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <memory>
#include <thread>

namespace {

class EchoObject final : public vlm::ComClass<EchoObject, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i)
            ids[i] = static_cast<DISPID>(i + 1);
        return S_OK;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        return params->cArgs > 0 && result ? VariantCopy(result, &params->rgvarg[params->cArgs - 1]) : S_OK;
    }
};

void Feed(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0)
            break;
        data += written;
        size -= static_cast<size_t>(written);
    }
    ::shutdown(fd, SHUT_WR);
    char drain[4096];
    while (::read(fd, drain, sizeof drain) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    ComPtr<EchoObject> echo;
    vlm::CreateObject(echo);
    vlm::remote::ChannelOptions options;
    options.callTimeout = std::chrono::milliseconds(2000);
    if (data[0] == 0)
        options.root = echo.Get();
    std::shared_ptr<vlm::remote::Channel> channel = vlm::remote::Channel::Start(fds[0], std::move(options));
    if (data[0] == 0) {
        Feed(fds[1], data + 1, size - 1);
    } else {
        ComPtr<IDispatch> peer;
        channel->ProxyFor(vlm::remote::kRootObject, peer.ReleaseAndGetAddressOf());
        std::future<HRESULT> call = std::async(std::launch::async, [&] {
            vlm::Variant argument(u"question"), result;
            DISPPARAMS params{argument.Get(), nullptr, 1, 0};
            return peer->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.Get(), nullptr, nullptr);
        });
        Feed(fds[1], data + 1, size - 1);
        call.get();
    }
    channel->Close();
    channel->WaitEnded();
    // Its threads let go of it just after they count themselves ended: the next input, or the leak
    // check at exit, must not find it half gone.
    std::weak_ptr<vlm::remote::Channel> gone = channel;
    channel.reset();
    while (!gone.expired())
        std::this_thread::yield();
    close(fds[1]);
    return 0;
}
