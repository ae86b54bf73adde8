#include "vortane/PartTree.h"

#include "platform/com/ComError.h"
#include "vortane/AnsiBstr.h"
#include "vortane/ContentType.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"

#include <optional>
#include <string>
#include <utility>

namespace {

constexpr std::u16string_view kPartTreeSource = u"Vortane.KVBMessagePart";

enum class Kind { Leaf, Multipart, Digest, Message };

struct Shape {
    Kind kind = Kind::Leaf;
    std::string boundary; // of a multipart; empty otherwise
};

// inDigest: the part is a part of a multipart/digest, where a part without a type is a message
// (RFC 2046).
Shape ShapeOf(IKVBMessagePart* part, bool inDigest) {
    BSTR value = nullptr;
    vlm::ThrowIfFailed(part->get_ContentType(&value));
    vlm::Bstr owned = vlm::Bstr::Attach(value);
    if (!value)
        return {inDigest ? Kind::Message : Kind::Leaf, {}};
    ComPtr<CKVBMessageContentType> contentType;
    vlm::ThrowIfFailed(vlm::CreateObject(contentType));
    contentType->ParseField(vlm::AnsiOfBstr(value));
    LONG type = -1, subtype = -1;
    contentType->get_Type(&type);
    contentType->get_SubType(&subtype);
    std::optional<std::string> boundary = contentType->BoundaryValue();
    if (type == kKVBTypeMultipart && boundary && !boundary->empty())
        return {subtype == kKVBSubTypeDigest ? Kind::Digest : Kind::Multipart, std::move(*boundary)};
    if (type == kKVBTypeMessage && subtype == kKVBSubTypeRfc822)
        return {Kind::Message, {}};
    return {};
}

// Whether the delimiter lines written for one boundary read as delimiter lines of the other: the
// same boundary, or one that is the other followed by "--" (the other's close delimiter).
bool Collide(const std::string& a, const std::string& b) {
    return a == b || a == b + "--" || b == a + "--";
}

// Whether a multipart around nodes[at] (the part itself aside) has a boundary that collides with
// boundary. At most kKVBMaxPartNesting steps.
bool CollidesAbove(const std::vector<KVBPartNode>& nodes, const std::vector<std::string>& boundaries,
                   std::size_t at, const std::string& boundary) {
    for (std::size_t up = nodes[at].parent; up != SIZE_MAX; up = nodes[up].parent)
        if (!boundaries[up].empty() && Collide(boundaries[up], boundary))
            return true;
    return false;
}

ComPtr<IKVBDataObject> BodyOf(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    vlm::ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    return body;
}

// Expands nodes[at] and notes the boundary it was split at in boundaries[at] (a new last entry);
// returns whether its children are the parts of a digest.
bool Expand(std::vector<KVBPartNode>& nodes, std::vector<std::string>& boundaries, std::size_t at,
            bool inDigest) {
    IKVBMessagePart* part = nodes[at].part.Get();
    Shape shape = ShapeOf(part, inDigest);
    const Kind kind = shape.kind;
    const ComPtr<IKVBDataObject> body = BodyOf(part);
    const bool multipart = kind == Kind::Multipart || kind == Kind::Digest;
    boundaries.emplace_back();
    if (kind == Kind::Leaf || !body || (multipart && CollidesAbove(nodes, boundaries, at, shape.boundary)))
        return false;
    const int depth = nodes[at].depth + 1;
    if (kind == Kind::Message) {
        ComPtr<CKVBMessagePart> enclosed;
        vlm::ThrowIfFailed(vlm::CreateObject(enclosed));
        vlm::ThrowIfFailed(enclosed->ParseObject(body.Get()));
        nodes[at].enclosesMessage = true;
        nodes.push_back({ComPtr<IKVBMessagePart>(enclosed.Get()), nullptr, false, at, depth});
        return false;
    }
    ComPtr<CKVBMessageParts> parts;
    vlm::ThrowIfFailed(vlm::CreateObject(parts));
    ComPtr<IKVBMessageParameters> headers;
    vlm::ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    vlm::ThrowIfFailed(parts->put_Parameters(headers.Get()));
    vlm::ThrowIfFailed(parts->ParseObject(body.Get()));
    nodes[at].parts = parts.Get();
    boundaries.back() = std::move(shape.boundary);
    LONG count = 0;
    parts->get_PartsCount(&count);
    for (LONG index = 0; index < count; ++index) {
        ComPtr<IKVBMessagePart> child;
        vlm::ThrowIfFailed(parts->get_Part(index, child.ReleaseAndGetAddressOf()));
        nodes.push_back({child, nullptr, false, at, depth});
    }
    return kind == Kind::Digest;
}

} // namespace

