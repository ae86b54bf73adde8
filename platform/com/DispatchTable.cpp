#include "platform/com/DispatchTable.h"

#include "platform/com/ErrorInfo.h"

#include <limits>

namespace vlm::dispatch {
namespace {

bool SameNameIgnoringCase(std::string_view name, const OLECHAR* wide) {
    std::size_t i = 0;
    for (; i < name.size(); ++i) {
        OLECHAR w = wide[i];
        if (w == 0 || w > 0x7F)
            return false;
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(name[i])) != lower(w))
            return false;
    }
    return wide[i] == 0;
}

// How well a member answers a call with these flags; 0 when it does not.
int Rank(const DispatchMember& m, WORD flags) {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        bool wantsRef = flags & DISPATCH_PROPERTYPUTREF;
        if (m.kind == MemberKind::Put)
            return wantsRef ? 1 : 2;
        if (m.kind == MemberKind::PutRef)
            return wantsRef ? 2 : 1;
        return 0;
    }
    if (m.kind == MemberKind::Method)
        return flags & DISPATCH_METHOD ? 2 : 0;
    if (m.kind == MemberKind::Get)
        return flags & DISPATCH_PROPERTYGET ? 2 : (flags & DISPATCH_METHOD ? 1 : 0);
    return 0;
}

struct Found {
    const DispatchMember* member = nullptr;
    void* self = nullptr;
};

Found Find(const TableView& table, void* self, DISPID id, WORD flags) {
    constexpr int kBestRank = 2; // the first member so ranked is the one found
    Found best;
    int bestRank = 0;
    for (const TableView* t = &table; t; t = t->base) {
        for (const DispatchMember& m : t->members) {
            int rank = m.id == id ? Rank(m, flags) : 0;
            if (rank > bestRank) {
                best = {&m, self};
                bestRank = rank;
                if (rank == kBestRank)
                    return best;
            }
        }
        if (t->toBase)
            self = t->toBase(self);
    }
    return best;
}

void FillExcepInfo(EXCEPINFO& info, HRESULT hr) {
    info = EXCEPINFO{};
    info.scode = hr;
    ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.ReleaseAndGetAddressOf()) == S_OK && error) {
        error->GetSource(&info.bstrSource);
        error->GetDescription(&info.bstrDescription);
        error->GetHelpFile(&info.bstrHelpFile);
        error->GetHelpContext(&info.dwHelpContext);
    }
}

} // namespace

HRESULT GetIDsOfNames(const TableView& table, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids)
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return DISP_E_UNKNOWNNAME;
    for (const TableView* t = &table; t; t = t->base)
        for (const DispatchMember& m : t->members)
            if (SameNameIgnoringCase(m.name, names[0])) {
                ids[0] = m.id;
                // Parameters are not named in the tables.
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
    return DISP_E_UNKNOWNNAME;
}

HRESULT Invoke(const TableView& table, void* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excepInfo, UINT* argErr) {
    DISPPARAMS none{};
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    Found found = Find(table, self, id, flags);
    if (!found.member)
        return DISP_E_MEMBERNOTFOUND;
    const DispatchMember& m = *found.member;

    bool isPut = m.kind == MemberKind::Put || m.kind == MemberKind::PutRef;
    if (params->cNamedArgs > 0 && !(isPut && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                                    params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    if (isPut && params->cArgs == 0)
        return DISP_E_BADPARAMCOUNT;

    UINT positional = params->cArgs - (isPut ? 1 : 0);
    UINT declared = m.paramCount - (isPut ? 1 : 0);
    if (positional > declared || positional + m.optionalCount < declared)
        return DISP_E_BADPARAMCOUNT;

    VARIANT args[kMaxDispatchParams];
    for (UINT i = 0; i < declared; ++i) {
        if (i < positional) {
            args[i] = params->rgvarg[params->cArgs - 1 - i];
        } else {
            VariantInit(&args[i]);
            args[i].vt = VT_ERROR;
            args[i].scode = DISP_E_PARAMNOTFOUND;
        }
    }
    if (isPut)
        args[declared] = params->rgvarg[0];

    VARIANT out;
    VariantInit(&out);
    UINT bad = std::numeric_limits<UINT>::max();
    // A failure is described only by what this call reports, never by an earlier call's leftover.
    SetErrorInfo(0, nullptr);
    HRESULT hr = m.invoke(found.self, args, &out, &bad);
    if (bad != std::numeric_limits<UINT>::max()) {
        if (argErr)
            *argErr = isPut && bad == declared ? 0 : params->cArgs - 1 - bad;
        return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) {
        VariantClear(&out);
        if (!excepInfo)
            return hr;
        FillExcepInfo(*excepInfo, hr);
        return DISP_E_EXCEPTION;
    }
    if (m.convertResult && out.vt != m.resultType)
        VariantChangeType(&out, &out, 0, m.resultType);
    if (result)
        *result = out;
    else
        VariantClear(&out);
    return hr;
}

} // namespace vlm::dispatch
