// IKVBMessagePart: one MIME entity, a header block (IKVBMessageParameters) and a body (IKVBDataObject).
//
// Body is the raw body as parsed, a window onto the parsed text's own array (none when the text had
// no end of its header block); BinaryBody is that body with its transfer encoding undone and its
// text converted to the ANSI code page, cached until the next ParseObject or BinaryBody put. Headers
// is never null. ContentType, ContentDisposition and ContentTransferEncoding read and write the field
// of that name in Headers; a field they add is named in lower case.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/com/DispatchTable.h"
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
