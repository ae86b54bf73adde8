#include "framework/holders/BSTRArray.h"
#include "framework/holders/ComponentArray.h"
#include "framework/holders/ComponentHolderArray.h"
#include "framework/holders/ConditionArray.h"
#include "framework/holders/ConditionItemArray.h"
#include "framework/holders/UnknownArray.h"
#include "framework/holders/UserArray.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/tests/CollectionTestObjects.h"
#include "framework/tests/TextTestObjects.h"
#include "platform/com/ClassFactory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>

namespace collection_test {

namespace {

// Entries as "name" per widget, "-" per null, joined by commas.
std::string Names(ICollectionTestWidgetArray* array) {
    LONG size = 0;
    array->get_Size(&size);
    std::string names;
    for (LONG i = 0; i < size; ++i) {
        ComPtr<ICollectionTestWidget> item;
        EXPECT_EQ(array->get_Item(i, item.ReleaseAndGetAddressOf()), S_OK);
        vlm::Bstr name;
        if (item)
            item->get_Name(name.ReleaseAndGetAddressOf());
        names += (i ? "," : "") + (item ? vlm::WideToAnsi(name.View()) : std::string("-"));
    }
    return names;
}

std::string Names(IKVBUnknownArray* array) {
    LONG size = 0;
    array->get_Size(&size);
    std::string names;
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IUnknown> entry;
        ComPtr<ICollectionTestWidget> item;
        EXPECT_EQ(array->get_Item(i, entry.ReleaseAndGetAddressOf()), S_OK);
        std::string name = "-";
        if (entry && SUCCEEDED(entry.As(item))) {
            vlm::Bstr text;
            item->get_Name(text.ReleaseAndGetAddressOf());
            name = vlm::WideToAnsi(text.View());
        } else if (entry) {
            name = "?";
        }
        names += (i ? "," : "") + name;
    }
    return names;
}

std::string ClassBytes(REFCLSID clsid) {
    ComPtr<IStream> stream = StreamOf("");
    WriteClassStm(stream.Get(), clsid);
    return TextOf(stream.Get());
}

class Collection : public testing::Test {
protected:
    ScopedClass widgetClass = ScopedClass::Of<CollectionTestWidget>(CLSID_CollectionTestWidget);
    ScopedClass widgetArrayClass =
        ScopedClass::Of<CollectionTestWidgetArray>(CLSID_CollectionTestWidgetArray);
    ScopedClass unknownArrayClass = ScopedClass::Of<CKVBUnknownArray>(CLSID_KVBUnknownArray);
    ScopedClass propertyArrayClass = ScopedClass::Of<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    ScopedClass failingClass = ScopedClass::Of<TextTestFailingLoad>(CLSID_TextTestFailingLoad);
    ScopedModuleRegistrator module;
    vlm::testing::MessageBoxRecorder boxes;

