// CKVBMessagePart: the class behind IKVBMessagePart (see MessagePartInterface.h).
//
// ParseObject never copies the body: Body is a new data object over the parsed object's own array,
// its window set onto the bytes behind the header block. An envelope line ("From " ..., HeaderBlock.h)
// that opens the entity is kept apart, neither field nor body. A null object is E_POINTER and changes
// nothing. Assemble and AssembleObject write the envelope line, the header block, the empty line and
// the body window byte for byte, except that an envelope line ended by a lone CR is written with CR
// LF, as the header lines are. The empty line is CR LF, or a lone CR for a parsed body that began
// behind one with "--" (so that its first line stays off a line start, where it could read as a delimiter).
// Apartment threaded, no locking.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePartInterface.h"

#include <string>
#include <string_view>
#include <utility>

class CKVBMessagePart final : public vlm::ComClass<CKVBMessagePart, vlm::DispatchImpl<IKVBMessagePart>> {
public:
    HRESULT FinalConstruct();

    CKVBMessageParameters& HeaderList() const { return *headers_; }
    // The object behind an interface pointer of this library's part, or null for any other object.
    // Borrowed: valid while the caller holds the interface.
    static CKVBMessagePart* Implementation(IUnknown* object);

    // The envelope line written in front of the header block, its line break included; empty when
    // none. ParseObject sets it from the parsed text.
    const std::string& EnvelopeLine() const { return envelope_; }
    void SetEnvelopeLine(std::string line) { envelope_ = std::move(line); }

    HRESULT get_Body(IKVBDataObject** body) override;
    HRESULT put_Body(IKVBDataObject* body) override;
    HRESULT get_Headers(IKVBMessageParameters** headers) override;
    HRESULT Parse(BSTR text) override;
    HRESULT ParseObject(IKVBDataObject* data) override;
    HRESULT get_BinaryBody(IKVBDataObject** body) override;
    HRESULT put_BinaryBody(IKVBDataObject* body) override;
    HRESULT get_DefaultEncoding(LONG* codePage) override;
    HRESULT put_DefaultEncoding(LONG codePage) override;
    HRESULT get_DefaultTextEncoding(LONG* encoding) override;
    HRESULT put_DefaultTextEncoding(LONG encoding) override;
    HRESULT get_Allow8BitHeaders(LONG* allow) override;
    HRESULT put_Allow8BitHeaders(LONG allow) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT AssembleObject(IKVBDataObject** data) override;
    HRESULT get_ContentType(BSTR* value) override;
    HRESULT put_ContentType(BSTR value) override;
    HRESULT get_ContentDisposition(BSTR* value) override;
    HRESULT put_ContentDisposition(BSTR value) override;
    HRESULT get_ContentTransferEncoding(BSTR* value) override;
    HRESULT put_ContentTransferEncoding(BSTR value) override;

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

private:
    HRESULT GetField(std::string_view name, BSTR* value);
    HRESULT PutField(std::string_view name, BSTR value);
    // The envelope line, the header block, the empty line and the body window.
    std::string Text() const;

    ComPtr<CKVBMessageParameters> headers_;
    std::string envelope_;
    ComPtr<IKVBDataObject> body_;
    // The parsed body began right behind a lone CR, off a line start, with "--": it is written behind a
    // lone CR again, so that its first line does not become a delimiter of an enclosing multipart. A
    // body put in its place is written behind CR LF.
    bool bodyAfterLoneCR_ = false;
    ComPtr<IKVBDataObject> decoded_;
    LONG defaultEncoding_ = 0;
    LONG defaultTextEncoding_ = 0;
    LONG allow8BitHeaders_ = 0;
};
