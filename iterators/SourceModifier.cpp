/*
 * Changes one part of a message and writes the reassembled message back. Update passes Rebuild to
 * a helper for whole messages; Rebuild reads the settings, parses the message into parts and hands
 * them to OnOwnParts or OnAlternatives. Both answer the assembled data, or null when nothing is to
 * change, and only a non-null answer replaces the message. New parts come from BuildPart, which
 * encodes them through EncodePart and EncodeBody before they join their container.
 */
#include "iterators/SourceModifier.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/CustomProperty.h"
#include "iterators/MessagePartSearch.h"
#include "vortane/MessageCharsetInterface.h"
#include "vortane/MessageDecoderInterface.h"

namespace {

using vlm::mime::TypeCodes;
using vlm::parts::Adding;

constexpr LONG kSourceActionMask = 0xF;
constexpr LONG kAllow8BitHeaders = 0x10;
constexpr int kEncodingShift = 12;
constexpr LONG kEncodingMask = 0xF;
// The same number as in the encoding bits of Flags, so it can stand in for the configured
// encoding.
constexpr LONG kQuotedPrintable = 1;

// The values are the ones stored in Flags, and their order counts: Rebuild sends those below
// kAddAlternative to OnOwnParts and refuses those above kKeepAlternative.
enum Action : LONG {
    kAddPart = 0,
    kReplacePart = 1,
    kDeletePart = 2,
    kKeepPart = 3,
    kAddAlternative = 4,
    kReplaceAlternative = 5,
    kDeleteAlternative = 6,
    kKeepAlternative = 7,
};

const TypeCodes kMultipartAlternative{true, kKVBTypeMultipart, kKVBSubTypeAlternative};

} // namespace

struct CKVBSourceModifier::Settings {
    LONG action = 0;
    LONG allow8Bit = 0;
    LONG textEncoding = 0;
    LONG codePage = 0;
    vlm::Bstr mimeType; // null when the property is missing
};

