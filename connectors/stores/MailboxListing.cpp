#include "connectors/stores/MailboxListing.h"

#include "connectors/stores/ServedSize.h"
#include "connectors/stores/UniqueUids.h"
#include "framework/persistence/NameCrc32.h"
#include "framework/text/MailboxMessageText.h"
#include "framework/text/MailboxSeparator.h"
#include "platform/win32/AsciiCase.h"

#include <cctype>
#include <cerrno>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::string FieldValue(std::string_view text, std::size_t from) {
    while (from < text.size() && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    return std::string(text.substr(from));
}

std::uint32_t ValueCrc(const std::string& value) {
    return static_cast<std::uint32_t>(KVBNameCRC32(value.c_str()));
}

} // namespace

namespace {

// The real lines of one message's text as they pass in chunks: what they are served as, and where
// the text ends without its separator line.
class MessageLines {
public:
    void Add(std::string_view chunk) {
        const bool ends = chunk.back() == '\n';
        const std::string_view text = ends ? chunk.substr(0, chunk.size() - 1) : chunk;
        // A chunk that is the LF alone leaves the CR before it to the chunk that held it.
        if (!text.empty())
            endsInCr_ = text.back() == '\r';
        lineBytes_ += chunk.size();
        textBytes_ += chunk.size();
        text_.Add(chunk);
        if (ends)
            EndLine(true);
    }
    bool HasText() const { return text_.HasText(); }
    // The text's length without its separator line, and its size as served.
    std::uint64_t Close() {
        if (lineBytes_ > 0)
            EndLine(false);
        if (const std::size_t separating = text_.SeparatingLineBytes()) {
            size_.DropEmptyLastLine();
            textBytes_ -= separating;
        }
        return textBytes_;
    }
    LONG Octets() const { return size_.Octets(); }

private:
    void EndLine(bool complete) {
        // The line end is LF or CR LF (a CR alone at the very end too); CRs before those are text.
        size_.AddLine(lineBytes_ - (complete ? 1 : 0) - (endsInCr_ ? 1 : 0));
        lineBytes_ = 0;
        endsInCr_ = false;
    }

    KVBMailboxMessageText text_;
    KVBServedSize size_;
    std::uint64_t textBytes_ = 0;
    std::uint64_t lineBytes_ = 0;
    bool endsInCr_ = false;
};

} // namespace

int KVBListMailbox(KVBMailboxChunkReader& reader, const KVBMailboxFormat& format,
                   KVBBrokerMessageArray& messages, KVBMailboxListing& listing) {
    std::uint64_t position = 0;
    std::uint64_t start = 0;
    std::uint64_t textStart = 0;
    bool textStarted = false;
    bool inHeader = true;
    std::uint64_t length = 0;
    MessageLines lines;
    std::string messageId;
    std::string subject;
    uLong crc = crc32(0L, Z_NULL, 0);
    uLong crcAtListedEnd = crc;
    // The current message's CRC-32, its separator line included, and each listed one's.
    uLong messageCrc = crc32(0L, Z_NULL, 0);
    std::vector<std::uint32_t> messageCrcs;

    auto addRecord = [&] {
        KVBBrokerMessageRecord record;
        record.SourceOffset = static_cast<DWORD>(start);
        record.SourceLength = static_cast<DWORD>(length);
        record.TextOffset = static_cast<DWORD>(textStarted ? textStart : start);
        listing.textLengths.push_back(static_cast<std::uint32_t>(lines.Close()));
        record.Size = lines.Octets();
        record.Uid = std::string(format.uidPrefix) + std::to_string(ValueCrc(messageId)) + ":" +
                     std::to_string(ValueCrc(subject)) + ":" + std::to_string(record.SourceLength);
        messages.Add(record);
        messageCrcs.push_back(static_cast<std::uint32_t>(messageCrc));
        messageId.clear();
        subject.clear();
        listing.listedEnd = start + length;
        crcAtListedEnd = crc;
    };

    messages.RemoveAll();
    reader.Seek(0);
    std::string_view chunk;
    while (reader.Next(chunk)) {
        if (position + chunk.size() > kKVBLargestMailbox)
            return EFBIG;
        const std::string_view text = KVBMailboxChunkText(chunk);
        if (KVBIsMailboxSeparator(text, format.senderWordRequired)) {
            if (length > 0) {
                // Text of line ends alone is no message, as a separator with nothing after it is none.
                if (lines.HasText())
                    addRecord();
                inHeader = true;
                start = position;
                textStarted = false;
                length = 0;
                lines = {};
                messageCrc = crc32(0L, Z_NULL, 0);
            }
            length += chunk.size();
        } else {
            if (text.empty() && inHeader) {
                inHeader = false;
            } else if (inHeader) {
                if (text.size() > 11 && vlm::StartsWithNoCase(text, "Message-Id:"))
                    messageId = FieldValue(text, 11);
                else if (text.size() > 8 && vlm::StartsWithNoCase(text, "Subject:"))
                    subject = FieldValue(text, 8);
            }
            if (!textStarted) {
                textStart = position;
                textStarted = true;
            }
            length += chunk.size();
            lines.Add(chunk);
        }
        position += chunk.size();
        const auto* bytes = reinterpret_cast<const Bytef*>(chunk.data());
        crc = crc32(crc, bytes, static_cast<uInt>(chunk.size()));
        messageCrc = crc32(messageCrc, bytes, static_cast<uInt>(chunk.size()));
    }
    if (reader.Error() != 0)
        return reader.Error();
    if (lines.HasText())
        addRecord();
    listing.listedCrc = static_cast<std::uint32_t>(crcAtListedEnd);
    KVBMakeUidsUnique(messages, [&](LONG index) { return messageCrcs[static_cast<std::size_t>(index)]; });
    return 0;
}
