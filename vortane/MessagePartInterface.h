// IKVBMessagePart: one MIME entity, a header block and a body held in a data object.
//
// Body is the raw body window (null for an entity without one); Headers is the header list, never
// null, shared with every caller that asked for it. BinaryBody is the body with its transfer encoding
// removed and its text converted to the ANSI code page, made on the first get and kept until the next
// ParseObject or BinaryBody put. DefaultEncoding is the code page of the body text (handed to the body
// charset converter); DefaultTextEncoding the transfer encoding given to the body when the message is
// assembled as multipart (0 "8bit", 1 "quoted-printable", 2 "base64"); Allow8BitHeaders is kept for
// callers. The three field properties read and write the header fields content-type,
// content-disposition and content-transfer-encoding.
#pragma once

#include "vortane/DataObjectInterface.h"
#include "vortane/MessageParametersInterface.h"

inline constexpr CLSID CLSID_KVBMessagePart = MakeGuid("F27260D4-90FE-4535-A9D4-3E35299FC93F");

struct IKVBMessagePart : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("3A9BA629-81A6-4020-9D6C-F348A14628F9");

    virtual HRESULT get_Body(IKVBDataObject** body) = 0;
    virtual HRESULT put_Body(IKVBDataObject* body) = 0;
    virtual HRESULT get_Headers(IKVBMessageParameters** headers) = 0;
    virtual HRESULT Parse(BSTR text) = 0;
    virtual HRESULT ParseObject(IKVBDataObject* data) = 0;
    virtual HRESULT get_BinaryBody(IKVBDataObject** body) = 0;
    virtual HRESULT put_BinaryBody(IKVBDataObject* body) = 0;
    virtual HRESULT get_DefaultEncoding(LONG* codePage) = 0;
    virtual HRESULT put_DefaultEncoding(LONG codePage) = 0;
    virtual HRESULT get_DefaultTextEncoding(LONG* encoding) = 0;
    virtual HRESULT put_DefaultTextEncoding(LONG encoding) = 0;
    virtual HRESULT get_Allow8BitHeaders(LONG* allow) = 0;
    virtual HRESULT put_Allow8BitHeaders(LONG allow) = 0;
    virtual HRESULT Assemble(BSTR* text) = 0;
    virtual HRESULT AssembleObject(IKVBDataObject** data) = 0;
    virtual HRESULT get_ContentType(BSTR* value) = 0;
    virtual HRESULT put_ContentType(BSTR value) = 0;
    virtual HRESULT get_ContentDisposition(BSTR* value) = 0;
    virtual HRESULT put_ContentDisposition(BSTR value) = 0;
    virtual HRESULT get_ContentTransferEncoding(BSTR* value) = 0;
    virtual HRESULT put_ContentTransferEncoding(BSTR value) = 0;

protected:
    ~IKVBMessagePart() = default;
};

template <> struct vlm::DispatchTable<IKVBMessagePart> {
    using I = IKVBMessagePart;
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Body>("Body", 1),
        DispPut<&I::put_Body>("Body", 1),
        DispGet<&I::get_Headers>("Headers", 2),
        DispMethod<&I::Parse>("Parse", 3),
        DispMethod<&I::ParseObject>("ParseObject", 4),
        DispGet<&I::get_BinaryBody>("BinaryBody", 5),
        DispPut<&I::put_BinaryBody>("BinaryBody", 5),
        DispGet<&I::get_DefaultEncoding>("DefaultEncoding", 6),
        DispPut<&I::put_DefaultEncoding>("DefaultEncoding", 6),
        DispGet<&I::get_DefaultTextEncoding>("DefaultTextEncoding", 7),
        DispPut<&I::put_DefaultTextEncoding>("DefaultTextEncoding", 7),
        DispGet<&I::get_Allow8BitHeaders>("Allow8BitHeaders", 8),
        DispPut<&I::put_Allow8BitHeaders>("Allow8BitHeaders", 8),
        DispMethod<&I::Assemble>("Assemble", 9),
        DispMethod<&I::AssembleObject>("AssembleObject", 10),
        DispGet<&I::get_ContentType>("ContentType", 11),
        DispPut<&I::put_ContentType>("ContentType", 11),
        DispGet<&I::get_ContentDisposition>("ContentDisposition", 12),
        DispPut<&I::put_ContentDisposition>("ContentDisposition", 12),
        DispGet<&I::get_ContentTransferEncoding>("ContentTransferEncoding", 13),
        DispPut<&I::put_ContentTransferEncoding>("ContentTransferEncoding", 13),
    };
};
