// What the filter tests share: the line filters with their descriptor served in-process under a
// module registrator, readers of a descriptor's settings and of an object's class, a debugger that
// records the lines it is given, and a global-variable array.
#pragma once

#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "filters/LineFilters.h"
#include "framework/layers/Component.h"
#include "framework/layers/DebugSupport.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/tests/CollectionTestObjects.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/text/BstrText.h"
#include "platform/com/DispatchImpl.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Takes the length from the BSTR itself, so a text with an embedded null character is not cut
// short. A null BSTR and an empty one both become "", so a test that must tell them apart uses
// DescriptorText or looks at the pointer.
inline std::string AnsiOf(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

inline vlm::Bstr BstrOf(const std::string& ansi) {
    return KVBBstrText(ansi);
}

// A text setting of the descriptor, with "(null)" telling a missing string from an empty one.
inline std::string DescriptorText(IKVBComponent* d, HRESULT (IKVBComponent::*get)(BSTR*)) {
    vlm::Bstr value;
    (d->*get)(value.ReleaseAndGetAddressOf());
    return value.Get() ? AnsiOf(value.Get()) : "(null)";
}

inline LONG DescriptorNumber(IKVBComponent* d, HRESULT (IKVBComponent::*get)(LONG*)) {
    // Starts at -1 because the getter's HRESULT is not looked at: a getter that fails without
    // writing shows up as -1, not as a plausible 0 left in the variable.
    LONG value = -1;
    (d->*get)(&value);
    return value;
}

// The class an object names through IPersistStream; CLSID_NULL when it has none.
inline CLSID ClassOf(IUnknown* object) {
    ComPtr<IPersistStream> persist;
    CLSID clsid = CLSID_NULL;
    // An object without IPersistStream is a normal answer and leaves CLSID_NULL. One that has the
    // interface but fails GetClassID records a test failure.
    if (SUCCEEDED(QueryInterfaceTo(object, persist))) {
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    }
    return clsid;
}

// Every setting a filter keeps: CustomString, the descriptor's and its custom properties (value/type).
inline std::vector<std::string> FilterSettings(IUnknown* object) {
    ComPtr<IKVBFilter> filter;
    EXPECT_EQ(QueryInterfaceTo(object, filter), S_OK);
    // EXPECT_EQ records the failure but lets the function go on, so this return is what keeps a
    // null filter from being dereferenced. The list is empty then, and the test has already
    // failed.
    if (!filter)
        return {};
    ComPtr<IKVBComponent> d;
    filter->get_Component(d.ReleaseAndGetAddressOf());
    vlm::Bstr custom;
    filter->get_CustomString(custom.ReleaseAndGetAddressOf());
    using C = IKVBComponent;
    // The order of the entries is part of the result: callers compare whole lists, so two objects
    // match only when each setting matches at the same position. The text getters and the number
    // getters need separate loops because their member pointer types differ.
    std::vector<std::string> settings{"CustomString=" + AnsiOf(custom.Get())};
    for (auto get : {&C::get_RenderTitle, &C::get_ScriptName, &C::get_String, &C::get_InternalScriptName})
        settings.push_back(DescriptorText(d.Get(), get));
    for (auto get : {&C::get_Category, &C::get_Safe, &C::get_IsSafeable, &C::get_Flags})
        settings.push_back(std::to_string(DescriptorNumber(d.Get(), get)));
    ComPtr<IKVBPropertyArray> properties;
    d->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    LONG size = 0;
    properties->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        vlm::Bstr name;
        vlm::Variant value;
        properties->get_ItemName(i, name.ReleaseAndGetAddressOf());
        properties->get_Item(i, value.Get());
        // The type has to be read before ChangeType, which turns the variant into a VT_BSTR. A
        // VT_I4 property N holding 5 is therefore listed as "N=5/3", and the same text stored as a
        // string as "N=5/8", so a copy that keeps the value but loses its type is noticed.
        const VARTYPE type = value.Type();
        value.ChangeType(VT_BSTR);
        settings.push_back(AnsiOf(name.Get()) + "=" + AnsiOf(value.Get()->bstrVal) + "/" +
                           std::to_string(type));
    }
    return settings;
}

