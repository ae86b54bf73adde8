/*
 * Forwards name lookups and calls to the channel under the object's number and keeps no call state
 * of its own. Shared ownership keeps the channel in existence while a proxy lives, and the final
 * release gives the number back to it.
 */
#include "platform/remote/DispatchProxy.h"

namespace vlm::remote {

DispatchProxy::DispatchProxy(std::shared_ptr<Channel> channel, uint32_t object)
    : channel_(std::move(channel)), object_(object) {}

void DispatchProxy::FinalRelease() {
    channel_->ProxyReleased(object_);
}

HRESULT DispatchProxy::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispatchProxy::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT DispatchProxy::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return channel_->GetIDsOfNames(object_, names, count, ids);
}

HRESULT DispatchProxy::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argErr) {
    return channel_->Invoke(object_, id, flags, params, result, excepInfo, argErr);
}

bool IsDisconnectedProxy(IUnknown* object) {
    // The interface query tells a proxy from a local object; ComPtr drops the reference it adds on
    // every return.
    ComPtr<IRemoteProxy> proxy;
    if (!object || FAILED(object->QueryInterface(IRemoteProxy::iid,
                                                 reinterpret_cast<void**>(proxy.ReleaseAndGetAddressOf()))))
        return false;
    return proxy->Disconnected();
}

} // namespace vlm::remote
