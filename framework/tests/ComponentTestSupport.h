// What the descriptor and component tests share: a module registrator that creates through the
// class registry and notes the requests, the library's classes served in this process, and helpers
// for streams of bytes.
#pragma once

#include "framework/layers/Component.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/TextTestObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Creates through CoCreateInstance, except the class named by refuse, which answers failure.
class CKVBComponentTestRegistrator final
    : public vlm::ComClass<CKVBComponentTestRegistrator, IKVBRegistrator> {
public:
    struct Request {
        CLSID clsid;
        IID iid;
        LONG local;
    };

    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override {
        requests.push_back({pclsid ? *pclsid : CLSID_NULL, *piid, bLocal});
        *ppUnk = nullptr;
        if (!pclsid)
            return E_NOINTERFACE;
        if (*pclsid == refuse)
            return refusal;
        return CoCreateInstance(*pclsid, nullptr, CLSCTX_INPROC_SERVER, *piid,
                                reinterpret_cast<void**>(ppUnk));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    std::vector<Request> requests;
    CLSID refuse = CLSID_NULL;
    HRESULT refusal = S_OK;
};

namespace vlm::test {

// The descriptor, the property array and the data object served in this process, and the test
// registrator as the module registrator, for as long as it lives.
class ComponentClasses {
public:
    ComponentClasses() {
        CreateObject(registrator);
        KVBSetModuleRegistrator(registrator.Get());
    }
    ~ComponentClasses() { KVBReleaseModuleRegistrator(); }
    ComponentClasses(const ComponentClasses&) = delete;
    ComponentClasses& operator=(const ComponentClasses&) = delete;

    ComPtr<CKVBComponentTestRegistrator> registrator;

private:
    ScopedClass arrayClass_ = ScopedClass::Of<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    ScopedClass componentClass_ = ScopedClass::Of<CKVBComponent>(CLSID_KVBComponent);
    ServedDataObject dataObject_;
};

inline std::u16string Wide(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

inline std::u16string Text(IKVBComponent* d, HRESULT (IKVBComponent::*get)(BSTR*)) {
    Bstr value;
    EXPECT_EQ((d->*get)(value.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(value.View());
}
inline bool IsNull(IKVBComponent* d, HRESULT (IKVBComponent::*get)(BSTR*)) {
    Bstr value;
    (d->*get)(value.ReleaseAndGetAddressOf());
    return value.Get() == nullptr;
}
inline LONG Number(IKVBComponent* d, HRESULT (IKVBComponent::*get)(LONG*)) {
    LONG value = -12345;
    EXPECT_EQ((d->*get)(&value), S_OK);
    return value;
}
inline LONG Key(IKVBComponent* d) {
    return Number(d, &IKVBComponent::get_ScriptKey);
}
inline ComPtr<IKVBPropertyArray> Properties(IKVBComponent* d) {
    ComPtr<IKVBPropertyArray> properties;
    EXPECT_EQ(d->get_CustomProperties(properties.ReleaseAndGetAddressOf()), S_OK);
    return properties;
}
inline void PutProperty(IKVBComponent* d, const char16_t* name, const Variant& value) {
    ASSERT_EQ(Properties(d)->put_ItemByName(Bstr(name).Get(), *value), S_OK);
}
// A value as text: strings quoted, null strings as (null), other types converted.
inline std::u16string Shown(const VARIANT& value) {
    if (value.vt == VT_BSTR)
        return value.bstrVal ? u"'" + Wide(value.bstrVal) + u"'" : u"(null)";
    Variant copy(value);
    return SUCCEEDED(copy.ChangeType(VT_BSTR)) ? Wide(copy->bstrVal) : u"?";
}
// The custom properties as "name=value" texts in index order.
inline std::vector<std::u16string> Items(IKVBComponent* d) {
    std::vector<std::u16string> items;
    ComPtr<IKVBPropertyArray> properties = Properties(d);
    LONG size = 0;
    if (properties)
        properties->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        Bstr name;
        Variant value;
        properties->get_ItemName(i, name.ReleaseAndGetAddressOf());
        properties->get_Item(i, value.Get());
        items.push_back(std::u16string(name.View()) + u"=" + Shown(*value));
    }
    return items;
}
// Every persisted value of a descriptor and its key, for comparing two descriptors.
inline std::vector<std::u16string> State(IKVBComponent* d) {
    using C = IKVBComponent;
    std::vector<std::u16string> state;
    for (auto get : {&C::get_RenderTitle, &C::get_ScriptName, &C::get_String, &C::get_InternalScriptName})
        state.push_back(IsNull(d, get) ? u"(null)" : Text(d, get));
    for (auto get : {&C::get_Category, &C::get_Safe, &C::get_IsSafeable, &C::get_Flags, &C::get_InternalFlags,
                     &C::get_ScriptKey}) {
        const std::string number = std::to_string(Number(d, get));
        state.push_back(std::u16string(number.begin(), number.end()));
    }
    for (const std::u16string& item : Items(d))
        state.push_back(item);
    return state;
}

// The bytes of a stream from its start, leaving its position at the end.
inline std::string BytesOf(IStream* stream) {
    return TextOf(stream);
}

// Little-endian bytes of a 32-bit number and of a counted UTF-16 string of ASCII text.
inline std::string Le32(uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}
inline std::string Counted(std::string_view ascii) {
    std::string bytes = Le32(static_cast<uint32_t>(ascii.size() + 1) * 2);
    for (char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes + std::string(2, '\0');
}
// The 16 bytes of a class id as a stream holds them.
inline std::string ClassBytes(REFCLSID clsid) {
    ComPtr<IStream> stream = StreamOf("");
    WriteClassStm(stream.Get(), clsid);
    return BytesOf(stream.Get());
}

} // namespace vlm::test
