// IKVBDatasourceSupport: the named data source of a database component, through which the rule set
// collects and renames the data sources of all its components, and IKVBDatasourceSupportImpl, the
// mix-in that answers it over the descriptor. No type library.
#pragma once

#include "framework/layers/VariableSupport.h"

struct IKVBDatasourceSupport : IUnknown {
    static constexpr IID iid = MakeGuid("2756E2C0-CD5B-4C1D-92FF-06CDE9A484E4");
    // Stores the custom property "DataSourceName" as a string; a null name removes it instead.
    virtual HRESULT put_DataSourceName(BSTR name) = 0;
    // "DataSourceName" when it holds a string; otherwise the out value is untouched.
    virtual HRESULT get_DataSourceName(BSTR* name) = 0;
    // The connection text: the descriptor's String.
    virtual HRESULT get_DataSourceString(BSTR* text) = 0;
    virtual HRESULT put_DataSourceString(BSTR text) = 0;

protected:
    ~IKVBDatasourceSupport() = default;
};

// T provides IKVBComponent* Descriptor(). Every member answers S_OK.
template <class T> class IKVBDatasourceSupportImpl : public IKVBDatasourceSupport {
public:
    HRESULT put_DataSourceName(BSTR name) override {
        if (name)
            return vlm::variables::SetString(Self().Descriptor(), "DataSourceName", name);
        vlm::variables::Remove(Self().Descriptor(), "DataSourceName");
        return S_OK;
    }
    HRESULT get_DataSourceName(BSTR* name) override {
        return vlm::variables::GetStored(Self().Descriptor(), "DataSourceName", name);
    }
    HRESULT get_DataSourceString(BSTR* text) override {
        if (IKVBComponent* descriptor = Self().Descriptor())
            descriptor->get_String(text);
        return S_OK;
    }
    HRESULT put_DataSourceString(BSTR text) override {
        if (IKVBComponent* descriptor = Self().Descriptor())
            descriptor->put_String(text);
        return S_OK;
    }

protected:
    ~IKVBDatasourceSupportImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }
};
