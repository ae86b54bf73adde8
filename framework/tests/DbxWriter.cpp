/*
 * Builds the image in one growing byte string, in which a position is simply an offset and numbers
 * are stored low byte first. Most parts are appended and return their position; links that point
 * forward are patched in later with PutLong or WriteNode. Text chains therefore come before the
 * records that name them, records before the index tree, and a tree node's room before its
 * children. Optional arguments replace a marker, count or length that would otherwise be right,
 * which is how damaged images are made.
 */
#include "framework/tests/DbxWriter.h"

#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxIndexTree.h"

#include <cassert>

namespace {
// Low byte first: 0x1234 becomes 34 12 00 00.
std::string LongBytes(DWORD value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}
} // namespace

DbxImage::DbxImage(DWORD fileKind) : bytes_(DbxHeader::kSize, '\0') {
    PutLong(DbxHeader::kFileKindOffset, fileKind);
}

// Overwrites four bytes in place. They must exist already: nearer to the end than that, the string
// would grow, and beyond the end replace throws.
void DbxImage::PutLong(DWORD position, DWORD value) {
    bytes_.replace(position, 4, LongBytes(value));
}

DWORD DbxImage::Append(const std::string& bytes) {
    DWORD position = DWORD(bytes_.size());
    bytes_ += bytes;
    return position;
}

DWORD DbxImage::AppendInfoBlock(const std::string& block) {
    // The header records only the block's length, not its position, so this must be the first
    // thing appended.
    assert(bytes_.size() == DbxHeader::kSize);
    PutLong(DbxHeader::kInfoLengthOffset, DWORD(block.size()));
    return Append(block);
}

DWORD DbxImage::AppendRecord(const std::vector<DbxTestField>& fields) {
    std::string entries, data;
    for (const DbxTestField& field : fields) {
        if (field.direct) {
            // Bit 0x80 marks a direct value, so the index must stay below 0x80 and the value
            // within 24 bits. Value 5 in field 0x00 gives 0x00000580.
            entries += LongBytes(field.directValue << 8 | 0x80 | field.index);
        } else {
            // The offset counts from the start of the data area and is taken before the field's
            // bytes are added. Field 0x07 behind 8 bytes of data gives 0x00000807.
            entries += LongBytes(DWORD(data.size()) << 8 | field.index);
            data += field.data;
        }
    }
    return AppendRawRecord(BYTE(fields.size()), entries + data);
}

// Writes a head of 12 bytes: marker, body length, word, entry count and one byte. The length
// covers only the body behind the head.
DWORD DbxImage::AppendRawRecord(BYTE entryCount, const std::string& body, std::optional<DWORD> marker,
                                std::optional<DWORD> bodyLength, WORD headWord, BYTE headByte) {
    DWORD position = DWORD(bytes_.size());
    std::string head = LongBytes(marker.value_or(position)) + LongBytes(bodyLength.value_or(body.size()));
    head += char(headWord & 0xFF);
    head += char(headWord >> 8);
    head += char(entryCount);
    head += char(headByte);
    return Append(head + body);
}

DWORD DbxImage::AppendTextBlock(const std::string& text, DWORD next, std::optional<DWORD> marker,
                                std::optional<DWORD> length) {
    const DWORD position = DWORD(bytes_.size());
    // The mail program keeps a block's allocated size in the unused word.
    return Append(LongBytes(marker.value_or(position)) + LongBytes(0x200) +
                  LongBytes(length.value_or(DWORD(text.size()))) + LongBytes(next) + text);
}

// Links each block by patching offset 12 of the one before it. The value 0 can stand for "no block
// yet" because the header takes up position 0. An empty list returns 0, which means no chain.
DWORD DbxImage::AppendTextChain(const std::vector<std::string>& blocks) {
    DWORD first = 0, previous = 0;
    for (const std::string& text : blocks) {
        const DWORD position = AppendTextBlock(text);
        if (previous)
            PutLong(previous + 12, position);
        else
            first = position;
        previous = position;
    }
    return first;
}

