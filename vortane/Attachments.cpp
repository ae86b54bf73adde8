#include "vortane/Attachments.h"

#include "platform/com/ComError.h"
#include "vortane/AnsiBstr.h"
#include "vortane/AttachmentFile.h"
#include "vortane/AttachmentFileName.h"
#include "vortane/AttachmentPart.h"
#include "vortane/AttachmentTree.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/MessageDecoder.h"
#include "vortane/UUEncodedBlocks.h"

#include <utility>

namespace {

constexpr vlm::ErrorSource kSource(u"Vortane.KVBMessageAttachments", IKVBMessageAttachments::iid);

ComPtr<IKVBDataObject> BodyOf(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    vlm::ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    return body;
}

std::string_view WindowOf(const KVBDataObjectBytes& view) {
    return {reinterpret_cast<const char*>(view.bytes), static_cast<std::size_t>(view.size)};
}

} // namespace

void CKVBMessageAttachments::ParseTree(IKVBMessagePart* root) {
    const std::vector<KVBAttachmentNode> nodes = KVBExpandAttachmentTree(root);
    // Nodes still to visit, the next on top, so that parts are met in document order.
    std::vector<std::size_t> pending{0};
    BodiesSeen bodies;
    while (!pending.empty()) {
        const KVBAttachmentNode& node = nodes[pending.back()];
        pending.pop_back();
        if (node.type == kKVBTypeMultipart) {
            for (std::size_t child = node.childCount; child-- > 0;)
                pending.push_back(node.firstChild + child);
        } else {
            ParseLeaf(node, bodies);
        }
    }
}

void CKVBMessageAttachments::ParseLeaf(const KVBAttachmentNode& node, BodiesSeen& bodies) {
    IKVBMessagePart* part = node.part.Get();
    if (!node.contentType) {
        KVBFindUUEncodedBlocks(BodyOf(part).Get());
        return;
    }
    const bool text = node.type == kKVBTypeText;
    const bool declared = KVBIsDeclaredAttachment(part);
    if (text && !declared) {
        bool* seen = node.subtype == kKVBSubTypePlain  ? &bodies.text
                     : node.subtype == kKVBSubTypeHtml ? &bodies.html
                                                       : nullptr;
        if (seen && !*seen) {
            *seen = true;
            KVBFindUUEncodedBlocks(BodyOf(part).Get());
            return;
        }
    }
    const KVBDescriptionUse description =
        text && !declared ? KVBDescriptionUse::Ignored : KVBDescriptionUse::Names;
    std::string name = KVBAttachmentFileName(part, *node.contentType.Get(), description);
    if (name.empty()) {
        if (text)
            KVBFindUUEncodedBlocks(BodyOf(part).Get());
        return;
    }
    if (node.type == kKVBTypeMessage && name.find('.') == std::string::npos)
        name += ".eml";
    entries_.push_back({std::move(name), node.part});
}

void CKVBMessageAttachments::KVBFindUUEncodedBlocks(IKVBDataObject* data) {
    if (!data)
        return;
    KVBDataObjectBytes view;
    vlm::ThrowIfFailed(KVBLockDataObjectBytes(data, view));
    const auto windowStart = static_cast<LONG>(view.bytes - view.array);
    for (const vlm::UUEncodedBlock& block : vlm::FindUUEncodedBlocks(WindowOf(view))) {
        ComPtr<IKVBDataObject> lines;
        vlm::ThrowIfFailed(KVBShareDataObject(view, lines.ReleaseAndGetAddressOf()));
        lines->put_Position(windowStart + static_cast<LONG>(block.start));
        lines->put_Length(static_cast<LONG>(block.length));
        ComPtr<CKVBMessagePart> part;
        vlm::ThrowIfFailed(vlm::CreateObject(part));
        part->HeaderList().KVBSetParamByName("Content-Transfer-Encoding", "x-uuencode");
        vlm::ThrowIfFailed(part->put_Body(lines.Get()));
        entries_.push_back({KVBSafeFileName(block.name), ComPtr<IKVBMessagePart>(part.Get())});
    }
}

LONG CKVBMessageAttachments::KVBBuildAttachmentPart(std::string_view name, std::string_view bytes,
                                                    LONG allow8BitHeaders, LONG encoding) {
    const ComPtr<CKVBMessagePart> part = KVBMakeAttachmentPart(name, bytes, allow8BitHeaders, encoding);
    if (!part)
        return -1;
    entries_.push_back({std::string(name), ComPtr<IKVBMessagePart>(part.Get())});
    return static_cast<LONG>(entries_.size() - 1);
}

