/*
 * Checks that the global variable array keeps its list and its name index in step. Variables go in
 * through the put methods, and lookups by name then show which object the index holds, told apart
 * by the Comment used as a tag. The same fixture serves list changes, registration with a
 * recording script engine, calls through IDispatch, and loading from streams. Saving and loading
 * need a variable with a stream form, so a test kind supplies one that stores just its name.
 */
#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "framework/persistence/VariantStream.h"
#include "framework/tests/CollectionTestObjects.h"
#include "framework/tests/ScriptTestEngine.h"
#include "platform/atl/InterfacePart.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <functional>

inline constexpr CLSID CLSID_StoredTestVariable = MakeGuid("3E9A6C10-58D2-4B7F-A1C3-9D0E2F4B6A71");

// A message variable with a stream form (its Name as a counted string), which the real kinds lack,
// so that loading an array has records to read.
class StoredTestVariable final
    : public CKVBGlobalVariableImpl<StoredTestVariable, CLSID_StoredTestVariable, KVBVariableMessage> {
public:
    StoredTestVariable() : persist_(*this) {}
    // The embedded part answers for the stream interface, so the variable base class needs no
    // knowledge of it.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) { return persist_.Answer(riid, ppv); }

private:
    class Persist final : public vlm::InterfacePart<IPersistStreamInit> {
    public:
        explicit Persist(StoredTestVariable& owner) : InterfacePart(owner), owner_(owner) {}
        HRESULT GetClassID(CLSID* clsid) override {
            *clsid = CLSID_StoredTestVariable;
            return S_OK;
        }
        HRESULT IsDirty() override { return S_FALSE; }
        // Reads back exactly what Save writes. If the read fails, its error is returned before
        // put_Name, so the variable keeps the name it had.
        HRESULT Load(IStream* stream) override {
            vlm::Bstr name;
            HRESULT hr = vlm::ReadCountedString(stream, name.ReleaseAndGetAddressOf());
            return SUCCEEDED(hr) ? owner_.put_Name(name.Get()) : hr;
        }
        // Only the name goes into the stream; a comment or value set on the variable is lost in a
        // round trip. The clear-dirty argument is ignored because IsDirty reports S_FALSE at all
        // times.
        HRESULT Save(IStream* stream, BOOL) override {
            return vlm::WriteCountedString(stream, owner_.name_.Get());
        }
        HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT InitNew() override { return S_OK; }

    private:
        // A plain reference is enough: the part is a member of its owner and cannot outlive it,
        // and a counted one would keep the owner alive forever.
        StoredTestVariable& owner_;
    };
    Persist persist_;
};

namespace {

// A variable told apart from others of its name by its Comment.
ComPtr<IKVBGlobalVariable> Variable(const char16_t* name, const char16_t* tag) {
    ComPtr<CKVBMessageVariable> object;
    vlm::CreateObject(object);
    ComPtr<IKVBGlobalVariable> variable(object.Get());
    variable->put_Name(vlm::Bstr(name).Get());
    variable->put_Comment(vlm::Bstr(tag).Get());
    return variable;
}

// Each test gets a fresh array and fresh variables. The fixture holds its own references to a1, a2
// and b, so they survive being removed from the array.
class GlobalArray : public testing::Test {
protected:
    GlobalArray() { vlm::CreateObject(array); }

