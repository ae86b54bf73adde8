// CKVBGlobalVariableImpl<T, classId, kind>: what the six kinds of global variable share. A variable
// is a small automation object with a `value` property that scripts reach under its Name; it keeps
// Name, Group, DefaultValue, Comment and the value as owned texts and has no persistence interface.
// It answers IKVBGlobalVariable, IDispatch and IDispatchEx (GetDispID and InvokeEx over the dispatch
// table, nothing added at run time) and may be aggregated. Apartment-threaded: no locking.
//
// Texts are copied in and out; a copy that cannot be made answers E_OUTOFMEMORY and leaves the
// property empty. Type is the kind number; a put answers E_NOTIMPL (the temporary kind overrides it).
#pragma once

#include "framework/interfaces/GlobalVariableInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchExImpl.h"

namespace vlm::globals {
// A new copy of text into *out (null stays null). E_POINTER without out.
HRESULT CopyOut(const Bstr& text, BSTR* out);
// field becomes a copy of text.
HRESULT CopyIn(BSTR text, Bstr& field);
// Declares the variable's Name in engine (a Variable put) and makes the variable the named item of
// that name (PutItemInfo flags 6 with the variable's type information); PutItemInfo's result. A name the
// script cannot hold is logged while nameReported is false (then set): once per name, not once per run.
HRESULT RegisterVariable(IKVBGlobalVariable* variable, IKVBScriptEngine* engine, bool& nameReported);
} // namespace vlm::globals

template <class T, CLSID classId, LONG kind>
class CKVBGlobalVariableImpl : public vlm::ComClass<T, vlm::DispatchExImpl<IKVBGlobalVariable>> {
public:
    static constexpr CLSID clsid = classId;

    HRESULT get_value(BSTR* value) override { return vlm::globals::CopyOut(value_, value); }
    HRESULT put_value(BSTR value) override { return vlm::globals::CopyIn(value, value_); }
    HRESULT get_Name(BSTR* name) override { return vlm::globals::CopyOut(name_, name); }
    HRESULT put_Name(BSTR name) override {
        nameReported_ = false;
        return vlm::globals::CopyIn(name, name_);
    }
    HRESULT get_DefaultValue(BSTR* value) override { return vlm::globals::CopyOut(defaultValue_, value); }
    HRESULT put_DefaultValue(BSTR value) override { return vlm::globals::CopyIn(value, defaultValue_); }
    HRESULT get_Comment(BSTR* comment) override { return vlm::globals::CopyOut(comment_, comment); }
    HRESULT put_Comment(BSTR comment) override { return vlm::globals::CopyIn(comment, comment_); }
    HRESULT get_Type(LONG* type) override {
        if (!type)
            return E_POINTER;
        *type = kind;
        return S_OK;
    }
    HRESULT put_Type(LONG) override { return E_NOTIMPL; }
    HRESULT get_Group(BSTR* group) override { return vlm::globals::CopyOut(group_, group); }
    HRESULT put_Group(BSTR group) override { return vlm::globals::CopyIn(group, group_); }
    // The owner is not kept: nothing reads it back, and the array holds its variables, so a counted
    // owner would keep both alive for ever.
    HRESULT Initialize(IUnknown*) override { return Reset(); }
    HRESULT EngineRegister(IKVBScriptEngine* engine) override {
        return vlm::globals::RegisterVariable(this, engine, nameReported_);
    }
    HRESULT Reset() override { return vlm::globals::CopyIn(defaultValue_.Get(), value_); }

protected:
    vlm::Bstr name_;
    vlm::Bstr group_;
    vlm::Bstr defaultValue_;
    vlm::Bstr comment_;
    vlm::Bstr value_;
    bool nameReported_ = false;
};
