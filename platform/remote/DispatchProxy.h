// The stand-in for an object of the peer: GetIDsOfNames and Invoke travel over the channel; the
// object has no type information. The last Release tells the peer.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/remote/Channel.h"

namespace vlm::remote {

// Answered by every proxy, so a holder can tell a peer that has gone.
struct IRemoteProxy : IUnknown {
    static constexpr IID iid = MakeGuid("6C0B5E1A-3F7D-4C2E-9A8B-1D2E3F405162");
    virtual bool Disconnected() = 0;

protected:
    ~IRemoteProxy() = default;
};

class DispatchProxy final : public ComClass<DispatchProxy, IDispatch, IRemoteProxy> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    DispatchProxy(std::shared_ptr<Channel> channel, uint32_t object);
    void FinalRelease();

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;
    bool Disconnected() override { return channel_->Closed(); }

private:
    std::shared_ptr<Channel> channel_;
    const uint32_t object_;
};

// Whether object is a proxy whose peer has gone (false for anything else).
bool IsDisconnectedProxy(IUnknown* object);

} // namespace vlm::remote
