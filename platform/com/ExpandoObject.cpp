#include "platform/com/ExpandoObject.h"

#include "platform/atl/ComClass.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/AsciiCase.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {
// Lets the name map be searched by a view, without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>{}(name); }
};

std::u16string_view NameOf(BSTR name) {
    return name ? std::u16string_view(name, SysStringLen(name)) : u"";
}

class ExpandoObject final : public vlm::ComClass<ExpandoObject, IDispatchEx> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return Call(id, lcid, flags, params, result, excepInfo, argErr);
    }

    HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, IServiceProvider*) override {
        return Call(id, lcid, flags, params, result, excepInfo, nullptr);
    }
    HRESULT DeleteMemberByName(BSTR name, DWORD flags) override;
    HRESULT DeleteMemberByDispID(DISPID id) override;
    HRESULT GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) override;
    HRESULT GetMemberName(DISPID id, BSTR* name) override;
    HRESULT GetNextDispID(DWORD flags, DISPID id, DISPID* next) override;
    HRESULT GetNameSpaceParent(IUnknown** parent) override {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        return E_NOTIMPL;
    }

private:
    struct Member {
        std::u16string name;
        vlm::Variant value;
        bool live = true;
    };

    HRESULT Call(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr);
    HRESULT Put(DISPID id, const DISPPARAMS& params);
    HRESULT Get(DISPID id, VARIANT* result);

    // The live member of that DISPID, or null. Under the lock.
    Member* Live(DISPID id) {
        if (id < 1 || static_cast<std::size_t>(id) > members_.size() || !members_[id - 1].live)
            return nullptr;
        return &members_[id - 1];
    }
    // Marks the member deleted and moves its value to old, to be released once unlocked (releasing an
    // object may call back into this one).
    static void Delete(Member& member, vlm::Variant& old) {
        member.live = false;
        std::swap(*member.value.Get(), *old.Get());
    }
    // The DISPID of the earliest live member of that name. Under the lock.
    std::optional<DISPID> FindLive(std::u16string_view name, bool ignoreCase) const;

    std::mutex mutex_;
    // DISPID = index + 1.
    std::vector<Member> members_;
    // Exact names, deleted members' too, so a name comes back under its DISPID.
    std::unordered_map<std::u16string, DISPID, NameHash, std::equal_to<>> byName_;
};

std::optional<DISPID> ExpandoObject::FindLive(std::u16string_view name, bool ignoreCase) const {
    if (!ignoreCase) {
        auto it = byName_.find(name);
        if (it == byName_.end() || !members_[it->second - 1].live)
            return std::nullopt;
        return it->second;
    }
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].live && vlm::EqualsNoCase(members_[i].name, name))
            return static_cast<DISPID>(i + 1);
    return std::nullopt;
}

HRESULT ExpandoObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids)
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return DISP_E_UNKNOWNNAME;
    {
        std::lock_guard lock(mutex_);
        std::optional<DISPID> found = FindLive(names[0], true);
        if (!found)
            return DISP_E_UNKNOWNNAME;
        ids[0] = *found;
    }
    // Members take no named parameters.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT ExpandoObject::GetDispID(BSTR name, DWORD flags, DISPID* id) {
    if (!id)
        return E_POINTER;
    *id = DISPID_UNKNOWN;
    const std::u16string_view wanted = NameOf(name);
    try {
        std::lock_guard lock(mutex_);
        if (std::optional<DISPID> found = FindLive(wanted, flags & fdexNameCaseInsensitive)) {
            *id = *found;
            return S_OK;
        }
        if (!(flags & fdexNameEnsure))
            return DISP_E_UNKNOWNNAME;
        if (auto it = byName_.find(wanted); it != byName_.end()) {
            // A deleted member comes back under its old DISPID; its value was cleared on deletion.
            members_[it->second - 1].live = true;
            *id = it->second;
            return S_OK;
        }
        const auto created = static_cast<DISPID>(members_.size() + 1);
        members_.push_back({std::u16string(wanted), vlm::Variant(), true});
        try {
            byName_.emplace(members_.back().name, created);
        } catch (...) {
            members_.pop_back();
            throw;
        }
        *id = created;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ExpandoObject::Call(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excepInfo, UINT* argErr) {
    DISPPARAMS none{};
    if (!params)
        params = &none;
    if ((params->cArgs > 0 && !params->rgvarg) || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) ||
        params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;

    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return Put(id, *params);
    if ((flags & DISPATCH_PROPERTYGET) && params->cArgs == 0)
        return Get(id, result);
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;

    ComPtr<IDispatch> function;
    {
        std::lock_guard lock(mutex_);
        Member* member = Live(id);
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        if (member->value.Type() == VT_DISPATCH)
            function = member->value->pdispVal;
    }
    if (!function)
        return flags & DISPATCH_METHOD ? DISP_E_MEMBERNOTFOUND : DISP_E_BADPARAMCOUNT;
    // Called without the lock: the function may well use this object.
    return function->Invoke(DISPID_VALUE, IID_NULL, lcid, flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET),
                            params, result, excepInfo, argErr);
}

