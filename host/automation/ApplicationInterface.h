// The host's application object as automation clients reach it: the ProgID "Velmora.Application",
// published out of process (ApplicationPublisher.h). Clients call it late-bound by DISPID:
//   3 Rules() -> VT_ARRAY | VT_BSTR: the titles of the rules the host runs, in order
//   1 Subscribe(sink, rule) -> VT_UI4 cookie: sink's OnData (IVLMEvents, DISPID 1) receives the data
//     that rule sends; 0 when the rule is not known, the sink is null or too many are subscribed
//   2 Unsubscribe(cookie): ends that subscription; an unknown cookie changes nothing
#pragma once

#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_VelmoraApplication = MakeGuid("5A1C7E93-0B2D-4F6A-8E3C-9D7B1A2F4E60");
inline constexpr const char* kVelmoraApplicationProgID = "Velmora.Application";

struct IVelmoraApplication : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5A1C7E93-0B2D-4F6A-8E3C-9D7B1A2F4E61");
    virtual HRESULT Subscribe(IDispatch* sink, BSTR rule, ULONG* cookie) = 0;
    virtual HRESULT Unsubscribe(ULONG cookie) = 0;
    virtual HRESULT Rules(VARIANT* names) = 0;

protected:
    ~IVelmoraApplication() = default;
};

template <> struct vlm::DispatchTable<IVelmoraApplication> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IVelmoraApplication::Subscribe>("Subscribe", 1),
        DispMethod<&IVelmoraApplication::Unsubscribe>("Unsubscribe", 2),
        DispMethod<&IVelmoraApplication::Rules>("Rules", 3),
    };
};