std::vector<DWORD> DbxImage::AppendMessageFolder(const std::vector<DbxTestMessage>& messages,
                                                 unsigned perNode) {
    std::vector<DWORD> records;
    for (const DbxTestMessage& message : messages) {
        // The chain is written first because field 0x04 of the record stores its position.
        const DWORD text = AppendTextChain(message.blocks);
        std::vector<DbxTestField> fields{DbxTestField::Direct(0x00, DWORD(records.size() + 1))};
        if (message.withTimeCreated)
            fields.push_back(DbxTestField::Indirect(0x02, std::string(8, '\x01')));
        std::string saved;
        for (int i = 0; i < 8; ++i)
            saved += char(message.timeSaved >> (8 * i));
        fields.push_back(DbxTestField::Indirect(0x04, LongBytes(text)));
        fields.push_back(DbxTestField::Indirect(0x06, saved));
        fields.push_back(DbxTestField::Indirect(0x07, message.messageId + '\0'));
        fields.push_back(DbxTestField::Indirect(0x08, message.subject + '\0'));
        records.push_back(AppendRecord(fields));
    }
    PutLong(DbxHeader::kMessageCountOffset, DWORD(records.size()));
    // An empty folder gets root 0, whereas AppendTree would write a node without entries.
    PutLong(DbxHeader::kMessageRootOffset, records.empty() ? 0 : AppendTree(records, perNode));
    return records;
}

DWORD DbxImage::ReserveNode() {
    return Append(std::string(DbxIndexTree::kNodeSize, '\0'));
}

void DbxImage::WriteNode(DWORD position, const DbxTestNode& node) {
    assert(node.entries.size() <= DbxIndexTree::kMaxEntries);
    std::string raw = LongBytes(node.marker.value_or(position)) + LongBytes(0) + LongBytes(node.leftChild) +
                      LongBytes(node.parent);
    raw += '\0';
    raw += char(node.entryCount.value_or(BYTE(node.entries.size())));
    raw += std::string(2, '\0');
    raw += LongBytes(node.leftCount);
    for (const DbxTestEntry& entry : node.entries)
        raw += LongBytes(entry.value) + LongBytes(entry.child) + LongBytes(entry.childCount);
    // The head takes 24 bytes and each entry 12. Padding to the full node size makes the
    // replacement cover exactly the room that ReserveNode left.
    raw.resize(DbxIndexTree::kNodeSize, '\0');
    bytes_.replace(position, raw.size(), raw);
}

DWORD DbxImage::AppendNode(const DbxTestNode& node) {
    DWORD position = ReserveNode();
    WriteNode(position, node);
    return position;
}

DWORD DbxImage::AppendTree(const std::vector<DWORD>& values, unsigned perNode) {
    return AppendSubtree(values, 0, values.size(), perNode, 0);
}

// Lays out values[begin, end) in order and returns the node's position. perNode must be at least
// 1, or the recursion would never get smaller. With 7 values and perNode 2, 5 are left for 3
// subtrees of 2, 2 and 1: the left child takes values 0 and 1, value 2 stays here, its child takes
// 3 and 4, value 5 stays, and its child takes 6.
DWORD DbxImage::AppendSubtree(const std::vector<DWORD>& values, std::size_t begin, std::size_t end,
                              unsigned perNode, DWORD parent) {
    DWORD position = ReserveNode();
    DbxTestNode node;
    node.parent = parent;
    std::size_t n = end - begin;
    if (n <= perNode) {
        for (std::size_t i = begin; i < end; ++i)
            node.entries.push_back({values[i]});
        WriteNode(position, node);
        return position;
    }
    // perNode values stay here; the rest is shared out among the left child and one child per entry.
    std::size_t rest = n - perNode, subtrees = perNode + 1;
    std::size_t at = begin;
    // Takes the next values from the shared cursor, so the calls must alternate with the entries
    // in value order. The first rest % subtrees subtrees get one value more. The count covers the
    // whole subtree, not just the child node's entries.
    auto subtree = [&](std::size_t k, DWORD& child, DWORD& count) {
        std::size_t size = rest / subtrees + (k < rest % subtrees ? 1 : 0);
        child = size ? AppendSubtree(values, at, at + size, perNode, position) : 0;
        count = DWORD(size);
        at += size;
    };
    subtree(0, node.leftChild, node.leftCount);
    for (unsigned k = 1; k <= perNode; ++k) {
        DbxTestEntry entry{values[at++]};
        subtree(k, entry.child, entry.childCount);
        node.entries.push_back(entry);
    }
    // Written last, when the positions and counts of the children are known.
    WriteNode(position, node);
    return position;
}

// The stream gets its own copy of the bytes; later changes to the image do not reach it.
std::istringstream DbxImage::Stream() const {
    return std::istringstream(bytes_, std::ios::in | std::ios::binary);
}

std::vector<DWORD> DbxTestValues(std::size_t n) {
    std::vector<DWORD> values;
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(DWORD(0x10000 + 0x40 * i));
    return values;
}
