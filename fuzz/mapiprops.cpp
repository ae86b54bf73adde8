// The MAPI stand-in's property files from arbitrary text: a file reads whole or not at all. One that
// reads has its top section first, and every property of a kind it keeps.
#include "platform/mapi/PropertyFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vlm::mapi::PropertyFile file;
    const HRESULT hr = vlm::mapi::ParsePropertyText(text, file);
    if (hr != S_OK) {
        Require(hr == MAPI_E_CORRUPT_DATA || hr == MAPI_E_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Require(!file.sections.empty() && file.Top().kind.empty());
    for (const vlm::mapi::PropSection& section : file.sections)
        for (const vlm::mapi::StoredProp& prop : section.props)
            Require(vlm::mapi::FindProp(section.props, prop.tag) != nullptr);
    return 0;
}