namespace {

// The new part's body, type, code page and encoding, and how its text is to be encoded.
struct PartRecipe {
    // A reference, so the settings it comes from must live as long as the recipe; in Rebuild both
    // are locals of the same call.
    const vlm::Bstr& mimeType;
    std::string body;
    LONG codePage;
    LONG allow8Bit;
    LONG textEncoding;
};

// The body through the charset converter into the part's code page, then the transfer encoder.
void EncodeBody(IKVBMessagePart* part, LONG codePage, LONG textEncoding) {
    ComPtr<IKVBDataObject> body;
    vlm::ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    // A part without a body has nothing to encode and stays as it is.
    if (!body)
        return;
    part->put_DefaultEncoding(codePage);
    part->put_DefaultTextEncoding(textEncoding);
    ComPtr<IKVBMessageParameters> headers;
    vlm::ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    // The charset conversion has to come before the transfer encoding: the encoder must see the
    // bytes of the final code page, while a conversion run afterwards would work on already
    // encoded text.
    const auto charset = vlm::mime::Make<IKVBMessageCharset>(CLSID_KVBMessageCharset);
    charset->put_DefaultEncoding(codePage);
    charset->put_Parameters(headers.Get());
    ComPtr<IKVBDataObject> converted;
    vlm::ThrowIfFailed(charset->AssembleObject(body.Get(), converted.ReleaseAndGetAddressOf()));
    const auto decoder = vlm::mime::Make<IKVBMessageDecoder>(CLSID_KVBMessageDecoder);
    decoder->put_DefaultTextEncoding(textEncoding);
    decoder->put_Parameters(headers.Get());
    ComPtr<IKVBDataObject> encoded;
    vlm::ThrowIfFailed(decoder->AssembleObject(converted.Get(), encoded.ReleaseAndGetAddressOf()));
    vlm::ThrowIfFailed(part->put_Body(encoded.Get()));
}

// Text bodies by their type (html always quoted-printable, mail readers expect its long lines
// wrapped), the children of a multipart part in turn; other types stay as they are.
void EncodePart(IKVBMessagePart* part, LONG codePage, LONG textEncoding, int depth) {
    const vlm::Bstr contentType = vlm::mime::ContentTypeOf(part);
    // A part without Content-Type is taken as text and gets the configured encoding.
    if (!contentType.Get()) {
        EncodeBody(part, codePage, textEncoding);
        return;
    }
    const TypeCodes codes = vlm::mime::CodesOf(contentType.Get());
    if (codes.type == kKVBTypeText) {
        EncodeBody(part, codePage, codes.subtype == kKVBSubTypeHtml ? kQuotedPrintable : textEncoding);
    } else if (codes.type == kKVBTypeMultipart && depth < kKVBMaxPartNesting) {
        // Each level adds 1 to depth, and a multipart part at kKVBMaxPartNesting is not entered,
        // which bounds the recursion; its children keep the encoding they have.
        const ComPtr<IKVBMessageParts> children = vlm::mime::ChildrenOf(part);
        LONG count = 0;
        vlm::ThrowIfFailed(children->get_PartsCount(&count));
        for (LONG at = 0; at < count; ++at) {
            ComPtr<IKVBMessagePart> child;
            vlm::ThrowIfFailed(children->get_Part(at, child.ReleaseAndGetAddressOf()));
            EncodePart(child.Get(), codePage, textEncoding, depth + 1);
        }
        // The encoded children are assembled into one object, which the part then parses as its
        // new content.
        vlm::ThrowIfFailed(part->ParseObject(vlm::mime::Assembled(children.Get()).Get()));
    }
}

// Puts the new part at index of container (-1 or beyond the end appends) and answers the
// assembled container.
ComPtr<IKVBDataObject> BuildPart(IKVBMessageParts* container, LONG index, const PartRecipe& recipe) {
    const auto part = vlm::mime::Make<IKVBMessagePart>(CLSID_KVBMessagePart);
    ComPtr<IKVBDataObject> body;
    vlm::ThrowIfFailed(KVBCreateDataObjectFromBytes(recipe.body, VT_UI1, body.ReleaseAndGetAddressOf()));
    vlm::ThrowIfFailed(part->put_Body(body.Get()));
    // The content type object turns the bare type string into the text of the header field. The
    // field must be on the part before EncodePart runs, since that chooses the encoding by it.
    const auto contentType = vlm::mime::Make<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    vlm::ThrowIfFailed(contentType->put_TypeStr(recipe.mimeType.Get()));
    vlm::Bstr field;
    vlm::ThrowIfFailed(contentType->Assemble(field.ReleaseAndGetAddressOf()));
    vlm::ThrowIfFailed(part->put_ContentType(field.Get()));
    part->put_DefaultEncoding(recipe.codePage);
    part->put_Allow8BitHeaders(recipe.allow8Bit);
    part->put_DefaultTextEncoding(recipe.textEncoding);
    EncodePart(part.Get(), recipe.codePage, recipe.textEncoding, 0);
    // The part joins the container only once it is fully encoded, so a failure above leaves the
    // container as it was.
    vlm::ThrowIfFailed(container->put_Part(index, part.Get()));
    return vlm::mime::Assembled(container);
}

// The message's parts with the container assembled back into place (when it was made from one of
// them), assembled.
ComPtr<IKVBDataObject> PutBack(IKVBMessageParts* parts, const vlm::parts::AlternativeContainer& found,
                               ComPtr<IKVBDataObject> container) {
    // A negative fromPart means the container is not one of the message's parts, so its assembled
    // data is already the result.
    if (found.fromPart < 0)
        return container;
    const ComPtr<IKVBMessagePart> rebuilt = vlm::mime::PartFrom(container.Get());
    vlm::ThrowIfFailed(parts->put_Part(found.fromPart, rebuilt.Get()));
    return vlm::mime::Assembled(parts);
}

// Keeps only the part at index of list.
void KeepOnly(IKVBMessageParts* list, LONG index) {
    // The part is fetched before the list is emptied, and this pointer holds it until it is put
    // back. A null part throws before RemoveAll, so the list is not emptied for nothing.
    ComPtr<IKVBMessagePart> kept;
    vlm::ThrowIfFailed(list->get_Part(index, kept.ReleaseAndGetAddressOf()));
    if (!kept)
        throw vlm::ComError(E_UNEXPECTED);
    vlm::ThrowIfFailed(list->RemoveAll());
    vlm::ThrowIfFailed(list->put_Part(-1, kept.Get()));
}

// An empty index means no change. Add and Replace pass the index on as it is, so -1 appends the
// new part for either of them.
ComPtr<IKVBDataObject> OnOwnParts(LONG action, IKVBMessageParts* parts, const TypeCodes& messageType,
                                  const TypeCodes& wanted, const PartRecipe& recipe) {
    const std::optional<LONG> index =
        vlm::parts::FindPart(parts, messageType, wanted, action == kAddPart ? Adding::Yes : Adding::No);
    if (!index)
        return nullptr;
    if (action == kAddPart || action == kReplacePart)
        return BuildPart(parts, *index, recipe);
    // Delete and Keep need a part that exists, so -1 leaves the message unchanged.
    if (*index == -1)
        return nullptr;
    if (action == kDeletePart)
        vlm::ThrowIfFailed(parts->RemovePart(*index));
    else
        KeepOnly(parts, *index);
    return vlm::mime::Assembled(parts);
}

ComPtr<IKVBDataObject> OnAlternatives(LONG action, IKVBMessageParts* parts, const TypeCodes& messageType,
                                      const TypeCodes& wanted, const PartRecipe& recipe) {
    if (action == kAddAlternative) {
        const auto found = vlm::parts::FindAlternativeContainer(parts, messageType, wanted, Adding::Yes);
        // Only -1, the place for appending, lets the new alternative in; any other index leaves
        // the message unchanged.
        if (!found || found->index != -1)
            return nullptr;
        return PutBack(parts, *found, BuildPart(found->list.Get(), -1, recipe));
    }
    // The other three actions search in two steps, first for the multipart/alternative container
    // and then for the wanted type inside it. A miss in either step means no change.
    const auto found =
        vlm::parts::FindAlternativeContainer(parts, messageType, kMultipartAlternative, Adding::No);
    if (!found)
        return nullptr;
    IKVBMessageParts* container = found->list.Get();
    const std::optional<LONG> index = vlm::parts::FindInAlternative(container, messageType, wanted);
    if (!index)
        return nullptr;
    // The new part goes in at the index found, which keeps its rank: in multipart/alternative the
    // order of the parts expresses preference.
    if (action == kReplaceAlternative)
        return PutBack(parts, *found, BuildPart(container, *index, recipe));
    if (action == kDeleteAlternative)
        vlm::ThrowIfFailed(container->RemovePart(*index));
    else
        KeepOnly(container, *index);
    return PutBack(parts, *found, vlm::mime::Assembled(container));
}

} // namespace

