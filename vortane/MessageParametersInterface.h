// IKVBMessageParameters: an ordered list of (name, value) pairs with case-insensitive lookup by name,
// used as a header block (one pair per field) and as the parameters of one structured field.
//
// Indexes are 0-based. An index at or beyond ParamCount holds nothing: getters succeed with a null
// string, setters and Remove succeed and change nothing. A negative index is E_INVALIDARG.
// A name added again joins the existing pair: its value becomes old value, CR LF LF, new value,
// and each such separator stands for one more occurrence of the field.
#pragma once

#include "platform/com/DispatchTable.h"

struct IKVBMessageParameters : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("0A3F9EDE-D94E-4989-A8AD-343D5C1570AC");

    virtual HRESULT get_Param(LONG index, BSTR* value) = 0;
    virtual HRESULT put_Param(LONG index, BSTR value) = 0;
    // Null when no pair has the name; put replaces the whole value (every occurrence) or appends a
    // new pair.
    virtual HRESULT get_ParamByName(BSTR name, BSTR* value) = 0;
    virtual HRESULT put_ParamByName(BSTR name, BSTR value) = 0;
    virtual HRESULT get_ParamName(LONG index, BSTR* name) = 0;
    // The pair is then found under its new name only. When another pair already has that name,
    // lookups find the later of the two in list order.
    virtual HRESULT put_ParamName(LONG index, BSTR name) = 0;
    virtual HRESULT get_ParamCount(LONG* count) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveByName(BSTR name) = 0;
    virtual HRESULT RemoveAll() = 0;
    // 1 when a pair has the name, else 0.
    virtual HRESULT HasParamByName(BSTR name, LONG* has) = 0;
    virtual HRESULT AddParamByName(BSTR name, BSTR value) = 0;
    // The list as header lines (see HeaderBlock.h).
    virtual HRESULT Assemble(BSTR* text) = 0;
    // E_NOTIMPL.
    virtual HRESULT ReplaceParam(LONG index, BSTR value) = 0;
    // As put_ParamByName.
    virtual HRESULT ReplaceParamByName(BSTR name, BSTR value) = 0;
};

inline constexpr CLSID CLSID_KVBMessageParameters = MakeGuid("AC8039CD-A1B3-4A35-9B86-F63721A2DFA9");

template <> struct vlm::DispatchTable<IKVBMessageParameters> {
    using I = IKVBMessageParameters;
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Param>("Param", 1),
        DispPut<&I::put_Param>("Param", 1),
        DispGet<&I::get_ParamByName>("ParamByName", 2),
        DispPut<&I::put_ParamByName>("ParamByName", 2),
        DispGet<&I::get_ParamName>("ParamName", 3),
        DispPut<&I::put_ParamName>("ParamName", 3),
        DispGet<&I::get_ParamCount>("ParamCount", 4),
        DispMethod<&I::Remove>("Remove", 5),
        DispMethod<&I::RemoveByName>("RemoveByName", 6),
        DispMethod<&I::RemoveAll>("RemoveAll", 7),
        DispMethod<&I::HasParamByName>("HasParamByName", 8),
        DispMethod<&I::AddParamByName>("AddParamByName", 9),
        DispMethod<&I::Assemble>("Assemble", 10),
        DispMethod<&I::ReplaceParam>("ReplaceParam", 11),
        DispMethod<&I::ReplaceParamByName>("ReplaceParamByName", 12),
    };
};
