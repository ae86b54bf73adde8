// CKVBMessageCharset: the class behind IKVBMessageCharset (see MessageCharsetInterface.h), with the
// code-page choices the part list's text preparation also uses.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/CharsetBase.h"
#include "vortane/MessageCharsetInterface.h"

#include <string>

class CKVBMessageCharset final
    : public vlm::ComClass<CKVBMessageCharset, vlm::DispatchImpl<IKVBMessageCharset>>,
      public KVBCharsetBase {
public:
    HRESULT FinalConstruct() { return CreateCharsetBase(); }

    // *out = a new data object holding data's window converted from source to target, sized by the
    // converted text; or data itself (a reference added) when source is 0, equals target, is not
    // convertible to it, the window is empty or the conversion fails.
    void KVBConvertCodePage(LONG source, IKVBDataObject* data, LONG target, IKVBDataObject** out);
    // The code page the body is taken in for conversion to target (0: any): the declared charset,
    // else DefaultEncoding, when above 0 and convertible; else the ANSI code page when convertible to
    // target; else -1.
    LONG KVBBodySourceCodePage(LONG target);
    // The code page to write a body in and the charset name to declare: for -1 the declared charset
    // (by name) when there is one; else the service's record of codePage (its web charset name and its
    // code page); else codePage itself and name unchanged.
    LONG KVBBodyTargetCodePage(LONG codePage, std::string& name);

    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT Parse(BSTR newVal, BSTR* parsed) override;
    HRESULT ParseObject(IKVBDataObject* newVal, IKVBDataObject** converted) override;
    HRESULT ParsePart(IKVBMessagePart* pPart, IKVBDataObject** converted) override;
    HRESULT get_DefaultEncoding(LONG* codePage) override;
    HRESULT put_DefaultEncoding(LONG codePage) override;
    HRESULT AssemblePart(IKVBMessagePart* pPart, IKVBDataObject** converted) override;
    HRESULT AssembleObject(IKVBDataObject* newVal, IKVBDataObject** converted) override;
    HRESULT get_CharsetCodePage(BSTR bstrCharset, LONG* codePage) override;
    HRESULT get_HTMLCharsetCodePage(BSTR bstrCharset, LONG* codePage) override;

private:
    // Converts data's window into a new object; null when the service does not convert it.
    ComPtr<IKVBDataObject> Converted(LONG source, IKVBDataObject* data, LONG target);
    HRESULT CharsetCodePage(std::string_view name, LONG& codePage);

    LONG defaultEncoding_ = -1;
    LONG contentCharset_ = -1;
};
