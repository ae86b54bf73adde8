// Builds folder-file images in memory for the reader's tests: a header, an information block,
// indexed records and index-tree nodes, well formed or damaged on purpose.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A field of a record: direct (the value in the entry's upper three bytes) or indirect (bytes in
// the data area).
struct DbxTestField {
    unsigned index;
    bool direct;
    DWORD directValue;
    std::string data;

    static DbxTestField Direct(unsigned index, DWORD value) { return {index, true, value, {}}; }
    static DbxTestField Indirect(unsigned index, std::string data) {
        return {index, false, 0, std::move(data)};
    }
};

struct DbxTestEntry {
    DWORD value;
    DWORD child = 0;
    DWORD childCount = 0;
};

struct DbxTestNode {
    DWORD leftChild = 0;
    DWORD parent = 0;
    DWORD leftCount = 0;
    std::vector<DbxTestEntry> entries = {};
    std::optional<BYTE> entryCount = {}; // written instead of entries.size()
    std::optional<DWORD> marker = {};    // written instead of the node's position
};

// A message of a message folder: its text split into blocks as given, and the record's fields.
struct DbxTestMessage {
    std::vector<std::string> blocks;
    std::string messageId;
    std::string subject;
    std::uint64_t timeSaved = 0;
    bool withTimeCreated = true; // field 0x02, without which the message is not listed
};

class DbxImage {
public:
    // A zeroed header with the file kind at its place.
    explicit DbxImage(DWORD fileKind);

    void PutLong(DWORD position, DWORD value);
    // Appends bytes at the end and gives their position.
    DWORD Append(const std::string& bytes);
    // Appends the information block (must come right behind the header) and records its length in
    // the header.
    DWORD AppendInfoBlock(const std::string& block);

    // A record of these fields in this entry order; indirect data is laid out in entry order.
    DWORD AppendRecord(const std::vector<DbxTestField>& fields);
    // A record with the head as given: the marker (default its position), the body length (default
    // the body's size), the entry count and the two kept head fields.
    DWORD AppendRawRecord(BYTE entryCount, const std::string& body, std::optional<DWORD> marker = {},
                          std::optional<DWORD> bodyLength = {}, WORD headWord = 0, BYTE headByte = 0);

    // Room for a node, zeroed, to be written later (children need their parent's position).
    DWORD ReserveNode();
    void WriteNode(DWORD position, const DbxTestNode& node);
    DWORD AppendNode(const DbxTestNode& node);
    // A well-formed tree listing values in order, with at most perNode entries in a node; a count
    // above perNode makes a root whose left child and entries carry subtrees.
    DWORD AppendTree(const std::vector<DWORD>& values, unsigned perNode);

    // A text block: the marker (default its position), the unused word, the text's length (default
    // its size), the next block's position.
    DWORD AppendTextBlock(const std::string& text, DWORD next = 0, std::optional<DWORD> marker = {},
                          std::optional<DWORD> length = {});
    // The blocks of a chain in file order, each pointing to the next; the first one's position.
    DWORD AppendTextChain(const std::vector<std::string>& blocks);
    // Each message's chain and record, an index tree of the records (perNode entries a node) and
    // the header's message count and root; the records' positions.
    std::vector<DWORD> AppendMessageFolder(const std::vector<DbxTestMessage>& messages, unsigned perNode);

    std::string& Bytes() { return bytes_; }
    std::istringstream Stream() const;

private:
    DWORD AppendSubtree(const std::vector<DWORD>& values, std::size_t begin, std::size_t end,
                        unsigned perNode, DWORD parent);

    std::string bytes_;
};

// n distinct non-zero values that look like record positions.
std::vector<DWORD> DbxTestValues(std::size_t n);
