// What the account tests share: the components library registered in a temporary home and linked
// into a registrator chain as the host links it, accounts made by class id, and stream bytes.
#pragma once

#include "accounts/AccountKinds.h"
#include "framework/interfaces/AccountInterface.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/tests/RegistratorChain.h"
#include "framework/text/BstrText.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <string_view>

namespace vlm::test {

inline ComPtr<IStream> StreamOf(std::string_view bytes) {
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// The bytes of a stream from its start.
inline std::string BytesOf(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}

inline std::string Le16(uint16_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}
inline std::string Le32(uint32_t value) {
    return Le16(static_cast<uint16_t>(value)) + Le16(static_cast<uint16_t>(value >> 16));
}
// UTF-16LE units of ASCII text.
inline std::string Utf16(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

inline std::string Ansi(BSTR text) {
    return text ? WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

inline std::string Text(IKVBUser* account, HRESULT (IKVBUser::*get)(BSTR*)) {
    Bstr text;
    EXPECT_EQ((account->*get)(text.ReleaseAndGetAddressOf()), S_OK);
    return Ansi(text.Get());
}

inline LONG Number(IKVBUser* account, HRESULT (IKVBUser::*get)(LONG*)) {
    LONG value = -12345;
    EXPECT_EQ((account->*get)(&value), S_OK);
    return value;
}

inline void Put(IKVBUser* account, HRESULT (IKVBUser::*put)(BSTR), std::string_view text) {
    EXPECT_EQ((account->*put)(KVBBstrText(text).Get()), S_OK);
}

// The account's stream form.
inline std::string Saved(IKVBUser* account) {
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(QueryInterfaceTo(account, persist), S_OK);
    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(persist->Save(stream.Get(), FALSE), S_OK);
    return BytesOf(stream.Get());
}

inline HRESULT LoadInto(IKVBUser* account, std::string_view bytes) {
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(QueryInterfaceTo(account, persist), S_OK);
    return persist->Load(StreamOf(bytes).Get());
}

// The account's component text (its properties, without a block of its own).
inline std::string SavedText(IKVBUser* account) {
    ComPtr<IKVBPersistTextStream> text;
    EXPECT_EQ(QueryInterfaceTo(account, text), S_OK);
    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(text->Save(stream.Get(), 0), S_OK);
    return BytesOf(stream.Get());
}

inline HRESULT LoadText(IKVBUser* account, std::string_view text) {
    ComPtr<IKVBPersistTextStream> persist;
    EXPECT_EQ(QueryInterfaceTo(account, persist), S_OK);
    return persist->Load(StreamOf(std::string(text) + "}\r\n").Get());
}

// Whether bytes hold text as ANSI or as UTF-16LE.
inline bool Holds(std::string_view bytes, std::string_view text) {
    return bytes.find(text) != std::string_view::npos || bytes.find(Utf16(text)) != std::string_view::npos;
}

// A temporary home with the components library registered, shared by a suite's tests, and for each
// test the host's registrator chain over it.
class AccountFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new testing::TempHome;
        // Loaded for the rest of the process: a library unloaded leaves its module object behind.
        void* library = dlopen(COMPONENTS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(library) << dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
        ASSERT_TRUE(registerServer);
        ASSERT_EQ(registerServer(), S_OK);
    }
    static void TearDownTestSuite() {
        delete home;
        home = nullptr;
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(chain.Link()); }
    void TearDown() override { chain.Unlink(); }

    static ComPtr<IKVBUser> NewAccount(REFCLSID clsid = CLSID_KVBUser) {
        return CreateByClassId<IKVBUser>(clsid);
    }

    static inline testing::TempHome* home = nullptr;
    RegistratorChain chain;
};

} // namespace vlm::test
