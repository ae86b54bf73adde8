// The HTML Printer's page-setup values: a map from value name to text, kept in the descriptor's custom
// properties as "ParametersCount" and "Parameter%dName" / "Parameter%dValue" (k from 1), and swapped
// into the browser's page-setup key (vlm::print::kPageSetupKey under HKEY_CURRENT_USER) around a
// print or the page-setup dialog.
#pragma once

#include "framework/persistence/PropertyArrayInterface.h"

#include <map>
#include <set>
#include <string>
#include <vector>

using KVBPageSetupMap = std::map<std::string, std::string>;

// The key holds about a dozen values; a stored count beyond this is damage, and the rest is not read.
inline constexpr LONG kKVBMaxPageSetupParameters = 256;

// The stored values; a later equal name overwrites an earlier one.
KVBPageSetupMap KVBReadPageSetupParameters(IKVBPropertyArray* properties);
// Removes "ParametersCount" and every "Parameter<k>Name" and "Parameter<k>Value" (nothing else), then
// stores map in its order.
void KVBWritePageSetupParameters(IKVBPropertyArray* properties, const KVBPageSetupMap& map);

// Sets map's entry for each REG_SZ value of the key, enumerated from index 0 with 261-byte name and
// data buffers, up to the first value that does not fit them; other types are skipped. A key that
// cannot be opened leaves map as it is.
void KVBReadPageSetupKey(KVBPageSetupMap& map);
// Sets a REG_SZ value for each entry; nothing when the key cannot be opened (it is not created).
void KVBWritePageSetupKey(const KVBPageSetupMap& map);

// The user's page setup put aside while other values are in the key. The constructor saves the key and
// writes values, creating the key (and the keys above it) when the user has none; Restore reads the key
// back into values (so they take what a dialog chose), writes the saved values back and removes every name
// the key did not hold before (whoever wrote it meanwhile), and every key it created, so the user's state
// ends as it was. Registry value names compare without regard to ASCII case.
struct KVBNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class KVBPageSetupSwap {
public:
    explicit KVBPageSetupSwap(const KVBPageSetupMap& values);
    void Restore(KVBPageSetupMap& values);

private:
    std::set<std::string, KVBNoCaseLess> held_;
    KVBPageSetupMap saved_;
    // The keys the swap created, the deepest first.
    std::vector<std::string> created_;
};
