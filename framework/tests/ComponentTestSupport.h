// What the descriptor and component tests share: a module registrator that creates through the
// class registry and notes the requests, the library's classes served in this process, and helpers
// for streams of bytes.
#pragma once

#include "framework/Component.h"
#include "framework/ModuleRegistrator.h"
#include "framework/PropertyArray.h"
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
