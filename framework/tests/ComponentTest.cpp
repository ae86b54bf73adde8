/*
 * Drives a component descriptor through its COM interfaces and checks its defaults, derived script
 * key, stream and text forms, copying and interface identity. The fixture supplies a matched pair
 * of samples: Filled() builds a populated descriptor, and FilledBytes() spells out by hand the
 * bytes it has to save as, so the stream tests pin a fixed format and not merely a round trip. A
 * descriptor obtains its property array from the module registrator during creation, so the
 * registrator has to be in place before New() is called. Tests then read the object back through
 * helpers such as State(), Items() and Key() to compare it.
 */
#include "framework/layers/Component.h"

#include "framework/tests/ComponentTestSupport.h"
#include "platform/com/SafeArray.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

namespace component_test {

using vlm::test::ClassBytes;
using vlm::test::Counted;
using vlm::test::IsNull;
using vlm::test::Items;
using vlm::test::Key;
using vlm::test::Le32;
using vlm::test::Number;
using vlm::test::Properties;
using vlm::test::PutProperty;
using vlm::test::State;
using vlm::test::Text;
using vlm::test::Wide;

namespace {

// The test framework constructs a new fixture for each test, so a refusal set on the registrator
// or a released registrator in one test does not carry over to the next.
class ComponentTest : public testing::Test {
protected:
    // Gives tests access to the registrator: its list of requests shows what a descriptor asked
    // for, and its refuse and refusal fields make creation of one class fail with a chosen result.
    vlm::test::ComponentClasses classes;
    vlm::testing::MessageBoxRecorder boxes;

