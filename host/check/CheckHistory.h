// An account's message history during a check: the UIDs of the messages already processed (the
// account's UIDs), which ones the server still lists, and the ones processed now.
//
// A message is new when its UID is not in the history. The history kept is the stored UIDs the
// server still listed followed by the ones processed now, in order; the ones the server no longer
// lists are dropped only once the whole source was listed (Listed for every message of every folder,
// then ListingComplete), so a check cut short never forgets what it did not get to see. Costs grow
// linearly with the history and the listing.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vlm::host {

class CheckHistory {
public:
    explicit CheckHistory(std::vector<std::u16string> stored);

    bool Seen(const std::u16string& uid) const { return known_.contains(uid); }
    // The server lists the message.
    void Listed(const std::u16string& uid);
    // An IMAP folder listed with ids that carry its UIDVALIDITY ("VLM109:<crc>:<validity>:<uid>"): the
    // stored ids of that folder in the form without it ("VLM109:<crc>:<uid>", stored before ids
    // carried it) are taken as of this validity, the first one seen. Linear in the history, once per
    // folder.
    void AdoptValidity(std::u16string_view listedUid);
    void ListingComplete() { complete_ = true; }
    // The message's run ended: it is not new from now on.
    void Record(const std::u16string& uid);
    // The UID names another message now: it is new.
    void Forget(const std::u16string& uid);

    std::vector<std::u16string> Kept() const;

private:
    std::vector<std::u16string> stored_;
    std::vector<std::u16string> recorded_;
    std::unordered_set<std::u16string> known_;
    std::unordered_set<std::u16string> listed_;
    std::unordered_set<std::u16string> forgotten_;
    std::unordered_set<std::u16string> adopted_; // "VLM109:<crc>:" of the folders seen
    bool complete_ = false;
};

} // namespace vlm::host
