// KVBMAPIBuildAttachments: the attachment table of a message read into a MIME attachment list.
#include "connectors/stores/MAPIConversion.h"
#include "connectors/stores/MAPIProps.h"
#include "connectors/stores/MAPIText.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/layers/SimpleError.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <limits>

namespace {

constexpr ULONG kAttachmentColumns = 4;
// These indexes are positions in the tag list that BuildAttachments passes to SetColumns; a change
// in either place needs the same change in the other.
constexpr ULONG kNumberColumn = 0;
constexpr ULONG kMethodColumn = 1;
constexpr ULONG kLongNameColumn = 2;
constexpr ULONG kShortNameColumn = 3;
// File data is attached in base64 (AttachObject's encoding 2). An embedded message goes as it is
// (encoding 0, 8bit): its own parts are already encoded, and a message/rfc822 entity admits no other
// encoding, so readers would take base64 text for the message. Names may hold 8-bit bytes.
constexpr LONG kAllow8BitHeaders = 1;
constexpr LONG kBase64 = 2;
constexpr LONG kUnencoded = 0;

// MAPI returns a property the row lacks as a column whose tag has type PT_ERROR. Such a column
// gives null here, so callers can tell a missing value from an empty one.
const SPropValue* Column(const SRow& row, ULONG column) {
    if (column >= row.cValues || !row.lpProps || PROP_TYPE(row.lpProps[column].ulPropTag) == PT_ERROR)
        return nullptr;
    return &row.lpProps[column];
}

// A missing column and a null string both give an empty text; callers that must tell them apart
// ask Column as well.
std::string ColumnText(const SRow& row, ULONG column) {
    const SPropValue* value = Column(row, column);
    return value && value->Value.lpszA ? value->Value.lpszA : "";
}

struct Attachment {
    ComPtr<IKVBDataObject> data;
    // Stays when a file has neither name column, or an embedded message has neither a long name
    // nor a usable subject.
    std::string name = "Unknown";
    LONG encoding = kBase64;
};

// The embedded messages one top-level message may still convert, shared by all its levels.
struct EmbeddingBudget {
    // Passed by reference through all levels. The depth limit alone would not bound the work,
    // because each level may hold many embedded messages side by side.
    int left = kMAPIEmbeddedMessageBudget;
};

// Declared ahead because it and ReadEmbeddedMessage call each other, once for each level of
// embedding.
HRESULT BuildAttachments(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                         int depth, EmbeddingBudget& budget, IKVBMessageAttachments** attachments);

// The stream's bytes in a new data object; a failed or short read is a failure.
// The size line takes no result; the extra argument is ignored.
constexpr KVBMAPIStreamTrace kAttachStreamTrace{"AttachStream:Size is %d",
                                                "AttachStream:Read readed %d bytes with code 0x%08x"};

// Reads the whole stream into a string first, because the data object needs its size when it is
// created, and then copies the bytes into the object's array.
HRESULT ReadStream(IStream* stream, ComPtr<IKVBDataObject>& data) {
    // A data object holds at most a LONG count of bytes and one more.
    std::string bytes;
    if (HRESULT hr =
            KVBMAPIReadStream(stream, std::numeric_limits<LONG>::max() - 1, kAttachStreamTrace, bytes);
        FAILED(hr))
        return hr;
    // The cast relies on the limit passed to KVBMAPIReadStream above, which lies below LONG's
    // largest value.
    if (HRESULT made =
            KVBCreateDataObject(static_cast<LONG>(bytes.size()), VT_UI1, data.ReleaseAndGetAddressOf());
        FAILED(made))
        return made;
    VARIANT held;
    VariantInit(&held);
    // GetData lends the object's own array: it is neither cleared nor destroyed here.
    HRESULT hr = data->GetData(VT_UI1, nullptr, &held);
    // A call that succeeds but yields something other than a byte array becomes E_UNEXPECTED, so a
    // success code is never returned without data.
    if (FAILED(hr) || held.vt != (VT_ARRAY | VT_UI1) || !held.parray)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    void* place = nullptr;
    if (FAILED(hr = SafeArrayAccessData(held.parray, &place)))
        return hr;
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(place));
    // Ends the lock that SafeArrayAccessData took; an array still locked could not be destroyed
    // later by its owner.
    SafeArrayUnaccessData(held.parray);
    return S_OK;
}

