// IKVBVariableSupport: the script variables a component defines (its output variables) and the
// group each belongs to in the rule editor's variable menus, and IKVBVariableSupportImpl, the mix-in
// that answers it over the component's descriptor. No type library.
//
// A variable's group is the text custom property "KVB" + name + "Group" of the descriptor. Slots 8
// to 12 take and give ANSI text and are called only inside the library, by the configuration pages.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <vector>

struct IKVBVariableSupport : IUnknown {
    static constexpr IID iid = MakeGuid("836CFDDE-2446-4A02-B387-9A91A33A9AF2");
    // 1.
    virtual HRESULT HasVariables() = 0;
    // Rebuilds the list of the component's output variable names from its settings; its size into
    // *count (nothing without count).
    virtual HRESULT GetVariableCount(LONG* count) = 0;
    // A new BSTR of the index-th name of the list; an index outside it, or no out pointer, leaves the
    // out value untouched. S_OK.
    virtual HRESULT GetVariableName(LONG index, BSTR* name) = 0;
    // The group of the index-th variable, read as GetStringProperty reads; the same outside the list.
    virtual HRESULT GetVariableGroup(LONG index, BSTR* group) = 0;
    // Stores group as the named variable's group.
    virtual HRESULT SetVariableGroup(BSTR name, BSTR group) = 0;
    // "KVB" + name + "Group".
    virtual HRESULT MakeGroupKey(const char* name, std::string* key) = 0;
    // The custom property key when it holds a string (a missing one is created as the empty string,
    // as get_CustomProperty creates); otherwise the out value is untouched.
    virtual HRESULT GetStringProperty(const char* key, BSTR* value) = 0;
    // Removes the named variable's group property.
    virtual HRESULT RemoveVariableGroup(const char* name) = 0;
    // Stores value as a string custom property under key.
    virtual HRESULT SetStringProperty(const char* key, BSTR value) = 0;
    // When the names differ other than in letter case the old name's group property is removed; then,
    // when group is not null, group is stored under the new name's key.
    virtual HRESULT RenameVariableGroup(const char* oldName, const char* newName, const char* group) = 0;

protected:
    ~IKVBVariableSupport() = default;
};

// The members over a descriptor, shared by the mix-ins of every component class.
namespace vlm::variables {
std::string GroupKey(const char* name);
// The property key when it holds a string, into *value; a missing one is left missing.
HRESULT GetStored(IKVBComponent* descriptor, const char* key, BSTR* value);
// The same, creating a missing property as the empty string.
HRESULT GetString(IKVBComponent* descriptor, const char* key, BSTR* value);
HRESULT SetString(IKVBComponent* descriptor, const char* key, BSTR value);
HRESULT Remove(IKVBComponent* descriptor, const char* key);
HRESULT Rename(IKVBComponent* descriptor, const char* oldName, const char* newName, const char* group);
} // namespace vlm::variables

// Everything but GetVariableCount, which the component class (or its kind layer) supplies: it fills
// the name list that the other members read. T provides IKVBComponent* Descriptor().
template <class T> class IKVBVariableSupportImpl : public IKVBVariableSupport {
public:
    HRESULT HasVariables() override { return 1; }
    HRESULT GetVariableName(LONG index, BSTR* name) override {
        if (name && Has(index))
            *name = KVBBstrText(variableNames_[index]).Detach();
        return S_OK;
    }
    HRESULT GetVariableGroup(LONG index, BSTR* group) override {
        if (!group || !Has(index))
            return S_OK;
        return GetStringProperty(vlm::variables::GroupKey(variableNames_[index].c_str()).c_str(), group);
    }
    HRESULT SetVariableGroup(BSTR name, BSTR group) override {
        const std::string ansi = KVBAnsiText(name);
        return SetStringProperty(vlm::variables::GroupKey(ansi.c_str()).c_str(), group);
    }
    HRESULT MakeGroupKey(const char* name, std::string* key) override {
        if (key)
            *key = vlm::variables::GroupKey(name);
        return S_OK;
    }
    HRESULT GetStringProperty(const char* key, BSTR* value) override {
        return vlm::variables::GetString(Self().Descriptor(), key, value);
    }
    HRESULT RemoveVariableGroup(const char* name) override {
        return vlm::variables::Remove(Self().Descriptor(), vlm::variables::GroupKey(name).c_str());
    }
    HRESULT SetStringProperty(const char* key, BSTR value) override {
        return vlm::variables::SetString(Self().Descriptor(), key, value);
    }
    HRESULT RenameVariableGroup(const char* oldName, const char* newName, const char* group) override {
        return vlm::variables::Rename(Self().Descriptor(), oldName, newName, group);
    }

protected:
    ~IKVBVariableSupportImpl() = default;

    // What GetVariableCount rebuilds.
    std::vector<std::string> variableNames_;

private:
    T& Self() { return static_cast<T&>(*this); }
    bool Has(LONG index) const {
        return index >= 0 && static_cast<std::size_t>(index) < variableNames_.size();
    }
};