    // The tag of the variable ItemByName finds, or "-".
    std::string Found(const char16_t* name) {
        ComPtr<IKVBGlobalVariable> found;
        EXPECT_EQ(array->get_ItemByName(vlm::Bstr(name).Get(), found.ReleaseAndGetAddressOf()), S_OK);
        // An unknown name also returns S_OK, so the pointer alone tells whether something was
        // found. The dash keeps that apart from a found variable whose comment is empty.
        if (!found)
            return "-";
        vlm::Bstr tag;
        found->get_Comment(tag.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(tag.View());
    }
    void Add(const ComPtr<IKVBGlobalVariable>& variable) {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with a
        // shorter list.
        ASSERT_EQ(array->put_Item(variable.Get(), nullptr), S_OK);
    }
    LONG Size() {
        // Starts at a value no list can have, so a call that writes nothing does not pass for an
        // empty array.
        LONG size = -1;
        array->get_Size(&size);
        return size;
    }

    ComPtr<CKVBGlobalVariableArray> array;
    const ComPtr<IKVBGlobalVariable> a1 = Variable(u"A", u"a1");
    const ComPtr<IKVBGlobalVariable> a2 = Variable(u"A", u"a2");
    const ComPtr<IKVBGlobalVariable> b = Variable(u"B", u"b");
};

TEST_F(GlobalArray, ItemByNameFindsTheNewestOfANameByExactBytes) {
    LONG index = -1;
    EXPECT_EQ(array->put_Item(a1.Get(), &index), S_OK);
    EXPECT_EQ(index, 0);
    Add(b);
    Add(a2);
    Add(Variable(u"", u"unnamed"));
    Add(Variable(u"Z\u00e4hler", u"z"));
    Add(nullptr);
    // The unnamed variable and the null entry both take a place in the list: A, B, A, unnamed,
    // Zähler and null make six, though the last null and the unnamed one cannot be found by name.
    EXPECT_EQ(Size(), 6);
    EXPECT_EQ(Found(u"A"), "a2");
    EXPECT_EQ(Found(u"B"), "b");
    EXPECT_EQ(Found(u"Z\u00e4hler"), "z");
    // The lookup neither folds case nor trims, so a lower-case letter or a trailing blank makes a
    // different name. An empty name finds nothing even though an unnamed variable is listed.
    EXPECT_EQ(Found(u"a"), "-");
    EXPECT_EQ(Found(u"A "), "-");
    EXPECT_EQ(Found(u""), "-");

    // An unknown name leaves the caller's pointer alone.
    IKVBGlobalVariable* untouched = b.Get();
    EXPECT_EQ(array->get_ItemByName(vlm::Bstr(u"none").Get(), &untouched), S_OK);
    EXPECT_EQ(untouched, b.Get());
    // A null name counts as unknown and succeeds; only a null output pointer is an error.
    EXPECT_EQ(array->get_ItemByName(nullptr, &untouched), S_OK);
    EXPECT_EQ(array->get_ItemByName(vlm::Bstr(u"A").Get(), nullptr), E_POINTER);
}

TEST_F(GlobalArray, ItemNewIndexesTheNameAgainEvenWhenTheVariableIsHeld) {
    Add(a1);
    Add(a2);
    LONG index = -1;
    // a1 is already listed, so nothing is appended and the index argument stays at -1. Its name is
    // still indexed anew, which moves A from a2 back to a1 although a2 comes later in the list.
    EXPECT_EQ(array->put_ItemNew(a1.Get(), &index), S_OK);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Size(), 2);
    EXPECT_EQ(Found(u"A"), "a1");
    // b is not held yet, so it is appended behind a1 and a2 and gets position 2.
    EXPECT_EQ(array->put_ItemNew(b.Get(), &index), S_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Found(u"B"), "b");
}

// Every way a variable leaves the list takes it out of the index; its name falls to the last
// listed variable that still has it.
TEST_F(GlobalArray, TheIndexNeverNamesAVariableThatLeftTheList) {
    // The change runs against a prepared list; a and b are the tags then expected for the names A
    // and B, with a dash for none.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string a;
        std::string b;
        LONG size;
    };
    // Every case starts from a1, b, a2 at positions 0, 1, 2. Cutting to size 2 drops a2, so A
    // falls back to a1. Putting a3 at position 1 removes b and gives A to a3, although a2 stands
    // later in the list: the latest put wins, not the highest position. Failing calls must leave
    // both list and index as they were.
    const Case cases[] = {
        {"Clear", [this] { EXPECT_EQ(array->Clear(), S_OK); }, "-", "-", 0},
        {"Size put cuts the newest", [this] { EXPECT_EQ(array->put_Size(2), S_OK); }, "a1", "b", 2},
        {"Size put cuts all", [this] { EXPECT_EQ(array->put_Size(0), S_OK); }, "-", "-", 0},
        {"Size put grows", [this] { EXPECT_EQ(array->put_Size(5), S_OK); }, "a2", "b", 5},
        {"negative Size put", [this] { EXPECT_EQ(array->put_Size(-1), E_INVALIDARG); }, "a2", "b", 3},
        {"ItemAt replaces the indexed one",
         [this] { EXPECT_EQ(array->put_ItemAt(2, Variable(u"C", u"c").Get()), S_OK); }, "a1", "b", 3},
        {"ItemAt replaces with null", [this] { EXPECT_EQ(array->put_ItemAt(1, nullptr), S_OK); }, "a2", "-",
         3},
        {"ItemAt takes over the name",
         [this] { EXPECT_EQ(array->put_ItemAt(1, Variable(u"A", u"a3").Get()), S_OK); }, "a3", "-", 3},
        {"ItemAt out of range", [this] { EXPECT_EQ(array->put_ItemAt(3, b.Get()), E_INVALIDARG); }, "a2", "b",
         3},
        {"RemoveItem of the indexed one", [this] { EXPECT_EQ(array->RemoveItem(a2.Get()), S_OK); }, "a1", "b",
         2},
        {"RemoveItem of an older one of the name", [this] { EXPECT_EQ(array->RemoveItem(a1.Get()), S_OK); },
         "a2", "b", 2},
        {"RemoveItem of both",
         [this] {
             // The first removal hands A to a1, and the second leaves the name with no variable,
             // so one entry, b, remains.
             array->RemoveItem(a2.Get());
             array->RemoveItem(a1.Get());
         },
         "-", "b", 1},
        {"RemoveItem of an object held twice",
         [this] {
             // The list is now a1, b, a2, b. One RemoveItem takes out a single entry, leaving
             // three, and B is still found through the other.
             array->put_Item(b.Get(), nullptr);
             EXPECT_EQ(array->RemoveItem(b.Get()), S_OK);
         },
         "a2", "b", 3},
        {"RemoveItem of one not held",
         [this] { EXPECT_EQ(array->RemoveItem(Variable(u"B", u"x").Get()), S_OK); }, "a2", "b", 3},
        {"RemoveItem after a rename",
         [this] {
             // The index still has b under its old name. Removal has to clear that entry too, or B
             // would go on finding a variable that is no longer listed.
             b->put_Name(vlm::Bstr(u"Renamed").Get());
             EXPECT_EQ(array->RemoveItem(b.Get()), S_OK);
         },
         "a2", "-", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's b, so its name is set back before each one; otherwise a
        // rename would carry over into the next.
        b->put_Name(vlm::Bstr(u"B").Get());
        array->Clear();
        Add(a1);
        Add(b);
        Add(a2);
        c.change();
        EXPECT_EQ(Found(u"A"), c.a);
        EXPECT_EQ(Found(u"B"), c.b);
        EXPECT_EQ(Found(u"Renamed"), "-");
        EXPECT_EQ(Size(), c.size);
    }
}

TEST_F(GlobalArray, RemovedVariablesAreReleasedByTheIndexToo) {
    ComPtr<IKVBGlobalVariable> only = Variable(u"Only", u"o");
    Add(only);
    array->RemoveItem(only.Get());
    // Release returns the count that is left. With the test's pointer as sole holder that is 1 + 1
    // - 1 = 1; a reference kept by the list or the index would make it 2.
    only->AddRef();
    EXPECT_EQ(only->Release(), 1u);
}

TEST_F(GlobalArray, RegisterShowsEveryVariableThenTheArrayAndUnRegisterWithdrawsThem) {
    Add(a1);
    Add(nullptr);
    Add(b);
    Add(Variable(u"", u"unnamed"));
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    // A variable without a name is no variable of the script.
    EXPECT_EQ(array->Register(engine.Get()), S_OK);
    // The null entry and the unnamed variable lead to no calls, and the array itself comes last
    // under its own reserved name.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"Variable|A", "Item|A|6", "Variable|B", "Item|B|6",
                                                       "Variable|$_vlm_globals", "Item|$_vlm_globals|6"}));
    ComPtr<IKVBGlobalVariableArray> handed;
    ASSERT_EQ(engine->items.size(), 3u);
    EXPECT_EQ(engine->items[2].As(handed), S_OK);
    EXPECT_EQ(handed.Get(), static_cast<IKVBGlobalVariableArray*>(array.Get()));

    engine->calls.clear();
    EXPECT_EQ(array->UnRegister(engine.Get()), S_OK);
    // Withdrawing does not pass over the unnamed variable, which gives a call with an empty name;
    // the null entry again gives none.
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{"Item|A|0", "Item|B|0", "Item||0", "Item|$_vlm_globals|0"}));
    EXPECT_EQ(array->Register(nullptr), E_POINTER);
    EXPECT_EQ(array->UnRegister(nullptr), E_POINTER);
}