const CKVBMessageAttachments::Entry* CKVBMessageAttachments::At(LONG index) const {
    return index >= 0 && static_cast<std::size_t>(index) < entries_.size() ? &entries_[index] : nullptr;
}

HRESULT CKVBMessageAttachments::Parse(IKVBMessagePart* part) {
    if (!part)
        return S_OK;
    return vlm::InterfaceCall(kSource, [&] {
        ParseTree(part);
        return S_OK;
    });
}

HRESULT CKVBMessageAttachments::get_Count(LONG* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(entries_.size());
    return S_OK;
}

HRESULT CKVBMessageAttachments::Remove(LONG index) {
    if (At(index))
        entries_.erase(entries_.begin() + index);
    return S_OK;
}

HRESULT CKVBMessageAttachments::RemoveAll() {
    entries_.clear();
    return S_OK;
}

HRESULT CKVBMessageAttachments::get_Binary(LONG index, IKVBDataObject** data) {
    if (!data)
        return E_POINTER;
    *data = nullptr;
    const Entry* entry = At(index);
    if (!entry)
        return S_OK;
    return vlm::InterfaceCall(kSource, [&] {
        ComPtr<CKVBMessageDecoder> decoder;
        vlm::ThrowIfFailed(vlm::CreateObject(decoder));
        return decoder->ParsePart(entry->part.Get(), data);
    });
}

HRESULT CKVBMessageAttachments::put_Binary(LONG, IKVBDataObject*) {
    return E_NOTIMPL;
}

HRESULT CKVBMessageAttachments::get_Part(LONG index, IKVBMessagePart** part) {
    if (!part)
        return E_POINTER;
    *part = nullptr;
    if (const Entry* entry = At(index))
        return entry->part.CopyTo(part);
    return S_OK;
}

HRESULT CKVBMessageAttachments::put_Part(LONG, IKVBMessagePart*) {
    return E_NOTIMPL;
}

HRESULT CKVBMessageAttachments::get_Filename(LONG index, BSTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    const Entry* entry = At(index);
    if (!entry)
        return S_OK;
    return vlm::InterfaceCall(kSource, [&] {
        vlm::StoreAnsiAsBstr(entry->name, name);
        return S_OK;
    });
}

HRESULT CKVBMessageAttachments::put_Filename(LONG, BSTR) {
    return E_NOTIMPL;
}

HRESULT CKVBMessageAttachments::put_Parameters(IKVBMessageParameters* parameters) {
    parameters_ = parameters;
    return S_OK;
}

HRESULT CKVBMessageAttachments::AttachFile(BSTR path, LONG* index) {
    if (!index)
        return E_POINTER;
    *index = -1;
    return vlm::InterfaceCall(kSource, [&] {
        const std::string file = vlm::AnsiOfBstr(path);
        const std::string bytes = vlm::ReadAttachmentFile(file);
        *index = KVBBuildAttachmentPart(KVBSafeFileName(file), bytes, 0, 2);
        return *index < 0 ? E_FAIL : S_OK;
    });
}

HRESULT CKVBMessageAttachments::Attach(BSTR text, BSTR name, LONG allow8BitHeaders, LONG encoding,
                                       LONG* index) {
    if (!index)
        return E_POINTER;
    *index = -1;
    if (!text)
        return E_FAIL;
    return vlm::InterfaceCall(kSource, [&] {
        *index =
            KVBBuildAttachmentPart(vlm::AnsiOfBstr(name), vlm::AnsiOfBstr(text), allow8BitHeaders, encoding);
        return *index < 0 ? E_FAIL : S_OK;
    });
}

HRESULT CKVBMessageAttachments::AttachObject(IKVBDataObject* data, BSTR name, LONG allow8BitHeaders,
                                             LONG encoding, LONG* index) {
    if (!index)
        return E_POINTER;
    *index = -1;
    if (!data)
        return E_FAIL;
    return vlm::InterfaceCall(kSource, [&] {
        KVBDataObjectBytes view;
        vlm::ThrowIfFailed(KVBLockDataObjectBytes(data, view));
        *index = KVBBuildAttachmentPart(vlm::AnsiOfBstr(name), WindowOf(view), allow8BitHeaders, encoding);
        return *index < 0 ? E_FAIL : S_OK;
    });
}
