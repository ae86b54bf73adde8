/*
 * Decides where in a MIME message a part belongs, from the message's type, the wanted type and
 * whether a part may be added. FindPart works on the message's own list, while
 * FindAlternativeContainer chooses the list that holds the alternatives and FindInAlternative
 * looks for a type inside such a list. Single-part messages are settled first in all three, with
 * plain text standing in for a missing type. Positions count from 0, and -1 asks the caller to
 * append.
 */
#include "iterators/MessagePartSearch.h"

namespace vlm::parts {

namespace {

using mime::TypeCodes;

constexpr TypeCodes kPlainText{true, kKVBTypeText, kKVBSubTypePlain};

bool IsMultipart(const TypeCodes& codes) {
    return codes.type == kKVBTypeMultipart;
}

void ChangeTo(IKVBMessageParts* parts, LONG subtype) {
    ThrowIfFailed(parts->ChangeContentType(kKVBTypeMultipart, subtype));
}

LONG CountOf(IKVBMessageParts* parts) {
    LONG count = 0;
    ThrowIfFailed(parts->get_PartsCount(&count));
    return count;
}

ComPtr<IKVBMessagePart> PartAt(IKVBMessageParts* parts, LONG index) {
    ComPtr<IKVBMessagePart> part;
    ThrowIfFailed(parts->get_Part(index, part.ReleaseAndGetAddressOf()));
    return part;
}

// A part that declares a disposition or names itself in its type is an attachment, never a body.
bool IsAttachmentLike(IKVBMessagePart* part, const Bstr& contentType) {
    return mime::ContentDispositionOf(part).Get() || mime::HasParameter(contentType.Get(), u"name");
}

} // namespace

std::optional<LONG> FindPart(IKVBMessageParts* parts, const TypeCodes& messageType, const TypeCodes& wanted,
                             Adding adding) {
    // For a text/plain message, wanting text/plain gives 0. Wanting text/html gives nothing, or,
    // when adding, turns the message into multipart/mixed and gives -1.
    if (!messageType.present || !IsMultipart(messageType)) {
        const TypeCodes& own = messageType.present ? messageType : kPlainText;
        if (own == wanted)
            return 0;
        if (adding == Adding::No)
            return std::nullopt;
        ChangeTo(parts, kKVBSubTypeMixed);
        return -1;
    }
    // Adding to a multipart message always appends; parts of the wanted type already there are not
    // looked for.
    if (adding == Adding::Yes) {
        if (messageType.subtype != kKVBSubTypeMixed)
            ChangeTo(parts, kKVBSubTypeMixed);
        return -1;
    }
    const LONG count = CountOf(parts);
    for (LONG at = 0; at < count; ++at) {
        const ComPtr<IKVBMessagePart> part = PartAt(parts, at);
        const Bstr contentType = mime::ContentTypeOf(part.Get());
        // This test comes before the type comparison, so that an attached text file is not taken
        // for the message's text.
        if (IsAttachmentLike(part.Get(), contentType))
            continue;
        const TypeCodes codes = contentType.Get() ? mime::CodesOf(contentType.Get()) : kPlainText;
        if (codes == wanted)
            return at;
    }
    return std::nullopt;
}

std::optional<AlternativeContainer> FindAlternativeContainer(IKVBMessageParts* parts,
                                                             const TypeCodes& messageType,
                                                             const TypeCodes& wanted, Adding adding) {
    ComPtr<IKVBMessageParts> own(parts);
    if (!messageType.present || !IsMultipart(messageType)) {
        const TypeCodes& type = messageType.present ? messageType : kPlainText;
        if (type == wanted)
            return AlternativeContainer{own, 0, -1};
        if (adding == Adding::No)
            return std::nullopt;
        ChangeTo(parts, kKVBSubTypeAlternative);
        return AlternativeContainer{own, -1, -1};
    }
    if (messageType.subtype == kKVBSubTypeAlternative) {
        // The message is itself the list of alternatives, so it is returned whole; a search for
        // any other type without adding ends here.
        if (adding == Adding::Yes || wanted.subtype == kKVBSubTypeAlternative)
            return AlternativeContainer{own, -1, -1};
        return std::nullopt;
    }
    if (CountOf(parts) == 0)
        return std::nullopt;
    const ComPtr<IKVBMessagePart> first = PartAt(parts, 0);
    // A missing Content-Type leaves present false here instead of counting as plain text, because
    // the two cases are handled differently below.
    const TypeCodes firstType = mime::CodesOf(mime::ContentTypeOf(first.Get()).Get());
    const LONG index = adding == Adding::Yes ? -1 : 0;
    bool usable = false;
    bool makeAlternative = false;
    if (!firstType.present) {
        usable = messageType == wanted || adding == Adding::Yes;
        makeAlternative = !(messageType == wanted);
    } else if (firstType.type == kKVBTypeText) {
        // A plain or HTML body at the front can serve only as the first alternative of a new
        // multipart/alternative, so it is of use only when adding.
        usable = makeAlternative = adding == Adding::Yes;
    } else if (IsMultipart(firstType) && firstType.subtype == kKVBSubTypeAlternative) {
        usable = true;
    }
    if (!usable)
        return std::nullopt;
    // The children are parsed into a separate list, so a new alternative has to be assembled and
    // put back into part 0; the final 0 in the result tells the caller so.
    ComPtr<IKVBMessageParts> list = mime::ChildrenOf(first.Get());
    if (makeAlternative)
        ChangeTo(list.Get(), kKVBSubTypeAlternative);
    return AlternativeContainer{list, index, 0};
}

std::optional<LONG> FindInAlternative(IKVBMessageParts* container, const TypeCodes& messageType,
                                      const TypeCodes& wanted) {
    if (!messageType.present || !IsMultipart(messageType)) {
        const TypeCodes& own = messageType.present ? messageType : kPlainText;
        return own == wanted ? std::optional<LONG>(0) : std::nullopt;
    }
    const bool mixed = messageType.subtype == kKVBSubTypeMixed;
    if (!mixed && messageType.subtype != kKVBSubTypeAlternative)
        return std::nullopt;
    const LONG count = CountOf(container);
    for (LONG at = 0; at < count; ++at) {
        const ComPtr<IKVBMessagePart> part = PartAt(container, at);
        const Bstr contentType = mime::ContentTypeOf(part.Get());
        // In multipart/mixed, parts that look like attachments are skipped. In
        // multipart/alternative only parts without a Content-Type are, so a named part can still
        // match there.
        if (mixed ? IsAttachmentLike(part.Get(), contentType) : !contentType.Get())
            continue;
        if (mime::CodesOf(contentType.Get() ? contentType.Get() : Bstr(u"").Get()) == wanted)
            return at;
    }
    return std::nullopt;
}

} // namespace vlm::parts