HRESULT KVBExpandPartTree(IKVBMessagePart* root, std::vector<KVBPartNode>& nodes) {
    if (!root)
        return E_POINTER;
    return vlm::InterfaceCall(kPartTreeSource, [&] {
        // Breadth-first expansion into a flat list, then a stable reorder into document order.
        std::vector<KVBPartNode> found;
        std::vector<bool> digest;
        std::vector<std::string> boundaries;
        found.push_back({ComPtr<IKVBMessagePart>(root), nullptr, false, SIZE_MAX, 0});
        for (std::size_t at = 0; at < found.size(); ++at) {
            const bool inDigest = at > 0 && digest[found[at].parent];
            if (found[at].depth < kKVBMaxPartNesting) {
                digest.push_back(Expand(found, boundaries, at, inDigest));
            } else {
                digest.push_back(false);
                boundaries.emplace_back();
            }
        }

        std::vector<std::vector<std::size_t>> children(found.size());
        for (std::size_t at = 1; at < found.size(); ++at)
            children[found[at].parent].push_back(at);
        std::vector<std::size_t> newIndex(found.size());
        std::vector<std::size_t> pending{0};
        nodes.clear();
        while (!pending.empty()) {
            const std::size_t at = pending.back();
            pending.pop_back();
            newIndex[at] = nodes.size();
            nodes.push_back(found[at]);
            if (found[at].parent != SIZE_MAX)
                nodes.back().parent = newIndex[found[at].parent];
            for (auto child = children[at].rbegin(); child != children[at].rend(); ++child)
                pending.push_back(*child);
        }
        return S_OK;
    });
}

HRESULT KVBAssemblePartTree(std::vector<KVBPartNode>& nodes) {
    return vlm::InterfaceCall(kPartTreeSource, [&] {
        // A child always follows its parent, so walking backwards rebuilds children first.
        for (std::size_t at = nodes.size(); at-- > 0;) {
            KVBPartNode& node = nodes[at];
            LONG count = 0;
            if (node.parts)
                node.parts->get_PartsCount(&count);
            // A multipart body in which no delimiter was found keeps its bytes: nothing to rebuild.
            if (count > 0) {
                ComPtr<IKVBDataObject> assembled;
                vlm::ThrowIfFailed(node.parts->AssembleObject(assembled.ReleaseAndGetAddressOf()));
                // The parts list writes the header block and the parts: the envelope line in front
                // of them is the part's own and stays.
                CKVBMessagePart* own = CKVBMessagePart::Implementation(node.part.Get());
                std::string envelope = own ? own->EnvelopeLine() : std::string();
                vlm::ThrowIfFailed(node.part->ParseObject(assembled.Get()));
                if (own)
                    own->SetEnvelopeLine(std::move(envelope));
            } else if (node.enclosesMessage) {
                const KVBPartNode& enclosed = nodes[at + 1];
                ComPtr<IKVBDataObject> assembled;
                vlm::ThrowIfFailed(enclosed.part->AssembleObject(assembled.ReleaseAndGetAddressOf()));
                vlm::ThrowIfFailed(node.part->put_Body(assembled.Get()));
            }
        }
        return S_OK;
    });
}
