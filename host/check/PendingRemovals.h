// The messages whose removal an account asked for and the server did not confirm yet (a session cut
// before its sign-off, a sign-off whose answer never came), kept in the account's custom property
// PendingRemovals beside its history. Only these are removed by a later check without being
// processed, and only once the message listed under the UID is shown to be the same one: the size
// listed when it was processed and, where the source reads it (IMAP), its Message-ID.
//
// Stored as text, one message a line: UID, TAB, listed size, TAB, Message-ID. A UID that the text
// cannot carry (a TAB, CR or LF in it) is not kept, so its message is never removed unprocessed.
// Like the history, the list drops the UIDs the server no longer lists only once the whole source was
// listed. Costs grow linearly with the list and the listing.
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vlm::host {

// The account's custom property that holds the list.
inline constexpr char kPendingRemovalsProperty[] = "PendingRemovals";

struct PendingRemoval {
    std::u16string uid;
    LONG size = 0;
    std::string messageId; // IdentityText's form; empty where the source reads none
};

class PendingRemovals {
public:
    PendingRemovals() = default;
    explicit PendingRemovals(std::string_view stored);

    const PendingRemoval* Find(const std::u16string& uid) const;
    // A removal asked for now, of a message the server lists.
    void Add(PendingRemoval removal);
    // The server confirmed the removal, or the UID names another message now.
    void Erase(const std::u16string& uid);
    void Clear();
    void Listed(const std::u16string& uid) {
        if (removals_.contains(uid))
            listed_.insert(uid);
    }
    void ListingComplete() { complete_ = true; }
    bool Empty() const { return removals_.empty(); }

    // The stored text of the removals still pending.
    std::string Text() const;

private:
    std::vector<std::u16string> order_; // may hold a UID erased and added again
    std::unordered_map<std::u16string, PendingRemoval> removals_;
    std::unordered_set<std::u16string> listed_;
    bool complete_ = false;
};

// The removal's line of the stored text, without its line end.
std::string PendingRemovalLine(const PendingRemoval& removal);

// A Message-ID as the list compares it: its printable ASCII characters (folding and blanks dropped),
// at most kMaxIdentityBytes of them.
std::string IdentityText(std::string_view messageId);

} // namespace vlm::host
