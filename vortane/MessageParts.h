// CKVBMessageParts: the class behind IKVBMessageParts (see MessagePartsInterface.h). Parsing cuts
// the body with MultipartSplit.h and copies no bytes: every child's data object shares the parsed
// array. Apartment threaded, no locking.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/MessagePartsInterface.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CKVBMessageParts final : public vlm::ComClass<CKVBMessageParts, vlm::DispatchImpl<IKVBMessageParts>> {
public:
    HRESULT get_Part(LONG index, IKVBMessagePart** part) override;
    HRESULT put_Part(LONG index, IKVBMessagePart* part) override;
    HRESULT get_PartsCount(LONG* count) override;
    HRESULT RemovePart(LONG index) override;
    HRESULT RemoveAll() override;
    HRESULT Parse(BSTR text) override;
    HRESULT ParseObject(IKVBDataObject* data) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT AssembleObject(IKVBDataObject** data) override;
    HRESULT get_Parameters(IKVBMessageParameters** parameters) override;
    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT ChangeContentType(LONG type, LONG subtype) override;
    HRESULT ChangeContentTypeStr(BSTR contentType) override;
    HRESULT get_ContentType(BSTR* value) override;
    HRESULT put_ContentType(BSTR value) override;
    HRESULT get_ContentDisposition(BSTR* value) override;
    HRESULT put_ContentDisposition(BSTR value) override;
    HRESULT get_ContentTransferEncoding(BSTR* value) override;
    HRESULT put_ContentTransferEncoding(BSTR value) override;

private:
    HRESULT GetField(std::string_view name, BSTR* value);
    HRESULT PutField(std::string_view name, BSTR value);
    // The boundary of Parameters' Content-Type, or nothing.
    std::optional<std::string> Boundary() const;
    // Headers and parts as bytes; throws on failure.
    std::string AssembledBytes();
    void MoveContentFieldsUp(IKVBMessagePart* part);
    void RebuildContentHeaders(LONG type, LONG subtype);
    void WrapIntoMixed(const std::string& contentType);

    std::vector<ComPtr<IKVBMessagePart>> parts_;
    ComPtr<IKVBMessageParameters> parameters_;
};

// Prepares the part that becomes the first part of a new multipart entity: a Content-Type (text/plain
// when it had none) that names a charset (of the part's DefaultEncoding, when it had none and the
// code page has a name), and a Content-Transfer-Encoding named by its DefaultTextEncoding when it
// had none (empty for an unknown number).
void KVBTextPartEncoding(IKVBMessagePart* part);
