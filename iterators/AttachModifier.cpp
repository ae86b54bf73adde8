/*
 * Changes the attachments of a whole message by one of four actions: remove all, remove those
 * matching a mask, attach the files of a list, or attach a text. Update passes Rebuild to
 * UpdateWholeMessage; Rebuild reads the settings from the descriptor, parses the message and lets
 * the chosen action produce a newly assembled data object. Only when there is such an object does
 * it replace the message, so a null result means "leave it alone" throughout. The attaching
 * actions share the helpers that build a part and append it.
 */
#include "iterators/AttachModifier.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/variables/Placeholders.h"
#include "iterators/AttachmentFileList.h"
#include "iterators/AttachmentRemoval.h"
#include "iterators/MimeEditing.h"
#include "platform/win32/LastError.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/MessageCharsetInterface.h"

namespace {

// Layout of the descriptor's flags. For example 0x20013 gives action 3 (attach text), the
// attachment name in use (0x10), no 8-bit headers (0x20 is clear) and encoding 2 from bits 16 to
// 19.
constexpr LONG kActionMask = 0xF;
constexpr LONG kUseAttachmentName = 0x10;
constexpr LONG kAllow8BitHeaders = 0x20;
constexpr int kEncodingShift = 16;
constexpr LONG kEncodingMask = 0xF;

// The numbers are the values of the low four flag bits and must not be renumbered. Values 4 to 15
// have no action and leave the message unchanged.
enum Action : LONG {
    kDeleteAll = 0,
    kDeleteMatching = 1,
    kAddFiles = 2,
    kAddText = 3,
};

ComPtr<IKVBMessageParameters> HeadersOf(IKVBMessagePart* part) {
    ComPtr<IKVBMessageParameters> headers;
    vlm::ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    return headers;
}

// The new attachments object gets the headers of the message's top part before anything is
// attached through it.
ComPtr<IKVBMessageAttachments> AttachmentsFor(IKVBMessagePart* top) {
    const auto attachments = vlm::mime::Make<IKVBMessageAttachments>(CLSID_KVBMessageAttachments);
    attachments->put_Parameters(HeadersOf(top).Get());
    return attachments;
}

// Appends the built attachment at index to the message's parts, the message made multipart/mixed
// first (when it is not).
void AppendAttachment(IKVBMessageParts* parts, IKVBMessageAttachments* attachments, LONG index) {
    ComPtr<IKVBMessagePart> part;
    vlm::ThrowIfFailed(attachments->get_Part(index, part.ReleaseAndGetAddressOf()));
    // A call can succeed and still hand back no part; that is raised as an error before the
    // message's type is touched.
    if (!part)
        throw vlm::ComError(E_UNEXPECTED);
    vlm::ThrowIfFailed(parts->ChangeContentType(kKVBTypeMultipart, kKVBSubTypeMixed));
    vlm::ThrowIfFailed(parts->put_Part(-1, part.Get()));
}

// Starts from an empty string, so a property that can't be read or is not a string yields empty
// text. Taking the length from SysStringLen keeps embedded nulls and gives 0 for a null string.
vlm::Bstr TextProperty(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties, name, value.Get());
    return value.Type() == VT_BSTR
               ? vlm::Bstr(std::u16string_view(value->bstrVal, SysStringLen(value->bstrVal)))
               : vlm::Bstr(u"");
}

// Accepts a number stored in another form, such as the string "1252", which converts to 1252. A
// value that can't be converted gives 0.
LONG NumberProperty(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value(0);
    get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

} // namespace

HRESULT CKVBAttachModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Attachments Modifier", "AttachmentsModifier",
                                    KVBCategoryModifiers, 1, 0);
}

// Reports the variables named in the mask, which Rebuild later expands, whatever action is
// selected.
void CKVBAttachModifier::CollectOwnPlaceholders(KVBVariableTree& names) const {
    ComPtr<IKVBPropertyArray> properties;
    if (IKVBComponent* descriptor = Descriptor())
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    if (properties)
        KVBCollectVariablesW(TextProperty(properties.Get(), "CustomMask").Get(), names);
}

HRESULT CKVBAttachModifier::Update(IDispatch* message, LONG, LONG* result) {
    return vlm::mime::UpdateWholeMessage(*this, message, result,
                                         [this](IKVBMessage* target) { return Rebuild(target); });
}