TEST_F(GlobalArray, ScriptsReadVariablesThroughTheArray) {
    Add(a1);
    a1->put_value(vlm::Bstr(u"first").Get());
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBGlobalVariableArray*>(array.Get()), dispatch), S_OK);
    const auto call = [&](const char16_t* member, WORD flags, std::vector<vlm::Variant> args) {
        vlm::testing::DispatchOutcome outcome =
            vlm::testing::DispatchInvoke(dispatch.Get(), member, flags, std::move(args));
        EXPECT_EQ(outcome.hr, S_OK);
        return std::move(outcome.result);
    };
    vlm::Variant found = call(u"ItemByName", DISPATCH_PROPERTYGET, {vlm::Variant(u"A")});
    // The next read takes pdispVal from the union, which is valid only for this type, so the test
    // stops here on any other.
    ASSERT_EQ(found.Type(), VT_DISPATCH);
    ComPtr<IKVBGlobalVariable> variable;
    EXPECT_EQ(QueryInterfaceTo(found->pdispVal, variable), S_OK);
    EXPECT_EQ(variable.Get(), a1.Get());
    EXPECT_EQ(call(u"Size", DISPATCH_PROPERTYGET, {})->lVal, 1);
    // Called as a method, ItemNew hands the new position back as its result: 1, behind a1.
    vlm::Variant index = call(u"ItemNew", DISPATCH_METHOD, {vlm::Variant(static_cast<IDispatch*>(b.Get()))});
    EXPECT_EQ(index->lVal, 1);
    EXPECT_EQ(Found(u"B"), "b");
}

