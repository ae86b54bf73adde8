// Outlook Express folder files (.dbx) from arbitrary bytes: the header, the information block, the
// folder tree and every folder record it lists, each field read as its kind says; then the same bytes
// as a message folder: the store's listing, and each listed message's text as RETR and the header
// filtering read it, stuffed as the client gets it. Damage ends a read with a DbxException; nothing
// reads outside what the file holds, and no chain is walked without end.
//
// Input layout: the head of a folder file is 0x24BC bytes, of which the reader looks at the first
// 0x100 only, so the input's first 0x100 bytes are those, the rest of the head is zeros, and the
// input's remaining bytes follow the head (file position 0x24BC on). An input shorter than 0x100
// bytes is a file cut short inside its head.
#include "connectors/BrokerReply.h"
#include "connectors/stores/OEFolderListing.h"
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxFolderInfo.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxIndexTree.h"
#include "framework/dbx/DbxInfoBlock.h"
#include "framework/dbx/DbxMessageText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kHeadPart = 0x100;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

std::string FileOf(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string file(bytes, size < kHeadPart ? size : kHeadPart);
    if (size >= kHeadPart) {
        file.resize(DbxHeader::kSize, '\0');
        file.append(bytes + kHeadPart, size - kHeadPart);
    }
    return file;
}

// Touches every byte a field hands out, so that a read past the record shows.
unsigned ReadFields(const DbxIndexedInfo& record) {
    unsigned sum = 0;
    for (unsigned index = 0; index < DbxIndexedInfo::kFieldCount; ++index) {
        DWORD length = 0;
        const char* value = record.GetValue(index, &length);
        Require(value != nullptr || length == 0);
        for (DWORD i = 0; i < length; ++i)
            sum += static_cast<unsigned char>(value[i]);
        sum += record.GetValueAsLong(index);
        if (record.GetIndexType(index) == 4 && value)
            sum += static_cast<unsigned>(std::strlen(value));
    }
    return sum;
}

// Reads each listed message as RETR does; the stuffed answer has no end line but its last.
unsigned ReadMessages(std::istream& in) {
    KVBBrokerMessageArray messages;
    try {
        KVBListOEFolder(in, messages);
    } catch (const DbxException&) {
    }
    unsigned sum = 0;
    for (LONG i = 0; i < messages.Count(); ++i) {
        try {
            const DbxMessageText text(in, messages[i].TextOffset);
            Require(text.GetLength() == messages[i].SourceLength);
            CKVBBrokerReply reply;
            std::uint64_t read = 0;
            text.Read(in, [&](std::string_view chunk) {
                read += chunk.size();
                reply.QueueStuffed(chunk);
                return true;
            });
            Require(read == text.GetLength());
            reply.QueueEndLine();
            const std::string answer = reply.Text();
            Require(answer.find("\n.\r\n") == answer.size() - 4 || answer == ".\r\n");
            std::string header;
            text.ReadHeader(in, header);
            Require(header.size() <= read);
            sum += static_cast<unsigned>(answer.size() + header.size());
        } catch (const DbxException&) {
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(FileOf(data, size));
    volatile unsigned sink = 0;
    try {
        const DbxHeader header(in);
        try {
            const DbxInfoBlock info(in, DbxHeader::kSize, header.GetLong(DbxHeader::kInfoLengthOffset));
            if (const char* name = info.GetFolderName())
                sink = sink + static_cast<unsigned>(std::strlen(name));
        } catch (const DbxException&) {
        }
        const DWORD count = header.GetLong(DbxHeader::kFolderCountOffset);
        const DbxIndexTree tree(in, header.GetLong(DbxHeader::kFolderRootOffset), count);
        Require(tree.GetCount() == count);
        for (DWORD i = 0; i < tree.GetCount(); ++i) {
            try {
                const DbxFolderInfo folder(in, tree.GetValue(i));
                sink = sink + ReadFields(folder);
            } catch (const DbxException&) {
            }
        }
    } catch (const DbxException&) {
    }
    sink = sink + ReadMessages(in);
    return 0;
}
