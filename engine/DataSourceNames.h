// vlm::DataSourceNames: the data-source bookkeeping of a rule set: which names stand for which
// connection texts. Names and texts are ANSI strings compared byte by byte (case-sensitive).
//
// Each name stands for one text; a text may have several names, the first of which is the smallest.
// A text without names is not kept. Nothing here touches the components that use the names: the
// rule set does that.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vlm {

class DataSourceNames {
public:
    using Entry = std::pair<std::string, std::string>; // name, connection text

    // Lets name stand for text; true when it now does. False, changing nothing, when the name already
    // stands for another text: a name never moves to another text by being added.
    bool Add(const std::string& name, const std::string& text);
    // Takes the name away from its text (and drops a text left without names); nothing for a name
    // that is not defined.
    void Remove(const std::string& name);

    // The text name stands for, or null.
    const std::string* TextOf(const std::string& name) const;
    // The smallest name of text, or null when the text has none.
    const std::string* FirstNameOf(const std::string& text) const;
    bool Empty() const { return names_.empty(); }
    // "New Data Source" followed by the smallest number from 1 that makes a name not defined yet.
    std::string NewName() const;
    // Every (name, text) in name order.
    std::vector<Entry> Entries() const;

private:
    std::map<std::string, std::set<std::string>> sources_; // text -> its names
    std::map<std::string, std::string> names_;             // name -> its text
};

} // namespace vlm
