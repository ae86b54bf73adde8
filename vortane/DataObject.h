// CKVBDataObject: the class behind IKVBDataObject (see framework/interfaces/DataObjectInterface.h). Created
// empty (VT_EMPTY, Position 0, Length 0); holds at most one array at a time; at its end a held array is
// unlocked and destroyed unless another data object still holds it. Apartment threaded: one
// thread uses an object at a time. Each live object holds a lock on the library's module.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBDataObject final : public vlm::ComClass<CKVBDataObject, vlm::DispatchImpl<IKVBDataObject>> {
public:
    CKVBDataObject();
    void FinalRelease();

    HRESULT GetData(LONG lType, IUnknown* pUnknown, VARIANT* pVariant) override;
    HRESULT SetData(LONG lType, IUnknown* pUnknown, VARIANT pVariant, LONG bRelease) override;
    HRESULT get_Position(LONG* position) override;
    HRESULT put_Position(LONG position) override;
    HRESULT get_Length(LONG* length) override;
    HRESULT put_Length(LONG length) override;

private:
    void LetGo();

    VARIANT held_;
    LONG position_ = 0;
    LONG length_ = 0;
};
