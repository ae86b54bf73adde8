// CKVBMessageDecoder: the class behind IKVBMessageDecoder (see MessageDecoderInterface.h), a thin
// layer over the body codecs of Base64.h, QuotedPrintable.h and UUDecode.h. The data objects it
// makes hold the codec's output directly (no copy) in an array one element longer than its data.
// Apartment threaded, no locking; each live object holds a lock on the library's module.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/MessageDecoderInterface.h"

class CKVBMessageDecoder final
    : public vlm::ComClass<CKVBMessageDecoder, vlm::DispatchImpl<IKVBMessageDecoder>> {
public:
    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT ParsePart(IKVBMessagePart* pPart, IKVBDataObject** result) override;
    HRESULT Parse(BSTR text, BSTR* result) override;
    HRESULT ParseObject(IKVBDataObject* newVal, IKVBDataObject** result) override;
    HRESULT AssembleObject(IKVBDataObject* newVal, IKVBDataObject** result) override;
    HRESULT get_DefaultTextEncoding(LONG* encoding) override;
    HRESULT put_DefaultTextEncoding(LONG encoding) override;

private:
    // The decoded or encoded object, or null when data is to be handed out as it is.
    ComPtr<IKVBDataObject> Decode(IKVBDataObject* data);
    ComPtr<IKVBDataObject> Encode(IKVBDataObject* data);
    void SetTransferEncodingField(const char* name);

    ComPtr<IKVBMessageParameters> parameters_;
    LONG defaultTextEncoding_ = 0;
};
