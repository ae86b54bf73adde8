// The minimal ITypeInfo of a dispatch table: enough for a script engine to list members, tell
// methods from properties, and call through ITypeInfo::Invoke.
#include "platform/com/DispatchTable.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vlm::dispatch {
namespace {

struct FuncDescBlock {
    FUNCDESC desc;
    ELEMDESC params[kMaxDispatchParams];
};

class TableTypeInfo final : public ITypeInfo {
public:
    TableTypeInfo(const TableView& table, REFIID iid) : table_(table), iid_(iid) {
        for (const TableView* t = &table; t; t = t->base)
            for (const DispatchMember& m : t->members)
                members_.push_back(&m);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == ITypeInfo::iid) {
            *ppv = static_cast<ITypeInfo*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the process, like a loaded type library.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr)
            return E_INVALIDARG;
        auto* a = new TYPEATTR{};
        a->guid = iid_;
        a->memidConstructor = a->memidDestructor = DISPID_UNKNOWN;
        a->typekind = TKIND_DISPATCH;
        a->cFuncs = static_cast<WORD>(members_.size());
        a->cbAlignment = alignof(void*);
        a->cbSizeVft = 7 * sizeof(void*);
        a->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
        *attr = a;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
        if (!desc)
            return E_INVALIDARG;
        if (index >= members_.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const DispatchMember& m = *members_[index];
        auto* block = new FuncDescBlock{};
        FUNCDESC& d = block->desc;
        d.memid = m.id;
        d.funckind = FUNC_DISPATCH;
        d.invkind = static_cast<INVOKEKIND>(m.kind);
        d.callconv = CC_STDCALL;
        d.cParams = m.paramCount;
        d.cParamsOpt = m.optionalCount;
        d.lprgelemdescParam = block->params;
        for (UINT i = 0; i < m.paramCount; ++i) {
            block->params[i].tdesc.vt = m.paramTypes[i];
            bool optional = i + m.optionalCount >= m.paramCount;
            block->params[i].paramdesc.wParamFlags =
                static_cast<USHORT>(PARAMFLAG_FIN | (optional ? PARAMFLAG_FOPT : 0));
        }
        d.elemdescFunc.tdesc.vt = m.hasRetval ? m.resultType : VARTYPE{VT_VOID};
        *desc = &d;
        return S_OK;
    }
    void ReleaseFuncDesc(FUNCDESC* desc) override { delete reinterpret_cast<FuncDescBlock*>(desc); }

    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count)
            return E_INVALIDARG;
        *count = 0;
        for (const DispatchMember* m : members_)
            if (m->id == memid) {
                if (maxNames > 0) {
                    names[0] = SysAllocName(m->name);
                    *count = 1;
                }
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return dispatch::GetIDsOfNames(table_, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        if (!instance)
            return E_INVALIDARG;
        return dispatch::Invoke(table_, instance, memid, flags, params, result, excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        if (doc)
            *doc = nullptr;
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        if (name)
            *name = nullptr;
        if (memid == DISPID_UNKNOWN)
            return S_OK;
        for (const DispatchMember* m : members_)
            if (m->id == memid) {
                if (name)
                    *name = SysAllocName(m->name);
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT GetVarDesc(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetRefTypeOfImplType(UINT, DWORD*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetImplTypeFlags(UINT, INT*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(DWORD, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (mops)
            *mops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
    void ReleaseVarDesc(VARDESC*) override {}

private:
    static BSTR SysAllocName(std::string_view name) {
        std::u16string wide(name.begin(), name.end()); // member names are ASCII
        return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }

    const TableView& table_;
    IID iid_;
    std::vector<const DispatchMember*> members_;
};

} // namespace

ITypeInfo* TypeInfoOf(const TableView& table, REFIID iid) {
    static std::mutex mutex;
    static std::map<const TableView*, std::unique_ptr<TableTypeInfo>> infos;
    std::lock_guard lock(mutex);
    auto& info = infos[&table];
    if (!info)
        info = std::make_unique<TableTypeInfo>(table, iid);
    return info.get();
}

} // namespace vlm::dispatch
