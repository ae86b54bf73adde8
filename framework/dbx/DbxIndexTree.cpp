#include "framework/dbx/DbxIndexTree.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxStream.h"

#include <cstdint>
#include <new>
#include <unordered_set>

namespace {
using vlm::dbx::LoadDword;

struct NodeEntry {
    DWORD value;
    DWORD child;
    DWORD childCount;
};

// One node being walked: where its values go and how far the walk has got through it.
struct Visit {
    DWORD position;
    DWORD leftChild;
    DWORD leftCount;
    BYTE entryCount;
    NodeEntry entries[DbxIndexTree::kMaxEntries];
    std::uint64_t first;    // index of the node's first value in the whole tree
    std::uint64_t expected; // values its parent counts for it
    std::uint64_t placed = 0;
    int next = -1; // entry to take next; -1 while the left child is still to come
};

class TreeWalk {
public:
    TreeWalk(std::istream& in, std::vector<DWORD>& values) : in_(in), values_(values) {}

    void Run(DWORD root) {
        Enter(root, 0, 0, values_.size());
        while (!stack_.empty()) {
            Visit& visit = stack_.back();
            if (visit.next < 0) {
                visit.next = 0;
                if (visit.leftChild) {
                    visit.placed = visit.leftCount;
                    Enter(visit.leftChild, visit.position, visit.first, visit.leftCount);
                    continue;
                }
            }
            if (visit.next < visit.entryCount) {
                const NodeEntry& entry = visit.entries[visit.next++];
                if (entry.value) {
                    std::uint64_t at = visit.first + visit.placed;
                    if (at >= values_.size())
                        throw DbxException("To many values");
                    values_[at] = entry.value;
                    ++visit.placed;
                }
                if (entry.child) {
                    std::uint64_t first = visit.first + visit.placed;
                    visit.placed += entry.childCount;
                    Enter(entry.child, visit.position, first, entry.childCount);
                }
                continue;
            }
            if (visit.placed != visit.expected)
                throw DbxException("Wrong number of values found");
            stack_.pop_back();
        }
    }

private:
    // Reads and checks a node and puts it on top of the walk.
    void Enter(DWORD position, DWORD parent, std::uint64_t first, std::uint64_t expected) {
        if (first + expected > values_.size())
            throw DbxException("To many values to read");
        if (!seen_.insert(position).second)
            throw DbxException("Error reading node from file");
        BYTE raw[DbxIndexTree::kNodeSize];
        if (!vlm::dbx::ReadAt(in_, position, raw, sizeof raw))
            throw DbxException("Error reading node from file");
        if (LoadDword(raw) != position)
            throw DbxException("Wrong object marker");
        if (LoadDword(raw + 12) != parent)
            throw DbxException("Wrong parent");
        if (raw[17] > DbxIndexTree::kMaxEntries)
            throw DbxException("Wrong value for entries");

        Visit& visit = stack_.emplace_back();
        visit.position = position;
        visit.leftChild = LoadDword(raw + 8);
        visit.leftCount = LoadDword(raw + 20);
        visit.entryCount = raw[17];
        for (BYTE i = 0; i < visit.entryCount; ++i) {
            const BYTE* entry = raw + 24 + DbxIndexTree::kEntrySize * i;
            visit.entries[i] = {LoadDword(entry), LoadDword(entry + 4), LoadDword(entry + 8)};
        }
        visit.first = first;
        visit.expected = expected;
    }

    std::istream& in_;
    std::vector<DWORD>& values_;
    std::unordered_set<DWORD> seen_;
    std::vector<Visit> stack_;
};
} // namespace

DbxIndexTree::DbxIndexTree(std::istream& in, DWORD root, DWORD count) : root_(root) {
    if (count > vlm::dbx::StreamSize(in) / kEntrySize)
        throw DbxException("To many values to read");
    try {
        values_.assign(count, 0);
        TreeWalk(in, values_).Run(root);
    } catch (const std::bad_alloc&) {
        throw DbxException("Error allocating memory");
    }
}

DWORD DbxIndexTree::GetValue(DWORD index) const {
    if (index >= values_.size())
        throw DbxException("Wrong index");
    return values_[index];
}
