// A data object served in this process for as long as the server lives, the way the MIME library's
// class factory serves its own once registered: the framework reaches the class by class id only,
// so its tests need no MIME library behind it.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/atl/ClassFactory.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/DispatchImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace vlm::test {

// Holds one array with a lock on it, as the MIME library's class does (see DataObjectInterface.h):
// the lock counts the object's share, and its end destroys the array unless another share is left.
class TestDataObject final : public ComClass<TestDataObject, DispatchImpl<IKVBDataObject>> {
public:
    TestDataObject() { VariantInit(&held_); }
    void FinalRelease() { LetGo(); }

    HRESULT GetData(LONG, IUnknown*, VARIANT* value) override {
        if (!value)
            return E_POINTER;
        *value = held_;
        return S_OK;
    }
    HRESULT SetData(LONG, IUnknown*, VARIANT value, LONG) override {
        if (!(value.vt & VT_ARRAY) || (value.vt & VT_BYREF) || !value.parray ||
            SafeArrayGetDim(value.parray) != 1)
            return E_INVALIDARG;
        if (held_.vt == VT_EMPTY || held_.parray != value.parray) {
            HRESULT hr = SafeArrayLock(value.parray);
            if (FAILED(hr))
                return hr;
            LetGo();
            held_ = value;
        }
        position_ = 0;
        const int64_t count = value.parray->rgsabound[0].cElements;
        length_ = static_cast<LONG>(std::min<int64_t>(count - 1, INT32_MAX));
        return S_OK;
    }
    HRESULT get_Position(LONG* position) override {
        if (!position)
            return E_POINTER;
        *position = position_;
        return S_OK;
    }
    HRESULT put_Position(LONG position) override {
        position_ = position;
        return S_OK;
    }
    HRESULT get_Length(LONG* length) override {
        if (!length)
            return E_POINTER;
        *length = length_;
        return S_OK;
    }
    HRESULT put_Length(LONG length) override {
        length_ = length;
        return S_OK;
    }

private:
    void LetGo() {
        if (held_.vt == VT_EMPTY)
            return;
        SafeArrayUnlock(held_.parray);
        SafeArrayDestroy(held_.parray);
        VariantInit(&held_);
    }

    VARIANT held_;
    LONG position_ = 0;
    LONG length_ = 0;
};

class ServedDataObject {
public:
    ServedDataObject() {
        ComPtr<ClassFactory> factory;
        EXPECT_EQ(CreateObject(factory, ThisModule(), &CreateInstance<TestDataObject>), S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_KVBDataObject, static_cast<IClassFactory*>(factory.Get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
    }
    ~ServedDataObject() { CoRevokeClassObject(cookie_); }
    ServedDataObject(const ServedDataObject&) = delete;
    ServedDataObject& operator=(const ServedDataObject&) = delete;

private:
    DWORD cookie_ = 0;
};

} // namespace vlm::test