HRESULT ReadFileData(IAttach* attach, const SRow& row, Attachment& attachment) {
    IUnknown* opened = nullptr;
    HRESULT hr = attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, &opened);
    MAPI_TRACE("Attach:OpenProperty(PR_ATTACH_DATA_BIN): 0x%08x", KVBMAPITraceCode(hr));
    ComPtr<IStream> stream;
    // OpenProperty returns the requested interface through an IUnknown pointer, hence the cast.
    // Attach takes over the reference that came with it, so no further AddRef or Release is
    // needed.
    stream.Attach(reinterpret_cast<IStream*>(opened));
    if (FAILED(hr) || !stream)
        return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
    if (FAILED(hr = ReadStream(stream.Get(), attachment.data)))
        return hr;
    // The long name wins whenever its column is present, even with empty text; the short one
    // serves only when the long one is missing. "Quarterly report.docx" is thus taken over
    // "QUARTE~1.DOC".
    if (const std::string longName = ColumnText(row, kLongNameColumn); Column(row, kLongNameColumn))
        attachment.name = longName;
    else if (Column(row, kShortNameColumn))
        attachment.name = ColumnText(row, kShortNameColumn);
    return S_OK;
}

// Converts the inner message from the inside out: first its own attachments, through
// BuildAttachments one level deeper, then the full message around them, and last the name.
HRESULT ReadEmbeddedMessage(CKVBMAPIHelperImpl& helper, IAttach* attach, const SRow& row,
                            const std::string& folderName, int depth, EmbeddingBudget& budget,
                            Attachment& attachment) {
    IUnknown* opened = nullptr;
    HRESULT hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &opened);
    MAPI_TRACE("Attach::OpenProperty: 0x%08x", KVBMAPITraceCode(hr));
    ComPtr<IMessage> embedded;
    embedded.Attach(reinterpret_cast<IMessage*>(opened));
    if (FAILED(hr) || !embedded)
        return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
    // Depth 0 is the outer message. With a limit of 3, messages embedded at depths 0, 1 and 2
    // would be converted and one found at depth 3 refused, which ends the recursion.
    if (depth >= kMAPIEmbeddedDepthLimit) {
        MAPI_TRACE("MAPILoadAttachments: embedded messages deeper than %d levels are left out",
                   kMAPIEmbeddedDepthLimit);
        return MAPI_E_CALL_FAILED;
    }
    if (budget.left == 0) {
        MAPI_TRACE("MAPILoadAttachments: embedded messages past %d in one message are left out",
                   kMAPIEmbeddedMessageBudget);
        return MAPI_E_CALL_FAILED;
    }
    // Spent before the recursion, so that messages nested in this one draw on what is left. It is
    // not given back when the conversion fails.
    --budget.left;
    MAPI_TRACE("MAPILoadAttachments...");
    ComPtr<IKVBMessageAttachments> inner;
    // The result is not needed: on failure inner stays null, and the message is converted with a
    // null list.
    BuildAttachments(helper, embedded.Get(), folderName, depth + 1, budget, inner.ReleaseAndGetAddressOf());
    MAPI_TRACE("MAPICreateFullMessage...");
    // Caught here so that an embedded message that cannot be converted costs only its own row and
    // not the whole outer message.
    try {
        KVBMAPICreateFullMessage(helper, embedded.Get(), folderName, inner.Get(),
                                 attachment.data.ReleaseAndGetAddressOf());
    } catch (CKVBSimpleError& error) {
        MAPI_TRACE("MAPICreateFullMessage: %s", FormatError(error));
        return MAPI_E_CALL_FAILED;
    }
    if (!attachment.data)
        return MAPI_E_CALL_FAILED;
    // Replaces the base64 default once there is message data to attach.
    attachment.encoding = kUnencoded;
    MAPI_TRACE("MAPI message is created successfully");
    if (Column(row, kLongNameColumn)) {
        attachment.name = ColumnText(row, kLongNameColumn);
        return S_OK;
    }
    LPSPropValue subject = nullptr;
    hr = KVBMAPIGetProp(embedded.Get(), PR_SUBJECT, &subject);
    MAPI_TRACE("MAPIGetProp(PR_SUBJECT): 0x%08x", KVBMAPITraceCode(hr));
    if (KVBMAPIPropPresent(hr, subject) && subject->Value.lpszA) {
        attachment.name = KVBMAPISanitizeFileName(subject->Value.lpszA);
        // The extension is added only to a name without any dot: "Minutes" becomes "Minutes.eml",
        // while "notes.txt" stays as it is.
        if (attachment.name.find('.') == std::string::npos)
            attachment.name += ".eml";
    }
    // Stands outside the test because a property may have been returned even when it was not
    // usable as a subject.
    helper.library->FreeProps(subject);
    return S_OK;
}

