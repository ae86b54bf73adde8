// Whole messages from arbitrary bytes: the message parsed into its tree of parts (multipart bodies
// and enclosed messages), every leaf body decoded, the address fields read, and the tree written
// back into one message, twice over. No leaf's bytes are lost or changed on the way. (What may
// change is the form: header lines are written in one form, an empty last occurrence of a repeated
// field is not written, and an entity written without body reads back with an empty one.)
#include "vortane/DataObjectBytes.h"
#include "vortane/Mailboxes.h"
#include "vortane/MessagePart.h"
#include "vortane/PartTree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// line is the caller's: the report names the requirement that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (condition)
        return;
    std::fprintf(stderr, "mime: the requirement at line %d does not hold\n", line);
    std::abort();
}

ComPtr<IKVBDataObject> ObjectOver(std::string_view bytes) {
    ComPtr<IKVBDataObject> object;
    Require(KVBCreateByteDataObject(static_cast<LONG>(bytes.size()), VT_UI1,
                                    object.ReleaseAndGetAddressOf()) == S_OK);
    KVBDataObjectBytes view;
    Require(KVBLockDataObjectBytes(object.Get(), view) == S_OK);
    if (!bytes.empty())
        std::memcpy(view.bytes, bytes.data(), bytes.size());
    return object;
}

std::string Bytes(IKVBDataObject* object) {
    KVBDataObjectBytes view;
    Require(KVBLockDataObjectBytes(object, view) == S_OK);
    return std::string(reinterpret_cast<const char*>(view.bytes), static_cast<std::size_t>(view.size));
}

std::u16string Text(BSTR text) {
    std::u16string held = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
    SysFreeString(text);
    return held;
}

// Each address read before any name (the names left undecoded) reads as read beside its name, and so do
// the names read after.
void RequireAddressesApartAsTogether(std::string_view value, CKVBMessageMailboxes& together) {
    ComPtr<CKVBMessageMailboxes> apart;
    Require(vlm::CreateObject(apart) == S_OK);
    apart->KVBParseMailboxes(value, CKVBMessageMailboxes::Reading::OnDemand);
    Require(apart->Size() == together.Size());
    const auto entries = static_cast<LONG>(together.Size());
    using Getter = HRESULT (CKVBMessageMailboxes::*)(LONG, BSTR*);
    for (const Getter get : {&CKVBMessageMailboxes::get_Address, &CKVBMessageMailboxes::get_FullName}) {
        for (LONG i = 0; i < entries; ++i) {
            BSTR read = nullptr;
            BSTR expected = nullptr;
            Require((apart.Get()->*get)(i, &read) == S_OK && (together.*get)(i, &expected) == S_OK);
            Require(Text(read) == Text(expected));
        }
    }
}

void ReadAddresses(IKVBMessagePart* message) {
    ComPtr<IKVBMessageParameters> list;
    Require(message->get_Headers(list.ReleaseAndGetAddressOf()) == S_OK);
    ComPtr<CKVBMessageMailboxes> mailboxes;
    Require(vlm::CreateObject(mailboxes) == S_OK);
    for (const char* field : {"From", "To", "Cc"})
        if (const vlm::HeaderValue* value =
                CKVBMessageParameters::Implementation(list.Get())->KVBFindParamValue(field)) {
            mailboxes->KVBParseMailboxes(*value);
            RequireAddressesApartAsTogether(*value, *mailboxes.Get());
            mailboxes->KVBAssembleMailboxes();
        }
}

struct Walked {
    std::string assembled;
    std::vector<std::string> leaves; // each leaf's body that holds bytes, in document order
};

Walked ParseWalkAssemble(std::string_view message) {
    ComPtr<CKVBMessagePart> root;
    Require(vlm::CreateObject(root) == S_OK);
    Require(root->ParseObject(ObjectOver(message).Get()) == S_OK);
    std::vector<KVBPartNode> nodes;
    Require(KVBExpandPartTree(root.Get(), nodes) == S_OK);
    Walked walked;
    for (const KVBPartNode& node : nodes) {
        if (node.parent == SIZE_MAX || nodes[node.parent].enclosesMessage)
            ReadAddresses(node.part.Get());
        ComPtr<IKVBDataObject> decoded;
        Require(node.part->get_BinaryBody(decoded.ReleaseAndGetAddressOf()) == S_OK);
        LONG children = 0;
        if (node.parts)
            node.parts->get_PartsCount(&children);
        ComPtr<IKVBDataObject> body;
        Require(node.part->get_Body(body.ReleaseAndGetAddressOf()) == S_OK);
        if (children == 0 && !node.enclosesMessage && body)
            if (std::string bytes = Bytes(body.Get()); !bytes.empty())
                walked.leaves.push_back(std::move(bytes));
    }
    Require(KVBAssemblePartTree(nodes) == S_OK);
    ComPtr<IKVBDataObject> out;
    Require(root->AssembleObject(out.ReleaseAndGetAddressOf()) == S_OK && out);
    walked.assembled = Bytes(out.Get());
    return walked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Walked first = ParseWalkAssemble(std::string_view(reinterpret_cast<const char*>(data), size));
    const Walked second = ParseWalkAssemble(first.assembled);
    const Walked third = ParseWalkAssemble(second.assembled);
    Require(second.leaves == first.leaves);
    Require(third.leaves == second.leaves);
    return 0;
}
