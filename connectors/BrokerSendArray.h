// The byte array a broker filter hands a connector's WriteData: text and a NUL element the connector
// does not send. One array serves every send, so a send costs a copy rather than fresh, zeroed memory.
// Its users hold the lock of whatever they send (the reply's, the server connection's).
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

class CKVBBrokerSendArray {
public:
    // Room kept between sends: an array grown past it for a large send is made small again at the
    // next send that fits in it.
    static constexpr std::size_t kKeptBytes = 1048576;

    CKVBBrokerSendArray() = default;
    ~CKVBBrokerSendArray();
    CKVBBrokerSendArray(const CKVBBrokerSendArray&) = delete;
    CKVBBrokerSendArray& operator=(const CKVBBrokerSendArray&) = delete;

    // text as VT_ARRAY | VT_UI1, still owned by this object: the caller must not clear it, and it is
    // valid until the next Hold. Raises E_OUTOFMEMORY with outOfMemory.
    VARIANT Hold(std::string_view text, std::string_view outOfMemory);

private:
    SAFEARRAY* array_ = nullptr;
    std::size_t room_ = 0;
};

inline CKVBBrokerSendArray::~CKVBBrokerSendArray() {
    if (array_)
        SafeArrayDestroy(array_);
}

inline VARIANT CKVBBrokerSendArray::Hold(std::string_view text, std::string_view outOfMemory) {
    const std::size_t elements = text.size() + 1;
    if (elements > std::numeric_limits<ULONG>::max())
        throw vlm::ComError(E_OUTOFMEMORY, outOfMemory);
    const bool tooSmall = !array_ || elements > room_;
    const bool tooLarge = room_ > kKeptBytes && elements <= kKeptBytes;
    if (tooSmall || tooLarge) {
        if (array_)
            SafeArrayDestroy(std::exchange(array_, nullptr));
        // Room to spare, so that sends a little larger than the last still fit.
        room_ = tooLarge ? elements : std::max(elements, std::min(2 * std::max(room_, elements), kKeptBytes));
        array_ = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(room_));
        if (!array_) {
            room_ = 0;
            throw vlm::ComError(E_OUTOFMEMORY, outOfMemory);
        }
    }
    // The array's own bound says how much of its room this send takes.
    array_->rgsabound[0].cElements = static_cast<ULONG>(elements);
    std::memcpy(array_->pvData, text.data(), text.size());
    static_cast<BYTE*>(array_->pvData)[text.size()] = 0;
    VARIANT data;
    VariantInit(&data);
    data.vt = VT_ARRAY | VT_UI1;
    data.parray = array_;
    return data;
}
