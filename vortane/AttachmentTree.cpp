#include "vortane/AttachmentTree.h"

#include "platform/com/ComError.h"
#include "vortane/AnsiBstr.h"
#include "vortane/MessageParts.h"

namespace {

void ReadContentType(KVBAttachmentNode& node) {
    BSTR value = nullptr;
    vlm::ThrowIfFailed(node.part->get_ContentType(&value));
    vlm::Bstr owned = vlm::Bstr::Attach(value);
    if (!value)
        return;
    vlm::ThrowIfFailed(vlm::CreateObject(node.contentType));
    node.contentType->ParseField(vlm::AnsiOfBstr(value));
    node.contentType->get_Type(&node.type);
    node.contentType->get_SubType(&node.subtype);
}

// Appends the parts of nodes[at]'s multipart body.
void Split(std::vector<KVBAttachmentNode>& nodes, std::size_t at) {
    IKVBMessagePart* part = nodes[at].part.Get();
    ComPtr<CKVBMessageParts> parts;
    vlm::ThrowIfFailed(vlm::CreateObject(parts));
    ComPtr<IKVBMessageParameters> headers;
    vlm::ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    vlm::ThrowIfFailed(parts->put_Parameters(headers.Get()));
    ComPtr<IKVBDataObject> body;
    vlm::ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    vlm::ThrowIfFailed(parts->ParseObject(body.Get()));
    LONG count = 0;
    parts->get_PartsCount(&count);
    const int depth = nodes[at].depth + 1;
    nodes[at].firstChild = nodes.size();
    nodes[at].childCount = static_cast<std::size_t>(count);
    for (LONG index = 0; index < count; ++index) {
        KVBAttachmentNode child;
        vlm::ThrowIfFailed(parts->get_Part(index, child.part.ReleaseAndGetAddressOf()));
        child.depth = depth;
        nodes.push_back(std::move(child));
    }
}

} // namespace

std::vector<KVBAttachmentNode> KVBExpandAttachmentTree(IKVBMessagePart* root) {
    std::vector<KVBAttachmentNode> nodes(1);
    nodes[0].part = root;
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        ReadContentType(nodes[at]);
        if (nodes[at].type == kKVBTypeMultipart && nodes[at].depth < kKVBMaxPartNesting)
            Split(nodes, at);
    }
    return nodes;
}
