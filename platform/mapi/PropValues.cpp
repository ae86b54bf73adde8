/*
 * Converts stored properties into the value and tag arrays that MAPI callers receive. BuildValues
 * allocates one root block, uses Match to find a property for each tag and lets Fill convert it,
 * with text and binary data allocated as further blocks tied to that root. A property that cannot
 * be delivered becomes a PT_ERROR entry in its own slot; only a failed allocation ends the whole
 * call.
 */
#include "platform/mapi/PropValues.h"

#include "platform/mapi/Buffers.h"

#include <cstring>
#include <vector>

namespace vlm::mapi {
namespace {

// Keeps the property id and replaces the type, so the caller can tell which property failed:
// 0x1000001E becomes 0x1000000A.
void SetError(SPropValue& value, ULONG tag, HRESULT reason) {
    value.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
    value.Value.err = reason;
}

// Fills one value from a stored property of the requested type.
HRESULT Fill(SPropValue& value, const StoredProp& prop, void* root) {
    // The stored tag is returned, which tells a PT_UNSPECIFIED caller the actual type.
    value.ulPropTag = prop.tag;
    switch (PROP_TYPE(prop.tag)) {
    case PT_STRING8:
    case PT_BINARY: {
        // An oversized value fails alone: S_OK lets BuildValues go on with the remaining tags.
        if (prop.bytes.size() > kLongValueBytes) {
            SetError(value, prop.tag, MAPI_E_NOT_ENOUGH_MEMORY);
            return S_OK;
        }
        void* block = nullptr;
        // The extra byte holds the terminator and keeps the request above zero for an empty value.
        // "abc" takes 4 bytes, while cb for a binary stays 3.
        HRESULT hr = AllocateMore(static_cast<ULONG>(prop.bytes.size() + 1), root, &block);
        if (FAILED(hr))
            return hr;
        std::memcpy(block, prop.bytes.data(), prop.bytes.size());
        static_cast<char*>(block)[prop.bytes.size()] = '\0';
        if (PROP_TYPE(prop.tag) == PT_STRING8) {
            value.Value.lpszA = static_cast<char*>(block);
        } else {
            value.Value.bin.cb = static_cast<ULONG>(prop.bytes.size());
            value.Value.bin.lpb = static_cast<LPBYTE>(block);
        }
        return S_OK;
    }
    case PT_I2:
        value.Value.i = static_cast<SHORT>(prop.number);
        return S_OK;
    case PT_LONG:
        value.Value.l = static_cast<LONG>(prop.number);
        return S_OK;
    case PT_BOOLEAN:
        value.Value.b = prop.number ? 1 : 0;
        return S_OK;
    case PT_ERROR:
        value.Value.err = static_cast<SCODE>(prop.number);
        return S_OK;
    case PT_I8:
        value.Value.li.QuadPart = prop.number;
        return S_OK;
    case PT_SYSTIME:
        // Splits the 64-bit time into halves: 0x0000000100000002 gives low 2 and high 1.
        value.Value.ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(prop.number));
        value.Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(prop.number) >> 32);
        return S_OK;
    default:
        // Objects (embedded messages) are opened with OpenProperty only.
        SetError(value, prop.tag, MAPI_E_NO_SUPPORT);
        return S_OK;
    }
}

// Returns the first match in stored order. A stored PT_ERROR answers a request of any type, so a
// file can set an error for a property; otherwise a typed request needs the same type.
const StoredProp* Match(const PropList& props, ULONG tag) {
    for (const StoredProp& prop : props)
        if (PROP_ID(prop.tag) == PROP_ID(tag) &&
            (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PROP_TYPE(prop.tag) ||
             PROP_TYPE(prop.tag) == PT_ERROR))
            return &prop;
    return nullptr;
}

} // namespace

HRESULT BuildValues(std::span<const ULONG> tags, const PropList& props, ULONG* count, LPSPropValue* values,
                    bool* errors) {
    *count = 0;
    *values = nullptr;
    *errors = false;
    void* root = nullptr;
    // An empty request still allocates one element, so the caller gets a real buffer to free along
    // with a count of 0.
    HRESULT hr =
        AllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (tags.empty() ? 1 : tags.size())), &root);
    if (FAILED(hr))
        return hr;
    auto* array = static_cast<SPropValue*>(root);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        array[i] = SPropValue{};
        const StoredProp* prop = Match(props, tags[i]);
        if (!prop) {
            SetError(array[i], tags[i], MAPI_E_NOT_FOUND);
        } else if (FAILED(hr = Fill(array[i], *prop, root))) {
            // Freeing the root also releases the blocks already tied to it; count and values still
            // hold the 0 and null set at the start.
            FreeBuffer(root);
            return hr;
        }
        *errors = *errors || PROP_TYPE(array[i].ulPropTag) == PT_ERROR;
    }
    *count = static_cast<ULONG>(tags.size());
    *values = array;
    return S_OK;
}

HRESULT BuildAllValues(const PropList& props, ULONG* count, LPSPropValue* values) {
    std::vector<ULONG> tags;
    for (const StoredProp& prop : props)
        tags.push_back(prop.tag);
    // Dropped on purpose of the signature: callers get S_OK and find failed values by their
    // PT_ERROR type.
    bool errors = false;
    return BuildValues(tags, props, count, values, &errors);
}

HRESULT BuildTagArray(std::span<const ULONG> tags, LPSPropTagArray* out) {
    void* root = nullptr;
    // One ULONG for cValues and one for each tag, so 3 tags need 4.
    HRESULT hr = AllocateBuffer(static_cast<ULONG>(sizeof(ULONG) * (tags.size() + 1)), &root);
    if (FAILED(hr))
        return hr;
    auto* array = static_cast<SPropTagArray*>(root);
    array->cValues = static_cast<ULONG>(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        array->aulPropTag[i] = tags[i];
    *out = array;
    return S_OK;
}

} // namespace vlm::mapi
