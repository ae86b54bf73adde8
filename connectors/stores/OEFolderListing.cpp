/*
 * Turns a folder's message index into broker records. The header gives the index root and count,
 * each value in the tree locates a message record, and that record's text position locates its
 * chain of text blocks. The bytes claimed on the way are added up and compared with the file's
 * size.
 */
#include "connectors/stores/OEFolderListing.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxIndexTree.h"
#include "framework/dbx/DbxMessageInfo.h"
#include "framework/dbx/DbxMessageText.h"
#include "framework/dbx/DbxStream.h"
#include "framework/persistence/NameCrc32.h"

namespace {
// The copy supplies the terminator that a string_view lacks; the checksum therefore covers the
// text only up to its first NUL byte.
std::uint32_t Crc32Of(std::string_view text) {
    return static_cast<std::uint32_t>(KVBNameCRC32(std::string(text).c_str()));
}
} // namespace

std::string KVBOEUidOf(std::string_view messageId, std::string_view subject, DWORD timeSavedLow,
                       DWORD length) {
    return "VLM105:" + std::to_string(Crc32Of(messageId)) + ":" + std::to_string(Crc32Of(subject)) + ":" +
           std::to_string(timeSavedLow) + ":" + std::to_string(length);
}

void KVBListOEFolder(std::istream& folder, KVBBrokerMessageArray& messages) {
    const DbxHeader header(folder);
    const DWORD count = header.GetLong(DbxHeader::kMessageCountOffset);
    const DWORD root = header.GetLong(DbxHeader::kMessageRootOffset);
    if (header.GetLong(DbxHeader::kFileKindOffset) != DbxHeader::kMessageFileKind || count == 0 || root == 0)
        return;
    const DbxIndexTree tree(folder, root, count);
    const std::uint64_t fileSize = vlm::dbx::StreamSize(folder);
    std::uint64_t claimed = 0;
    for (DWORD i = 0; i < tree.GetCount(); ++i) {
        const DbxMessageInfo record(folder, tree.GetValue(i));
        // Added in 64 bits, so a huge body length cannot wrap the sum. Records skipped below count
        // too. In a file of 1000 bytes, claims of 600 and then 500 make 1100 and end the listing.
        claimed += DbxIndexedInfo::kHeadSize + std::uint64_t(record.GetBodyLength());
        if (claimed > fileSize)
            throw DbxException("Error reading file");
        if (!(record.GetPresentMask() & (DWORD(1) << DbxMessageInfo::kTimeCreated)))
            continue;
        const DbxMessageText text(folder, record.GetValueAsLong(DbxMessageInfo::kTextPosition));
        claimed += text.GetClaimedBytes();
        if (claimed > fileSize)
            throw DbxException("Error reading file");
        const std::uint64_t saved = record.GetValueAsTime(DbxMessageInfo::kTimeSaved);
        KVBBrokerMessageRecord listed;
        // The cast keeps the low 32 bits of the saved time for the identifier, while Time below
        // gets the whole value.
        listed.Uid =
            KVBOEUidOf(record.GetText(DbxMessageInfo::kMessageId), record.GetText(DbxMessageInfo::kSubject),
                       static_cast<DWORD>(saved), text.GetLength());
        listed.SourceOffset = listed.TextOffset = text.GetPosition();
        listed.SourceLength = text.GetLength();
        listed.Size = static_cast<LONG>(text.GetLength());
        listed.Time = static_cast<std::int64_t>(saved);
        messages.Add(listed);
    }
}
