// KVBListMailbox: splits a mailbox into messages in one sequential pass of chunks, as the Unix mailbox
// and Eudora stores list it.
//
// A chunk that is a separator line of the format (framework/text/MailboxSeparator.h) opens a message;
// any other chunk is a text line of the
// current message. Text before the first separator is a message starting at offset 0; a separator
// directly followed by another, or by nothing but line ends (CR, LF), makes no message, and its lines
// belong to no record. While in the
// header (up to the first empty chunk), "Message-Id:" and "Subject:" chunks in any case give the
// values the identifier is made of: the later field of a name wins, continuation lines do not count.
//
// A message is served without its separator line: the empty line that ends it before the next
// "From " line (or the end of the file), as mbox readers leave it out, unless it is the message's only
// empty line, which ends the header of a message without a body and is served as stored. Its size is
// that of the text as served, lines ended by CR LF (KVBServedSize). Identifiers and source lengths
// still cover the whole message as stored, and repeats are made unique (KVBMakeUidsUnique, over the
// CRC-32 of the whole message as stored).
#pragma once

#include "connectors/BrokerMessage.h"
#include "framework/text/MailboxChunkReader.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct KVBMailboxFormat {
    std::size_t chunkLimit;  // the line buffer's size
    bool senderWordRequired; // whether "From  Mon Jan  5 ..." (no sender word) still opens a message
    std::string_view uidPrefix;
};

struct KVBMailboxListing {
    std::uint64_t listedEnd = 0; // offset after the last listed message's last byte
    std::uint32_t listedCrc = 0; // CRC-32 of the bytes before listedEnd, to see them change
    // Per record: the bytes served from its TextOffset (its text without the separator line).
    std::vector<std::uint32_t> textLengths;
};

// Offsets and lengths of the records are 32-bit: a larger mailbox is refused, not listed wrongly.
inline constexpr std::uint64_t kKVBLargestMailbox = 0xFFFFFFFFu;

// Fills messages with the records of the file that reader reads (from its start). 0 when listed,
// else the errno of the failed read, or EFBIG past kKVBLargestMailbox; the records listed so far stay.
int KVBListMailbox(KVBMailboxChunkReader& reader, const KVBMailboxFormat& format,
                   KVBBrokerMessageArray& messages, KVBMailboxListing& listing);
