// The byte array a broker filter hands a connector's WriteData: the text of a std::string and its NUL,
// which the connector does not send. The array is lent over the string's own bytes for the one call,
// so a send costs no copy and the filter holds no memory of its own for it, however large the send.
// Its users hold the lock of whatever they send (the reply's, the server connection's).
#pragma once

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <limits>
#include <string>
#include <string_view>

class CKVBBrokerSendArray {
public:
    // The array over a string's bytes while it lives: the string must stay unchanged meanwhile, and
    // the array is the owner's again once it goes.
    class Lease {
    public:
        ~Lease() { owner_.GiveBack(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // VT_ARRAY | VT_UI1, still owned by the lender: the callee must not clear it.
        const VARIANT& Data() const { return data_; }

    private:
        friend class CKVBBrokerSendArray;
        Lease(CKVBBrokerSendArray& owner, SAFEARRAY* array);
        CKVBBrokerSendArray& owner_;
        VARIANT data_;
    };

    CKVBBrokerSendArray() = default;
    ~CKVBBrokerSendArray();
    CKVBBrokerSendArray(const CKVBBrokerSendArray&) = delete;
    CKVBBrokerSendArray& operator=(const CKVBBrokerSendArray&) = delete;

    // text and its NUL as the array, until the lease goes. Raises E_OUTOFMEMORY with outOfMemory.
    Lease Lend(const std::string& text, std::string_view outOfMemory);

private:
    void GiveBack();

    SAFEARRAY* array_ = nullptr;
    // The storage the array was made with, which it holds again between leases.
    void* ownData_ = nullptr;
};

inline CKVBBrokerSendArray::Lease::Lease(CKVBBrokerSendArray& owner, SAFEARRAY* array) : owner_(owner) {
    VariantInit(&data_);
    data_.vt = VT_ARRAY | VT_UI1;
    data_.parray = array;
}

inline CKVBBrokerSendArray::~CKVBBrokerSendArray() {
    if (array_) {
        GiveBack();
        SafeArrayDestroy(array_);
    }
}

inline CKVBBrokerSendArray::Lease CKVBBrokerSendArray::Lend(const std::string& text,
                                                            std::string_view outOfMemory) {
    const std::size_t elements = text.size() + 1;
    if (elements > std::numeric_limits<ULONG>::max())
        throw vlm::ComError(E_OUTOFMEMORY, outOfMemory);
    if (!array_) {
        array_ = SafeArrayCreateVector(VT_UI1, 0, 1);
        if (!array_)
            throw vlm::ComError(E_OUTOFMEMORY, outOfMemory);
        ownData_ = array_->pvData;
    }
    // A std::string's bytes are followed by its NUL: the array's last element.
    array_->pvData = const_cast<char*>(text.c_str());
    array_->rgsabound[0].cElements = static_cast<ULONG>(elements);
    return Lease(*this, array_);
}

inline void CKVBBrokerSendArray::GiveBack() {
    array_->pvData = ownData_;
    array_->rgsabound[0].cElements = 1;
}
