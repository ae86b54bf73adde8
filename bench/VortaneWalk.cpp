#include "bench/Workload.h"

#include "vortane/DataObjectBytes.h"
#include "vortane/Mailboxes.h"
#include "vortane/MessageDecoder.h"
#include "vortane/MessagePart.h"
#include "vortane/PartTree.h"

#include <cstring>
#include <vector>

namespace vlm::bench {

namespace {

constexpr std::string_view kAddressFields[] = {"From", "To", "Cc"};

std::size_t WindowSize(IKVBDataObject* object) {
    KVBDataObjectBytes view;
    return object && SUCCEEDED(KVBLockDataObjectBytes(object, view)) ? static_cast<std::size_t>(view.size)
                                                                     : 0;
}

std::size_t CountAddresses(IKVBMessagePart* message, CKVBMessageMailboxes& mailboxes) {
    std::size_t count = 0;
    ComPtr<IKVBMessageParameters> list;
    message->get_Headers(list.ReleaseAndGetAddressOf());
    const CKVBMessageParameters* headers = CKVBMessageParameters::Implementation(list.Get());
    if (!headers)
        return 0;
    for (std::string_view field : kAddressFields)
        if (const vlm::HeaderValue* value = headers->KVBFindParamValue(field)) {
            mailboxes.KVBParseMailboxes(*value);
            count += mailboxes.Size();
        }
    return count;
}

std::size_t DecodedSize(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    part->get_Body(body.ReleaseAndGetAddressOf());
    if (!body)
        return 0;
    ComPtr<IKVBMessageParameters> headers;
    part->get_Headers(headers.ReleaseAndGetAddressOf());
    ComPtr<CKVBMessageDecoder> decoder;
    ComPtr<IKVBDataObject> decoded;
    if (FAILED(vlm::CreateObject(decoder)) || FAILED(decoder->put_Parameters(headers.Get())) ||
        FAILED(decoder->ParseObject(body.Get(), decoded.ReleaseAndGetAddressOf())))
        return 0;
    return WindowSize(decoded.Get());
}

} // namespace

WorkTotals WalkWithVortane(std::string_view message) {
    WorkTotals totals;
    ComPtr<IKVBDataObject> data;
    KVBDataObjectBytes view;
    ComPtr<CKVBMessagePart> root;
    ComPtr<CKVBMessageMailboxes> mailboxes;
    if (FAILED(KVBCreateByteDataObject(static_cast<LONG>(message.size()), VT_UI1,
                                       data.ReleaseAndGetAddressOf())) ||
        FAILED(KVBLockDataObjectBytes(data.Get(), view)) || FAILED(vlm::CreateObject(root)) ||
        FAILED(vlm::CreateObject(mailboxes))) {
        ++totals.failures;
        return totals;
    }
    std::memcpy(view.bytes, message.data(), message.size());
    std::vector<KVBPartNode> nodes;
    if (FAILED(root->ParseObject(data.Get())) || FAILED(KVBExpandPartTree(root.Get(), nodes))) {
        ++totals.failures;
        return totals;
    }
    for (const KVBPartNode& node : nodes) {
        ++totals.parts;
        const bool isMessage = node.parent == SIZE_MAX || nodes[node.parent].enclosesMessage;
        if (isMessage)
            totals.addresses += CountAddresses(node.part.Get(), *mailboxes);
        LONG children = 0;
        if (node.parts)
            node.parts->get_PartsCount(&children);
        if (children == 0 && !node.enclosesMessage)
            totals.decodedBytes += DecodedSize(node.part.Get());
    }
    return totals;
}

} // namespace vlm::bench
