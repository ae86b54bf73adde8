// IKVBComponent: the descriptor every component carries (coclass KVBComponent, Component.h): what
// the rule, the rule editor and the script generator know of a component whatever its kind.
//
// Puts store what they are given without checks (a null BSTR stores null) and answer S_OK; gets of
// a string hand out a copy (null stays null). Dispatch ids are in brackets.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "framework/persistence/PropertyArrayInterface.h"

inline constexpr CLSID CLSID_KVBComponent = MakeGuid("078BFB99-D1D9-4366-9310-73271B79B2F9");

struct IKVBComponent : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("CE989375-BF16-4BC5-A0E5-CDA25E90857D");
    // [1] The title shown to the user.
    virtual HRESULT get_RenderTitle(BSTR* title) = 0;
    virtual HRESULT put_RenderTitle(BSTR title) = 0;
    // [2] The name of the component's script item, unique within its rule; putting it recomputes
    // ScriptKey.
    virtual HRESULT get_ScriptName(BSTR* name) = 0;
    virtual HRESULT put_ScriptName(BSTR name) = 0;
    // [3] Category bits (Categories.h) and the generator's marks.
    virtual HRESULT get_Category(LONG* category) = 0;
    virtual HRESULT put_Category(LONG category) = 0;
    // [4], [5] Safety marks each component class sets.
    virtual HRESULT get_Safe(LONG* safe) = 0;
    virtual HRESULT put_Safe(LONG safe) = 0;
    virtual HRESULT get_IsSafeable(LONG* safeable) = 0;
    virtual HRESULT put_IsSafeable(LONG safeable) = 0;
    // [6] The component's option word; its bits belong to the component class.
    virtual HRESULT get_Flags(LONG* flags) = 0;
    virtual HRESULT put_Flags(LONG flags) = 0;
    // [7] The component's main text (search text, template, code).
    virtual HRESULT get_String(BSTR* text) = 0;
    virtual HRESULT put_String(BSTR text) = 0;
    // [8] Flags for the program's own use; 0x2 leaves the component out of the rule script.
    virtual HRESULT get_InternalFlags(LONG* flags) = 0;
    virtual HRESULT put_InternalFlags(LONG flags) = 0;
    // [9] The class's fixed base script name; it names the configuration sheet's registry key.
    virtual HRESULT get_InternalScriptName(BSTR* name) = 0;
    virtual HRESULT put_InternalScriptName(BSTR name) = 0;
    // [10] The component's settings. The get adds a reference and writes nothing (S_OK) without an
    // out pointer or an array; the put replaces the held reference.
    virtual HRESULT get_CustomProperties(IKVBPropertyArray** properties) = 0;
    virtual HRESULT put_CustomProperties(IKVBPropertyArray* properties) = 0;
    // [11] String as a data object: its ANSI bytes and a 0, elements of type vt (KVBCreateDataObject,
    // whose result the get answers). The put stores the ANSI text of the object's whole array but
    // its last element, whatever the object's window; vt is not used.
    virtual HRESULT get_StringAsObject(VARTYPE vt, IKVBDataObject** object) = 0;
    virtual HRESULT put_StringAsObject(VARTYPE vt, IKVBDataObject* object) = 0;
    // [12] KVBNameCRC32 of ScriptName's ANSI bytes; read only.
    virtual HRESULT get_ScriptKey(LONG* key) = 0;

protected:
    ~IKVBComponent() = default;
};

template <> struct vlm::DispatchTable<IKVBComponent> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBComponent::get_RenderTitle>("RenderTitle", 1),
        DispPut<&IKVBComponent::put_RenderTitle>("RenderTitle", 1),
        DispGet<&IKVBComponent::get_ScriptName>("ScriptName", 2),
        DispPut<&IKVBComponent::put_ScriptName>("ScriptName", 2),
        DispGet<&IKVBComponent::get_Category>("Category", 3),
        DispPut<&IKVBComponent::put_Category>("Category", 3),
        DispGet<&IKVBComponent::get_Safe>("Safe", 4),
        DispPut<&IKVBComponent::put_Safe>("Safe", 4),
        DispGet<&IKVBComponent::get_IsSafeable>("IsSafeable", 5),
        DispPut<&IKVBComponent::put_IsSafeable>("IsSafeable", 5),
        DispGet<&IKVBComponent::get_Flags>("Flags", 6),
        DispPut<&IKVBComponent::put_Flags>("Flags", 6),
        DispGet<&IKVBComponent::get_String>("String", 7),
        DispPut<&IKVBComponent::put_String>("String", 7),
        DispGet<&IKVBComponent::get_InternalFlags>("InternalFlags", 8),
        DispPut<&IKVBComponent::put_InternalFlags>("InternalFlags", 8),
        DispGet<&IKVBComponent::get_InternalScriptName>("InternalScriptName", 9),
        DispPut<&IKVBComponent::put_InternalScriptName>("InternalScriptName", 9),
        DispGet<&IKVBComponent::get_CustomProperties>("CustomProperties", 10),
        DispPut<&IKVBComponent::put_CustomProperties>("CustomProperties", 10),
        DispGet<&IKVBComponent::get_StringAsObject>("StringAsObject", 11),
        DispPut<&IKVBComponent::put_StringAsObject>("StringAsObject", 11),
        DispGet<&IKVBComponent::get_ScriptKey>("ScriptKey", 12),
    };
};
