// CKVBMessageAttachments: the class behind IKVBMessageAttachments (see AttachmentsInterface.h).
//
// Parse lists, in document order: every part that names a file (AttachmentFileName.h), except the
// message text, the first part of a multipart entity when it is text/plain or holds such a part
// (as multipart/alternative does), which is only searched for uuencoded blocks; a message part under
// its name with ".eml" added when the name has no "."; and every uuencoded block in text that names
// no file, as a part over the block's lines (sharing the message's array) with the
// Content-Transfer-Encoding "x-uuencode". The walk is linear in the message's size and stops
// splitting at kKVBMaxPartNesting levels. Apartment threaded, no locking.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/AttachmentsInterface.h"

#include <string>
#include <string_view>
#include <vector>

class CKVBMessageAttachments final
    : public vlm::ComClass<CKVBMessageAttachments, vlm::DispatchImpl<IKVBMessageAttachments>> {
public:
    HRESULT Parse(IKVBMessagePart* part) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT Remove(LONG index) override;
    HRESULT RemoveAll() override;
    HRESULT get_Binary(LONG index, IKVBDataObject** data) override;
    HRESULT put_Binary(LONG index, IKVBDataObject* data) override;
    HRESULT get_Part(LONG index, IKVBMessagePart** part) override;
    HRESULT put_Part(LONG index, IKVBMessagePart* part) override;
    HRESULT get_Filename(LONG index, BSTR* name) override;
    HRESULT put_Filename(LONG index, BSTR name) override;
    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT AttachFile(BSTR path, LONG* index) override;
    HRESULT Attach(BSTR text, BSTR name, LONG allow8BitHeaders, LONG encoding, LONG* index) override;
    HRESULT AttachObject(IKVBDataObject* data, BSTR name, LONG allow8BitHeaders, LONG encoding,
                         LONG* index) override;

    // Adds an entry for each uuencoded block in the data object's window.
    void KVBFindUUEncodedBlocks(IKVBDataObject* data);
    // Builds an attachment part (AttachmentPart.h) and lists it under name; its index, or -1 when the
    // body cannot be made.
    LONG KVBBuildAttachmentPart(std::string_view name, std::string_view bytes, LONG allow8BitHeaders,
                                LONG encoding);

private:
    struct Entry {
        std::string name;
        ComPtr<IKVBMessagePart> part;
    };

    void ParseTree(IKVBMessagePart* root);
    // The entry at index, or null outside the list.
    const Entry* At(LONG index) const;

    std::vector<Entry> entries_;
    ComPtr<IKVBMessageParameters> parameters_;
};