HRESULT ReadAttachment(CKVBMAPIHelperImpl& helper, IMessage* message, const SRow& row,
                       const std::string& folderName, int depth, EmbeddingBudget& budget,
                       Attachment& attachment) {
    const SPropValue* number = Column(row, kNumberColumn);
    ComPtr<IAttach> attach;
    // The number column is the key for OpenAttach; a row without it cannot be opened and counts as
    // not found.
    HRESULT hr = number ? message->OpenAttach(number->Value.ul, &IID_IAttachment, MAPI_BEST_ACCESS,
                                              attach.ReleaseAndGetAddressOf())
                        : MAPI_E_NOT_FOUND;
    MAPI_TRACE("Message::OpenAttach: 0x%08x", KVBMAPITraceCode(hr));
    if (FAILED(hr) || !attach)
        return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
    const SPropValue* method = Column(row, kMethodColumn);
    // A missing method counts as 0. Every value other than ATTACH_EMBEDDED_MSG goes to
    // ReadFileData, which fails if the attachment has no binary data to open, and the row is then
    // skipped.
    const LONG methodNumber = method ? method->Value.l : 0;
    MAPI_TRACE("Attachments method: %d", static_cast<int>(methodNumber));
    if (methodNumber == ATTACH_EMBEDDED_MSG)
        return ReadEmbeddedMessage(helper, attach.Get(), row, folderName, depth, budget, attachment);
    return ReadFileData(attach.Get(), row, attachment);
}

// Fills a list row by row and hands it over with Detach only at the end. On each failure return
// *attachments is still null, and the ComPtr releases whatever the list had gathered.
HRESULT BuildAttachments(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                         int depth, EmbeddingBudget& budget, IKVBMessageAttachments** attachments) {
    *attachments = nullptr;
    MAPI_TRACE("MAPILoadAttachments started...");
    ComPtr<IKVBMessageAttachments> list;
    HRESULT hr = CoCreateInstance(CLSID_KVBMessageAttachments, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(list.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !list)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    ComPtr<IMAPITable> table;
    hr = message ? message->GetAttachmentTable(0, table.ReleaseAndGetAddressOf()) : E_POINTER;
    MAPI_TRACE("MAPITable::GetAttachmentTable 0x%08x", KVBMAPITraceCode(hr));
    if (FAILED(hr) || !table)
        return FAILED(hr) ? hr : MAPI_E_CALL_FAILED;
    SizedSPropTagArray<kAttachmentColumns> columns{
        kAttachmentColumns, {PR_ATTACH_NUM, PR_ATTACH_METHOD, PR_ATTACH_LONG_FILENAME, PR_ATTACH_FILENAME}};
    // Must precede QueryRows, since it decides which columns each row has and in what order.
    hr = table->SetColumns(columns.Get(), 0);
    MAPI_TRACE("MAPITable::SetColumns 0x%08x", KVBMAPITraceCode(hr));
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    hr = table->GetRowCount(0, &count);
    MAPI_TRACE("MAPITable::GetRowCount: 0x%08x returned %d rows", KVBMAPITraceCode(hr),
               static_cast<int>(count));
    if (FAILED(hr))
        return hr;

    CKVBMAPIRowSet rows(*helper.library);
    // QueryRows may return fewer rows than asked for, so the loop asks for the rest: with 10 rows
    // and a first batch of 6, the second call asks for 4.
    for (ULONG done = 0; done < count;) {
        hr = table->QueryRows(static_cast<LONG>(count - done), 0, rows.Out());
        MAPI_TRACE("MAPITable::QueryRows: 0x%08x", KVBMAPITraceCode(hr));
        if (FAILED(hr))
            return hr;
        MAPI_TRACE("MAPITable::QueryRows returned %d rows", static_cast<int>(rows.Count()));
        // An empty batch would leave done unchanged and the loop would never end, so it stops here
        // with the rows read so far.
        if (rows.Count() == 0)
            break;
        for (ULONG i = 0; i < rows.Count(); ++i) {
            MAPI_TRACE("Start processing row %d of %d", static_cast<int>(done + i), static_cast<int>(count));
            // Made anew for each row, so that the name and encoding of one attachment cannot carry
            // over to the next.
            Attachment attachment;
            // One attachment that cannot be read is left out; the message keeps the others.
            if (HRESULT read =
                    ReadAttachment(helper, message, rows.Row(i), folderName, depth, budget, attachment);
                FAILED(read)) {
                MAPI_TRACE("MAPILoadAttachments skipped row %d: 0x%08x", static_cast<int>(done + i),
                           KVBMAPITraceCode(read));
                continue;
            }
            MAPI_TRACE("AttachName is %s", attachment.name.c_str());
            LONG index = -1;
            list->AttachObject(attachment.data.Get(), KVBBstrText(attachment.name).Get(), kAllow8BitHeaders,
                               attachment.encoding, &index);
        }
        // Counts skipped rows too, since it tracks the position in the table and not the number of
        // attachments in the list.
        done += rows.Count();
    }
    MAPI_TRACE("MAPILoadAttachments succeeded...");
    *attachments = list.Detach();
    return S_OK;
}

} // namespace

HRESULT KVBMAPIBuildAttachments(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                                IKVBMessageAttachments** attachments) {
    // One budget for each top-level message, created here so that separate calls do not use up
    // each other's share.
    EmbeddingBudget budget;
    return BuildAttachments(helper, message, folderName, 0, budget, attachments);
}
