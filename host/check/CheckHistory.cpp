/*
 * Tracks which stored UIDs are still listed, which were processed now and which lost their
 * meaning, then merges them into the list to save. One set of known UIDs answers whether a message
 * is new, while vectors keep the order. AdoptValidity has to run before Listed for a folder, since
 * Listed ignores a UID not yet known in its listed form.
 */
#include "host/check/CheckHistory.h"

namespace vlm::host {

namespace {

constexpr std::u16string_view kImapIdPrefix = u"VLM109:";

// The parts of an IMAP id after its prefix, split at ':'.
std::vector<std::u16string_view> ImapIdParts(std::u16string_view uid) {
    std::vector<std::u16string_view> parts;
    if (!uid.starts_with(kImapIdPrefix))
        return parts;
    uid.remove_prefix(kImapIdPrefix.size());
    // "VLM109:ab:7:12" gives ab, 7, 12; the views point into the caller's string.
    for (std::size_t end; (end = uid.find(u':')) != std::u16string_view::npos; uid.remove_prefix(end + 1))
        parts.push_back(uid.substr(0, end));
    parts.push_back(uid);
    return parts;
}

} // namespace

CheckHistory::CheckHistory(std::vector<std::u16string> stored) {
    // A history written twice over keeps each UID once.
    for (std::u16string& uid : stored)
        if (known_.insert(uid).second)
            stored_.push_back(std::move(uid));
}

void CheckHistory::Listed(const std::u16string& uid) {
    // Only the stored UIDs' listing matters: a large folder's other UIDs cost nothing here.
    if (known_.contains(uid))
        listed_.insert(uid);
}

void CheckHistory::Record(const std::u16string& uid) {
    if (known_.insert(uid).second)
        recorded_.push_back(uid);
}

void CheckHistory::Forget(const std::u16string& uid) {
    if (known_.erase(uid))
        forgotten_.insert(uid);
}

std::vector<std::u16string> CheckHistory::Kept() const {
    std::vector<std::u16string> kept;
    kept.reserve(stored_.size() + recorded_.size());
    // A UID forgotten and then recorded again comes only from recorded_, so it is not kept twice.
    for (const std::u16string& uid : stored_)
        if ((!complete_ || listed_.contains(uid)) && !forgotten_.contains(uid))
            kept.push_back(uid);
    kept.insert(kept.end(), recorded_.begin(), recorded_.end());
    return kept;
}

void CheckHistory::AdoptValidity(std::u16string_view listedUid) {
    const std::vector<std::u16string_view> listed = ImapIdParts(listedUid);
    if (listed.size() != 3)
        return;
    std::u16string folder = std::u16string(kImapIdPrefix) + std::u16string(listed[0]) + u":";
    if (!adopted_.insert(folder).second)
        return;
    const std::u16string validity = std::u16string(listed[1]) + u":";
    for (std::u16string& uid : stored_) {
        // Two parts mean no validity yet: with "VLM109:ab:7:12" listed, a stored "VLM109:ab:12"
        // becomes "VLM109:ab:7:12".
        if (!uid.starts_with(folder) || ImapIdParts(uid).size() != 2)
            continue;
        std::u16string adopted = folder + validity + uid.substr(folder.size());
        // A forgotten UID is no longer in known_, so it keeps its old form and stays excluded by
        // forgotten_.
        if (known_.erase(uid) && known_.insert(adopted).second)
            uid = std::move(adopted);
    }
}

} // namespace vlm::host
