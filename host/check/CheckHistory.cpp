#include "host/check/CheckHistory.h"

namespace vlm::host {

CheckHistory::CheckHistory(std::vector<std::u16string> stored) {
    // A history written twice over keeps each UID once.
    for (std::u16string& uid : stored)
        if (known_.insert(uid).second)
            stored_.push_back(std::move(uid));
}

void CheckHistory::Listed(const std::u16string& uid) {
    listed_.insert(uid);
}

void CheckHistory::Record(const std::u16string& uid) {
    if (known_.insert(uid).second)
        recorded_.push_back(uid);
}

std::vector<std::u16string> CheckHistory::Kept() const {
    std::vector<std::u16string> kept;
    kept.reserve(stored_.size() + recorded_.size());
    for (const std::u16string& uid : stored_)
        if (!complete_ || listed_.contains(uid))
            kept.push_back(uid);
    kept.insert(kept.end(), recorded_.begin(), recorded_.end());
    return kept;
}

} // namespace vlm::host
