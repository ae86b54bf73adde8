// Copies of a component through the text file form, the binary stream form and cloning, for the
// tests that check every setting survives each of them. Call through ASSERT_NO_FATAL_FAILURE.
#pragma once

#include "framework/persistence/Clonable.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/text/TextBuffer.h"
#include "platform/com/Guid.h"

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
