#include "output/MessageAttachments.h"

#include "framework/interfaces/MimeObjects.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextBuffer.h"
#include "output/AttachmentNaming.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "vortane/MessageDecoderInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <algorithm>
#include <set>
#include <utility>

namespace message_attachments {

// Where a part's body lies in the message's bytes: what tells a part of the list from the same part met
// again on the walk, since both are cut from one text.
using BodyWindow = std::pair<LONG, LONG>;

BodyWindow WindowOf(IKVBMessagePart* part) {
    ComPtr<IKVBDataObject> body;
    LONG position = -1, length = -1;
    if (part && SUCCEEDED(part->get_Body(body.ReleaseAndGetAddressOf())) && body) {
        body->get_Position(&position);
        body->get_Length(&length);
    }
    return {position, length};
}

// The first word of a field's value, up to ";", without blanks, in lower case.
std::string FirstWord(BSTR value) {
    std::string text =
        value ? vlm::WideToAnsi(std::u16string_view(value, SysStringLen(value))) : std::string();
    text = text.substr(0, text.find(';'));
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    std::transform(text.begin(), text.end(), text.begin(), vlm::AsciiToLower);
    return text;
}

std::string MediaType(IKVBMessagePart* part) {
    vlm::Bstr value;
    part->get_ContentType(value.ReleaseAndGetAddressOf());
    return FirstWord(value.Get());
}

bool IsDeclaredAttachment(IKVBMessagePart* part) {
    vlm::Bstr value;
    part->get_ContentDisposition(value.ReleaseAndGetAddressOf());
    return FirstWord(value.Get()) == "attachment";
}

std::vector<ComPtr<IKVBMessagePart>> ChildrenOf(IKVBMessagePart* part) {
    std::vector<ComPtr<IKVBMessagePart>> children;
    const auto parts = vlm::NewMimeObject<IKVBMessageParts>(CLSID_KVBMessageParts);
    ComPtr<IKVBMessageParameters> headers;
    ComPtr<IKVBDataObject> body;
    if (!parts || FAILED(part->get_Headers(headers.ReleaseAndGetAddressOf())) ||
        FAILED(part->get_Body(body.ReleaseAndGetAddressOf())) ||
        FAILED(parts->put_Parameters(headers.Get())) || FAILED(parts->ParseObject(body.Get())))
        return children;
    LONG count = 0;
    parts->get_PartsCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKVBMessagePart> child;
        if (SUCCEEDED(parts->get_Part(i, child.ReleaseAndGetAddressOf())) && child)
            children.push_back(std::move(child));
    }
    return children;
}

class Walk {
public:
    explicit Walk(std::vector<KVBMessageAttachment>& out) : out_(out) {}

    bool Message(IKVBMessagePart* root, int depth) {
        const auto list = vlm::NewMimeObject<IKVBMessageAttachments>(CLSID_KVBMessageAttachments);
        LONG count = 0;
        if (!list || FAILED(list->Parse(root)) || FAILED(list->get_Count(&count)))
            return false;
        std::set<BodyWindow> listed;
        for (LONG i = 0; i < count; ++i) {
            vlm::Bstr name;
            list->get_Filename(i, name.ReleaseAndGetAddressOf());
            ComPtr<IKVBMessagePart> part;
            list->get_Part(i, part.ReleaseAndGetAddressOf());
            listed.insert(WindowOf(part.Get()));
            out_.push_back({KVBAnsiText(name.Get()), list, i, nullptr});
        }
        if (MediaType(root).rfind("multipart/", 0) != 0) {
            if (listed.count(WindowOf(root)) == 0)
                NamedBody(root);
            return true;
        }
        Bodies bodies;
        return Part(root, listed, bodies, depth);
    }

    // Whether an enclosed message lay deeper than kKVBMaxEnclosedMessageDepth: written whole, not opened.
    bool TooDeep() const { return tooDeep_; }

private:
    struct Bodies {
        bool text = false;
        bool html = false;
    };

    bool Part(IKVBMessagePart* part, const std::set<BodyWindow>& listed, Bodies& bodies, int depth) {
        const std::string type = MediaType(part);
        if (type.rfind("multipart/", 0) == 0) {
            // The list stops at the same depth.
            if (nesting_ >= kKVBMaxPartNesting)
                return true;
            ++nesting_;
            bool read = true;
            for (const ComPtr<IKVBMessagePart>& child : ChildrenOf(part))
                read = Part(child.Get(), listed, bodies, depth) && read;
            --nesting_;
            return read;
        }
        if (!IsDeclaredAttachment(part)) {
            bool* body = type.empty() || type == "text/plain" ? &bodies.text
                         : type == "text/html"                ? &bodies.html
                                                              : nullptr;
            if (body && !*body) {
                *body = true;
                return true;
            }
        }
        const bool enclosed = type == "message/rfc822";
        if (listed.count(WindowOf(part)) == 0)
            out_.push_back({enclosed
                                ? "message.eml"
                                : std::string(kKVBAttachmentFallbackName) + KVBExtensionOfMediaType(type),
                            nullptr, 0, ComPtr<IKVBMessagePart>(part)});
        if (!enclosed)
            return true;
        if (depth >= kKVBMaxEnclosedMessageDepth) {
            tooDeep_ = true;
            return true;
        }
        const KVBMessageAttachment found{{}, nullptr, 0, ComPtr<IKVBMessagePart>(part)};
        const ComPtr<IKVBDataObject> bytes = found.Bytes();
        const auto inner = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
        // One that does not parse is still written whole as message.eml, beside every other attachment.
        if (!bytes || !inner || FAILED(inner->ParseObject(bytes.Get())))
            return true;
        return Message(inner.Get(), depth + 1);
    }

