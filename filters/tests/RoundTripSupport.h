// Copies of a component through the text file form, the binary stream form and cloning, for the
// tests that check every setting survives each of them. Call through ASSERT_NO_FATAL_FAILURE.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/persistence/Clonable.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/text/TextBuffer.h"
#include "platform/com/Guid.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

// Saves component in the text form, which must open with its class, and reads it back.
inline void SaveAndReadText(IUnknown* component, const CLSID& clsid, std::string& saved,
                            ComPtr<IUnknown>& loaded) {
    ComPtr<IStream> text = StreamOf("");
    ASSERT_EQ(IKVBPersistTextStream_SaveComponent(text.Get(), component, nullptr, 0), S_OK);
    saved = TextOf(text.Get());
    EXPECT_EQ(saved.rfind("component " + vlm::GuidToString(clsid) + "\r\n{\r\n", 0), 0u) << saved;
    ComPtr<IStream> again = StreamOf(saved);
    CKVBTextBuffer<256> header;
    header.ReadStreamLine(again.Get());
    ASSERT_EQ(IKVBPersistTextStream_GetComponent(again.Get(), header.CStr(), nullptr,
                                                 loaded.ReleaseAndGetAddressOf()),
              S_OK);
}

// Saves component with OleSaveToStream and loads it back with OleLoadFromStream.
inline void SaveAndReadBinary(IUnknown* component, ComPtr<IUnknown>& read) {
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(QueryInterfaceTo(component, persist), S_OK);
    ComPtr<IStream> binary = StreamOf("");
    ASSERT_EQ(OleSaveToStream(persist.Get(), binary.Get()), S_OK);
    LARGE_INTEGER start{};
    binary->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(OleLoadFromStream(binary.Get(), IID_IUnknown,
                                reinterpret_cast<void**>(read.ReleaseAndGetAddressOf())),
              S_OK);
}

inline void CloneThrough(IUnknown* component, ComPtr<IUnknown>& clone) {
    ComPtr<IKVBClonable> clonable;
    ASSERT_EQ(QueryInterfaceTo(component, clonable), S_OK);
    ASSERT_EQ(clonable->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
}

// Copies component all three ways; settings (a copy's settings as a comparable value) must answer
// for each copy what it answers for component. The clone is handed back for tests that change it.
template <class Settings>
void ExpectEveryCopyKeeps(IUnknown* component, const CLSID& clsid, const Settings& settings,
                          ComPtr<IUnknown>* cloneOut = nullptr) {
    const auto before = settings(component);
    std::string saved;
    ComPtr<IUnknown> fromText, fromStream, clone;
    ASSERT_NO_FATAL_FAILURE(SaveAndReadText(component, clsid, saved, fromText));
    ASSERT_NO_FATAL_FAILURE(SaveAndReadBinary(component, fromStream));
    ASSERT_NO_FATAL_FAILURE(CloneThrough(component, clone));
    EXPECT_EQ(settings(fromText.Get()), before) << saved;
    EXPECT_EQ(settings(fromStream.Get()), before);
    EXPECT_EQ(settings(clone.Get()), before);
    if (cloneOut)
        *cloneOut = clone;
}

// A custom property of the component as text; "(none)" when it has no such property or it is no text.
inline std::string CustomPropertyText(IKVBComponent* descriptor, const char16_t* name) {
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant value;
    properties->get_ItemByName(vlm::Bstr(name).Get(), value.Get());
    value.ChangeType(VT_BSTR);
    return value.Type() == VT_BSTR ? vlm::WideToAnsi(value.Get()->bstrVal) : "(none)";
}