    static ComPtr<CollectionTestWidgetArray> NewArray() {
        ComPtr<CollectionTestWidgetArray> array;
        vlm::CreateObject(array);
        return array;
    }
    static ComPtr<CKVBUnknownArray> NewUnknownArray() {
        ComPtr<CKVBUnknownArray> array;
        vlm::CreateObject(array);
        return array;
    }
    static ComPtr<IKVBPersistTextStream> TextOfObject(IUnknown* object) {
        ComPtr<IKVBPersistTextStream> text;
        EXPECT_EQ(QueryInterfaceTo(object, text), S_OK);
        return text;
    }
};

TEST_F(Collection, MembersKeepOrderIdentityAndReferences) {
    ComPtr<CollectionTestWidget> a = NewWidget(1, "a");
    ComPtr<CollectionTestWidget> b = NewWidget(2, "b");
    ComPtr<CollectionTestWidget> c = NewWidget(3, "c");
    ComPtr<CollectionTestWidgetArray> array = NewArray();
    ICollectionTestWidget* none = nullptr;
    struct Step {
        const char* what;
        std::function<HRESULT(CollectionTestWidgetArray&)> op;
        HRESULT result;
        const char* after;
    };
    const Step steps[] = {
        {"append", [&](auto& x) { return x.put_Item(a.Get(), nullptr); }, S_OK, "a"},
        {"append another", [&](auto& x) { return x.put_Item(b.Get(), nullptr); }, S_OK, "a,b"},
        {"append null", [&](auto& x) { return x.put_Item(none, nullptr); }, S_OK, "a,b,-"},
        {"new: already held", [&](auto& x) { return x.put_ItemNew(a.Get(), nullptr); }, S_OK, "a,b,-"},
        {"new: null is never held", [&](auto& x) { return x.put_ItemNew(none, nullptr); }, S_OK, "a,b,-,-"},
        {"replace", [&](auto& x) { return x.put_ItemAt(3, a.Get()); }, S_OK, "a,b,-,a"},
        {"remove takes the first only", [&](auto& x) { return x.RemoveItem(a.Get()); }, S_OK, "b,-,a"},
        {"remove what is not held", [&](auto& x) { return x.RemoveItem(c.Get()); }, S_OK, "b,-,a"},
        {"remove null", [&](auto& x) { return x.RemoveItem(none); }, S_OK, "b,-,a"},
        {"grow", [&](auto& x) { return x.put_Size(5); }, S_OK, "b,-,a,-,-"},
        {"shrink", [&](auto& x) { return x.put_Size(2); }, S_OK, "b,-"},
        {"replace past the end", [&](auto& x) { return x.put_ItemAt(2, c.Get()); }, E_INVALIDARG, "b,-"},
        {"replace before the start", [&](auto& x) { return x.put_ItemAt(-1, c.Get()); }, E_INVALIDARG, "b,-"},
        {"negative size", [&](auto& x) { return x.put_Size(-1); }, E_INVALIDARG, "b,-"},
        {"new: not held yet", [&](auto& x) { return x.put_ItemNew(c.Get(), nullptr); }, S_OK, "b,-,c"},
        {"clear", [&](auto& x) { return x.Clear(); }, S_OK, ""},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.op(*array.Get()), step.result) << step.what;
        EXPECT_EQ(Names(array.Get()), step.after) << step.what;
    }
    for (CollectionTestWidget* w : {a.Get(), b.Get(), c.Get()})
        EXPECT_EQ(w->OtherReferences(), 0u) << "every entry let go of its reference";
}

