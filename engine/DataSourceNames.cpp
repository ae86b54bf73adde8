/*
 * Keeps two maps that mirror each other, name to text and text to names, so both directions are
 * looked up directly. Add and Remove must change both together.
 */
#include "engine/DataSourceNames.h"

namespace vlm {

bool DataSourceNames::Add(const std::string& name, const std::string& text) {
    // Repeating a known pair succeeds without touching either map.
    if (const std::string* held = TextOf(name))
        return *held == text;
    sources_[text].insert(name);
    names_[name] = text;
    return true;
}

void DataSourceNames::Remove(const std::string& name) {
    const auto found = names_.find(name);
    if (found == names_.end())
        return;
    // Uses the text stored in names_, so that entry is erased last.
    const auto source = sources_.find(found->second);
    if (source != sources_.end()) {
        source->second.erase(name);
        if (source->second.empty())
            sources_.erase(source);
    }
    names_.erase(found);
}

const std::string* DataSourceNames::TextOf(const std::string& name) const {
    const auto found = names_.find(name);
    return found == names_.end() ? nullptr : &found->second;
}

const std::string* DataSourceNames::FirstNameOf(const std::string& text) const {
    const auto found = sources_.find(text);
    // The set is sorted, so its first element is the smallest name.
    return found == sources_.end() || found->second.empty() ? nullptr : &*found->second.begin();
}

std::string DataSourceNames::NewName() const {
    for (unsigned n = 1;; ++n) {
        // With 1 and 3 taken, this gives 2. The name is not reserved until Add.
        std::string name = "New Data Source" + std::to_string(n);
        if (!names_.contains(name))
            return name;
    }
}

std::vector<DataSourceNames::Entry> DataSourceNames::Entries() const {
    return {names_.begin(), names_.end()};
}

} // namespace vlm
