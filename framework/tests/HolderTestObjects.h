// What the holder and condition-item tests share: every class they create served in-process, a
// module registrator over the class registry, components made from condition groups named by their
// script names, and a rule that records what holders report to it.
#pragma once

#include "framework/holders/ComponentHolder.h"
#include "framework/holders/ConditionGroup.h"
#include "framework/holders/ConditionItem.h"
#include "framework/holders/UnknownArray.h"
#include "framework/layers/Component.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/tests/CollectionTestObjects.h"
#include "framework/tests/TextTestObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Records RegisterComponent and InsertScriptID in call order; everything else is E_NOTIMPL.
class HolderTestRule final : public vlm::ComClass<HolderTestRule, IKVBRule> {
public:
    // A null component and one without a descriptor are both recorded as "Register ?", so a wrong
    // report shows up in the list instead of being lost. Success is returned in either case, which
    // lets the holder's walk go on.
    HRESULT RegisterComponent(IUnknown* component) override {
        ComPtr<IKVBComponent> descriptor;
        std::string name = "?";
        if (component && SUCCEEDED(QueryInterfaceTo(component, descriptor))) {
            vlm::Bstr text;
            descriptor->get_ScriptName(text.ReleaseAndGetAddressOf());
            name = vlm::WideToAnsi(text.View());
        }
        calls.push_back("Register " + name);
        return S_OK;
    }
    // The id is a LONG and is written as a signed decimal, so a key with its top bit set appears
    // as a negative number. An expected string has to be built from the same signed value to
    // match.
    HRESULT InsertScriptID(LONG id) override {
        calls.push_back("Insert " + std::to_string(id));
        return S_OK;
    }

    // The remaining methods are there because a class with pure virtual methods can't be created.
    // They leave their out parameters untouched, so code that ignores the result goes on with its
    // own starting values.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT get_ScriptName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ScriptName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_RenderTitle(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_RenderTitle(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Components(IKVBComponentHolderArray**) override { return E_NOTIMPL; }
    HRESULT put_Components(IKVBComponentHolderArray*) override { return E_NOTIMPL; }
    HRESULT get_CategoryHolder(LONG, IKVBComponentHolder**) override { return E_NOTIMPL; }
    HRESULT CheckNameID(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT RebuildNameKeys() override { return E_NOTIMPL; }
    HRESULT get_Flags(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Flags(LONG) override { return E_NOTIMPL; }
    HRESULT get_SubjectMark(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_SubjectMark(BSTR) override { return E_NOTIMPL; }
    HRESULT get_CustomProperties(IKVBPropertyArray**) override { return E_NOTIMPL; }
    HRESULT put_CustomProperties(IKVBPropertyArray*) override { return E_NOTIMPL; }
    HRESULT UnRegisterComponent(IUnknown*) override { return E_NOTIMPL; }
    HRESULT get_RegisteredComponents(LONG, IKVBUnknownArray**) override { return E_NOTIMPL; }
    HRESULT RemoveScriptID(LONG) override { return E_NOTIMPL; }
    HRESULT get_RuleArray(IKVBRuleArray**) override { return E_NOTIMPL; }
    HRESULT put_RuleArray(IKVBRuleArray*) override { return E_NOTIMPL; }
    HRESULT get_ScriptKey(IUnknown*, LONG*) override { return E_NOTIMPL; }

    // One list for both kinds of call, so that a single comparison checks their order relative to
    // each other as well as their number.
    std::vector<std::string> calls;
};

// Each test gets a new fixture, so registrations, recorded requests and box texts don't carry over
// from one test to the next. The objects a test body holds in local pointers are released before
// these members are destroyed, while their classes are still registered.
class HolderFixture : public testing::Test {
protected:
    // Every class that the helpers create by CLSID, or that a load has to recreate from saved
    // data, needs its registration here. A new kind of component in these tests needs another
    // member.
    ScopedClass unknownArrayClass = ScopedClass::Of<CKVBUnknownArray>(CLSID_KVBUnknownArray);
    ScopedClass propertyArrayClass = ScopedClass::Of<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    ScopedClass descriptorClass = ScopedClass::Of<CKVBComponent>(CLSID_KVBComponent);
    ScopedClass holderClass = ScopedClass::Of<CKVBComponentHolder>(CLSID_KVBComponentHolder);
    ScopedClass itemClass = ScopedClass::Of<CKVBConditionItem>(CLSID_KVBConditionItem);
    ScopedClass groupClass = ScopedClass::Of<CKVBConditionGroup>(CLSID_KVBConditionGroup);
    // Its registrator lists the classes asked for, with CLSID, interface and local flag; the clone
    // test reads them.
    ScopedModuleRegistrator module;
    vlm::testing::MessageBoxRecorder boxes;

    // A failed creation is recorded with EXPECT, since the ASSERT macros can't be used in a
    // function that returns a value. The test is then marked as failed, though it keeps running.
    template <class I> static ComPtr<I> Create(REFCLSID clsid) {
        ComPtr<I> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(object.ReleaseAndGetAddressOf())),
                  S_OK);
        return object;
    }

    // A component (a condition group) whose descriptor is named name.
    static ComPtr<IKVBCondition> NewComponent(const char16_t* name) {
        ComPtr<IKVBCondition> component = Create<IKVBCondition>(CLSID_KVBConditionGroup);
        ComPtr<IKVBComponent> descriptor;
        // The component hands out the descriptor it keeps, so a name written through this pointer
        // is the one NameOf later finds by querying the component.
        component->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(name).Get());
        return component;
    }