HRESULT ExpandoObject::Put(DISPID id, const DISPPARAMS& params) {
    if (params.cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    if (params.cNamedArgs == 1 && params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_NONAMEDARGS;
    vlm::Variant value;
    HRESULT hr = VariantCopyInd(value.Get(), &params.rgvarg[0]);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard lock(mutex_);
        Member* member = Live(id);
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        std::swap(*member->value.Get(), *value.Get());
    }
    // The old value goes here, unlocked: releasing an object may call back into this one.
    return S_OK;
}

HRESULT ExpandoObject::Get(DISPID id, VARIANT* result) {
    vlm::Variant copy;
    {
        std::lock_guard lock(mutex_);
        const Member* member = Live(id);
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = VariantCopy(copy.Get(), member->value.Get());
        if (FAILED(hr))
            return hr;
    }
    if (result) {
        VariantInit(result);
        copy.Detach(result);
    }
    return S_OK;
}

HRESULT ExpandoObject::DeleteMemberByName(BSTR name, DWORD flags) {
    vlm::Variant old;
    std::lock_guard lock(mutex_);
    if (std::optional<DISPID> found = FindLive(NameOf(name), flags & fdexNameCaseInsensitive))
        Delete(members_[*found - 1], old);
    return S_OK;
}

HRESULT ExpandoObject::DeleteMemberByDispID(DISPID id) {
    vlm::Variant old;
    std::lock_guard lock(mutex_);
    if (id < 1 || static_cast<std::size_t>(id) > members_.size())
        return DISP_E_MEMBERNOTFOUND;
    Delete(members_[id - 1], old);
    return S_OK;
}

HRESULT ExpandoObject::GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) {
    if (!properties)
        return E_POINTER;
    *properties = 0;
    std::lock_guard lock(mutex_);
    const Member* member = Live(id);
    if (!member)
        return DISP_E_UNKNOWNNAME;
    const bool callable = member->value.Type() == VT_DISPATCH && member->value->pdispVal;
    *properties =
        (fdexPropCanGet | fdexPropCanPut | (callable ? fdexPropCanCall : fdexPropCannotCall)) & fetch;
    return S_OK;
}

HRESULT ExpandoObject::GetMemberName(DISPID id, BSTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    std::lock_guard lock(mutex_);
    const Member* member = Live(id);
    if (!member)
        return DISP_E_UNKNOWNNAME;
    *name = SysAllocStringLen(member->name.data(), static_cast<UINT>(member->name.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT ExpandoObject::GetNextDispID(DWORD, DISPID id, DISPID* next) {
    if (!next)
        return E_POINTER;
    *next = DISPID_UNKNOWN;
    if (id < DISPID_STARTENUM)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    for (std::size_t i = id == DISPID_STARTENUM ? 0 : static_cast<std::size_t>(id); i < members_.size(); ++i)
        if (members_[i].live) {
            *next = static_cast<DISPID>(i + 1);
            return S_OK;
        }
    return S_FALSE;
}
} // namespace

namespace vlm {
HRESULT CreateExpandoObject(IDispatchEx** out) {
    if (!out)
        return E_POINTER;
    ExpandoObject* object = nullptr;
    HRESULT hr = CreateObject(&object);
    *out = object;
    return hr;
}
} // namespace vlm
