// Objects for the component-text and property-array tests: a component with a property map, classes
// that cannot read text or fail to, message-box texts and class registration for a test's span.
#pragma once

#include "framework/persistence/PersistTextStream.h"
#include "platform/atl/ClassFactory.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/MessageBoxRecorder.h"

#include <string>
#include <vector>

inline constexpr CLSID CLSID_TextTestComponent = MakeGuid("5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8");
inline constexpr CLSID CLSID_TextTestNoText = MakeGuid("5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E9");
inline constexpr CLSID CLSID_TextTestFailingLoad = MakeGuid("5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7EA");
inline constexpr CLSID CLSID_TextTestPage = MakeGuid("5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7EB");

struct ITextTestComponent : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5F0C1A2B-3D4E-4F60-8172-93A4B5C6D700");
    virtual HRESULT get_Count(LONG* value) = 0;
    virtual HRESULT put_Count(LONG value) = 0;
    virtual HRESULT get_Text(BSTR* value) = 0;
    virtual HRESULT put_Text(BSTR value) = 0;
    virtual HRESULT get_Safe(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Safe(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Mask(VARIANT* value) = 0;
    virtual HRESULT put_Mask(VARIANT value) = 0;
    virtual HRESULT get_Child(IUnknown** value) = 0;
    virtual HRESULT put_Child(IUnknown* value) = 0;
    virtual HRESULT get_ReadOnly(LONG* value) = 0;
};

template <> struct vlm::DispatchTable<ITextTestComponent> {
    static constexpr DispatchMember members[] = {
        DispGet<&ITextTestComponent::get_Count>("Count", 1),
        DispPut<&ITextTestComponent::put_Count>("Count", 1),
        DispGet<&ITextTestComponent::get_Text>("Text", 2),
        DispPut<&ITextTestComponent::put_Text>("Text", 2),
        DispGet<&ITextTestComponent::get_Safe>("Safe", 3).Returns(VT_BOOL),
        DispPut<&ITextTestComponent::put_Safe>("Safe", 3),
        DispGet<&ITextTestComponent::get_Mask>("Mask", 4),
        DispPut<&ITextTestComponent::put_Mask>("Mask", 4),
        DispGet<&ITextTestComponent::get_Child>("Child", 5),
        DispPut<&ITextTestComponent::put_Child>("Child", 5),
        DispGet<&ITextTestComponent::get_ReadOnly>("ReadOnly", 6),
    };
};

// Count, Text, Safe, Mask and Child, with a property page between them.
class TextTestComponent final
    : public vlm::ComClass<TextTestComponent, vlm::DispatchImpl<ITextTestComponent>, IPersistStream> {
public:
    TextTestComponent() : text_(*this) {}

    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Count", 1, CLSID_NULL, ITextTestComponent::iid),
            vlm::PropEntryEx(u"Text", 2, CLSID_NULL, ITextTestComponent::iid),
            vlm::PropPage(CLSID_TextTestPage),
            vlm::PropEntryEx(u"Safe", 3, CLSID_NULL, ITextTestComponent::iid),
            vlm::PropEntryEx(u"Mask", 4, CLSID_NULL, ITextTestComponent::iid),
            vlm::PropEntry(u"Child", 5, CLSID_NULL),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_Count(LONG* value) override {
        *value = count;
        return S_OK;
    }
    HRESULT put_Count(LONG value) override {
        count = value;
        return S_OK;
    }
    HRESULT get_Text(BSTR* value) override {
        *value = text.Copy();
        return S_OK;
    }
    HRESULT put_Text(BSTR value) override {
        text = vlm::Bstr(std::u16string_view(value, SysStringLen(value)));
        return S_OK;
    }
    HRESULT get_Safe(VARIANT_BOOL* value) override {
        *value = safe;
        return S_OK;
    }
    HRESULT put_Safe(VARIANT_BOOL value) override {
        safe = value;
        return S_OK;
    }
    HRESULT get_Mask(VARIANT* value) override { return mask.CopyTo(value); }
    HRESULT put_Mask(VARIANT value) override {
        mask = vlm::Variant(value);
        return S_OK;
    }
    HRESULT get_Child(IUnknown** value) override { return child.CopyTo(value); }
    HRESULT put_Child(IUnknown* value) override {
        child = value;
        return S_OK;
    }
    HRESULT get_ReadOnly(LONG* value) override {
        *value = 7;
        return S_OK;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TextTestComponent;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    HRESULT SaveText(IStream* stream, LONG indent) {
        return IKVBPersistTextStream_Save(stream, GetPropertyMap(), this, ControllingUnknown(), indent);
    }
    HRESULT LoadText(IStream* stream) {
        return IKVBPersistTextStream_Load(stream, GetPropertyMap(), this, ControllingUnknown());
    }
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) { return text_.Answer(riid, ppv); }

    LONG count = 0;
    vlm::Bstr text;
    VARIANT_BOOL safe = VARIANT_FALSE;
    vlm::Variant mask;
    ComPtr<IUnknown> child;

private:
    KVBPersistTextStreamPart<TextTestComponent> text_;
};

// A persistable object that cannot read component text.
class TextTestNoText final : public vlm::ComClass<TextTestNoText, IPersistStream> {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TextTestNoText;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

// Reads component text and always fails.
class TextTestFailingLoad final : public vlm::ComClass<TextTestFailingLoad, IKVBPersistTextStream> {
public:
    HRESULT Save(IStream*, LONG) override { return E_NOTIMPL; }
    HRESULT Load(IStream*) override { return E_UNEXPECTED; }
};

// Makes T creatable by CoCreateInstance under clsid while it lives.
class ScopedClass {
public:
    template <class T> static ScopedClass Of(REFCLSID clsid) {
        return ScopedClass(clsid, &vlm::CreateInstance<T>);
    }
    ScopedClass(ScopedClass&& other) noexcept : cookie_(std::exchange(other.cookie_, 0)) {}
    ~ScopedClass() {
        if (cookie_)
            CoRevokeClassObject(cookie_);
    }

private:
    ScopedClass(REFCLSID clsid, vlm::CreatorFunction create) {
        ComPtr<vlm::ClassFactory> factory;
        vlm::CreateObject(factory, vlm::ThisModule(), create);
        CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory.Get()), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie_);
    }
    DWORD cookie_ = 0;
};

// The texts of the boxes recorded so far.
inline std::vector<std::string> BoxTexts(const vlm::testing::MessageBoxRecorder& recorder) {
    std::vector<std::string> texts;
    for (const vlm::MessageBoxRequest& box : recorder.Boxes())
        texts.push_back(box.text);
    return texts;
}

// Streams as text.
inline ComPtr<IStream> StreamOf(const std::string& text) {
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
    stream->Write(text.data(), static_cast<ULONG>(text.size()), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

inline std::string TextOf(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string text(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
    text.resize(read);
    return text;
}

// What is left to read in stream.
inline std::string RestOf(IStream* stream) {
    std::string rest;
    char buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        rest.append(buffer, read);
    return rest;
}