    static ComPtr<IKVBComponentHolder> NewHolder(const char16_t* title, LONG category,
                                                 std::initializer_list<IUnknown*> components) {
        ComPtr<IKVBComponentHolder> holder = Create<IKVBComponentHolder>(CLSID_KVBComponentHolder);
        holder->put_RenderTitle(vlm::Bstr(title).Get());
        holder->put_Category(category);
        // With a null anchor each component is appended, so the holder keeps the order of the
        // argument list. A null component is accepted as well and takes up a place, which the
        // rebuild test makes use of.
        for (IUnknown* component : components)
            EXPECT_EQ(holder->AddComponent(component, nullptr), S_OK);
        return holder;
    }

    // A condition item over condition whose holder holds components.
    static ComPtr<IKVBConditionItem> NewItem(IUnknown* condition,
                                             std::initializer_list<IUnknown*> components) {
        ComPtr<IKVBConditionItem> item = Create<IKVBConditionItem>(CLSID_KVBConditionItem);
        item->put_Condition(condition);
        ComPtr<IKVBComponentHolder> holder;
        // The item already has a holder of its own; the components go into that one, and no holder
        // has to be set on the item.
        item->get_Holder(holder.ReleaseAndGetAddressOf());
        for (IUnknown* component : components)
            holder->AddComponent(component, nullptr);
        return item;
    }

    // The script name of the descriptor an object answers for; "-" for null, "?" for none.
    static std::string NameOf(IUnknown* object) {
        if (!object)
            return "-";
        ComPtr<IKVBComponent> descriptor;
        // A condition item is asked in the same way as a plain component and answers with the name
        // of its condition, so an item over B is "B" here.
        if (FAILED(QueryInterfaceTo(object, descriptor)))
            return "?";
        vlm::Bstr name;
        descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(name.View());
    }

    // The holder's entries by NameOf, joined by commas; a condition item adds its holder's entries
    // in brackets.
    static std::string Names(IKVBComponentHolder* holder) {
        ComPtr<IKVBUnknownArray> list;
        holder->get_Components(list.ReleaseAndGetAddressOf());
        // A holder without a list reads differently from one with an empty list, which gives an
        // empty string.
        if (!list)
            return "(no list)";
        LONG size = 0;
        list->get_Size(&size);
        std::string names;
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IUnknown> entry;
            list->get_Item(i, entry.ReleaseAndGetAddressOf());
            // The comma comes before each entry except the first. For A and an item over B that
            // holds C, the string grows from "A" to "A,B"; then the nested call returns "C" and it
            // becomes "A,B[C]". An item whose holder is empty still shows its brackets, as "B[]".
            // The recursion ends only if no holder contains itself, directly or further down.
            names += (i ? "," : "") + NameOf(entry.Get());
            ComPtr<IKVBConditionItem> item;
            ComPtr<IKVBComponentHolder> nested;
            // The entry is tested first because a list may contain null entries, which have
            // nothing to query.
            if (entry && SUCCEEDED(entry.As(item)) &&
                SUCCEEDED(item->get_Holder(nested.ReleaseAndGetAddressOf())) && nested)
                names += "[" + Names(nested.Get()) + "]";
        }
        return names;
    }

    static std::string TitleOf(IKVBComponentHolder* holder) {
        vlm::Bstr title;
        holder->get_RenderTitle(title.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(title.View());
    }

    static LONG CategoryOf(IKVBComponentHolder* holder) {
        // The starting value is none of the categories used in the tests, so a getter that writes
        // nothing makes the comparison fail.
        LONG category = -1;
        holder->get_Category(&category);
        return category;
    }

    // Saves object as a nested block and reads it back as a new object; the stream must end right
    // behind the block.
    static ComPtr<IUnknown> TextRoundTrip(IUnknown* object, std::string* text = nullptr) {
        ComPtr<IStream> stream = StreamOf("");
        EXPECT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), object, nullptr, 0), S_OK);
        const std::string saved = TextOf(stream.Get());
        if (text)
            *text = saved;
        // The extra line stands for whatever follows a block in a larger text. If the loader reads
        // too far, part of it is missing at the end; if it stops early, the rest of the block
        // stands in front of it.
        ComPtr<IStream> copy = StreamOf(saved + "After\r\n");
        CKVBTextBuffer<256> header;
        // The loader expects the block's first line, the one with the class id, to be read already
        // and passed as text. It goes on from the line after it, so leaving out this step would
        // shift everything by one line.
        header.ReadStreamLine(copy.Get());
        ComPtr<IUnknown> loaded;
        EXPECT_EQ(IKVBPersistTextStream_GetComponent(copy.Get(), header.CStr(), nullptr,
                                                     loaded.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(RestOf(copy.Get()), "After\r\n");
        return loaded;
    }

    // Saves object with OleSaveToStream and loads it back with OleLoadFromStream.
    static ComPtr<IUnknown> StreamRoundTrip(IUnknown* object) {
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(QueryInterfaceTo(object, persist), S_OK);
        ComPtr<IStream> stream = StreamOf("");
        EXPECT_EQ(OleSaveToStream(persist.Get(), stream.Get()), S_OK);
        // Saving leaves the position at the end of the stream; without going back to the start the
        // load would find no data.
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        ComPtr<IUnknown> loaded;
        // OleSaveToStream writes the class id ahead of the object's data, and the load creates the
        // object from it, which is why the class has to be registered.
        EXPECT_EQ(OleLoadFromStream(stream.Get(), IID_IUnknown,
                                    reinterpret_cast<void**>(loaded.ReleaseAndGetAddressOf())),
                  S_OK);
        // The load must use up exactly what the save wrote; anything left over means the two
        // disagree about the format.
        EXPECT_EQ(RestOf(stream.Get()), "");
        return loaded;
    }
};