    // The list takes the only part of a message for its text and names nothing in it; a body that names
    // a file of its own (a Content-Disposition "filename", a Content-Type "name") is saved by mail readers
    // all the same, and is written under that name. The list's own naming finds the name: asked about a
    // copy of the part declared an attachment, without the description that would name a declared part.
    void NamedBody(IKVBMessagePart* root) {
        const auto copy = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
        const auto list = vlm::NewMimeObject<IKVBMessageAttachments>(CLSID_KVBMessageAttachments);
        ComPtr<IKVBMessageParameters> from, to;
        ComPtr<IKVBDataObject> body;
        if (!copy || !list || FAILED(root->get_Headers(from.ReleaseAndGetAddressOf())) || !from ||
            FAILED(copy->get_Headers(to.ReleaseAndGetAddressOf())) || !to ||
            FAILED(root->get_Body(body.ReleaseAndGetAddressOf())) || FAILED(copy->put_Body(body.Get())))
            return;
        LONG fields = 0;
        from->get_ParamCount(&fields);
        for (LONG i = 0; i < fields; ++i) {
            vlm::Bstr name, value;
            from->get_ParamName(i, name.ReleaseAndGetAddressOf());
            from->get_Param(i, value.ReleaseAndGetAddressOf());
            to->AddParamByName(name.Get(), value.Get());
        }
        to->RemoveByName(vlm::Bstr(u"Content-Description").Get());
        vlm::Bstr disposition;
        root->get_ContentDisposition(disposition.ReleaseAndGetAddressOf());
        const std::u16string_view given =
            disposition.Get() ? std::u16string_view(disposition.Get(), SysStringLen(disposition.Get()))
                              : std::u16string_view();
        const std::size_t parameters = given.find(u';');
        std::u16string declared(u"attachment");
        if (parameters != std::u16string_view::npos)
            declared.append(given.substr(parameters));
        LONG count = 0;
        if (FAILED(copy->put_ContentDisposition(vlm::Bstr(declared).Get())) ||
            FAILED(list->Parse(copy.Get())) || FAILED(list->get_Count(&count)))
            return;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKVBMessagePart> part;
            list->get_Part(i, part.ReleaseAndGetAddressOf());
            if (WindowOf(part.Get()) != WindowOf(root))
                continue;
            vlm::Bstr name;
            list->get_Filename(i, name.ReleaseAndGetAddressOf());
            out_.push_back({KVBAnsiText(name.Get()), list, i, nullptr});
            return;
        }
    }

    std::vector<KVBMessageAttachment>& out_;
    int nesting_ = 0;
    bool tooDeep_ = false;
};

} // namespace message_attachments

ComPtr<IKVBDataObject> KVBMessageAttachment::Bytes() const {
    ComPtr<IKVBDataObject> bytes;
    if (list) {
        list->get_Binary(index, bytes.ReleaseAndGetAddressOf());
        return bytes;
    }
    const auto decoder = vlm::NewMimeObject<IKVBMessageDecoder>(CLSID_KVBMessageDecoder);
    if (!decoder || !part || FAILED(decoder->ParsePart(part.Get(), bytes.ReleaseAndGetAddressOf())))
        return nullptr;
    return bytes;
}

bool KVBListMessageAttachments(IKVBMessagePart* root, std::vector<KVBMessageAttachment>& attachments,
                               bool* tooDeep) {
    attachments.clear();
    message_attachments::Walk walk(attachments);
    const bool read = root && walk.Message(root, 0);
    if (tooDeep)
        *tooDeep = walk.TooDeep();
    return read;
}

std::string KVBExtensionOfMediaType(const std::string& mediaType) {
    static constexpr std::pair<const char*, const char*> kExtensions[] = {
        {"text/plain", ".txt"},      {"text/html", ".html"},         {"text/csv", ".csv"},
        {"text/calendar", ".ics"},   {"text/xml", ".xml"},           {"application/xml", ".xml"},
        {"application/pdf", ".pdf"}, {"application/zip", ".zip"},    {"application/json", ".json"},
        {"image/png", ".png"},       {"image/jpeg", ".jpg"},         {"image/gif", ".gif"},
        {"message/rfc822", ".eml"},  {"application/msword", ".doc"},
    };
    for (const auto& [type, extension] : kExtensions)
        if (mediaType == type)
            return extension;
    return ".bin";
}
