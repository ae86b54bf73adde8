/*
 * The session works on one open stream, folder_, which LockMaildrop opens and checks and which
 * stays open until the maildrop is unlocked or the filter destroyed. LockMaildrop has to succeed
 * first, because the listing and the reads use folder_ without opening it. LoadMessageList then
 * fills Messages(), whose TextOffset tells the read methods where a message's chain of blocks
 * starts. Damage in the file arrives as a DbxException, which the methods here turn into a log
 * entry and E_FAIL.
 */
#include "connectors/stores/OEFilter.h"

#include "connectors/stores/OEFolderListing.h"
#include "connectors/stores/StoreLock.h"
#include "connectors/stores/StoreSettings.h"
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxMessageText.h"
#include "framework/interfaces/LogTypes.h"
#include "platform/win32/Environment.h"

#include <sys/stat.h>

#include <cerrno>

namespace {
constexpr std::string_view kLineEnd = "\r\n";

std::string SettingsPathOf(IKVBUser* account) {
    const std::string folderFile = KVBStoreText(account, "FolderFile");
    const std::string customDir = KVBStoreText(account, "CustomDir");
    const std::string customFile = KVBStoreText(account, "CustomFile");
    // A set check with an empty text falls through to the next choice. The parts are joined
    // without a separator: "/mail/" and "Inbox.dbx" give "/mail/Inbox.dbx", but "/mail" would give
    // "/mailInbox.dbx".
    if (KVBStoreNumber(account, "CheckCustomDir") != 0 && !customDir.empty())
        return customDir + folderFile;
    if (KVBStoreNumber(account, "CheckCustomFile") != 0 && !customFile.empty())
        return customFile;
    return KVBStoreText(account, "FolderDir") + folderFile;
}
} // namespace

CKVBOEFilter::~CKVBOEFilter() {
    CloseFolder();
}

std::string CKVBOEFilter::FolderPathOf(IKVBUser* account) {
    return ExpandedPath(SettingsPathOf(account), CKVBOEFilter::kExpandedPathMax);
}

void CKVBOEFilter::ReportFileError(std::string_view message, int code) {
    Log(kKVBLogError, KVBFileErrorReport(path_, message, code, ": "));
}

void CKVBOEFilter::CloseFolder() {
    if (folder_.is_open())
        folder_.close();
    // A failed open() leaves the stream's error bits set even though nothing is open, so they are
    // cleared in that case too.
    folder_.clear();
}

HRESULT CKVBOEFilter::LockMaildrop() {
    CloseFolder();
    if (KVBStoreNumber(Account(), "CheckSubFolders") != 0) {
        Log(kKVBLogError, "Please, choose single Outlook Express folder for processing in the Broker mode");
        return E_FAIL;
    }
    path_ = FolderPathOf(Account());
    // Only a regular file: opening a pipe would wait for a writer.
    struct stat info {};
    // Stays 0 when the system reports no error, so damage found by DbxHeader is logged without an
    // error number.
    int error = 0;
    if (stat(path_.c_str(), &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else {
        folder_.open(path_, std::ios::in | std::ios::binary);
        if (!folder_.is_open())
            error = errno;
    }
    try {
        // Thrown only to reach the catch below, so that system errors and damaged headers share
        // one way out.
        if (error != 0)
            throw DbxException("Error reading file");
        const DbxHeader header(folder_);
        if (header.GetLong(DbxHeader::kFileKindOffset) != DbxHeader::kMessageFileKind) {
            ReportFileError("Invalid Outlook Express message file: ");
            CloseFolder();
            return E_FAIL;
        }
    } catch (const DbxException& e) {
        ReportFileError(e.what(), error);
        CloseFolder();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBOEFilter::UnlockMaildrop() {
    CloseFolder();
    return S_OK;
}

HRESULT CKVBOEFilter::LoadMessageList() {
    Messages().RemoveAll();
    try {
        KVBListOEFolder(folder_, Messages());
    } catch (const DbxException& e) {
        ReportFileError(e.what());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBOEFilter::ReadHeader(LONG index, std::string& buffer) {
    try {
        const DbxMessageText text(folder_, Messages()[index].TextOffset);
        // Collected apart from buffer, so a chain that breaks halfway adds nothing to the caller's
        // text.
        std::string header;
        text.ReadHeader(folder_, header);
        buffer.append(header);
    } catch (const DbxException& e) {
        ReportFileError(e.what());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBOEFilter::ReadMessage(LONG index, std::string& buffer) {
    const KVBBrokerMessageRecord& record = Messages()[index];
    try {
        const DbxMessageText text(folder_, record.TextOffset);
        // Queued before the first chunk, since OnSourceData may send text on at once and the
        // status line has to precede it.
        QueueStatusLine(record.Size);
        text.Read(folder_, [&](std::string_view chunk) {
            buffer.append(chunk);
            OnSourceData(chunk);
            return true;
        });
    } catch (const DbxException& e) {
        // The base answers "-ERR" when nothing was sent yet, else ends what was sent.
        ReportFileError(e.what());
        return E_FAIL;
    }
    if (buffer.size() > kLineEnd.size() && !buffer.ends_with(kLineEnd)) {
        buffer.append(kLineEnd);
        OnSourceData(kLineEnd);
    }
    CompleteHeader(buffer);
    return S_OK;
}

// The line limit is not applied here: take itself is handed to Read as its callback and receives
// the chunks as they come, which need not end at line ends.
HRESULT CKVBOEFilter::ReadTopText(LONG index, std::int64_t,
                                  const std::function<bool(std::string_view)>& take) {
    try {
        const DbxMessageText text(folder_, Messages()[index].TextOffset);
        text.Read(folder_, take);
    } catch (const DbxException& e) {
        ReportFileError(e.what());
        return E_FAIL;
    }
    return S_OK;
}
