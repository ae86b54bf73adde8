#include "connectors/stores/UniqueUids.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

void KVBMakeUidsUnique(KVBBrokerMessageArray& messages, const std::function<std::uint32_t(LONG)>& textCrc) {
    // Every identifier as made, so a suffixed one never takes the identifier of a later message.
    std::unordered_set<std::string> made;
    for (LONG i = 0; i < messages.Count(); ++i)
        made.insert(messages[i].Uid);
    std::unordered_set<std::string> given;
    // The next number to try per identifier and text, so many identical repeats cost linear time.
    std::unordered_map<std::string, std::uint32_t> nextNumber;
    for (LONG i = 0; i < messages.Count(); ++i) {
        std::string& uid = messages[i].Uid;
        if (given.insert(uid).second)
            continue;
        const std::uint32_t crc = textCrc(i);
        std::uint32_t& number = nextNumber.try_emplace(uid + ":" + std::to_string(crc), crc).first->second;
        std::string repeat;
        do
            repeat = uid + ":" + std::to_string(number++);
        while (made.count(repeat) || given.count(repeat));
        uid = repeat;
        given.insert(uid);
    }
}
