/*
 * Pins the text form of components: each property becomes a "Name=value" line, and each nested
 * object a "component" header with a block in braces. The tests run this both ways over in-memory
 * streams, saving objects and comparing bytes, then loading text and checking the object, the
 * unread rest of the stream and the message boxes shown. Loading a whole component takes two
 * steps, since the caller reads the header line first and GetComponent then continues from the
 * stream behind it. LoadBody skips that step and feeds property lines straight into a new object.
 * The two fixture-file tests on component.txt belong together: one must write exactly the bytes
 * that the other reads.
 */
#include "framework/persistence/PersistTextStream.h"

#include "framework/persistence/Clonable.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/tests/TextTestObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace persist_text_stream_test {

namespace {
// Binary mode keeps the CR LF pairs as they are in the file; text mode on Windows would turn them
// into LF and break the byte comparisons. A file that cannot be opened gives an empty string, so a
// wrong path shows up as a failed comparison in the test.
std::string Fixture(const char* name) {
    std::ifstream in(std::filesystem::path(VLM_SOURCE_DIR) / "framework/tests/data" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes the length from the BSTR itself, so a zero character inside would be kept. A null BSTR
// counts as an empty string and must be caught here, because a std::u16string cannot be built from
// a null pointer.
std::u16string Wide(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

// Sets only the type tag. The caller must fill in the union member that belongs to vt before the
// value is used, as with ulVal for VT_UI4 and dblVal for VT_R8.
VARIANT Raw(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

class PersistTextStream : public testing::Test {
protected:
    // gtest builds a new fixture object for each test, so these members are set up before every
    // test body and destroyed after it, in reverse order of declaration.
    ScopedClass component = ScopedClass::Of<TextTestComponent>(CLSID_TextTestComponent);
    ScopedClass noText = ScopedClass::Of<TextTestNoText>(CLSID_TextTestNoText);
    ScopedClass failing = ScopedClass::Of<TextTestFailingLoad>(CLSID_TextTestFailingLoad);
    ScopedClass array = ScopedClass::Of<CKVBPropertyArray>(CLSID_KVBPropertyArray);
    // Collects over the whole test, across all its cases. Tests of loads that should be silent end
    // by checking that it is still empty.
    vlm::testing::MessageBoxRecorder boxes;

    static ComPtr<TextTestComponent> NewComponent() {
        ComPtr<TextTestComponent> object;
        vlm::CreateObject(object);
        return object;
    }

    // Loads body (the lines after a header) into a new component with map.
    static HRESULT LoadBody(const std::string& body, ComPtr<TextTestComponent>& object,
                            ComPtr<IStream>& stream,
                            const vlm::PropertyMapEntry* map = TextTestComponent::GetPropertyMap()) {
        // Both out parameters are filled before the load runs. After a failed load the caller can
        // still check which properties were set and how much of the stream is left.
        object = NewComponent();
        stream = StreamOf(body);
        return IKVBPersistTextStream_Load(stream.Get(), map, nullptr, object->ControllingUnknown());
    }
};

// A property line starts with indent + 1 blanks. Further lines of a string carry no name and are
// padded so that their quotes stand under the first one: with indent 1, "Name=" starts after 2
// blanks and adds 5 characters, so the next quote follows 7 blanks.
TEST_F(PersistTextStream, SavePropertyWritesEachTypeAsItsLines) {
    struct Case {
        const char* what;
        vlm::Variant value;
        LONG indent;
        std::string text;
    };
    // The text form has no unsigned numbers: 4294967295 has the same 32 bits as the signed -1 and
    // is written as "-1".
    VARIANT mask = Raw(VT_UI4);
    mask.ulVal = 4294967295u;
    VARIANT real = Raw(VT_R8);
    real.dblVal = 1.5;
    const std::string longLine(5000, 'x');
    // Strings are cut at LF, and CR characters are dropped from the pieces. A final CR LF leaves
    // an empty last line '' behind, while a final lone LF leaves none, so "a\r\n" gives two lines
    // and "a\n" one. A real and a null object write nothing, yet the call still returns S_OK, so a
    // caller cannot tell from the result that a value was left out.
    const Case cases[] = {
        {"long", vlm::Variant(-12), 0, " Name=-12\r\n"},
        {"deeper", vlm::Variant(7), 2, "   Name=7\r\n"},
        {"unsigned above 2^31", vlm::Variant(mask), 0, " Name=-1\r\n"},
        {"true", vlm::Variant(true), 0, " Name=TRUE\r\n"},
        {"false", vlm::Variant(false), 0, " Name=FALSE\r\n"},
        {"empty string", vlm::Variant(u""), 0, " Name=''\r\n"},
        {"null string", vlm::Variant::CopyOf(nullptr), 0, " Name=''\r\n"},
        {"quotes need no escape", vlm::Variant(u"it's 'so'"), 0, " Name='it's 'so''\r\n"},
        {"three lines", vlm::Variant(u"a\nb\r\nc"), 1, "  Name='a'\r\n       'b'\r\n       'c'\r\n"},
        {"ends in CR LF", vlm::Variant(u"a\r\n"), 0, " Name='a'\r\n      ''\r\n"},
        {"only CR LF", vlm::Variant(u"\r\n"), 0, " Name=''\r\n      ''\r\n"},
        {"ends in lone LF", vlm::Variant(u"a\n"), 0, " Name='a'\r\n"},
        {"empty middle line", vlm::Variant(u"a\n\nb"), 0, " Name='a'\r\n      ''\r\n      'b'\r\n"},
        {"CR inside a line", vlm::Variant(u"a\rb"), 0, " Name='ab'\r\n"},
        {"embedded NUL ends the text", vlm::Variant(std::u16string_view(u"ab\0cd", 5)), 0, " Name='ab'\r\n"},
        {"non-ASCII", vlm::Variant(u"Grüße"), 0, " Name='Grüße'\r\n"},
        {"line over 4095 bytes", vlm::Variant(std::u16string(longLine.begin(), longLine.end())), 0,
         " Name='" + longLine + "'\r\n"},
        {"other types", vlm::Variant(real), 0, ""},
        {"null object", vlm::Variant(static_cast<IUnknown*>(nullptr)), 0, ""},
    };
    for (const Case& c : cases) {
        // A new stream for each case, so that the text compared is that of a single property.
        ComPtr<IStream> stream = StreamOf("");
        vlm::Variant value(c.value);
        vlm::Bstr name(u"Name");
        EXPECT_EQ(IKVBPersistTextStream_SaveProperty(stream.Get(), value.Get(), name.Get(), c.indent), S_OK)
            << c.what;
        EXPECT_EQ(TextOf(stream.Get()), c.text) << c.what;
    }
}

// Saving and loading is not an exact copy for strings. Each line break between two lines comes
// back as CR LF whatever it was before, a CR inside a line is lost, and so is a lone LF at the
// end. For example "a\nb\nc" is written as three quoted lines and read as "a\r\nb\r\nc".
TEST_F(PersistTextStream, StringsReadBackAsTheLinesKeptThem) {
    struct Case {
        std::u16string written;
        std::u16string read;
    };
    // Long enough to pass 4095 bytes. It is used as a middle line below, so the short lines on
    // both sides show that the long one is neither cut nor split.
    const std::u16string longLine(5000, u'y');
    const Case cases[] = {
        {u"a\nb\nc", u"a\r\nb\r\nc"},
        {u"a\r\nb\r\n", u"a\r\nb\r\n"},
        {u"a\n", u"a"},
        {u"a\rb", u"ab"},
        {u"", u""},
        {u"'quoted'", u"'quoted'"},
        {u" padded ", u" padded "},
        {u"x\r\n" + longLine + u"\r\nz", u"x\r\n" + longLine + u"\r\nz"},
        {u"Grüße\n", u"Grüße"},
    };
    for (const Case& c : cases) {
        ComPtr<TextTestComponent> source = NewComponent();
        source->text = vlm::Bstr(c.written);
        ComPtr<IStream> stream = StreamOf("");
        ASSERT_EQ(IKVBPersistTextStream_Save(stream.Get(), TextTestComponent::GetPropertyMap(), nullptr,
                                             source->ControllingUnknown(), 0),
                  S_OK);
        // Save writes the property lines without any braces, so the brace that ends the level has
        // to be added by hand. Without it the load would reach the end of the stream and drop the
        // property still pending there.
        stream->Write("}\r\n", 3, nullptr);
        ComPtr<TextTestComponent> target;
        ComPtr<IStream> body;
        ASSERT_EQ(LoadBody(TextOf(stream.Get()), target, body), S_OK);
        EXPECT_EQ(std::u16string(target->text.View()), c.read);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Builds three levels: a component, a property array as its child, and a second component as an
// item of that array. The result has to match the fixture file byte for byte, so a change to the
// values here needs the same change in component.txt and in the test that reads it back.
TEST_F(PersistTextStream, SaveComponentWritesNestedBlocksWithClassIds) {
    ComPtr<TextTestComponent> top = NewComponent();
    top->count = -12;
    // Ends in CR LF on purpose: the text takes three quoted lines, the last of them ''. The quotes
    // inside the text are written as they are.
    top->text = vlm::Bstr(u"first line\r\nit's \"quoted\" and 'so' is this\r\n");
    top->safe = VARIANT_TRUE;
    VARIANT mask = Raw(VT_UI4);
    // All 32 bits set, which is written as -1.
    mask.ulVal = 0xFFFFFFFFu;
    top->mask = vlm::Variant(mask);

    ComPtr<CKVBPropertyArray> items;
    vlm::CreateObject(items);
    // The array finds its items by name, so each value goes in under the name that its line will
    // carry.
    auto put = [&](const char16_t* name, const vlm::Variant& value) {
        vlm::Bstr n(name);
        items->put_ItemByName(n.Get(), *value);
    };
    put(u"Name", vlm::Variant(u"x"));
    put(u"Size", vlm::Variant(3));
    put(u"Empty", vlm::Variant(u""));
    put(u"Flag", vlm::Variant(false));
    put(u"Lines", vlm::Variant(u"one\ntwo"));
    VARIANT real = Raw(VT_R8);
    real.dblVal = 2.5;
    // A real has no text form, so this item leaves no line. Seven items are put into the array
    // here, and the test that loads the file expects six.
    put(u"Unwritten", vlm::Variant(real));
    ComPtr<TextTestComponent> inner = NewComponent();
    inner->count = 5;
    inner->text = vlm::Bstr(u"");
    put(u"Inner", vlm::Variant(inner->ControllingUnknown()));
    top->child = static_cast<IKVBPropertyArray*>(items.Get());

    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), top->ControllingUnknown(), nullptr, 0), S_OK);
    EXPECT_EQ(TextOf(stream.Get()), Fixture("component.txt"));
}

// The header and both braces stand at the indent itself, the properties one blank deeper. A null
// name and an empty name differ: null leaves out the name together with its blank, while "" keeps
// the blank, so two blanks stand before the class id.
TEST_F(PersistTextStream, SaveComponentHeaderForms) {
    struct Case {
        const char* name;
        LONG indent;
        std::string header;
    };
    const Case cases[] = {
        {nullptr, 0, "component {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}\r\n{\r\n"},
        {"Child", 2, "  component Child {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}\r\n  {\r\n"},
        {"", 1, " component  {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}\r\n {\r\n"},
    };
    for (const Case& c : cases) {
        ComPtr<TextTestComponent> object = NewComponent();
        ComPtr<IStream> stream = StreamOf("");
        EXPECT_EQ(
            IKVBPersistTextStream_SaveComponent(stream.Get(), object->ControllingUnknown(), c.name, c.indent),
            S_OK);
        const std::string text = TextOf(stream.Get());
        const std::string pad(c.indent, ' ');
        // A new component writes just these three lines. Its text was never set and is still
        // written as '', whereas the unset child and mask add no line.
        const std::string body = pad + " Count=0\r\n" + pad + " Text=''\r\n" + pad + " Safe=FALSE\r\n";
        EXPECT_EQ(text, c.header + body + pad + "}\r\n");
    }

    // Without either interface nothing is written.
    ComPtr<TextTestNoText> plain;
    vlm::CreateObject(plain);
    ComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), plain->ControllingUnknown(), "X", 0), E_FAIL);
    // A null object fails in the same way as one that has no text form. The stream is shared by
    // both calls, so the check below covers them together.
    EXPECT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), nullptr, "X", 0), E_FAIL);
    EXPECT_EQ(TextOf(stream.Get()), "");
}