TEST_F(Collection, IndexesAndIdentities) {
    ComPtr<CollectionTestWidget> a = NewWidget(1, "a");
    ComPtr<CKVBUnknownArray> array = NewUnknownArray();
    LONG index = -7;
    ASSERT_EQ(array->put_Item(static_cast<IPersistStream*>(a.Get()), &index), S_OK);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(array->put_Item(nullptr, &index), S_OK);
    EXPECT_EQ(index, 1);

    // Another interface of the same object is the same object: nothing is added, index untouched.
    index = -7;
    EXPECT_EQ(array->put_ItemNew(static_cast<ICollectionTestWidget*>(a.Get()), &index), S_OK);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(array->put_ItemNew(nullptr, &index), S_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(array->RemoveItem(TextOfObject(a->ControllingUnknown()).Get()), S_OK);
    EXPECT_EQ(Names(array.Get()), "-,-");

    // Reading outside the entries is an error with a null item; a null entry reads as null.
    for (LONG bad : {-1, 2, 0x7FFFFFFF}) {
        IUnknown* item = a->ControllingUnknown();
        EXPECT_EQ(array->get_Item(bad, &item), E_INVALIDARG) << bad;
        EXPECT_EQ(item, nullptr);
    }
    IUnknown* item = a->ControllingUnknown();
    EXPECT_EQ(array->get_Item(0, &item), S_OK);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(array->get_Item(0, nullptr), E_POINTER);
    EXPECT_EQ(array->get_Size(nullptr), E_POINTER);
}

TEST_F(Collection, StreamFormWritesCountAndRecordsOfPersistableEntries) {
    ComPtr<CollectionTestWidget> a = NewWidget(1, "a");
    ComPtr<TextTestFailingLoad> notPersistable;
    vlm::CreateObject(notPersistable);
    ComPtr<CKVBUnknownArray> array = NewUnknownArray();
    array->put_Item(a.Get()->ControllingUnknown(), nullptr);
    array->put_Item(nullptr, nullptr);
    array->put_Item(notPersistable.Get(), nullptr);

    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(array->Save(stream.Get(), TRUE), S_OK);
    const std::string expected = std::string("\x01\x00\x00\x00", 4) + ClassBytes(CLSID_CollectionTestWidget) +
                                 std::string("\x03\x00\x01\x00\x00\x00"
                                             "\x04\x00\x00\x00"
                                             "a\x00\x00\x00",
                                             14);
    EXPECT_EQ(TextOf(stream.Get()), expected);

    CLSID clsid{};
    EXPECT_EQ(array->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KVBUnknownArray);
    EXPECT_EQ(array->IsDirty(), S_FALSE);
    EXPECT_EQ(array->GetSizeMax(nullptr), E_NOTIMPL);
    EXPECT_EQ(array->InitNew(), S_OK);
    EXPECT_EQ(Names(array.Get()), "");
}

TEST_F(Collection, StreamFormRoundTripsAndDropsWhatIsNotAnItem) {
    ComPtr<CollectionTestWidget> a = NewWidget(1, "a");
    ComPtr<CollectionTestWidget> b = NewWidget(-2, "b");
    ComPtr<CKVBPropertyArray> notAnItem;
    vlm::CreateObject(notAnItem);
    ComPtr<CKVBUnknownArray> source = NewUnknownArray();
    source->put_Item(a.Get()->ControllingUnknown(), nullptr);
    source->put_Item(static_cast<IKVBPropertyArray*>(notAnItem.Get()), nullptr);
    source->put_Item(b.Get()->ControllingUnknown(), nullptr);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(source->Save(stream.Get(), FALSE), S_OK);

    ComPtr<CollectionTestWidgetArray> copy = NewArray();
    copy->put_Item(NewWidget(9, "stale").Get(), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(copy->Load(stream.Get()), S_OK);
    EXPECT_EQ(Names(copy.Get()), "a,b");
    EXPECT_EQ(RestOf(stream.Get()), "");
    ComPtr<ICollectionTestWidget> second;
    copy->get_Item(1, second.ReleaseAndGetAddressOf());
    LONG value = 0;
    second->get_Value(&value);
    EXPECT_EQ(value, -2);
    EXPECT_NE(second.Get(), static_cast<ICollectionTestWidget*>(b.Get()));
    ASSERT_EQ(module.registrator->requests.size(), 3u);
    EXPECT_EQ(module.registrator->requests[1].clsid, CLSID_KVBPropertyArray);
    EXPECT_EQ(module.registrator->requests[1].iid, IID_IUnknown);
    EXPECT_EQ(module.registrator->requests[1].local, 0);
}

TEST_F(Collection, StreamLoadStopsWhereTheRestCannotBeRead) {
    ComPtr<CollectionTestWidget> lost = NewWidget(2, "lost");
    lost->clsid = MakeGuid("0BADC0DE-0000-4000-8000-000000000002");
    ComPtr<CollectionTestWidgetArray> source = NewArray();
    source->put_Item(NewWidget(1, "a").Get(), nullptr);
    source->put_Item(lost.Get(), nullptr);
    source->put_Item(NewWidget(3, "c").Get(), nullptr);
    ComPtr<IStream> saved = StreamOf("");
    ASSERT_EQ(source->Save(saved.Get(), FALSE), S_OK);
    const std::string bytes = TextOf(saved.Get());

    source->Clear();
    source->put_Item(NewWidget(1, "a").Get(), nullptr);
    source->put_Item(NewWidget(3, "c").Get(), nullptr);
    ComPtr<IStream> whole = StreamOf("");
    source->Save(whole.Get(), FALSE);
    const std::string good = TextOf(whole.Get());

    struct Case {
        const char* what;
        std::string bytes;
        HRESULT result;
        const char* names;
    };
    const Case cases[] = {
        {"no count", "", STG_E_READFAULT, "stale"},
        {"short count", std::string("\x02\x00", 2), STG_E_READFAULT, "stale"},
        {"class nobody serves", bytes, REGDB_E_CLASSNOTREG, "a"},
        {"record cut short", good.substr(0, good.size() - 3), STG_E_READFAULT, "a"},
        {"class id cut short", good.substr(0, good.size() - 20), STG_E_READFAULT, "a"},
        {"count beyond the records", std::string("\xff\xff\xff\x7f", 4) + good.substr(4), STG_E_READFAULT,
         "a,c"},
    };
    for (const Case& c : cases) {
        ComPtr<CollectionTestWidgetArray> target = NewArray();
        target->put_Item(NewWidget(0, "stale").Get(), nullptr);
        ComPtr<IStream> stream = StreamOf(c.bytes);
        EXPECT_EQ(target->Load(stream.Get()), c.result) << c.what;
        EXPECT_EQ(Names(target.Get()), c.names) << c.what;
    }
}

TEST_F(Collection, TextFormWritesOneUnnamedBlockPerEntry) {
    ComPtr<TextTestNoText> noText;
    vlm::CreateObject(noText);
    ComPtr<CKVBUnknownArray> array = NewUnknownArray();
    array->put_Item(NewWidget(1, "a")->ControllingUnknown(), nullptr);
    array->put_Item(nullptr, nullptr);
    array->put_Item(noText.Get(), nullptr);
    array->put_Item(NewWidget(-2, "b")->ControllingUnknown(), nullptr);

    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(TextOfObject(array.Get()->ControllingUnknown())->Save(stream.Get(), 1), S_OK);
    EXPECT_EQ(TextOf(stream.Get()), "  component {7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F10}\r\n"
                                    "  {\r\n"
                                    "   Value=1\r\n"
                                    "   Name='a'\r\n"
                                    "  }\r\n"
                                    "  component {7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F10}\r\n"
                                    "  {\r\n"
                                    "   Value=-2\r\n"
                                    "   Name='b'\r\n"
                                    "  }\r\n");

    // An entry that reads text but has no class id to write fails the save.
    ComPtr<TextTestFailingLoad> noClass;
    vlm::CreateObject(noClass);
    array->put_Item(noClass.Get(), nullptr);
    EXPECT_EQ(TextOfObject(array.Get()->ControllingUnknown())->Save(StreamOf("").Get(), 0), E_FAIL);
}

TEST_F(Collection, TextFormRoundTripsNestedCollectionsAsTheOwnersBlock) {
    ComPtr<CKVBUnknownArray> inner = NewUnknownArray();
    inner->put_Item(NewWidget(2, "b")->ControllingUnknown(), nullptr);
    inner->put_Item(NewWidget(3, "c")->ControllingUnknown(), nullptr);
    ComPtr<CKVBUnknownArray> outer = NewUnknownArray();
    outer->put_Item(NewWidget(1, "a")->ControllingUnknown(), nullptr);
    outer->put_Item(inner.Get()->ControllingUnknown(), nullptr);
    outer->put_Item(NewWidget(4, "d")->ControllingUnknown(), nullptr);

    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(
        IKVBPersistTextStream_SaveComponent(stream.Get(), outer.Get()->ControllingUnknown(), "Items", 0),
        S_OK);
    stream->Write("After=1\r\n", 9, nullptr);
    ComPtr<IStream> copy = StreamOf(TextOf(stream.Get()));
    CKVBTextBuffer<256> header;
    header.ReadStreamLine(copy.Get());
    EXPECT_STREQ(header.CStr(), "component Items {997CA629-054A-4DB8-9A65-7FD3A279CB46}");
    ComPtr<IUnknown> loaded;
    ASSERT_EQ(IKVBPersistTextStream_GetComponent(copy.Get(), header.CStr(), nullptr,
                                                 loaded.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(RestOf(copy.Get()), "After=1\r\n");

    ComPtr<IKVBUnknownArray> list;
    ASSERT_EQ(loaded.As(list), S_OK);
    EXPECT_EQ(Names(list.Get()), "a,?,d");
    ComPtr<IUnknown> second;
    list->get_Item(1, second.ReleaseAndGetAddressOf());
    ComPtr<IKVBUnknownArray> nested;
    ASSERT_EQ(second.As(nested), S_OK);
    EXPECT_EQ(Names(nested.Get()), "b,c");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Collection, TextLoadReportsLostComponentsAndGoesOn) {
    const std::string widget = "component {7A3E0C51-92B4-4D67-8E1F-0C2D4B6A8F10}\r\n";
    struct Case {
        const char* what;
        std::string text;
        HRESULT result;
        const char* names;
        std::vector<std::string> boxes;
        const char* rest; // null: not checked
    };
    const Case cases[] = {
        {"a closing brace first belongs to the owner", "}\r\nAfter\r\n", S_OK, "", {}, "}\r\nAfter\r\n"},
        {"one block, stops after its brace",
         "{\r\n " + widget + " {\r\n  Name='a'\r\n }\r\n}\r\nAfter\r\n",
         S_OK,
         "a",
         {},
         "After\r\n"},
        {"any case of component, to the end of the stream",
         " COMPONENT {7a3e0c51-92b4-4d67-8e1f-0c2d4b6a8f10}\r\n"
         " {\r\n  Name='a'\r\n }\r\n",
         S_OK,
         "a",
         {},
         ""},
        {"an object of another interface",
         "{\r\n component {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n {\r\n  X=1\r\n }\r\n " + widget +
             " {\r\n  Name='b'\r\n }\r\n}\r\n",
         S_OK,
         "b",
         {"Component lost-1"},
         ""},
        {"a class nobody serves",
         "{\r\n component {0BADC0DE-0000-4000-8000-000000000003}\r\n {\r\n  X=1\r\n }\r\n " + widget +
             " {\r\n  Name='b'\r\n }\r\n}\r\n",
         S_OK,
         "b",
         {"Component lost-2"},
         ""},
        {"a stray line",
         "{\r\n Stray=1\r\n " + widget + " {\r\n  Name='b'\r\n }\r\n}\r\n",
         S_OK,
         "b",
         {"Component lost-3"},
         ""},
        {"a block that fails to load ends the load",
         "{\r\n " + widget +
             " {\r\n  Name='a'\r\n }\r\n component {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7EA}\r\n"
             " {\r\n }\r\n " +
             widget + " {\r\n  Name='b'\r\n }\r\n}\r\n",
         E_UNEXPECTED,
         "a",
         {"LoadText failed. CLSID={5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7EA}, code=8000ffff"},
         nullptr},
    };
    for (const Case& c : cases) {
        vlm::testing::MessageBoxRecorder recorder;
        ComPtr<CollectionTestWidgetArray> array = NewArray();
        array->put_Item(NewWidget(0, "stale").Get(), nullptr);
        ComPtr<IStream> stream = StreamOf(c.text);
        EXPECT_EQ(TextOfObject(array.Get()->ControllingUnknown())->Load(stream.Get()), c.result) << c.what;
        EXPECT_EQ(Names(array.Get()), c.names) << c.what;
        EXPECT_EQ(BoxTexts(recorder), c.boxes) << c.what;
        if (c.rest) {
            EXPECT_EQ(RestOf(stream.Get()), c.rest) << c.what;
        }
    }
}

// The collection classes as the components library serves them.
TEST(CollectionClasses, AnswerTheirInterfacesFromTheComponentsLibrary) {
    void* library = dlopen(COMPONENTS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
    ASSERT_TRUE(getClassObject);
    struct Class {
        const char* name;
        CLSID clsid;
        IID iid;
        bool text;
    };
    const Class classes[] = {
        {"KVBUnknownArray", CLSID_KVBUnknownArray, IKVBUnknownArray::iid, true},
        {"KVBUserArray", CLSID_KVBUserArray, IKVBUserArray::iid, true},
        {"KVBComponentArray", CLSID_KVBComponentArray, IKVBComponentArray::iid, true},
        {"KVBComponentHolderArray", CLSID_KVBComponentHolderArray, IKVBComponentHolderArray::iid, true},
        {"KVBConditionArray", CLSID_KVBConditionArray, IKVBConditionArray::iid, true},
        {"KVBConditionItemArray", CLSID_KVBConditionItemArray, IKVBConditionItemArray::iid, true},
        {"KVBBSTRArray", CLSID_KVBBSTRArray, IKVBBSTRArray::iid, false},
    };
    for (const Class& c : classes) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(c.clsid, IID_PPV_ARGS(factory.ReleaseAndGetAddressOf())), S_OK) << c.name;
        ComPtr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, c.iid,
                                          reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
                  S_OK)
            << c.name;
        ComPtr<IPersistStreamInit> init;
        ComPtr<IPersistStream> persist;
        ComPtr<IKVBPersistTextStream> text;
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(object.As(init), S_OK) << c.name;
        EXPECT_EQ(object.As(persist), S_OK) << c.name;
        EXPECT_EQ(object.As(text), c.text ? S_OK : E_NOINTERFACE) << c.name;
        EXPECT_EQ(object.As(dispatch), E_NOINTERFACE) << c.name << ": scripts cannot reach a collection";
        CLSID clsid{};
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, c.clsid) << c.name;
    }
    dlclose(library);
}

// Strings as "'text'" per string, "-" per null, joined by commas.
std::string Strings(IKVBBSTRArray* array) {
    LONG size = 0;
    array->get_Size(&size);
    std::string shown;
    for (LONG i = 0; i < size; ++i) {
        BSTR text = reinterpret_cast<BSTR>(0x1);
        EXPECT_EQ(array->get_Item(i, &text), S_OK);
        shown += (i ? "," : "") +
                 (text ? "'" + vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) + "'" : "-");
        SysFreeString(text);
    }
    return shown;
}

