// The provider's files of tagged properties (profile.txt, store.txt, folder.txt, messages, mail
// users; README.md gives the format): sections of properties, failures to answer and named settings.
//
// Decisions on broken files: a line that is none of the forms, a tag of a type the provider does not
// keep, a value that does not read as its type or a text block without its end mark make the whole
// file unreadable (Load answers MAPI_E_CORRUPT_DATA), so a test's typing error never passes as an
// empty property.
#pragma once

#include "platform/mapi/Mapi.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlm::mapi {

// One value: texts, binaries and embedded-message file names in `bytes`, every number (PT_LONG,
// PT_I2, PT_BOOLEAN, PT_I8, PT_ERROR, and PT_SYSTIME as a FILETIME count) in `number`.
struct StoredProp {
    ULONG tag = 0;
    std::string bytes;
    int64_t number = 0;
};
using PropList = std::vector<StoredProp>;

const StoredProp* FindProp(const PropList& props, ULONG tag);
// Adds the property, or replaces one with the same tag.
void PutProp(PropList& props, StoredProp prop);

struct PropSection {
    std::string kind; // "" for the lines before the first [section], else its name
    PropList props;
    std::map<std::string, HRESULT> failures;     // "!Name: 0x..." lines
    std::map<std::string, std::string> settings; // "Name: value" lines

    // The result set up for the named call, if any.
    std::optional<HRESULT> Failure(const std::string& name) const;
    std::string Setting(const std::string& name) const;
};

struct PropertyFile {
    std::vector<PropSection> sections; // sections[0] is the top section, always present

    const PropSection& Top() const { return sections.front(); }
    std::vector<const PropSection*> SectionsOf(const std::string& kind) const;
};

// Largest file the provider reads: the stand-in's stores are written by tests, and a limit keeps a
// stray large file from being read into memory whole.
inline constexpr std::size_t kMaxPropertyFileBytes = 64u << 20;

// MAPI_E_NOT_FOUND for a missing file, MAPI_E_CORRUPT_DATA for one that does not read,
// MAPI_E_NOT_ENOUGH_MEMORY for one over the limit.
HRESULT LoadPropertyFile(const std::string& path, PropertyFile& out);
HRESULT ParsePropertyText(const std::string& text, PropertyFile& out);

// Writes a numeric property of the top section back: replaces its line, or adds one at the top.
// Written to a temporary file and renamed over the old one, so a reader sees the old or the new file.
HRESULT WriteNumberProperty(const std::string& path, ULONG tag, int64_t value);

} // namespace vlm::mapi
