// IMAPIProp for the provider's objects, over the properties a class keeps. A class derives from
// PropObject<Derived, Interface> and supplies Properties(), its set-up failures and, where it has
// any, the objects and streams OpenProperty gives. Everything that changes properties answers
// MAPI_E_NO_SUPPORT: the stand-in's verbs are the folder's, which write the files themselves.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/mapi/Buffers.h"
#include "platform/mapi/Objects.h"
#include "platform/mapi/PropValues.h"

#include <vector>

namespace vlm::mapi {

template <class Derived, class Interface> class PropObject : public vlm::ComClass<Derived, Interface> {
public:
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        return LastErrorOf(Failures(), error);
    }
    HRESULT SaveChanges(ULONG) override { return S_OK; }
    HRESULT GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) override {
        if (!count || !values)
            return MAPI_E_INVALID_PARAMETER;
        *count = 0;
        *values = nullptr;
        if (auto failure = Failures().Failure("GetProps"))
            return *failure;
        if (!tags)
            return BuildAllValues(Properties(), count, values);
        std::vector<ULONG> list(&tags->aulPropTag[0], &tags->aulPropTag[0] + tags->cValues);
        bool errors = false;
        HRESULT hr = BuildValues(list, Properties(), count, values, &errors);
        return FAILED(hr) ? hr : errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }
    HRESULT GetPropList(ULONG, LPSPropTagArray* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<ULONG> tags;
        for (const StoredProp& prop : Properties())
            tags.push_back(prop.tag);
        return BuildTagArray(tags, out);
    }
    HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG, IUnknown** out) override {
        if (!out || !iid)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (auto failure = Failures().Failure("OpenProperty"))
            return *failure;
        return OpenPropertyObject(tag, *iid, out);
    }
    HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
        return MAPI_E_NO_SUPPORT;
    }

protected:
    virtual const PropList& Properties() const = 0;
    // The section whose "!Name" lines set up failures of this object's calls.
    virtual const PropSection& Failures() const = 0;
    virtual HRESULT OpenPropertyObject(ULONG, REFIID, IUnknown**) { return MAPI_E_NO_SUPPORT; }
};

} // namespace vlm::mapi
