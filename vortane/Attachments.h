// CKVBMessageAttachments: the class behind IKVBMessageAttachments (see AttachmentsInterface.h).
//
// Parse walks every multipart (signed ones alike) and lists, in document order, the parts that are
// attachments, under their file names (AttachmentFileName.h):
// - a part declared an attachment (Content-Disposition "attachment"), or of a type other than text,
//   named by a file name or else by its Content-Description; a message part under its name with
//   ".eml" added when the name has no ".";
// - a text part not declared an attachment only under a file name of its own, and never when it is
//   the message's text or HTML body: the first text/plain and the first text/html part that is not
//   declared an attachment (so a description of the body, of an HTML alternative or of a list
//   footer names nothing).
// Text parts that are not listed, and parts without Content-Type, are searched for uuencoded
// blocks; each is listed as a part over the block's lines (sharing the message's array) with the
// Content-Transfer-Encoding "x-uuencode". The walk is linear in the message's size and stops
// splitting at kKVBMaxPartNesting levels. Apartment threaded, no locking.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/AttachmentsInterface.h"

#include <string>
#include <string_view>
#include <vector>

struct KVBAttachmentNode;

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

    // Whether the message's text and HTML bodies were met yet.
    struct BodiesSeen {
        bool text = false;
        bool html = false;
    };

    void ParseTree(IKVBMessagePart* root);
    // Lists a part that is no multipart, or searches it for uuencoded blocks.
    void ParseLeaf(const KVBAttachmentNode& node, BodiesSeen& bodies);
    // The entry at index, or null outside the list.
    const Entry* At(LONG index) const;

    std::vector<Entry> entries_;
    ComPtr<IKVBMessageParameters> parameters_;
};