class BSTRArray : public testing::Test {
protected:
    ComPtr<CKVBBSTRArray> array = New();

    static ComPtr<CKVBBSTRArray> New() {
        ComPtr<CKVBBSTRArray> a;
        vlm::CreateObject(a);
        return a;
    }
};

TEST_F(BSTRArray, MembersCopyCompareExactlyAndCheckIndexes) {
    vlm::Bstr a(u"a"), upper(u"A"), b(u"b"), empty(u""), cut(std::u16string_view(u"x\0y", 3));
    struct Step {
        const char* what;
        std::function<HRESULT(CKVBBSTRArray&)> op;
        HRESULT result;
        const char* after;
    };
    const Step steps[] = {
        {"append", [&](auto& x) { return x.put_Item(a.Get(), nullptr); }, S_OK, "'a'"},
        {"new: same text", [&](auto& x) { return x.put_ItemNew(a.Get(), nullptr); }, S_OK, "'a'"},
        {"new: other case", [&](auto& x) { return x.put_ItemNew(upper.Get(), nullptr); }, S_OK, "'a','A'"},
        {"copied up to the first NUL", [&](auto& x) { return x.put_Item(cut.Get(), nullptr); }, S_OK,
         "'a','A','x'"},
        {"null stays null", [&](auto& x) { return x.put_Item(nullptr, nullptr); }, S_OK, "'a','A','x',-"},
        {"new: empty is the text of null", [&](auto& x) { return x.put_ItemNew(empty.Get(), nullptr); }, S_OK,
         "'a','A','x',-"},
        {"replace", [&](auto& x) { return x.put_ItemAt(2, b.Get()); }, S_OK, "'a','A','b',-"},
        {"replace past the end", [&](auto& x) { return x.put_ItemAt(4, b.Get()); }, E_INVALIDARG,
         "'a','A','b',-"},
        {"remove exact text only", [&](auto& x) { return x.RemoveItem(upper.Get()); }, S_OK, "'a','b',-"},
        {"remove what is not held", [&](auto& x) { return x.RemoveItem(upper.Get()); }, S_OK, "'a','b',-"},
        {"grow", [&](auto& x) { return x.put_Size(4); }, S_OK, "'a','b',-,-"},
        {"shrink", [&](auto& x) { return x.put_Size(1); }, S_OK, "'a'"},
        {"negative size", [&](auto& x) { return x.put_Size(-1); }, E_INVALIDARG, "'a'"},
        {"clear", [&](auto& x) { return x.Clear(); }, S_OK, ""},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.op(*array.Get()), step.result) << step.what;
        EXPECT_EQ(Strings(array.Get()), step.after) << step.what;
    }

    LONG index = -7;
    ASSERT_EQ(array->put_Item(a.Get(), &index), S_OK);
    EXPECT_EQ(index, 0);
    index = -7;
    EXPECT_EQ(array->put_ItemNew(a.Get(), &index), S_OK);
    EXPECT_EQ(index, -7) << "nothing appended, nothing written";
    EXPECT_EQ(array->put_ItemNew(b.Get(), &index), S_OK);
    EXPECT_EQ(index, 1);

    // What goes out is a copy of its own; reading outside the strings is an error.
    BSTR out = nullptr;
    ASSERT_EQ(array->get_Item(0, &out), S_OK);
    out[0] = u'z';
    SysFreeString(out);
    EXPECT_EQ(Strings(array.Get()), "'a','b'");
    for (LONG bad : {-1, 2}) {
        out = reinterpret_cast<BSTR>(0x1);
        EXPECT_EQ(array->get_Item(bad, &out), E_INVALIDARG) << bad;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(array->put_ItemAt(-1, a.Get()), E_INVALIDARG);
}

