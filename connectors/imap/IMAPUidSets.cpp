/*
 * Packs sorted, distinct UIDs into sets of bounded length, with every run written as first:last,
 * even a run of one.
 */
#include "connectors/imap/IMAPUidSets.h"

#include <algorithm>

namespace imap {

std::vector<std::string> UidSets(std::vector<DWORD> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::vector<std::string> sets;
    std::string set;
    for (std::size_t first = 0; first < uids.size();) {
        std::size_t last = first;
        // The + 1 wraps to 0 after 4294967295, but in sorted order nothing follows that UID, so no
        // false run arises.
        while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1)
            ++last;
        const std::string run = std::to_string(uids[first]) + ":" + std::to_string(uids[last]);
        // Counts the comma as 1. A run has at most 10 + 1 + 10 = 21 characters, so one alone
        // always fits.
        if (!set.empty() && set.size() + 1 + run.size() > kMaxUidSetChars)
            sets.push_back(std::exchange(set, std::string()));
        set += (set.empty() ? "" : ",") + run;
        first = last + 1;
    }
    if (!set.empty())
        sets.push_back(std::move(set));
    return sets;
}

} // namespace imap
