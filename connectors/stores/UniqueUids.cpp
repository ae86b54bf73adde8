#include "connectors/stores/UniqueUids.h"

#include <unordered_map>
#include <unordered_set>

void KVBMakeUidsUnique(KVBBrokerMessageArray& messages) {
    // Every identifier as made, so a suffixed one never takes the identifier of a later message.
    std::unordered_set<std::string> made;
    for (LONG i = 0; i < messages.Count(); ++i)
        made.insert(messages[i].Uid);
    std::unordered_set<std::string> given;
    // The next number to try per repeated identifier, so many repeats cost linear time.
    std::unordered_map<std::string, std::uint64_t> nextNumber;
    for (LONG i = 0; i < messages.Count(); ++i) {
        std::string& uid = messages[i].Uid;
        if (given.insert(uid).second)
            continue;
        std::uint64_t& number = nextNumber.try_emplace(uid, 2).first->second;
        std::string repeat;
        do
            repeat = uid + ":" + std::to_string(number++);
        while (made.count(repeat) || given.count(repeat));
        uid = repeat;
        given.insert(uid);
    }
}
