// For tests that use libvortane as the host does: registered into a temporary VELMORA_HOME, its
// objects created by class id and called through IDispatch the way a script engine calls them.
#pragma once

#include "framework/tests/LibraryEntry.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"
#include "platform/testing/TempHome.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::test {

// A temporary home with libvortane registered in it.
class RegisteredVortane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    }

    vlm::testing::TempHome home;
};

template <class I> ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<I> object;
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
        S_OK);
    return object;
}

// A data object of the library holding bytes (with the extra zero element), windowed onto them.
inline ComPtr<IKVBDataObject> DataObjectOver(std::string_view bytes) {
    ComPtr<IKVBDataObject> object = Create<IKVBDataObject>(CLSID_KVBDataObject);
    if (!object)
        return nullptr;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size() + 1));
    std::memcpy(array->pvData, bytes.data(), bytes.size());
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    EXPECT_EQ(object->SetData(VT_UI1, nullptr, value, FALSE), S_OK);
    return object;
}

inline bool SameObject(IUnknown* a, IUnknown* b) {
    ComPtr<IUnknown> first, second;
    return a && b && SUCCEEDED(a->QueryInterface(IID_PPV_ARGS(first.ReleaseAndGetAddressOf()))) &&
           SUCCEEDED(b->QueryInterface(IID_PPV_ARGS(second.ReleaseAndGetAddressOf()))) && first == second;
}

// Calls the member by name as a script engine does (DispatchCall.h).
inline HRESULT ScriptCall(IDispatch* object, std::u16string_view name, WORD flags,
                          std::vector<vlm::Variant> args = {}, vlm::Variant* result = nullptr) {
    vlm::testing::DispatchOutcome outcome =
        vlm::testing::DispatchInvoke(object, name, flags, std::move(args));
    if (result)
        *result = std::move(outcome.result);
    return outcome.hr;
}

// A script's method call: obj.Name(args...), the result an object of interface I (null otherwise).
template <class I>
HRESULT ScriptCallForObject(IDispatch* object, std::u16string_view name, std::vector<vlm::Variant> args,
                            ComPtr<I>& out) {
    vlm::Variant result;
    HRESULT hr = ScriptCall(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result);
    out = nullptr;
    if (SUCCEEDED(hr) && result.Type() == VT_DISPATCH && result->pdispVal)
        result->pdispVal->QueryInterface(IID_PPV_ARGS(out.ReleaseAndGetAddressOf()));
    return hr;
}

} // namespace vlm::test