// Reads the file that the save test writes. The text holds no type names, so each value gets its
// type from the way it is written: quotes make a string, TRUE or FALSE a boolean, other text a
// number, and a block an object.
TEST_F(PersistTextStream, GetComponentReadsTheGoldenTextBack) {
    const std::string golden = Fixture("component.txt");
    ComPtr<IStream> stream = StreamOf(golden);
    CKVBTextBuffer<256> header;
    // The header line has to be taken off the stream first, because GetComponent gets it as text
    // and expects the stream to stand at the line after it.
    ASSERT_GT(header.ReadStreamLine(stream.Get()), 0);
    CKVBTextBuffer<256> name;
    ComPtr<IUnknown> object;
    ASSERT_EQ(IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), &name,
                                                 object.ReleaseAndGetAddressOf()),
              S_OK);
    // Nothing may be left over: the load has to take the closing brace of the outer block as well.
    EXPECT_EQ(RestOf(stream.Get()), "");
    EXPECT_EQ(name.Length(), 0);

    ComPtr<ITextTestComponent> top;
    ASSERT_EQ(object.As(top), S_OK);
    // The downcast is valid because the class id in the header names TextTestComponent, and the
    // object was created from it in this process.
    auto* component = static_cast<TextTestComponent*>(top.Get());
    EXPECT_EQ(component->count, -12);
    EXPECT_EQ(component->text.View(), u"first line\r\nit's \"quoted\" and 'so' is this\r\n");
    EXPECT_EQ(component->safe, VARIANT_TRUE);
    // The mask was saved from a VT_UI4 but comes back as a VT_I4: the text "-1" does not tell that
    // the value was unsigned.
    EXPECT_EQ(component->mask.Type(), VT_I4);
    EXPECT_EQ(component->mask->lVal, -1);

    ComPtr<IKVBPropertyArray> items;
    ASSERT_EQ(QueryInterfaceTo(component->child.Get(), items), S_OK);
    LONG size = 0;
    items->get_Size(&size);
    // One fewer than was put in, since the real was not written.
    EXPECT_EQ(size, 6);
    vlm::Variant value;
    vlm::Bstr flag(u"Flag");
    ASSERT_EQ(items->get_ItemByName(flag.Get(), value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(value.Type(), VT_BOOL);
    EXPECT_EQ(value->boolVal, VARIANT_FALSE);
    vlm::Bstr lines(u"Lines");
    ASSERT_EQ(items->get_ItemByName(lines.Get(), value.ReleaseAndGetAddressOf()), S_OK);
    // The item was stored with a lone LF. It comes back with CR LF, as each quoted line is joined
    // to the next that way.
    EXPECT_EQ(Wide(value->bstrVal), u"one\r\ntwo");
    vlm::Bstr innerName(u"Inner");
    ASSERT_EQ(items->get_ItemByName(innerName.Get(), value.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(value.Type(), VT_UNKNOWN);
    ComPtr<ITextTestComponent> inner;
    ASSERT_EQ(QueryInterfaceTo(value->punkVal, inner), S_OK);
    EXPECT_EQ(static_cast<TextTestComponent*>(inner.Get())->count, 5);

    // What was read writes the same bytes again.
    ComPtr<IStream> again = StreamOf("");
    // The changes made by the first save, such as VT_UI4 to VT_I4 and LF to CR LF, must not alter
    // the text any more when the loaded object is saved.
    EXPECT_EQ(IKVBPersistTextStream_SaveComponent(again.Get(), object.Get(), nullptr, 0), S_OK);
    EXPECT_EQ(TextOf(again.Get()), golden);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PersistTextStream, LoadIgnoresBlanksCaseAndUnknownNames) {
    ComPtr<TextTestComponent> object;
    ComPtr<IStream> stream;
    ASSERT_EQ(LoadBody(Fixture("loose.txt"), object, stream), S_OK);
    // Must stay 42: the line Count=99 stands behind the brace that ends this level, so it belongs
    // to whoever reads the stream next.
    EXPECT_EQ(object->count, 42);
    EXPECT_EQ(object->text.View(), u"a\r\nbc");
    EXPECT_EQ(object->safe, VARIANT_TRUE);
    EXPECT_EQ(object->mask.Type(), VT_I4);
    EXPECT_EQ(object->mask->lVal, INT32_MIN);
    // The first "}" ends the level although two "{" came before it.
    EXPECT_EQ(RestOf(stream.Get()), " Count=99\r\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Uses Mask because it holds a variant and so keeps the type that the reader chose for the text.
TEST_F(PersistTextStream, LoadReadsBooleanWordsAndDecimalPrefixes) {
    struct Case {
        std::string line;
        VARTYPE vt;
        // Compared with boolVal or lVal, depending on vt. It has no meaning in the VT_BSTR case,
        // whose string is compared with a fixed text below.
        LONG value;
    };
    // TRUE and FALSE count only as whole words, in any case. Other text without quotes is read as
    // a decimal number up to the first character that does not fit: "12abc" gives 12, while
    // "TRUEISH" and "+7" give 0. 4294967295 wraps to -1, which is how a saved unsigned value keeps
    // its bits. The name ends at the first "=", so "a=b" is the value in the last two cases, and a
    // line without "=" gives 0.
    const Case cases[] = {
        {"Mask=TRUE", VT_BOOL, VARIANT_TRUE},
        {"Mask=false", VT_BOOL, VARIANT_FALSE},
        {"Mask=True", VT_BOOL, VARIANT_TRUE},
        {"Mask=TRUEISH", VT_I4, 0},
        {"Mask=4294967295", VT_I4, -1},
        {"Mask=12abc", VT_I4, 12},
        {"Mask=-7", VT_I4, -7},
        {"Mask=+7", VT_I4, 0},
        {"Mask=", VT_I4, 0},
        {"Mask", VT_I4, 0},
        {"Mask=a=b", VT_I4, 0},
        {"Mask='a=b'", VT_BSTR, 0},
    };
    for (const Case& c : cases) {
        ComPtr<TextTestComponent> object;
        ComPtr<IStream> stream;
        ASSERT_EQ(LoadBody(c.line + "\r\n}\r\n", object, stream), S_OK);
        EXPECT_EQ(object->mask.Type(), c.vt) << c.line;
        if (c.vt == VT_BOOL)
            EXPECT_EQ(object->mask->boolVal, c.value) << c.line;
        else if (c.vt == VT_I4)
            EXPECT_EQ(object->mask->lVal, c.value) << c.line;
        else
            EXPECT_EQ(Wide(object->mask->bstrVal), u"a=b");
    }
}

// A string can go on in the lines that follow, so a property is stored only when a later line
// shows that it is complete. Here the Text line completes Count, but nothing completes Text
// itself, and its two lines are dropped. The load still returns S_OK.
TEST_F(PersistTextStream, EndOfStreamWithoutCloseDropsOnlyThePendingProperty) {
    ComPtr<TextTestComponent> object;
    ComPtr<IStream> stream;
    ASSERT_EQ(LoadBody("Count=5\r\nText='a'\r\n'b'\r\n", object, stream), S_OK);
    EXPECT_EQ(object->count, 5);
    EXPECT_EQ(object->text.Get(), nullptr);
}

TEST_F(PersistTextStream, LoadSkipsBlocksNobodyReads) {
    ComPtr<TextTestComponent> object;
    ComPtr<IStream> stream;
    ASSERT_EQ(LoadBody(Fixture("skipped-block.txt"), object, stream), S_OK);
    EXPECT_EQ(object->count, 1);
    EXPECT_EQ(object->text.View(), u"outer");
    EXPECT_EQ(object->safe, VARIANT_TRUE);
    // The skipped block leaves the child null, and the properties checked above show that nothing
    // from inside such a block reached the outer object.
    EXPECT_FALSE(object->child);
    // The class that cannot read text is created, stored unread, and its block passed over.
    ASSERT_EQ(object->mask.Type(), VT_UNKNOWN);
    ComPtr<IPersistStream> plain;
    // The stored object is asked for its class id to prove that it really is the class without a
    // text form, and not just some object.
    ASSERT_EQ(QueryInterfaceTo(object->mask->punkVal, plain), S_OK);
    CLSID clsid;
    plain->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_TextTestNoText);
    EXPECT_EQ(RestOf(stream.Get()), "");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// GetComponent returns S_OK for each of these headers, even when no object comes out of it. A
// caller must check the object and not rely on the result alone.
TEST_F(PersistTextStream, GetComponentNamesAndClassesFromTheHeader) {
    struct Case {
        const char* header;
        const char* rest;
        const char* name;
        bool object;
        // What must remain in the stream afterwards. It shows whether a block was consumed as a
        // whole, including its closing brace.
        std::string left;
    };
    // The name is what stands between the word "component" and the class id: blanks around it are
    // dropped, blanks inside it are kept. A block is passed over even when the header gives no
    // class, as for NoClass, where the lines up to the brace are gone and Next=1 is left.
    const Case cases[] = {
        // A header without a block leaves the next line to the caller.
        {"component Child {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}", "{\r\nCount=3\r\n}\r\nNext=1\r\n", "Child",
         true, "Next=1\r\n"},
        {"COMPONENT   Spaced Name   {5f0c1a2b-3d4e-4f60-8172-93a4b5c6d7e8}  ", "{\r\n}\r\n", "Spaced Name",
         true, ""},
        {"component {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}", "{\r\n}\r\n", "", true, ""},
        {"component NoClass", "{\r\n X=1\r\n}\r\nNext=1\r\n", "NoClass", false, "Next=1\r\n"},
        {"component NoBlock {0BADC0DE-0000-4000-8000-000000000001}", "Next=1\r\n", "NoBlock", false,
         "Next=1\r\n"},
        {"component", "{\r\n}\r\n", "", false, ""},
    };
    for (const Case& c : cases) {
        ComPtr<IStream> stream = StreamOf(c.rest);
        CKVBTextBuffer<256> name;
        ComPtr<IUnknown> object;
        EXPECT_EQ(IKVBPersistTextStream_GetComponent(stream.Get(), c.header, &name,
                                                     object.ReleaseAndGetAddressOf()),
                  S_OK)
            << c.header;
        EXPECT_STREQ(name.CStr(), c.name) << c.header;
        EXPECT_EQ(static_cast<bool>(object), c.object) << c.header;
        EXPECT_EQ(RestOf(stream.Get()), c.left) << c.header;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The entry asks for Count through an interface that the component does not answer, so the
// property can be neither read nor written. A load with this map shows a box and goes on, while a
// save fails.
inline constexpr vlm::PropertyMapEntry kUnansweredMap[] = {
    vlm::PropEntryEx(u"Count", 1, CLSID_NULL, IKVBClonable::iid),
    vlm::PropMapEnd(),
};
// ReadOnly can be read but not put, and Missing can be neither read nor put. The order matters to
// the save test: Count and ReadOnly are written before Missing stops the save.
inline constexpr vlm::PropertyMapEntry kReadOnlyMap[] = {
    vlm::PropEntry(u"Count", 1, CLSID_NULL),
    vlm::PropEntry(u"ReadOnly", 6, CLSID_NULL),
    vlm::PropEntry(u"Missing", 99, CLSID_NULL),
    vlm::PropMapEnd(),
};

// Failures fall into three groups: some end the load with an error, some show a box and let it go
// on, and some pass without a box. The result, the boxes and the final count together tell which
// group a case belongs to.
TEST_F(PersistTextStream, LoadFailuresShowTheirBoxes) {
    struct Case {
        const char* what;
        std::string body;
        const vlm::PropertyMapEntry* map;
        HRESULT result;
        std::vector<std::string> boxes;
        // Shows how far the load got. With the malformed class id it stays 1, because the line
        // Count=2 behind the bad header is not reached; with the unknown class it is 2, because
        // that block is skipped and reading goes on.
        LONG count;
    };
    // The boxes give the DISPID in hexadecimal, so id 99 appears as #63, and they spell the name
    // as it stands in the text, hence "missing" in small letters. When a nested object cannot be
    // stored, the later line Count=5 is still applied although the load returns E_FAIL.
    const Case cases[] = {
        {"malformed class id stops the load",
         "Count=1\r\ncomponent Child {not-a-clsid}\r\n{\r\n}\r\nCount=2\r\n}\r\n",
         TextTestComponent::GetPropertyMap(),
         CO_E_CLASSSTRING,
         {"Can't convert CLSID"},
         1},
        {"failed nested load stops the load",
         "component Child {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7EA}\r\n{\r\n}\r\nCount=2\r\n}\r\n",
         TextTestComponent::GetPropertyMap(),
         E_UNEXPECTED,
         {"LoadText failed. CLSID={5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7EA}, code=8000ffff"},
         0},
        {"unknown class",
         "component Child {0BADC0DE-0000-4000-8000-000000000001}\r\n{\r\n}\r\nCount=2\r\n}\r\n",
         TextTestComponent::GetPropertyMap(),
         S_OK,
         {},
         2},
        {"missing dispatch interface",
         "Count=3\r\n}\r\n",
         kUnansweredMap,
         S_OK,
         {"Failed to get a dispatch pointer for property #0 name #Count"},
         0},
        {"property without put",
         "ReadOnly=3\r\nmissing=1\r\nCount=4\r\n}\r\n",
         kReadOnlyMap,
         S_OK,
         {"Invoked failed on DISPID #6 name #ReadOnly", "Invoked failed on DISPID #63 name #missing"},
         4},
        {"nested object that cannot be stored",
         "component ReadOnly {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}\r\n{\r\n}\r\nCount=5\r\n}\r\n",
         kReadOnlyMap,
         E_FAIL,
         {"Invoked failed on DISPID #6 name #ReadOnly", "IKVBPersistTextStream_PutProperty failed",
          "Failed in IKVBPersistTextStream_Load"},
         5},
        {"unnamed nested object is not stored",
         "component {5F0C1A2B-3D4E-4F60-8172-93A4B5C6D7E8}\r\n{\r\n}\r\n}\r\n",
         TextTestComponent::GetPropertyMap(),
         S_OK,
         {},
         0},
    };
    for (const Case& c : cases) {
        // A recorder of its own for each case, so that the boxes of one case do not appear in the
        // list of the next.
        vlm::testing::MessageBoxRecorder caseBoxes;
        ComPtr<TextTestComponent> object;
        ComPtr<IStream> stream;
        EXPECT_EQ(LoadBody(c.body, object, stream, c.map), c.result) << c.what;
        EXPECT_EQ(BoxTexts(caseBoxes), c.boxes) << c.what;
        EXPECT_EQ(object->count, c.count) << c.what;
    }
}

// Text of depth blocks, each of class clsid holding the next as its Child; the innermost has Count=1.
std::string NestedText(int depth, const std::string& clsid) {
    std::string text;
    // Every block but the outermost needs a name, because an unnamed nested object is not stored
    // by the one around it. Depth 2 gives "component", "{", "component Child", "{", "Count=1",
    // "}", "}", each on its own line.
    for (int i = 0; i < depth; ++i)
        text += (i == 0 ? "component " : "component Child ") + clsid + "\r\n{\r\n";
    text += "Count=1\r\n";
    for (int i = 0; i < depth; ++i)
        text += "}\r\n";
    return text;
}

// Going over the limit has to fail the outermost load too, not just drop the block that is too
// deep. It is run for both kinds of container, since each of them loads its nested blocks in its
// own way.
TEST_F(PersistTextStream, BlocksBelowTheNestingLimitFailTheWholeLoadWithoutABox) {
    const struct Case {
        const char* what;
        std::string clsid;
    } cases[] = {
        {"property map", vlm::GuidToString(CLSID_TextTestComponent)},
        // The property array goes on after other failed blocks; not after this one.
        {"property array", vlm::GuidToString(CLSID_KVBPropertyArray)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit itself must still load, and one more must not. 100000 levels check that the
        // reader gives up early and does not go down through all of them. The limit is then tried
        // again, because a nesting count left behind by the failed loads would make it fail.
        for (const int depth :
             {kKVBMaxComponentNesting, kKVBMaxComponentNesting + 1, 100000, kKVBMaxComponentNesting}) {
            const std::string text = NestedText(depth, c.clsid);
            // GetComponent takes the header apart from the rest, so the text is split at its first
            // line end: the header without its CR LF, and the stream from the next line on.
            ComPtr<IStream> stream = StreamOf(text.substr(text.find('\n') + 1));
            const std::string header = text.substr(0, text.find('\r'));
            ComPtr<IUnknown> object;
            const HRESULT hr = IKVBPersistTextStream_GetComponent(stream.Get(), header.c_str(), nullptr,
                                                                  object.ReleaseAndGetAddressOf());
            if (depth <= kKVBMaxComponentNesting) {
                EXPECT_EQ(hr, S_OK) << depth;
                EXPECT_NE(object, nullptr) << depth;
            } else {
                EXPECT_EQ(hr, KVB_E_NESTINGTOODEEP) << depth;
                // A load that fails hands out no half-filled object.
                EXPECT_EQ(object, nullptr) << depth;
            }
        }
        EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{});
    }
}

// Loads text (a whole block, its header first) and gives what the object saves; empty when nothing
// loaded.
std::string Resaved(const std::string& text) {
    ComPtr<IStream> stream = StreamOf(text.substr(text.find('\n') + 1));
    const std::string header = text.substr(0, text.find('\r'));
    ComPtr<IUnknown> object;
    // The result is not needed, as a load without success is seen by the missing object.
    IKVBPersistTextStream_GetComponent(stream.Get(), header.c_str(), nullptr,
                                       object.ReleaseAndGetAddressOf());
    ComPtr<IStream> saved = StreamOf("");
    // A failed save gives the same empty string as a failed load, so an empty result does not tell
    // which of the two went wrong.
    if (!object || FAILED(IKVBPersistTextStream_SaveComponent(saved.Get(), object.Get(), nullptr, 0)))
        return {};
    return TextOf(saved.Get());
}

// Rows found by fuzzing the component-text reader (fuzz/componenttext.cpp): what a damaged block
// saves as, and what that reads back and saves as from then on.
TEST_F(PersistTextStream, DamagedTextSettlesAfterOneSave) {
    const std::string header = "component " + vlm::GuidToString(CLSID_KVBPropertyArray) + "\r\n{\r\n";
    // A sound property behind the damaged line. Finding it in the saved text proves that reading
    // went on after the damage.
    const std::string note = " Note='x'\r\n}\r\n";
    const struct Case {
        const char* what;
        // Texts with a 0 byte are built with an explicit length, as a plain literal would end at
        // that byte. The length counts each byte: "ab\0cd=5\r\n" has 9.
        std::string text;
        std::string saved;
        // Differs from saved only in the last case, where the saved line is itself read
        // differently the next time.
        std::string settled;
    } cases[] = {
        // The property array took such a name as empty and saved "=-12", which read back as nothing.
        {"a name that starts with a 0 byte is no name", header + std::string("\0\0it=-12\r\n", 10) + note,
         header + note, header + note},
        {"a name ends at its 0 byte", header + std::string("ab\0cd=5\r\n", 9) + note,
         header + " ab=5\r\n" + note, header + " ab=5\r\n" + note},
        // Blanks inside a name are dropped, so this name is "component{...}", and it is saved so. Read
        // back, that line is a block header whose class id does not convert: the property is gone.
        {"a name that reads back as a block header",
         header + " c o mponent {00000000-0000-0000-0000-0000000000AB}\r\n" + note,
         header + " component{00000000-0000-0000-0000-0000000000AB}=0\r\n" + note, header + note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string saved = Resaved(c.text);
        EXPECT_EQ(saved, c.saved);
        const std::string settled = Resaved(saved);
        EXPECT_EQ(settled, c.settled);
        // From here on the text is a fixed point: loading and saving it again must change nothing.
        EXPECT_EQ(Resaved(settled), settled);
    }
}

// Properties are written one by one in the order of the map, and a failure does not take back what
// is already in the stream. With kReadOnlyMap the lines of Count and ReadOnly remain although the
// save returns E_FAIL.
TEST_F(PersistTextStream, SaveStopsAtAPropertyItCannotRead) {
    struct Case {
        const char* what;
        const vlm::PropertyMapEntry* map;
        HRESULT result;
        std::string text;
    };
    // Holds a page entry without a property name, so there is nothing to save. That is a success,
    // just as with a null map.
    static constexpr vlm::PropertyMapEntry empty[] = {vlm::PropPage(CLSID_TextTestPage), vlm::PropMapEnd()};
    const Case cases[] = {
        {"unanswered interface", kUnansweredMap, E_FAIL, ""},
        {"property without get", kReadOnlyMap, E_FAIL, " Count=9\r\n ReadOnly=7\r\n"},
        {"no named entries", empty, S_OK, ""},
        {"null map", nullptr, S_OK, ""},
    };
    for (const Case& c : cases) {
        ComPtr<TextTestComponent> object = NewComponent();
        object->count = 9;
        ComPtr<IStream> stream = StreamOf("");
        EXPECT_EQ(IKVBPersistTextStream_Save(stream.Get(), c.map, nullptr, object->ControllingUnknown(), 0),
                  c.result)
            << c.what;
        EXPECT_EQ(TextOf(stream.Get()), c.text) << c.what;
    }
}

TEST_F(PersistTextStream, PutPropertyMatchesNamesIgnoringCase) {
    ComPtr<TextTestComponent> object = NewComponent();
    vlm::Variant value(17);
    EXPECT_EQ(IKVBPersistTextStream_PutProperty("COUNT", value.Get(), TextTestComponent::GetPropertyMap(),
                                                object->ControllingUnknown()),
              S_OK);
    EXPECT_EQ(object->count, 17);
    vlm::Variant other(18);
    // A name that matches no entry is not an error. "Counter" makes sure that whole names are
    // compared and not just their beginnings, and the value 18 would show up in count if one of
    // these calls stored it.
    for (const char* ignored : {"", "Counter", static_cast<const char*>(nullptr)})
        EXPECT_EQ(IKVBPersistTextStream_PutProperty(ignored, other.Get(), TextTestComponent::GetPropertyMap(),
                                                    object->ControllingUnknown()),
                  S_OK);
    EXPECT_EQ(object->count, 17);

    // Objects go by reference first and by value when the property has no reference put.
    ComPtr<TextTestComponent> child = NewComponent();
    vlm::Variant held(child->ControllingUnknown());
    EXPECT_EQ(IKVBPersistTextStream_PutProperty("child", held.Get(), TextTestComponent::GetPropertyMap(),
                                                object->ControllingUnknown()),
              S_OK);
    // Compares identities: the property must hold the very object that was passed and not a copy
    // of it.
    EXPECT_EQ(object->child.Get(), child->ControllingUnknown());
    EXPECT_TRUE(boxes.Boxes().empty());
}
} // namespace

} // namespace persist_text_stream_test