// Keeps each line (as ANSI text) with its log type; nothing else of the debugger is for components.
class FilterTestDebugger final : public TestDebuggerBase<FilterTestDebugger> {
public:
    struct Line {
        std::string text;
        LONG type;
        // Lets a test compare the whole recorded list with an expected one, text and log type
        // together.
        bool operator==(const Line&) const = default;
    };

    HRESULT WriteLog(BSTR text, LONG type, VARIANT* offset) override {
        lines.push_back({AnsiOf(text), type});
        // Counts the calls that passed an offset; the comparison adds 1 or 0. The VARIANT itself
        // is neither read nor kept.
        offsets += offset != nullptr;
        return S_OK;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Line& line : lines)
            texts.push_back(line.text);
        return texts;
    }

    std::vector<Line> lines;
    int offsets = 0;
};

class FilterFixture : public testing::Test {
protected:
    // A failed creation is a non-fatal failure and gives back an empty pointer, so a test that
    // goes on to use the object should stop on null with an ASSERT first.
    template <class I> static ComPtr<I> Create(REFCLSID clsid) {
        ComPtr<I> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
                  S_OK);
        return object;
    }
    static ComPtr<IKVBComponent> DescriptorOf(IUnknown* filter) {
        ComPtr<IKVBComponent> descriptor;
        EXPECT_EQ(QueryInterfaceTo(filter, descriptor), S_OK);
        return descriptor;
    }
    static ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
        ComPtr<IKVBPropertyArray> properties;
        EXPECT_EQ(descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf()), S_OK);
        return properties;
    }
    // An array holding a session variable per name and value.
    static ComPtr<IKVBGlobalVariableArray>
    Globals(std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
        // The concrete class is needed only to create the object. The array is then handled and
        // returned through its interface, whose pointer keeps it alive after this local one is
        // gone.
        ComPtr<CKVBGlobalVariableArray> object;
        vlm::CreateObject(object);
        ComPtr<IKVBGlobalVariableArray> array(object.Get());
        for (const auto& [name, value] : values) {
            ComPtr<CKVBSessionVariable> variable;
            vlm::CreateObject(variable);
            variable->put_Name(vlm::Bstr(name).Get());
            variable->put_DefaultValue(vlm::Bstr(value).Get());
            // Name and default value are set before Initialize, and the variable goes into the
            // array only after that. Each pair gets its own variable, in the order of the list.
            variable->Initialize(array.Get());
            array->put_Item(variable.Get(), nullptr);
        }
        return array;
    }

    // These members are built in the order of declaration and destroyed in reverse, so the classes
    // are set up before the module registrator and outlast it. Classes that a derived fixture adds
    // come after all of these and go first.
    ScopedClass propertyArrayClass = ScopedClass::Of<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    ScopedClass descriptorClass = ScopedClass::Of<CKVBComponent>(CLSID_KVBComponent);
    ScopedClass subjectClass = ScopedClass::Of<CKVBSubjectFilter>(CLSID_KVBSubjectFilter);
    ScopedClass emailClass = ScopedClass::Of<CKVBEmailFilter>(CLSID_KVBEmailFilter);
    ScopedClass senderNameClass = ScopedClass::Of<CKVBSenderNameFilter>(CLSID_KVBSenderNameFilter);
    ScopedClass recipientEmailClass =
        ScopedClass::Of<CKVBRecipientEmailFilter>(CLSID_KVBRecipientEmailFilter);
    ScopedClass recipientNameClass = ScopedClass::Of<CKVBRecipientNameFilter>(CLSID_KVBRecipientNameFilter);
    ScopedModuleRegistrator module;
    vlm::testing::MessageBoxRecorder boxes;
};