    static ComPtr<IKVBComponent> New() {
        ComPtr<IKVBComponent> descriptor;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns something. A failed creation is recorded and the test goes on.
        EXPECT_EQ(CoCreateInstance(CLSID_KVBComponent, nullptr, CLSCTX_INPROC_SERVER, IKVBComponent::iid,
                                   reinterpret_cast<void**>(descriptor.ReleaseAndGetAddressOf())),
                  S_OK);
        return descriptor;
    }
    // A descriptor with a value in every persisted property.
    static ComPtr<IKVBComponent> Filled() {
        // The values and FilledBytes() have to change together. They are picked to tell similar
        // cases apart: Flags is negative to exercise the sign, while String is empty and
        // InternalScriptName is null, two states that the stream keeps distinct.
        ComPtr<IKVBComponent> d = New();
        d->put_RenderTitle(vlm::Bstr(u"T").Get());
        d->put_ScriptName(vlm::Bstr(u"S1").Get());
        d->put_Category(0x20000010);
        d->put_Safe(1);
        d->put_IsSafeable(0);
        d->put_Flags(-2);
        d->put_String(vlm::Bstr(u"").Get());
        d->put_InternalFlags(2);
        d->put_InternalScriptName(nullptr);
        PutProperty(d.Get(), u"A", vlm::Variant(5));
        return d;
    }
    // The stream form of Filled(), byte by byte.
    static std::string FilledBytes() {
        // After the version, a property is a two-byte little-endian variant type followed by its
        // value: 8 is VT_BSTR, 3 is VT_I4 and 9 is VT_DISPATCH. The type strings need the explicit
        // length 2, since the constructor without it would stop at the zero byte. Flags of -2
        // appears as 0xFFFFFFFE. A null text is a bare zero count, unlike the empty text, which
        // goes through Counted("").
        return Le32(0x0710) +                                                    // version
               std::string("\x08\x00", 2) + Counted("T") +                       // RenderTitle
               std::string("\x08\x00", 2) + Counted("S1") +                      // ScriptName
               std::string("\x03\x00", 2) + Le32(0x20000010) +                   // Category
               std::string("\x03\x00", 2) + Le32(1) +                            // Safe
               std::string("\x03\x00", 2) + Le32(0) +                            // IsSafeable
               std::string("\x03\x00", 2) + Le32(0xFFFFFFFE) +                   // Flags
               std::string("\x08\x00", 2) + Counted("") +                        // String
               std::string("\x03\x00", 2) + Le32(2) +                            // InternalFlags
               std::string("\x08\x00", 2) + Le32(0) +                            // InternalScriptName: null
               std::string("\x09\x00", 2) + ClassBytes(CLSID_KVBPropertyArray) + // CustomProperties
               Le32(1) + Counted("A") + std::string("\x03\x00", 2) + Le32(5);
    }
};

TEST_F(ComponentTest, ANewDescriptorHoldsEmptyTextsZerosAndAnEmptyArrayOfItsOwn) {
    ComPtr<IKVBComponent> d = New();
    using C = IKVBComponent;
    for (auto get : {&C::get_RenderTitle, &C::get_ScriptName, &C::get_String}) {
        EXPECT_FALSE(IsNull(d.Get(), get));
        EXPECT_EQ(Text(d.Get(), get), u"");
    }
    // This is the one text that starts out null; the three above start as empty strings, which
    // IsNull() tells apart.
    EXPECT_TRUE(IsNull(d.Get(), &C::get_InternalScriptName));
    for (auto get : {&C::get_Category, &C::get_Safe, &C::get_IsSafeable, &C::get_Flags, &C::get_InternalFlags,
                     &C::get_ScriptKey})
        EXPECT_EQ(Number(d.Get(), get), 0);
    ComPtr<IKVBPropertyArray> properties = Properties(d.Get());
    ASSERT_TRUE(properties);
    EXPECT_TRUE(Items(d.Get()).empty());
    // The first array is still held by properties, so its address cannot be reused for the second
    // one and the comparison is meaningful.
    EXPECT_NE(Properties(New().Get()), properties) << "every descriptor has an array of its own";

    // The array came from the module registrator, asked for this library's class.
    ASSERT_FALSE(classes.registrator->requests.empty());
    // The latest request stems from the second New() just above, so this reads the request of a
    // plain creation.
    const auto& request = classes.registrator->requests.back();
    EXPECT_EQ(request.clsid, CLSID_KVBPropertyArray);
    EXPECT_EQ(request.iid, IKVBPropertyArray::iid);
    EXPECT_EQ(request.local, 1);

    // Null out pointers: the texts and the array answer S_OK and write nothing.
    EXPECT_EQ(d->get_RenderTitle(nullptr), S_OK);
    EXPECT_EQ(d->get_CustomProperties(nullptr), S_OK);
    EXPECT_EQ(d->get_ScriptKey(nullptr), E_POINTER);
}

TEST_F(ComponentTest, CreationFailsWithTheRegistratorsResultWhenTheArrayCannotBeMade) {
    // The refusal has to be set before creation, because the array is requested while the
    // descriptor is being made. The registrator's own result has to reach the caller unchanged,
    // with no half-made descriptor handed out.
    classes.registrator->refuse = CLSID_KVBPropertyArray;
    classes.registrator->refusal = REGDB_E_CLASSNOTREG;
    ComPtr<IKVBComponent> d;
    EXPECT_EQ(CoCreateInstance(CLSID_KVBComponent, nullptr, CLSCTX_INPROC_SERVER, IKVBComponent::iid,
                               reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(d);

    // This comes last because no descriptor can be created once the registrator is gone. The
    // result also differs from a refusal: E_UNEXPECTED here, the registrator's own code above.
    KVBReleaseModuleRegistrator();
    EXPECT_EQ(CoCreateInstance(CLSID_KVBComponent, nullptr, CLSCTX_INPROC_SERVER, IKVBComponent::iid,
                               reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              E_UNEXPECTED)
        << "without a module registrator";
}

TEST_F(ComponentTest, ScriptKeyIsTheChecksumOfTheScriptNamesAnsiBytes) {
    struct Case {
        const char16_t* name;
        LONG key; // the CRC-32 of the name's bytes in the ANSI code page
    };
    // Checksums with the top bit set are negative as a LONG, hence the casts. A byte that is not
    // valid UTF-8 is held as the code unit 0xDC00 plus the byte, so 0xDCE9 stands for E9 and
    // contributes that single byte to the checksum. The letter t may follow the escape directly
    // because it is not a hex digit.
    const Case cases[] = {
        {u"", 0},
        {u"Rule1", static_cast<LONG>(0xD0899684)},
        {u"BlockParser1", 0x2DEE2E9E},
        {u"a b", static_cast<LONG>(0x806C5CD3)},
        {u"Größe", static_cast<LONG>(0x946E9015)},         // UTF-8 bytes 47 72 C3 B6 C3 9F 65
        {u"\xDCE9t\xDCE9", static_cast<LONG>(0xCBF7D413)}, // the single bytes E9 74 E9
    };
    ComPtr<IKVBComponent> d = New();
    // One descriptor serves all the cases, so a key left over from the previous name would fail
    // the next case.
    for (const Case& c : cases) {
        ASSERT_EQ(d->put_ScriptName(vlm::Bstr(c.name).Get()), S_OK);
        EXPECT_EQ(Key(d.Get()), c.key) << "case " << &c - cases;
        EXPECT_EQ(Text(d.Get(), &IKVBComponent::get_ScriptName), c.name);
    }
    // A null name is the empty name.
    ASSERT_EQ(d->put_ScriptName(nullptr), S_OK);
    EXPECT_TRUE(IsNull(d.Get(), &IKVBComponent::get_ScriptName));
    EXPECT_EQ(Key(d.Get()), 0);

    // Scripts reach the name and the key by their dispatch ids.
    using vlm::testing::DispatchInvoke;
    // Dispatch id 2 is the script name and 12 is the key. The key is compared as VT_I4, so the
    // unsigned checksum 0xD0899684 arrives as a negative number.
    ComPtr<IDispatch> dispatch(d.Get());
    ASSERT_EQ(DispatchInvoke(dispatch.Get(), 2, DISPATCH_PROPERTYPUT, {vlm::Variant(u"Rule1")}).hr, S_OK);
    const vlm::testing::DispatchOutcome key = DispatchInvoke(dispatch.Get(), 12, DISPATCH_PROPERTYGET);
    ASSERT_EQ(key.hr, S_OK);
    EXPECT_EQ(key.result.Type(), VT_I4);
    EXPECT_EQ(key.result->lVal, static_cast<LONG>(0xD0899684));
    EXPECT_EQ(DispatchInvoke(dispatch.Get(), 12, DISPATCH_PROPERTYPUT, {vlm::Variant(u"Rule1")}).hr,
              DISP_E_MEMBERNOTFOUND)
        << "the key is read only";
}

TEST_F(ComponentTest, TextPutsCopyTheirArgumentAndKeepNull) {
    ComPtr<IKVBComponent> d = New();
    using C = IKVBComponent;
    const std::pair<HRESULT (C::*)(BSTR*), HRESULT (C::*)(BSTR)> texts[] = {
        {&C::get_RenderTitle, &C::put_RenderTitle},
        {&C::get_String, &C::put_String},
        {&C::get_InternalScriptName, &C::put_InternalScriptName},
    };
    for (const auto& [get, put] : texts) {
        vlm::Bstr given(u"given");
        ASSERT_EQ((d.Get()->*put)(given.Get()), S_OK);
        // Changes the caller's string in place; a descriptor that had kept the pointer would now
        // read back "Xiven".
        given.Get()[0] = u'X';
        EXPECT_EQ(Text(d.Get(), get), u"given");
        ASSERT_EQ((d.Get()->*put)(nullptr), S_OK);
        EXPECT_TRUE(IsNull(d.Get(), get));
    }
    // A get hands out a copy: storing it back, or any string, leaves the held text intact.
    d->put_String(vlm::Bstr(u"kept").Get());
    vlm::Bstr out;
    d->get_String(out.ReleaseAndGetAddressOf());
    ASSERT_EQ(d->put_String(out.Get()), S_OK);
    // Frees the string that was just read and stored back. If the get had handed out the held
    // pointer, or the put had adopted the argument, the text read next would already be gone.
    out = vlm::Bstr();
    EXPECT_EQ(Text(d.Get(), &C::get_String), u"kept");
}

TEST_F(ComponentTest, StreamFormIsTheVersionThenEachPropertyTypedInMapOrder) {
    ComPtr<IKVBComponent> d = Filled();
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(d.As(persist), S_OK);
    ComPtr<IStream> stream = StreamOf("");
    // FALSE asks Save to leave the dirty state alone; the load test saves with TRUE and expects
    // the same bytes.
    ASSERT_EQ(persist->Save(stream.Get(), FALSE), S_OK);
    EXPECT_EQ(vlm::test::BytesOf(stream.Get()), FilledBytes());
}

TEST_F(ComponentTest, StreamLoadRestoresEveryPropertyAndTheKeyFollowsTheName) {
    ComPtr<IKVBComponent> d = New();
    d->put_ScriptName(vlm::Bstr(u"Other").Get());
    // Reads the key before the load so that a value remembered for "Other" would show up as a
    // mismatch after the name is replaced.
    Key(d.Get());
    PutProperty(d.Get(), u"Stale", vlm::Variant(1));
    // Holding the old array keeps its address in use, so the later inequality cannot be spoiled by
    // a new array landing at the same place.
    ComPtr<IKVBPropertyArray> before = Properties(d.Get());
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(d.As(persist), S_OK);
    ComPtr<IStream> stream = StreamOf(FilledBytes());
    ASSERT_EQ(persist->Load(stream.Get()), S_OK);
    // Nothing may be left over: a load that stopped short or skipped a field would leave bytes
    // behind for whatever follows in the stream.
    EXPECT_EQ(RestOf(stream.Get()), "");

    EXPECT_EQ(State(d.Get()), State(Filled().Get()));
    EXPECT_EQ(Key(d.Get()), Key(Filled().Get()));
    EXPECT_NE(Properties(d.Get()), before) << "the array read from the stream replaces the held one";
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // What was written reads back the same through the other interface too.
    ComPtr<IPersistStreamInit> init;
    ASSERT_EQ(d.As(init), S_OK);
    ComPtr<IStream> again = StreamOf("");
    ASSERT_EQ(init->Save(again.Get(), TRUE), S_OK);
    EXPECT_EQ(vlm::test::BytesOf(again.Get()), FilledBytes());
}

TEST_F(ComponentTest, StreamLoadChecksTheVersionAndStopsAtDamage) {
    // Drops the four version bytes so that a case can put its own version in front of the same
    // body.
    const std::string body = FilledBytes().substr(4);
    struct Case {
        const char* what;
        std::string bytes;
        HRESULT result;
        const char16_t* title; // RenderTitle afterwards
    };
    // The title shows how far a load got, since loading is not rolled back. A version above 0x0710
    // or a version cut to two bytes fails before any property is touched, so "before" stays. A cut
    // in the category comes after the title was stored, so the load fails yet leaves "T". The last
    // case removes 34 bytes, the class id (16), count (4), counted "A" (8), type (2) and value
    // (4), and keeps the array's type tag in front of the zeros.
    const Case cases[] = {
        {"an older version", Le32(0x0700) + body, S_OK, u"T"},
        {"a newer version", Le32(0x0711) + body, E_FAIL, u"before"},
        {"no version", std::string("\x10\x07", 2), STG_E_READFAULT, u"before"},
        {"cut inside the category", FilledBytes().substr(0, 30), STG_E_READFAULT, u"T"},
        {"no array class", FilledBytes().substr(0, FilledBytes().size() - 34) + std::string(16, '\0'), S_OK,
         u"T"},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBComponent> d = New();
        d->put_RenderTitle(vlm::Bstr(u"before").Get());
        ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(d.As(persist), S_OK);
        ComPtr<IStream> stream = StreamOf(c.bytes);
        EXPECT_EQ(persist->Load(stream.Get()), c.result) << c.what;
        EXPECT_EQ(Text(d.Get(), &IKVBComponent::get_RenderTitle), c.title) << c.what;
    }
    // Sixteen zero bytes in place of the array's class id leave the descriptor without an array.
    ComPtr<IKVBComponent> d = New();
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(d.As(persist), S_OK);
    // Index 4 is the "no array class" row, so that row has to keep its position in the table.
    ComPtr<IStream> stream = StreamOf(cases[4].bytes);
    ASSERT_EQ(persist->Load(stream.Get()), S_OK);
    EXPECT_FALSE(Properties(d.Get()));
}

TEST_F(ComponentTest, TextFormWritesTheTenPropertiesWithTheArrayNested) {
    ComPtr<IKVBComponent> d = Filled();
    // Replaces the null and the empty text of Filled() with real ones; the line break in String
    // shows how a multi-line text is written as one quoted piece per line.
    d->put_InternalScriptName(vlm::Bstr(u"Internal").Get());
    d->put_String(vlm::Bstr(u"two\r\nlines").Get());
    ComPtr<IKVBPersistTextStream> text;
    ASSERT_EQ(d.As(text), S_OK);
    ComPtr<IStream> stream = StreamOf("");
    // The argument 1 sets the nesting depth: properties are indented by two spaces and those of
    // the nested array by three. Category is written in decimal, so 0x20000010 becomes 536870928.
    ASSERT_EQ(text->Save(stream.Get(), 1), S_OK);
    EXPECT_EQ(TextOf(stream.Get()), "  RenderTitle='T'\r\n"
                                    "  ScriptName='S1'\r\n"
                                    "  Category=536870928\r\n"
                                    "  Safe=1\r\n"
                                    "  IsSafeable=0\r\n"
                                    "  Flags=-2\r\n"
                                    "  String='two'\r\n"
                                    "         'lines'\r\n"
                                    "  InternalFlags=2\r\n"
                                    "  InternalScriptName='Internal'\r\n"
                                    "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                                    "  {\r\n"
                                    "   A=5\r\n"
                                    "  }\r\n");

    ComPtr<IKVBComponent> copy = New();
    ComPtr<IKVBPersistTextStream> copyText;
    ASSERT_EQ(copy.As(copyText), S_OK);
    // Save writes only the properties, not the brace that closes the enclosing block, so the test
    // adds that brace before loading.
    ComPtr<IStream> read = StreamOf(TextOf(stream.Get()) + " }\r\n");
    ASSERT_EQ(copyText->Load(read.Get()), S_OK);
    EXPECT_EQ(State(copy.Get()), State(d.Get()));
    // Reading well-formed text must not bring up a message box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ComponentTest, CopyFromTakesEveryValueAndFillsTheOwnArray) {
    ComPtr<IKVBComponent> source = Filled();
    source->put_String(vlm::Bstr(u"text").Get());
    source->put_InternalScriptName(vlm::Bstr(u"Internal").Get());
    PutProperty(source.Get(), u"B", vlm::Variant(u"b"));

    ComPtr<IKVBComponent> target = New();
    target->put_ScriptName(vlm::Bstr(u"Other").Get());
    ASSERT_NE(Key(target.Get()), 0);
    // Gives the target an entry that the source lacks; it has to vanish, because a copy replaces
    // the contents of the array and does not merge them.
    PutProperty(target.Get(), u"Stale", vlm::Variant(1));
    ComPtr<IKVBPropertyArray> own = Properties(target.Get());

    ComPtr<IKVBClonable> clonable;
    ASSERT_EQ(target.As(clonable), S_OK);
    ASSERT_EQ(clonable->CopyFrom(source.Get()), S_OK);
    EXPECT_EQ(State(target.Get()), State(source.Get()));
    EXPECT_EQ(Key(target.Get()), Key(source.Get()));
    EXPECT_EQ(Properties(target.Get()), own) << "the target keeps its own array object";
    // Changes the source after the copy. The target still lists A=5, which shows that the entries
    // were copied and that the two arrays are independent.
    PutProperty(source.Get(), u"A", vlm::Variant(6));
    EXPECT_EQ(Items(target.Get()), (std::vector<std::u16string>{u"A=5", u"B='b'"}));

    // A source without an array empties the target's.
    source->put_CustomProperties(nullptr);
    ASSERT_EQ(clonable->CopyFrom(source.Get()), S_OK);
    EXPECT_EQ(Properties(target.Get()), own);
    EXPECT_TRUE(Items(target.Get()).empty());

    // Copying from itself changes nothing; what is not a descriptor is refused.
    const std::vector<std::u16string> state = State(target.Get());
    // Self-copy is a case of its own: emptying the target's array before reading the source would
    // lose the entries when both are the same object.
    EXPECT_EQ(clonable->CopyFrom(target.Get()), S_OK);
    EXPECT_EQ(State(target.Get()), state);
    EXPECT_EQ(clonable->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(clonable->CopyFrom(own.Get()), E_NOINTERFACE);
    EXPECT_EQ(State(target.Get()), state);

    ComPtr<IUnknown> clone;
    EXPECT_EQ(clonable->Clone(clone.ReleaseAndGetAddressOf()), E_NOTIMPL);
    EXPECT_FALSE(clone);
}

TEST_F(ComponentTest, StringAsObjectCarriesTheAnsiBytesBothWays) {
    ComPtr<IKVBComponent> d = New();
    const char16_t* text = u"Größe\r\n\xDCE9";
    d->put_String(vlm::Bstr(text).Get());
    ComPtr<IKVBDataObject> object;
    ASSERT_EQ(d->get_StringAsObject(VT_UI1, object.ReleaseAndGetAddressOf()), S_OK);
    LONG length = -1;
    object->get_Length(&length);
    // Five bytes would be too few for the word alone: G, r and e take one each, ö and ß two each,
    // which makes 7; the line break adds 2 and the lone byte 1, giving 10. The array's last
    // element is not part of this length.
    EXPECT_EQ(length, 10) << "the UTF-8 bytes and the single byte E9";

    d->put_String(nullptr);
    ASSERT_EQ(d->put_StringAsObject(VT_UI1, object.Get()), S_OK);
    EXPECT_EQ(Text(d.Get(), &IKVBComponent::get_String), text);

    // The put takes the whole array but its last element, whatever the window.
    object->put_Position(2);
    // Narrows the window to one byte at position 2. The put still restores the full text, so it
    // reads the underlying array and not the window.
    object->put_Length(1);
    d->put_String(nullptr);
    ASSERT_EQ(d->put_StringAsObject(0, object.Get()), S_OK);
    EXPECT_EQ(Text(d.Get(), &IKVBComponent::get_String), text);

    EXPECT_EQ(d->get_StringAsObject(VT_I4, object.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(d->put_StringAsObject(VT_UI1, nullptr), E_POINTER);
}

TEST_F(ComponentTest, AnswersItsInterfacesWithOneIdentityAndListsTenProperties) {
    ComPtr<IKVBComponent> d = Filled();
    ComPtr<IUnknown> identity;
    ASSERT_EQ(d.As(identity), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(d.As(dispatch), S_OK);
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(d.Get()))
        << "IDispatch is the dual interface itself";
    const IID others[] = {IKVBClonable::iid, IPersistStream::iid, IPersistStreamInit::iid,
                          IKVBPersistTextStream::iid, IKVBPropertyArray2::iid};
    for (const IID& iid : others) {
        ComPtr<IUnknown> part;
        ASSERT_EQ(d->QueryInterface(iid, reinterpret_cast<void**>(part.ReleaseAndGetAddressOf())), S_OK);
        // COM requires that asking any interface of an object for IUnknown yields the same
        // pointer, so the round trip through each part has to end at identity.
        ComPtr<IUnknown> back;
        ASSERT_EQ(part.As(back), S_OK);
        EXPECT_EQ(back, identity);
    }

    ComPtr<IKVBPropertyArray2> array2;
    ASSERT_EQ(d.As(array2), S_OK);
    LONG size = 0;
    EXPECT_EQ(array2->get_Size(&size), S_OK);
    EXPECT_EQ(size, 10);
    vlm::Variant value;
    ASSERT_EQ(array2->get_Item(1, value.Get()), S_OK);
    EXPECT_EQ(Wide(value->bstrVal), u"S1");
    // The variant still owns the text "S1" from the previous call, so it is cleared before being
    // passed as an out parameter again. Index 9, the last of the ten, is the property array.
    ASSERT_EQ(array2->get_Item(9, value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(value.Type(), VT_DISPATCH);
    vlm::Variant untouched(7);
    // Indexes just outside 0 to 9 succeed without writing, so a caller cannot detect them from the
    // result; the variant keeping its 7 is the evidence.
    for (LONG outside : {-1, 10})
        EXPECT_EQ(array2->get_Item(outside, untouched.Get()), S_OK);
    EXPECT_EQ(untouched->lVal, 7);
    EXPECT_EQ(array2->get_Item(0, nullptr), E_POINTER);
    EXPECT_EQ(array2->get_ItemByName(vlm::Bstr(u"Safe").Get(), value.Get()), E_NOTIMPL);

    ComPtr<IPersistStreamInit> init;
    ASSERT_EQ(d.As(init), S_OK);
    CLSID clsid{};
    EXPECT_EQ(init->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KVBComponent);
    ULARGE_INTEGER max{};
    EXPECT_EQ(init->GetSizeMax(&max), E_NOTIMPL);
    const std::vector<std::u16string> state = State(d.Get());
    // InitNew succeeds but does not reset anything: a descriptor that is already filled keeps its
    // values.
    EXPECT_EQ(init->InitNew(), S_OK);
    EXPECT_EQ(State(d.Get()), state);
}

} // namespace

} // namespace component_test
