// The messages whose removal an account asked for and the server did not confirm yet (a session cut
// before its sign-off, a sign-off whose answer never came), kept in the account's custom property
// PendingRemovals beside its history. Only these are removed by a later check without being
// processed, and only once the message listed under the UID is shown to be the same one: the size
// listed when it was processed, its Message-ID and the digest of its Date, From and Subject (a server
// may give a UID to another message, and a message may have no Message-ID).
//
// Stored as text, one message a line: UID, TAB, listed size, TAB, Message-ID, TAB, header digest. A
// line written before the digest was kept ends after the Message-ID: such a removal is taken only with
// a Message-ID that matches; without one, nothing tells its message apart and it is processed again.
// A UID that the text cannot carry (a TAB, CR or LF in it) is not kept, so its message is never
// removed unprocessed.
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

// What tells a message apart when the server's UID cannot be trusted to.
struct MessageIdentity {
    std::string messageId; // IdentityText's form; empty when it has none
    std::string digest;    // HeaderDigest's; empty in a removal stored before it was kept
};

struct PendingRemoval {
    std::u16string uid;
    LONG size = 0;
    MessageIdentity identity;
};

// Whether the message listed with size and identity is the one whose removal is pending.
bool SameMessage(const PendingRemoval& pending, LONG size, const MessageIdentity& identity);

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

// The MD5, in hex, of the Date, From and Subject header values, each in IdentityText's form.
std::string HeaderDigest(std::string_view date, std::string_view from, std::string_view subject);

} // namespace vlm::host