TEST_F(BSTRArray, StreamFormRoundTripsNullAndEmptyStrings) {
    array->put_Item(vlm::Bstr(u"ab").Get(), nullptr);
    array->put_Item(nullptr, nullptr);
    array->put_Item(vlm::Bstr(u"").Get(), nullptr);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(array->Save(stream.Get(), TRUE), S_OK);
    const std::string expected("\x03\x00\x00\x00"
                               "\x06\x00\x00\x00"
                               "a\x00"
                               "b\x00\x00\x00"
                               "\x00\x00\x00\x00"
                               "\x02\x00\x00\x00\x00\x00",
                               24);
    EXPECT_EQ(TextOf(stream.Get()), expected);

    ComPtr<CKVBBSTRArray> copy = New();
    copy->put_Item(vlm::Bstr(u"stale").Get(), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(copy->Load(stream.Get()), S_OK);
    EXPECT_EQ(Strings(copy.Get()), "'ab',-,''");

    struct Case {
        const char* what;
        std::string bytes;
        HRESULT result;
        const char* strings;
    };
    const Case cases[] = {
        {"no count", "", STG_E_READFAULT, "'kept'"},
        {"count beyond the strings", std::string("\x03\x00\x00\x00\x04\x00\x00\x00q\x00\x00\x00", 12),
         STG_E_READFAULT, "'q'"},
        {"string cut short", std::string("\x01\x00\x00\x00\x08\x00\x00\x00q\x00", 10), STG_E_READFAULT, ""},
    };
    for (const Case& c : cases) {
        ComPtr<CKVBBSTRArray> target = New();
        target->put_Item(vlm::Bstr(u"kept").Get(), nullptr);
        ComPtr<IStream> damaged = StreamOf(c.bytes);
        EXPECT_EQ(target->Load(damaged.Get()), c.result) << c.what;
        EXPECT_EQ(Strings(target.Get()), c.strings) << c.what;
    }

    CLSID clsid{};
    EXPECT_EQ(array->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KVBBSTRArray);
    EXPECT_EQ(array->IsDirty(), S_FALSE);
    EXPECT_EQ(array->GetSizeMax(nullptr), E_NOTIMPL);
    EXPECT_EQ(array->InitNew(), S_OK);
    EXPECT_EQ(Strings(array.Get()), "");
}

} // namespace

} // namespace collection_test