// Returns true only after the message has been replaced. A missing descriptor, a message that
// doesn't parse, an unknown action or an action without a result gives false.
bool CKVBAttachModifier::Rebuild(IKVBMessage* message) {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    const vlm::Bstr mask = properties ? TextProperty(properties.Get(), "CustomMask") : vlm::Bstr(u"");
    const LONG codePage = properties ? NumberProperty(properties.Get(), "CodePage") : 0;

    const ComPtr<IKVBMessagePart> top = vlm::mime::ParseMessage(message);
    if (!top)
        return false;
    ComPtr<IKVBDataObject> text;
    switch (flags & kActionMask) {
    case kDeleteAll:
        // nullopt stands for no mask at all, so the removal is not limited to certain names.
        text = vlm::attachments::RemoveAttachments(top.Get(), std::nullopt).rebuilt;
        break;
    case kDeleteMatching:
        // An empty mask names no file.
        if (std::string expanded = Expanded(mask.Get()); !expanded.empty())
            text = vlm::attachments::RemoveAttachments(top.Get(), std::move(expanded)).rebuilt;
        break;
    // Attaching files reads its own list from the descriptor; the mask and code page read above
    // play no part in it.
    case kAddFiles:
        text = AttachFiles(top.Get());
        break;
    case kAddText:
        text = AttachText(top.Get(), flags, codePage);
        break;
    default:
        break;
    }
    if (!text)
        return false;
    vlm::mime::ReplaceMessage(message, text.Get());
    return true;
}

// One bad path doesn't stop the rest: of three paths with the second unreadable, two are attached
// and one is logged. If none could be attached, the result is null and the message stays as it
// was.
ComPtr<IKVBDataObject> CKVBAttachModifier::AttachFiles(IKVBMessagePart* top) {
    const ComPtr<IKVBMessageParts> parts = vlm::mime::ChildrenOf(top);
    const ComPtr<IKVBMessageAttachments> attachments = AttachmentsFor(top);
    vlm::Bstr list;
    Descriptor()->get_String(list.ReleaseAndGetAddressOf());
    std::vector<std::string> paths;
    // A list that grows beyond the limit is refused as a whole, not cut short, so no partial set
    // of files is sent.
    if (!vlm::attachments::FileListPaths(KVBAnsiText(list.Get()), variables_, paths)) {
        LogError("The file list would be longer than " + std::to_string(vlm::attachments::kMaxFileList) +
                 " bytes: no file was attached.");
        return nullptr;
    }
    bool attached = false;
    for (const std::string& path : paths) {
        // Preset to -1 so that a call which reports success without setting an index is still
        // treated as a failure.
        LONG index = -1;
        // Cleared first so that the logged code can't be left over from an earlier call; it is
        // read straight after AttachFile, before another call can overwrite it.
        SetLastError(ERROR_SUCCESS);
        const HRESULT hr = attachments->AttachFile(KVBBstrText(path).Get(), &index);
        const DWORD error = GetLastError();
        if (FAILED(hr) || index < 0) {
            ReportAttachFailure(path, error);
            continue;
        }
        AppendAttachment(parts.Get(), attachments.Get(), index);
        WriteDebugLine("File attached", path.c_str(), nullptr);
        attached = true;
    }
    return attached ? vlm::mime::Assembled(parts.Get()) : nullptr;
}

// Expands the start text, turns it into a data object, converts that with the code page and
// attaches the result. The end text serves as the attachment's name, and only when its flag is
// set.
ComPtr<IKVBDataObject> CKVBAttachModifier::AttachText(IKVBMessagePart* top, LONG flags, LONG codePage) {
    const ComPtr<IKVBMessageParts> parts = vlm::mime::ChildrenOf(top);
    ComPtr<IKVBDataObject> text;
    vlm::ThrowIfFailed(
        KVBCreateDataObjectFromBytes(Expanded(startText_.Get()), VT_UI1, text.ReleaseAndGetAddressOf()));
    const auto charset = vlm::mime::Make<IKVBMessageCharset>(CLSID_KVBMessageCharset);
    charset->put_DefaultEncoding(codePage);
    ComPtr<IKVBDataObject> converted;
    vlm::ThrowIfFailed(charset->AssembleObject(text.Get(), converted.ReleaseAndGetAddressOf()));

    const ComPtr<IKVBMessageAttachments> attachments = AttachmentsFor(top);
    vlm::Bstr name;
    if (flags & kUseAttachmentName)
        name = KVBBstrText(Expanded(endText_.Get()));
    LONG index = -1;
    // The 8-bit flag is passed as it stands, 0 or 0x20, not as 0 or 1. Masking after the shift
    // drops the higher flag bits, including copies of the sign bit.
    const HRESULT hr = attachments->AttachObject(converted.Get(), name.Get(), flags & kAllow8BitHeaders,
                                                 (flags >> kEncodingShift) & kEncodingMask, &index);
    // Unlike a failed file, this is not logged; the null result just leaves the message unchanged.
    if (FAILED(hr) || index == -1)
        return nullptr;
    AppendAttachment(parts.Get(), attachments.Get(), index);
    return vlm::mime::Assembled(parts.Get());
}

void CKVBAttachModifier::ReportAttachFailure(const std::string& path, DWORD error) {
    LogError("Can't attach file: " + path + "\r\nError code: " + std::to_string(error));
}

// Logs under the component's script name. It uses the descriptor without a check, relying on
// Rebuild having returned early when there is none.
void CKVBAttachModifier::LogError(const std::string& text) {
    vlm::Bstr scriptName;
    Descriptor()->get_ScriptName(scriptName.ReleaseAndGetAddressOf());
    KVBLogMessage(Debugger(), scriptName.Get(), KVBBstrText(text).Get(), kKVBLogError);
}