HRESULT CKVBSourceModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Message Parts Modifier", "MessagePartsModifier",
                                    KVBCategoryModifiers, 1, 0);
}

HRESULT CKVBSourceModifier::Update(IDispatch* message, LONG, LONG* result) {
    return vlm::mime::UpdateWholeMessage(*this, message, result,
                                         [this](IKVBMessage* target) { return Rebuild(target); });
}

// Splits Flags into its fields: 0x1014 gives action 4, allow8Bit 0x10 and textEncoding 1. Without
// a descriptor or its properties, the fields not yet read keep their defaults.
CKVBSourceModifier::Settings CKVBSourceModifier::ReadSettings() {
    Settings settings;
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return settings;
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    settings.action = flags & kSourceActionMask;
    settings.allow8Bit = flags & kAllow8BitHeaders;
    settings.textEncoding = (flags >> kEncodingShift) & kEncodingMask;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    if (!properties)
        return settings;
    vlm::Variant mimeType;
    // Only a string is accepted; a missing property or one of another type leaves mimeType null.
    if (SUCCEEDED(properties->get_ItemByName(vlm::Bstr(u"MimeType").Get(), mimeType.Get())) &&
        mimeType.Type() == VT_BSTR)
        settings.mimeType = vlm::Bstr(mimeType.Get()->bstrVal);
    vlm::Variant codePage(0);
    get_CustomProperty(properties.Get(), "CodePage", codePage.Get());
    // A value of another type is converted to a long, and one that cannot be converted leaves the
    // code page at 0.
    if (SUCCEEDED(codePage.ChangeType(VT_I4)))
        settings.codePage = codePage->lVal;
    return settings;
}

// Answers true only after the message has been replaced; each early return leaves before that
// step.
bool CKVBSourceModifier::Rebuild(IKVBMessage* message) {
    if (!Descriptor())
        return false;
    const Settings settings = ReadSettings();
    // The mask lets through 0 to 15, so the values 8 to 15 are turned away here, before the
    // message is parsed.
    if (settings.action > kKeepAlternative)
        return false;
    const ComPtr<IKVBMessagePart> top = vlm::mime::ParseMessage(message);
    if (!top)
        return false;
    // The settings go on the message's top part too, not just on the new part, and before its
    // children are taken.
    top->put_DefaultEncoding(settings.codePage);
    top->put_Allow8BitHeaders(settings.allow8Bit);
    top->put_DefaultTextEncoding(settings.textEncoding);
    const ComPtr<IKVBMessageParts> parts = vlm::mime::ChildrenOf(top.Get());
    const TypeCodes messageType = vlm::mime::CodesOf(vlm::mime::ContentTypeOf(top.Get()).Get());
    const TypeCodes wanted = vlm::mime::CodesOf(settings.mimeType.Get());

    vlm::Bstr bodyText;
    Descriptor()->get_String(bodyText.ReleaseAndGetAddressOf());
    // The body text is expanded for each action, although only the adding and replacing ones put
    // it into a part.
    const PartRecipe recipe{settings.mimeType, Expanded(bodyText.Get()), settings.codePage,
                            settings.allow8Bit, settings.textEncoding};
    // The two groups run in parallel: action 2 deletes among the message's own parts, action 6
    // among the alternatives.
    const ComPtr<IKVBDataObject> text =
        settings.action < kAddAlternative
            ? OnOwnParts(settings.action, parts.Get(), messageType, wanted, recipe)
            : OnAlternatives(settings.action, parts.Get(), messageType, wanted, recipe);
    if (!text)
        return false;
    vlm::mime::ReplaceMessage(message, text.Get());
    return true;
}
