// Persistence and by-index access over a class's property map (platform/atl/PropertyMap.h): the
// binary stream form, and the mix-ins through which descriptors, components, holders and condition
// items answer IPersistStreamInit, IPersistStream, IKVBPersistTextStream and IKVBPropertyArray2.
//
// Each property is read and written through the dispatch interface its entry names, queried from
// the object's unknown, by its dispatch id; entries without a name (property pages) are skipped.
//
// Stream form, integers little-endian: the version word 0x0710 in 4 bytes, then each named entry's
// value in map order as a VARTYPE in 2 bytes and its data (VariantStream.h): a number as its bytes,
// a string as a counted UTF-16 string, an object as its class id and its own stream form (16 zero
// bytes for no object).
#pragma once

#include "framework/persistence/PersistTextStream.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "platform/atl/InterfacePart.h"
#include "platform/atl/PropertyMap.h"
#include "platform/com/Persist.h"

namespace vlm {
inline constexpr DWORD kPropertyMapStreamVersion = 0x0710;

// Writes the version and every named entry's value. The first property that cannot be read or
// written ends the save with its failure.
HRESULT SavePropertyMapStream(IStream* stream, const PropertyMapEntry* map, IUnknown* unknown);
// Reads what SavePropertyMapStream writes and puts each value (objects newly created from their
// class id; no object, or one of a class that is not registered, as none) by its dispatch id. A
// version above 0x0710 is E_FAIL before anything is read further; a short read, a value that does
// not read or a put that fails ends the load with its failure, the earlier entries stored.
HRESULT LoadPropertyMapStream(IStream* stream, const PropertyMapEntry* map, IUnknown* unknown);
} // namespace vlm

// The entries of map before its terminator into *count (when not null); S_OK.
HRESULT PropertyMapCount(const vlm::PropertyMapEntry* map, LONG* count);
// The index-th entry's value, read with DISPATCH_PROPERTYGET through its dispatch interface of
// unknown, into *value; the result is Invoke's. S_OK without touching *value for a null map or an
// index outside the entries; then E_POINTER without value, E_INVALIDARG when unknown lacks the
// entry's interface. object is not used.
HRESULT PropertyMapGetByIndex(const vlm::PropertyMapEntry* map, void* object, IUnknown* unknown, LONG index,
                              VARIANT* value);

// Mix-ins. T is the class that lists them among its ComClass interfaces and provides
//     static constexpr CLSID clsid;
//     static const vlm::PropertyMapEntry* GetPropertyMap();

// IPersistStreamInit over the map, holding the requires-save flag: IsDirty is S_OK while the flag is
// set, a successful Load clears it, nothing here sets it. Save ignores clearDirty; GetSizeMax is
// E_NOTIMPL; InitNew changes nothing.
template <class T> class IPersistStreamInitImplKVB : public IPersistStreamInit {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = T::clsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return requiresSave_ ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override {
        const HRESULT hr =
            vlm::LoadPropertyMapStream(stream, T::GetPropertyMap(), Self().ControllingUnknown());
        if (SUCCEEDED(hr))
            requiresSave_ = false;
        return hr;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        return vlm::SavePropertyMapStream(stream, T::GetPropertyMap(), Self().ControllingUnknown());
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return S_OK; }

protected:
    ~IPersistStreamInitImplKVB() = default;
    bool requiresSave_ = false;

private:
    T& Self() { return static_cast<T&>(*this); }
};

// IPersistStream answered by the object's IPersistStreamInitImplKVB: list both.
template <class T> class IPersistStreamImplKVB : public IPersistStream {
public:
    HRESULT GetClassID(CLSID* clsid) override { return Init().GetClassID(clsid); }
    HRESULT IsDirty() override { return Init().IsDirty(); }
    HRESULT Load(IStream* stream) override { return Init().Load(stream); }
    HRESULT Save(IStream* stream, BOOL clearDirty) override { return Init().Save(stream, clearDirty); }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override { return Init().GetSizeMax(size); }

protected:
    ~IPersistStreamImplKVB() = default;

private:
    IPersistStreamInitImplKVB<T>& Init() { return static_cast<T&>(*this); }
};

// IKVBPropertyArray2 over the map: get_Item (PropertyMapGetByIndex) and get_Size (PropertyMapCount);
// every other member is E_NOTIMPL.
template <class T> class IKVBPropertyArray2Impl : public IKVBPropertyArray2 {
public:
    HRESULT get_Item(LONG index, VARIANT* value) override {
        T& self = static_cast<T&>(*this);
        return PropertyMapGetByIndex(T::GetPropertyMap(), &self, self.ControllingUnknown(), index, value);
    }
    HRESULT put_Item(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT get_ItemByName(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_ItemByName(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT get_ItemByID(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_ItemByID(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT get_Size(LONG* count) override { return PropertyMapCount(T::GetPropertyMap(), count); }
    HRESULT get_ItemName(LONG, BSTR*) override { return E_NOTIMPL; }

protected:
    ~IKVBPropertyArray2Impl() = default;
};

// IKVBPersistTextStream over the map, as a member that T hands out from QueryInterfaceExtra (its
// Load and Save would clash with IPersistStream's): IKVBPersistTextStream_Save and _Load.
template <class T> class IKVBPersistTextStreamImpl final : public vlm::InterfacePart<IKVBPersistTextStream> {
public:
    explicit IKVBPersistTextStreamImpl(vlm::ObjectRoot& owner) : InterfacePart(owner), owner_(owner) {}
    HRESULT Save(IStream* stream, LONG indent) override {
        return IKVBPersistTextStream_Save(stream, T::GetPropertyMap(), &owner_, owner_.ControllingUnknown(),
                                          indent);
    }
    HRESULT Load(IStream* stream) override {
        return IKVBPersistTextStream_Load(stream, T::GetPropertyMap(), &owner_, owner_.ControllingUnknown());
    }

private:
    vlm::ObjectRoot& owner_;
};
