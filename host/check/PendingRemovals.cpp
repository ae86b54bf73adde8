/*
 * Keeps pending removals in memory and converts them from and to their stored text. The
 * constructor parses the text through Add; later Add, Listed and Erase change the state, and Text
 * writes what is left. removals_ holds the entries, order_ only gives the order of writing and may
 * name UIDs that are gone, and listed_ counts in Text only after ListingComplete.
 */
#include "host/check/PendingRemovals.h"

#include "framework/text/Md5.h"
#include "platform/win32/CodePage.h"

#include <charconv>

namespace vlm::host {

namespace {

// A header line's limit: no honest Message-ID is longer, and a hostile one cannot grow the accounts file.
constexpr std::size_t kMaxIdentityBytes = 998;

// A TAB would shift the fields of a stored line and a CR or LF would split it, so Add turns such a
// UID away.
bool Storable(std::u16string_view uid) {
    return !uid.empty() && uid.find_first_of(u"\t\r\n") == std::u16string_view::npos;
}

} // namespace

std::string IdentityText(std::string_view messageId) {
    std::string text;
    for (const char c : messageId) {
        // Bytes from 0x80 up fail one of the two tests whether char is signed or not. "<a b@c>"
        // becomes "<ab@c>".
        if (c > ' ' && c < 0x7F)
            text += c;
        if (text.size() == kMaxIdentityBytes)
            break;
    }
    return text;
}

std::string HeaderDigest(std::string_view date, std::string_view from, std::string_view subject) {
    // IdentityText leaves no '\n' in a value, so the separators keep "ab" and "c" apart from "a"
    // and "bc".
    const std::string text = IdentityText(date) + '\n' + IdentityText(from) + '\n' + IdentityText(subject);
    KVBMD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
    BYTE digest[16];
    MD5Final(digest, &context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const BYTE byte : digest)
        hex.append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    return hex;
}

bool SameMessage(const PendingRemoval& pending, LONG size, const MessageIdentity& identity) {
    if (size != pending.size || identity.messageId != pending.identity.messageId)
        return false;
    // An entry without a digest needs a Message-ID, or two messages of one size and no ID would
    // match.
    return pending.identity.digest.empty() ? !pending.identity.messageId.empty()
                                           : identity.digest == pending.identity.digest;
}

std::string PendingRemovalLine(const PendingRemoval& removal) {
    return WideToAnsi(removal.uid) + '\t' + std::to_string(removal.size) + '\t' + removal.identity.messageId +
           '\t' + removal.identity.digest;
}

PendingRemovals::PendingRemovals(std::string_view stored) {
    while (!stored.empty()) {
        const std::size_t end = stored.find_first_of("\r\n");
        const std::string_view line = stored.substr(0, end);
        // In a CR LF the CR ends the line; the LF then gives an empty line, skipped for want of
        // TABs.
        stored = end == std::string_view::npos ? std::string_view() : stored.substr(end + 1);
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos)
            continue;
        PendingRemoval removal;
        const std::string_view size = line.substr(first + 1, second - first - 1);
        if (std::from_chars(size.data(), size.data() + size.size(), removal.size).ptr !=
            size.data() + size.size())
            continue;
        removal.uid = AnsiToWide(line.substr(0, first));
        const std::string_view identity = line.substr(second + 1);
        const std::size_t third = identity.find('\t');
        removal.identity.messageId = IdentityText(identity.substr(0, third));
        if (third != std::string_view::npos)
            removal.identity.digest = IdentityText(identity.substr(third + 1));
        Add(std::move(removal));
    }
    // Only the ones added later were listed by this check.
    listed_.clear();
}

const PendingRemoval* PendingRemovals::Find(const std::u16string& uid) const {
    const auto found = removals_.find(uid);
    return found == removals_.end() ? nullptr : &found->second;
}

void PendingRemovals::Add(PendingRemoval removal) {
    if (!Storable(removal.uid))
        return;
    // Copied first, because the move below may empty removal.uid while the key is still needed for
    // order_.
    const std::u16string uid = removal.uid;
    listed_.insert(uid);
    if (removals_.insert_or_assign(uid, std::move(removal)).second)
        order_.push_back(uid);
}

void PendingRemovals::Erase(const std::u16string& uid) {
    removals_.erase(uid);
}

void PendingRemovals::Clear() {
    removals_.clear();
    order_.clear();
}

std::string PendingRemovals::Text() const {
    std::string text;
    std::unordered_set<std::u16string> written;
    for (const std::u16string& uid : order_) {
        const auto found = removals_.find(uid);
        // Skips UIDs erased since they were put in order_, then, after a complete listing, those
        // the server did not list, and last a UID already written, which order_ holds twice when
        // it was erased and added again.
        if (found == removals_.end() || (complete_ && !listed_.contains(uid)) || !written.insert(uid).second)
            continue;
        text += PendingRemovalLine(found->second) + "\r\n";
    }
    return text;
}

} // namespace vlm::host
