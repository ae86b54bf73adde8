// One in-process test server; built twice, as library A and library B (GREETER_NAME, GREETER_CLSID).
#include "platform/atl/ComClass.h"
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/tests/servers/Greeter.h"

#include <string>

namespace {

constexpr CLSID kOwnClass = GREETER_CLSID;
constexpr CLSID kPartnerClass = kOwnClass == CLSID_TestGreeterA ? CLSID_TestGreeterB : CLSID_TestGreeterA;
constexpr vlm::TypeLibrary kTypeLibrary{MakeGuid("0E5A7C3F-2B4D-4F6E-8A9B-0C1D2E3F4A5B"),
                                        "greeter test library"};

class Greeter : public vlm::ComClass<Greeter, IGreeter, IPersistStream> {
public:
    HRESULT Greet(BSTR* text) override {
        std::u16string out = u"hello from " GREETER_NAME;
        if (!name_.empty())
            out += u" to " + name_;
        *text = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
        return S_OK;
    }
    HRESULT SetName(BSTR name) override {
        name_.assign(name ? name : u"", SysStringLen(name));
        return S_OK;
    }
    HRESULT MakePartner(IGreeter** partner) override {
        return CoCreateInstance(kPartnerClass, nullptr, CLSCTX_INPROC_SERVER, IGreeter::iid,
                                reinterpret_cast<void**>(partner));
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = kOwnClass;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        uint32_t length = 0;
        ULONG read = 0;
        if (FAILED(stream->Read(&length, sizeof length, &read)) || read != sizeof length || length > 4096)
            return E_FAIL;
        name_.resize(length);
        return stream->Read(name_.data(), length * sizeof(char16_t), &read);
    }
    HRESULT Save(IStream* stream, BOOL) override {
        uint32_t length = static_cast<uint32_t>(name_.size());
        HRESULT hr = stream->Write(&length, sizeof length, nullptr);
        return FAILED(hr) ? hr : stream->Write(name_.data(), length * sizeof(char16_t), nullptr);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

private:
    std::u16string name_;
};

const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<Greeter>(kOwnClass, "VlmTest.Greeter" GREETER_SUFFIX ".1",
                                 "VlmTest.Greeter" GREETER_SUFFIX, "Greeter " GREETER_SUFFIX " Class"),
};

} // namespace

extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return vlm::ThisModule().GetClassObject(clsid, iid, out);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    return vlm::RegisterServer(vlm::ThisModule(),
                               vlm::ModulePathOf(reinterpret_cast<void*>(&DllRegisterServer)), kTypeLibrary);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    return vlm::UnregisterServer(vlm::ThisModule(), kTypeLibrary);
}