class GlobalArrayPersistence : public GlobalArray {
protected:
    // Loading creates objects from the class ids in the stream, so the test kind has to be
    // registered while these tests run.
    ScopedClass storedClass = ScopedClass::Of<StoredTestVariable>(CLSID_StoredTestVariable);
    ScopedModuleRegistrator module;
    vlm::testing::MessageBoxRecorder boxes;

    // No comment is set here, so a lookup that finds such a variable gives an empty tag rather
    // than a dash.
    static ComPtr<IKVBGlobalVariable> Stored(const char16_t* name) {
        ComPtr<StoredTestVariable> object;
        vlm::CreateObject(object);
        ComPtr<IKVBGlobalVariable> variable(object.Get());
        variable->put_Name(vlm::Bstr(name).Get());
        return variable;
    }
};

TEST_F(GlobalArrayPersistence, LoadsReplaceTheIndexWithTheLoadedNames) {
    ComPtr<CKVBGlobalVariableArray> source;
    vlm::CreateObject(source);
    source->put_Item(Stored(u"A").Get(), nullptr);
    source->put_Item(a2.Get(), nullptr); // no stream form: not saved
    source->put_Item(Stored(u"S").Get(), nullptr);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(source->Save(stream.Get(), FALSE), S_OK);

    Add(a1);
    Add(b);
    // Save leaves the stream position behind the last record, so it goes back to the start before
    // Load reads.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(array->Load(stream.Get()), S_OK);
    // Two of the three source variables had a stream form, and the a1 and b added before the load
    // are gone.
    EXPECT_EQ(Size(), 2);
    // The loaded copies: their stream form carries no comment.
    EXPECT_EQ(Found(u"A"), "");
    EXPECT_EQ(Found(u"S"), "");
    EXPECT_EQ(Found(u"B"), "-");

    EXPECT_EQ(array->InitNew(), S_OK);
    EXPECT_EQ(Found(u"A"), "-");

    // Gives the text load something to remove: a body with no entries must empty both the list and
    // the index.
    Add(b);
    ComPtr<IKVBPersistTextStream> text;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBGlobalVariableArray*>(array.Get()), text), S_OK);
    ComPtr<IStream> body = StreamOf("{\r\n}\r\n");
    EXPECT_EQ(text->Load(body.Get()), S_OK);
    EXPECT_EQ(Size(), 0);
    EXPECT_EQ(Found(u"B"), "-");
}

} // namespace
