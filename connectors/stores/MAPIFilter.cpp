/*
 * Serves the messages of one MAPI folder to a mail client through the filter's maildrop calls.
 * LockMaildrop opens the source, and LoadMessageList then fills Messages() with hex entry
 * identifiers and sizes. The read calls take an index into that list, reopen the message by its
 * identifier and convert it anew through the MAPIConversion functions. All of them work on
 * source_, so without an open folder the list fails and a read raises. Raised CKVBSimpleError
 * objects are caught in the listing and reading methods and turned into a result by ReportError.
 */
#include "connectors/stores/MAPIFilter.h"

#include "connectors/stores/MAPIConversion.h"
#include "connectors/stores/MAPIText.h"
#include "connectors/stores/MAPIVerbs.h"
#include "connectors/stores/StoreSettings.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/SimpleError.h"
#include "framework/mapi/MAPIEntryID.h"

#include <memory>

namespace {

// Bit in the value of KVBStoreFlags that makes LoadMessageList leave out messages already read.
constexpr LONG kOnlyUnread = 0x400;

// These are positions in the column set given to SetColumns, and the rows come back in the same
// order. kContentsColumns is the number of columns and has to stay last.
enum ContentsColumn : ULONG { kEntryIdColumn, kSizeColumn, kFlagsColumn, kContentsColumns };

// A table of the folder's contents with the listing's columns; raises with the folder's name.
class ContentsTable {
public:
    ContentsTable(IMAPIFolder* folder, const std::string& folderName) : folderName_(folderName) {
        // With deferred errors this call may succeed although the table is unusable, and the
        // failure then shows up in a later call. That is why each following result is checked.
        HRESULT hr = folder->GetContentsTable(MAPI_DEFERRED_ERRORS, table_.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            Raise("GetContentsTable::Can't open messages table", hr);
        SizedSPropTagArray<kContentsColumns> columns{};
        columns.aulPropTag[kEntryIdColumn] = PR_ENTRYID;
        columns.aulPropTag[kSizeColumn] = PR_MESSAGE_SIZE;
        columns.aulPropTag[kFlagsColumn] = PR_MESSAGE_FLAGS;
        hr = table_->SetColumns(columns.Get(), 0);
        if (FAILED(hr))
            Raise("SetColumns::Can't read messages table", hr);
        hr = table_->GetRowCount(0, &count_);
        if (FAILED(hr))
            Raise("GetRowCount::Can't read messages table", hr);
    }

    ULONG Count() const { return count_; }

    // The rows not read yet; null once the table gives no more.
    LPSRowSet QueryRemaining(ULONG read) {
        // read must not exceed Count(), or the unsigned subtraction wraps. The caller owns the
        // returned set and has to free it through the library.
        LPSRowSet rows = nullptr;
        HRESULT hr = table_->QueryRows(static_cast<LONG>(count_ - read), 0, &rows);
        if (FAILED(hr))
            Raise("QueryRows::Can't read messages table", hr);
        return rows;
    }

private:
    [[noreturn]] void Raise(const char* text, HRESULT hr) const {
        ThrowSimpleError(text, folderName_.c_str(), hr);
    }

    ComPtr<IMAPITable> table_;
    // Held by reference, so the string must outlive the table.
    const std::string& folderName_;
    ULONG count_ = 0;
};

// A missing value arrives with the type PT_ERROR and so fails the type test, which gives null. The
// pointer leads into the row and is valid until the row set is freed.
const SPropValue* Column(const SRow& row, ULONG column, ULONG type) {
    if (column >= row.cValues || !row.lpProps || PROP_TYPE(row.lpProps[column].ulPropTag) != type)
        return nullptr;
    return &row.lpProps[column];
}

} // namespace

CKVBMAPIFilter::~CKVBMAPIFilter() {
    source_.Release();
}

HRESULT CKVBMAPIFilter::LockMaildrop() {
    // The old source and its list go first, so a failed login does not leave messages of the
    // previous one behind.
    UnlockMaildrop();
    Messages().RemoveAll();
    try {
        source_.Open(Account());
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    return S_OK;
}

HRESULT CKVBMAPIFilter::UnlockMaildrop() {
    source_.Release();
    return S_OK;
}

HRESULT CKVBMAPIFilter::LoadMessageList() {
    const LONG flags = KVBStoreFlags(Account());
    Messages().RemoveAll();
    if (!source_.folder)
        return E_FAIL;
    try {
        ContentsTable table(source_.folder.Get(), source_.folderName);
        CKVBMAPILibrary& library = *source_.loader;
        // Passed as deleter, this frees each batch at the end of its round, also when the loop
        // breaks or something raises.
        auto freeRows = [&library](LPSRowSet rows) { library.FreeRows(rows); };
        for (ULONG read = 0; read < table.Count();) {
            const std::unique_ptr<SRowSet, decltype(freeRows)> rows(table.QueryRemaining(read), freeRows);
            if (!rows || rows->cRows == 0)
                break;
            // Counts rows taken from the table, not messages listed: of 10 rows with 4 skipped as
            // read, this reaches 10 while the list gets 6.
            read += rows->cRows;
            for (ULONG i = 0; i < rows->cRows; ++i) {
                const SRow& row = rows->aRow[i];
                const SPropValue* id = Column(row, kEntryIdColumn, PT_BINARY);
                const SPropValue* size = Column(row, kSizeColumn, PT_LONG);
                const SPropValue* messageFlags = Column(row, kFlagsColumn, PT_LONG);
                // A row without flags is not known to be read, so it stays in the list.
                if ((flags & kOnlyUnread) && messageFlags && (messageFlags->Value.ul & MSGFLAG_READ))
                    continue;
                // A row without an identifier names no message a client could ask for again.
                if (!id || id->Value.bin.cb == 0)
                    continue;
                KVBBrokerMessageRecord record;
                // The hex text is what KVBMAPIOpenMessage later parses back into the entry
                // identifier.
                record.Uid = CKVBMAPIEntryID("", *id).ToHex();
                record.Size = size ? size->Value.l : 0;
                record.SourceLength = static_cast<DWORD>(record.Size);
                Messages().Add(record);
            }
        }
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    return S_OK;
}

void CKVBMAPIFilter::RequireFolder() const {
    // An error unlocked the source: its messages stay out of reach until the next login.
    if (!source_.folder)
        ThrowSimpleError("OpenEntry::Can't read message from folder", source_.folderName.c_str(),
                         MAPI_E_CALL_FAILED);
}

std::string CKVBMAPIFilter::ComposeHeader(LONG index) {
    RequireFolder();
    // index must be a valid position in the list made by LoadMessageList; it is not checked here.
    source_.currentMessage = Messages()[index].Uid;
    std::string header;
    KVBMAPIOpenMessage(source_.helper, source_.currentMessage.c_str(), source_.folder.Get(),
                       source_.folderName, header, nullptr);
    return header;
}

std::string CKVBMAPIFilter::ComposeMessage(LONG index) {
    RequireFolder();
    source_.currentMessage = Messages()[index].Uid;
    std::string header;
    ComPtr<IMessage> message;
    KVBMAPIOpenMessage(source_.helper, source_.currentMessage.c_str(), source_.folder.Get(),
                       source_.folderName, header, message.ReleaseAndGetAddressOf());
    ComPtr<IKVBMessageAttachments> attachments;
    // The result is not examined: if the attachment table fails, the pointer stays null and the
    // message is assembled without attachments.
    if (source_.includeAttachments)
        KVBMAPIBuildAttachments(source_.helper, message.Get(), source_.folderName,
                                attachments.ReleaseAndGetAddressOf());
    ComPtr<IKVBDataObject> assembled;
    KVBMAPIReadBodies(source_.helper, message.Get(), header, attachments.Get(),
                      assembled.ReleaseAndGetAddressOf());
    std::string text;
    CKVBDataObjectAccess access;
    // The view belongs to the data object, so the text is copied before both go out of scope.
    if (assembled && SUCCEEDED(access.Open(assembled.Get())))
        text.assign(access.View());
    KVBMAPIEnsureLineEnd(text);
    return text;
}

HRESULT CKVBMAPIFilter::ReadMessage(LONG index, std::string& buffer) {
    // The text is whole before the status line is queued, so a message that cannot be converted is
    // answered "-ERR" (by the base) instead of a status line without a body.
    try {
        buffer = ComposeMessage(index);
    } catch (CKVBSimpleError& error) {
        buffer.clear();
        return ReportError(error);
    }
    // The octet count is the size MAPI reported for the listing, not the length of the converted
    // text.
    const std::string status = "+OK " + std::to_string(Messages()[index].Size) + " octets\r\n";
    QueueReply(status);
    Log(kKVBLogPlain, "<<< " + status);
    OnSourceData(buffer);
    CompleteHeader(buffer);
    return S_OK;
}

HRESULT CKVBMAPIFilter::ReadHeader(LONG index, std::string& buffer) {
    try {
        // ComposeHeader finishes before anything is appended, so a failure leaves the buffer as it
        // was.
        buffer.append(ComposeHeader(index));
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    return S_OK;
}

HRESULT CKVBMAPIFilter::ReadTopText(LONG index, std::int64_t bodyLines,
                                    const std::function<bool(std::string_view)>& take) {
    try {
        // With no body lines wanted, the bodies and attachments are not read at all. Otherwise the
        // whole message goes to take in one piece, uncut. The text is a temporary, so take must
        // copy what it wants to keep.
        take(bodyLines == 0 ? ComposeHeader(index) : ComposeMessage(index));
    } catch (CKVBSimpleError& error) {
        return ReportError(error);
    }
    return S_OK;
}

HRESULT CKVBMAPIFilter::OnMessageVerb(LONG verb, IKVBMessage* message, VARIANT param1, VARIANT,
                                      LONG* retval) {
    if (retval)
        *retval = 0;
    // The verb's outcome travels in *retval, while the method itself answers S_OK.
    const LONG result = KVBMAPIDoVerb(source_, Account(), verb, message, param1);
    if (retval)
        *retval = result;
    return S_OK;
}
