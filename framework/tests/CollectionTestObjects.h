// Objects for the collection, holder and condition-item tests: an item with both persistence forms,
// a collection over its interface, and a module registrator that creates through the class registry.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/persistence/VariantStream.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/text/BstrText.h"
#include "platform/com/DispatchImpl.h"

#include <string>

inline constexpr CLSID CLSID_CollectionTestWidget = MakeGuid("7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F10");
inline constexpr CLSID CLSID_CollectionTestWidgetArray = MakeGuid("7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F11");

struct ICollectionTestWidget : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F00");
    virtual HRESULT get_Value(LONG* value) = 0;
    virtual HRESULT put_Value(LONG value) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
};

template <> struct vlm::DispatchTable<ICollectionTestWidget> {
    static constexpr DispatchMember members[] = {
        DispGet<&ICollectionTestWidget::get_Value>("Value", 1),
        DispPut<&ICollectionTestWidget::put_Value>("Value", 1),
        DispGet<&ICollectionTestWidget::get_Name>("Name", 2),
        DispPut<&ICollectionTestWidget::put_Name>("Name", 2),
    };
};

// Value and Name; its stream form is the value as a VARIANT and the name as a counted string, and
// GetClassID answers whatever clsid holds, so a test can write records of a class nobody serves.
class CollectionTestWidget final
    : public vlm::ComClass<CollectionTestWidget, vlm::DispatchImpl<ICollectionTestWidget>, IPersistStreamInit,
                           IPersistStream> {
public:
    CollectionTestWidget() : text_(*this) {}

    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Value", 1, CLSID_NULL, ICollectionTestWidget::iid),
            vlm::PropEntryEx(u"Name", 2, CLSID_NULL, ICollectionTestWidget::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_Value(LONG* out) override {
        *out = value;
        return S_OK;
    }
    HRESULT put_Value(LONG in) override {
        value = in;
        return S_OK;
    }
    HRESULT get_Name(BSTR* out) override {
        *out = KVBBstrText(name).Detach();
        return S_OK;
    }
    HRESULT put_Name(BSTR in) override {
        name = in ? vlm::WideToAnsi(std::u16string_view(in, SysStringLen(in))) : std::string();
        return S_OK;
    }

    HRESULT GetClassID(CLSID* out) override {
        *out = clsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        vlm::Variant v;
        HRESULT hr = vlm::ReadVariant(stream, v.Get());
        if (FAILED(hr))
            return hr;
        if (v.Type() != VT_I4)
            return E_FAIL;
        value = v->lVal;
        vlm::Bstr text;
        hr = vlm::ReadCountedString(stream, text.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            put_Name(text.Get());
        return hr;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        HRESULT hr = vlm::WriteVariant(stream, *vlm::Variant(value));
        vlm::Bstr text(vlm::AnsiToWide(name));
        return SUCCEEDED(hr) ? vlm::WriteCountedString(stream, text.Get()) : hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return S_OK; }

    HRESULT SaveText(IStream* stream, LONG indent) {
        return IKVBPersistTextStream_Save(stream, GetPropertyMap(), this, ControllingUnknown(), indent);
    }
    HRESULT LoadText(IStream* stream) {
        return IKVBPersistTextStream_Load(stream, GetPropertyMap(), this, ControllingUnknown());
    }
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) { return text_.Answer(riid, ppv); }

    // The count of references held elsewhere than by the caller's one.
    ULONG OtherReferences() {
        AddRef();
        return Release() - 1;
    }

    LONG value = 0;
    std::string name;
    CLSID clsid = CLSID_CollectionTestWidget;

private:
    KVBPersistTextStreamPart<CollectionTestWidget> text_;
};

struct ICollectionTestWidgetArray : IKVBArrayOf<ICollectionTestWidget> {
    static constexpr IID iid = MakeGuid("7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F01");
};

class CollectionTestWidgetArray final
    : public CPvxPVArrayImpl<CollectionTestWidgetArray, ICollectionTestWidgetArray, ICollectionTestWidget,
                             CLSID_CollectionTestWidgetArray> {};

// A module registrator that creates every class through the class registry and notes the requests.
class CollectionTestRegistrator final : public vlm::ComClass<CollectionTestRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) override {
        // No class: a host service (the logger), which tests do not offer.
        if (!pclsid) {
            if (ppUnk)
                *ppUnk = nullptr;
            return E_NOINTERFACE;
        }
        requests.push_back({*pclsid, *piid, bLocal});
        return CoCreateInstance(*pclsid, nullptr, CLSCTX_INPROC_SERVER, *piid,
                                reinterpret_cast<void**>(ppUnk));
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    struct Request {
        CLSID clsid;
        IID iid;
        LONG local;
    };
    std::vector<Request> requests;
};

// Makes a CollectionTestRegistrator the library's module registrator while it lives.
class ScopedModuleRegistrator {
public:
    ScopedModuleRegistrator() {
        vlm::CreateObject(registrator);
        KVBSetModuleRegistrator(registrator.Get());
    }
    ~ScopedModuleRegistrator() { KVBReleaseModuleRegistrator(); }
    ScopedModuleRegistrator(const ScopedModuleRegistrator&) = delete;
    ScopedModuleRegistrator& operator=(const ScopedModuleRegistrator&) = delete;

    ComPtr<CollectionTestRegistrator> registrator;
};

inline ComPtr<CollectionTestWidget> NewWidget(LONG value, const std::string& name) {
    ComPtr<CollectionTestWidget> widget;
    vlm::CreateObject(widget);
    widget->value = value;
    widget->name = name;
    return widget;
}
