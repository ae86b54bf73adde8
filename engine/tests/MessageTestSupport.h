// What the message tests share: the components and MIME libraries registered in a temporary home and
// linked into a registrator chain as the host links them, messages made by class id, and sinks for
// the message's two outgoing interfaces.
#pragma once

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistratorChain.h"
#include "framework/text/BstrText.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/DispatchImpl.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"
#include "vortane/tests/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::test {

// Gives object a new array of bytes, with the extra zero element behind them.
inline HRESULT PutBytes(IKVBDataObject* object, std::string_view bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size() + 1));
    std::memcpy(array->pvData, bytes.data(), bytes.size());
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    return object->SetData(VT_UI1, nullptr, value, FALSE);
}

// A data object of the MIME library over bytes, with the extra zero element behind them.
inline ComPtr<IKVBDataObject> DataOver(std::string_view bytes) {
    ComPtr<IKVBDataObject> object = CreateByClassId<IKVBDataObject>(CLSID_KVBDataObject);
    if (!object)
        return nullptr;
    EXPECT_EQ(PutBytes(object.Get(), bytes), S_OK);
    return object;
}

// The bytes of an object's window; "(none)" for no object.
inline std::string Window(IKVBDataObject* object) {
    if (!object)
        return "(none)";
    CKVBDataObjectAccess access;
    EXPECT_EQ(access.Open(object), S_OK);
    return std::string(access.View());
}

inline SAFEARRAY* ArrayOf(IKVBDataObject* object) {
    VARIANT value;
    VariantInit(&value);
    object->GetData(VT_UI1, nullptr, &value);
    return value.vt & VT_ARRAY ? value.parray : nullptr;
}

// A text property as ANSI text; "(null)" for a null BSTR.
inline std::string Ansi(BSTR text) {
    return text ? WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

inline std::string Read(IKVBMessage* message, HRESULT (IKVBMessage::*get)(BSTR*)) {
    Bstr text;
    EXPECT_EQ((message->*get)(text.ReleaseAndGetAddressOf()), S_OK);
    return Ansi(text.Get());
}

inline std::string Header(IKVBMessage* message, const char16_t* name) {
    Bstr value;
    EXPECT_EQ(message->get_Header(Bstr(name).Get(), value.ReleaseAndGetAddressOf()), S_OK);
    return Ansi(value.Get());
}

inline void Put(IKVBMessage* message, HRESULT (IKVBMessage::*put)(BSTR), const std::string& text) {
    EXPECT_EQ((message->*put)(KVBBstrText(text).Get()), S_OK);
}

inline void PutHeader(IKVBMessage* message, const char16_t* name, const std::string& value) {
    EXPECT_EQ(message->put_Header(Bstr(name).Get(), KVBBstrText(value).Get()), S_OK);
}

using ObjectGetter = HRESULT (IKVBMessage::*)(IKVBDataObject**);

inline std::string ObjectText(IKVBMessage* message, ObjectGetter get) {
    ComPtr<IKVBDataObject> object;
    EXPECT_EQ((message->*get)(object.ReleaseAndGetAddressOf()), S_OK);
    return Window(object.Get());
}

// A temporary home with both libraries registered, shared by a suite's tests (registering is slow),
// and for each test the host's registrator chain over them: the components library's module
// registrator linked into a system registrator. Each test starts without the settings the message
// reads.
class MessageFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new testing::TempHome;
        // Loaded for the rest of the process: a library unloaded leaves its module object behind.
        for (const char* path : {VORTANE_LIBRARY_PATH, COMPONENTS_LIBRARY_PATH})
            ASSERT_TRUE(dlopen(path, RTLD_NOW | RTLD_LOCAL)) << dlerror();
        ASSERT_EQ(testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    }
    static void TearDownTestSuite() {
        delete home;
        home = nullptr;
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(chain.Link()); }
    void TearDown() override {
        chain.Unlink();
        ForgetSetting(KVB_PRODUCT_KEY, "MessageFile");
        ForgetSetting("Software\\Orvane\\Velmora\\Options", "DefaultCodePage");
    }

    static void ForgetSetting(const char* subkey, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }

    static ComPtr<IKVBMessage> NewMessage() { return CreateByClassId<IKVBMessage>(CLSID_KVBMessage); }

    // A message holding text, parsed.
    static ComPtr<IKVBMessage> Parsed(std::string_view text) {
        ComPtr<IKVBMessage> message = NewMessage();
        if (message) {
            EXPECT_EQ(message->put_FullMessageObject(DataOver(text).Get()), S_OK);
        }
        return message;
    }

    static inline testing::TempHome* home = nullptr;
    RegistratorChain chain;
};

} // namespace vlm::test

// Records each loader event as "Header", "Message" or "Verb n p1 p2"; answers result and runs action
// (when set) inside each call; DoVerb stores verbResult when it is not 0.
class MessageTestLoaderSink final : public vlm::ComClass<MessageTestLoaderSink, IKVBMessageLoaderEvents> {
public:
    HRESULT LoadHeader(IKVBMessage* message) override { return Event("Header", message); }
    HRESULT LoadMessage(IKVBMessage* message) override { return Event("Message", message); }
    HRESULT DoVerb(LONG verb, IKVBMessage* message, VARIANT param1, VARIANT param2, LONG* retval) override {
        seenRetval = retval ? *retval : -99;
        if (retval && verbResult)
            *retval = verbResult;
        return Event("Verb " + std::to_string(verb) + " " + Shown(param1) + " " + Shown(param2), message);
    }

    std::vector<std::string> calls;
    std::vector<IKVBMessage*> messages;
    HRESULT result = S_OK;
    LONG verbResult = 0;
    LONG seenRetval = 0;
    std::function<void(IKVBMessage*)> action;

private:
    HRESULT Event(const std::string& name, IKVBMessage* message) {
        calls.push_back(name);
        messages.push_back(message);
        if (action)
            action(message);
        return result;
    }
    static std::string Shown(const VARIANT& value) {
        if (value.vt == VT_I4)
            return std::to_string(value.lVal);
        if (value.vt == VT_BSTR)
            return vlm::test::Ansi(value.bstrVal);
        if (value.vt == VT_ERROR)
            return "missing";
        return "vt" + std::to_string(value.vt);
    }
};

// Records each OnData as the rule and message it came with and the count, and writes retvalSeen.
class MessageTestDataSink final : public vlm::ComClass<MessageTestDataSink, vlm::DispatchImpl<IVLMEvents>> {
public:
    HRESULT OnData(IDispatch* rule, IDispatch* message, LONG count, VARIANT names, VARIANT,
                   LONG* retval) override {
        rules.push_back(rule);
        messages.push_back(message);
        counts.push_back(count);
        nameTypes.push_back(names.vt);
        if (retval)
            *retval = 7;
        return E_FAIL;
    }

    std::vector<IDispatch*> rules;
    std::vector<IDispatch*> messages;
    std::vector<LONG> counts;
    std::vector<VARTYPE> nameTypes;
};
