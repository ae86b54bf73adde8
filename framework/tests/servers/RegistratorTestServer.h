// What the registrator tests share with their second library: a widget class that tells which binary
// made it and asks that binary's module registrator on request.
#pragma once

#include "framework/registration/ModuleRegistrator.h"
#include "platform/atl/ComClass.h"

struct IKVBTestWidget : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E40A0-5C2D-4E8F-9A31-7D0C2B4E6F81");
    virtual HRESULT Origin(LONG* origin) = 0;
    // The request the widget's library makes: a host object without clsid, else a class by id,
    // trying the library's own classes first when local is set.
    virtual HRESULT Request(const CLSID* clsid, LONG local, REFIID iid, IUnknown** out) = 0;
};

inline constexpr LONG kTestProgramOrigin = 1;
inline constexpr LONG kTestServerOrigin = 2;

inline constexpr CLSID CLSID_KVBTestProgramWidget = MakeGuid("6B1E40A1-5C2D-4E8F-9A31-7D0C2B4E6F81");
inline constexpr CLSID CLSID_KVBTestServerWidget = MakeGuid("6B1E40A2-5C2D-4E8F-9A31-7D0C2B4E6F81");
inline constexpr CLSID CLSID_KVBTestServerRegistrator = MakeGuid("6B1E40A3-5C2D-4E8F-9A31-7D0C2B4E6F81");

template <LONG origin>
class CKVBTestWidget final : public vlm::ComClass<CKVBTestWidget<origin>, IKVBTestWidget> {
public:
    HRESULT Origin(LONG* out) override {
        *out = origin;
        return S_OK;
    }
    HRESULT Request(const CLSID* clsid, LONG local, REFIID iid, IUnknown** out) override {
        void** object = reinterpret_cast<void**>(out);
        if (!clsid)
            return KVBGetHostObject(iid, object);
        return local ? KVBCreateInstance(*clsid, iid, object) : KVBCreateSystemInstance(*clsid, iid, object);
    }
};
