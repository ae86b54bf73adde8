/*
 * Sorts the UIDs, drops repeats, folds neighbours into ranges and packs these into comma-joined
 * sets of limited length, writing a lone UID as a bare number.
 */
#include "connectors/imap/IMAPUidSet.h"

#include <algorithm>
#include <utility>

namespace imap {

std::vector<std::string> UidSets(std::vector<DWORD> uids, std::size_t mostBytes) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::vector<std::string> sets;
    std::string set;
    for (std::size_t i = 0; i < uids.size();) {
        std::size_t last = i;
        while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1)
            ++last;
        std::string range = std::to_string(uids[i]);
        if (last > i)
            range += ":" + std::to_string(uids[last]);
        // The 1 is the comma. An empty set takes its range unchecked, so a range longer than
        // mostBytes still goes out, alone in its set.
        if (!set.empty() && set.size() + 1 + range.size() > mostBytes)
            sets.push_back(std::exchange(set, std::string()));
        set += (set.empty() ? "" : ",") + range;
        i = last + 1;
    }
    if (!set.empty())
        sets.push_back(std::move(set));
    return sets;
}

} // namespace imap
