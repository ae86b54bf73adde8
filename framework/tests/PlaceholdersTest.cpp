/*
 * Checks how placeholders of the form <%name%> are found in text, replaced by values, collected as
 * names and declared to a script engine. Expanding and collecting are run on the same table of
 * texts, since both must agree on what counts as a placeholder. Values come either from a map of
 * strings or from a tree of script objects, while collecting fills the same containers with names
 * that have no value yet. Those collected names are what the declaration functions then pass to
 * the engine, whose recorded calls are compared.
 */
#include "framework/variables/Placeholders.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/variables/NumberPlaceholder.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"

#include <gtest/gtest.h>

namespace placeholders_test {

namespace {

using Names = std::vector<std::string>;

// Fits only trees that were filled by collecting alone, as it also expects every node to have no
// object. The names come in the order of the tree, which the callers compare as sorted.
Names TreeNames(const KVBVariableTree& tree) {
    Names names;
    for (const tBalTree::Node* node = tree.First(); node; node = tBalTree::Next(node)) {
        EXPECT_EQ(KVBVariableTree::Interface(node->value), nullptr);
        names.emplace_back(static_cast<const char*>(node->key));
    }
    return names;
}

// Every rule of the scanner, seen through the map expander: "a" is "1", "b" is "2", the empty name
// is "E"; the names each text declares come from the map collector.
TEST(Placeholders, OneScannerForExpandersAndCollectors) {
    const KVBVariableMap values{{"a", "1"}, {"b", "2"}, {"", "E"}, {"a<b", "L"}, {"ab", "AB"}};
    struct Case {
        std::string text;
        std::string expanded;
        Names names;
    };
    // A lone % inside an open placeholder is dropped, so "<%a%b%>" is the name "ab", and "<%a%",
    // which is never closed, comes out as "<%a". A new "<%" starts over and discards what stood
    // open before it: "<%x<%a%>" gives just "1". Names are case-sensitive, so "A" finds no value
    // and writes nothing. In the last text the 0 byte ends the scan before "b".
    const Case cases[] = {
        {"plain text, 100% <b> x>y %> <", "plain text, 100% <b> x>y %> <", {}},
        {"<%a%>", "1", {"a"}},
        {"x<%a%>y<%b%>z<%a%>", "x1y2z1", {"a", "b"}},
        {"<%zz%>|<%A%>", "|", {"A", "zz"}},
        {"<%a>", "<%a>", {}},
        {"<%a%b>", "<%ab>", {}},
        {"<%a%b%>", "AB", {"ab"}},
        {"<%a%%>", "1", {"a"}},
        {"<%a", "<%a", {}},
        {"<%a%", "<%a", {}},
        {"<%a<", "<%a<", {}},
        {"<<%a%>", "<1", {"a"}},
        {"<%x<%a%>", "1", {"a"}},
        {"<%a<b%>", "L", {"a<b"}},
        {"<%%>", "E", {""}},
        {"<%>", "E", {""}},
        {"%%>>", "%%>>", {}},
        {"<", "<", {}},
        {"", "", {}},
        {std::string("<%a%>\0<%b%>", 11), "1", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KVBExpandMapVariables(c.text.c_str(), values), c.expanded);
        // "a" is present beforehand to show both outcomes: a text that declares it resets its
        // value to "", any other text leaves "kept?" alone. The loop below therefore counts "a" as
        // collected only when its value has changed.
        KVBVariableMap collected{{"a", "kept?"}};
        KVBCollectVariablesToMap(c.text.c_str(), collected);
        Names mapNames;
        for (const auto& [name, text] : collected) {
            if (name != "a" || text != "kept?") {
                EXPECT_EQ(text, "");
                mapNames.push_back(name);
            }
        }
        EXPECT_EQ(mapNames, c.names);
        KVBVariableTree tree;
        KVBCollectVariables(c.text.c_str(), tree);
        EXPECT_EQ(TreeNames(tree), c.names);
    }
    EXPECT_EQ(KVBExpandMapVariables(nullptr, values), "");
}

// The first result is compared only after the second call, so a buffer shared between calls would
// be noticed.
TEST(Placeholders, MapResultsAreOwnedAndOfAnyLength) {
    const KVBVariableMap values{{"long", std::string(10000, 'x')}, {"short", "s"}};
    const std::string first = KVBExpandMapVariables("[<%long%>]", values);
    const std::string second = KVBExpandMapVariables("<%short%>", values);
    EXPECT_EQ(first, "[" + std::string(10000, 'x') + "]");
    EXPECT_EQ(second, "s");

    CKVBTextBuffer<512> out;
    out.Append("stale");
    // Replaces what the buffer held, here "stale", and grows it well beyond its 512 characters.
    EXPECT_EQ(std::string(KVBExpandMapVariablesInto("<%long%><%long%>", values, out)),
              std::string(20000, 'x'));
    EXPECT_EQ(out.Length(), 20000);

    CKVBTextBuffer<4096> appended;
    appended.Append(">");
    // Unlike the expander, this adds to the text already in the buffer. An unknown or null name
    // adds nothing, so ">s" is all that is left.
    KVBAppendMapValue(values, "short", appended);
    KVBAppendMapValue(values, "missing", appended);
    KVBAppendMapValue(values, nullptr, appended);
    EXPECT_STREQ(appended.CStr(), ">s");
}

// Collecting a name that already has an object removes the object but keeps the name. Of the two
// names put in, only "b" occurs in the text and loses its object. "kept" stays as it was, and the
// new third name comes without one.
TEST(Placeholders, CollectingIntoATreeDropsObjectsOfCollectedNames) {
    KVBVariableTree tree;
    ComPtr<IDispatchEx> object;
    vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf());
    tree.Insert("kept", object.Get());
    tree.Insert("b", object.Get());
    KVBCollectVariablesW(vlm::Bstr(u"<%b%> and <%\u00fcber%>").Get(), tree);
    KVBCollectVariablesW(nullptr, tree);
    KVBCollectVariables(nullptr, tree);
    EXPECT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.Lookup("b"), nullptr);
    // The wide name is stored as UTF-8. The literal is split because the letters "be" are hex
    // digits and would otherwise be read as part of the escape before them.
    EXPECT_EQ(tree.Lookup("\xc3\xbc"
                          "ber"),
              nullptr);
    EXPECT_NE(tree.Lookup("kept"), nullptr);
}

// Script variables: objects whose "value" holds the value, as the script hands them over.
class TreeExpansion : public testing::Test {
protected:
    TreeExpansion() {
        Set("name", vlm::Variant(u"Anna"));
        Set("number", vlm::Variant(int32_t{5}));
        Set("empty", vlm::Variant());
        Set("umlaut", vlm::Variant(u"M\u00fcller"));
        // A name without an object, as collecting leaves it behind. It expands to nothing, just
        // like an unknown name.
        tree.Insert("collected", nullptr);
    }
    // The value goes into the object before the object goes into the tree. The local pointer ends
    // with this call, so from then on the object lives through the tree.
    void Set(const char* name, vlm::Variant value) {
        ComPtr<IDispatchEx> object;
        vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf());
        PutVariableValueEx(object.Get(), value.Get());
        tree.Insert(name, object.Get());
    }

    KVBVariableTree tree;
    CKVBTextBuffer<4096> out;
};

TEST_F(TreeExpansion, TextAndNumbersAreInserted) {
    out.Append("stale");
    ComPtr<IDispatchEx> object;
    vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf());
    // A value that is itself an object has no text, so it leaves an empty place between its two
    // bars.
    Set("object", vlm::Variant(static_cast<IDispatch*>(object.Get())));
    EXPECT_STREQ(
        KVBExpandVariables(
            "Hi <%name%> <%umlaut%>: <%number%>|<%empty%>|<%object%>|<%collected%>|<%unknown%>.", tree, out),
        "Hi Anna M\xc3\xbcller: 5||||.");
    EXPECT_STREQ(KVBExpandVariables(nullptr, tree, out), "");
    EXPECT_STREQ(KVBExpandVariablesW(vlm::Bstr(u"<%name%> & <%umlaut%>").Get(), tree, out),
                 "Anna & M\xc3\xbcller");
    // The BSTR has 17 characters, 8 for each placeholder and the zero between them. Expansion ends
    // at that zero, not at the length of the BSTR.
    const std::u16string withZero(u"<%name%>\0<%name%>", 17);
    EXPECT_STREQ(KVBExpandVariablesW(vlm::Bstr(withZero).Get(), tree, out), "Anna");
}

TEST_F(TreeExpansion, TheCountedFormStopsAtItsLengthOrAZeroByte) {
    const char* text = "<%name%>, <%name%>";
    struct Case {
        int length;
        const char* expanded;
    };
    // The text has 18 characters, and its first placeholder ends at 8. A cut at 7 leaves
    // "<%name%", which is not closed and loses its lone %. A length beyond the end is harmless
    // because the zero byte stops the scan, and zero or negative lengths give an empty text.
    for (const Case& c : {Case{18, "Anna, Anna"}, Case{100, "Anna, Anna"}, Case{8, "Anna"}, Case{5, "<%nam"},
                          Case{7, "<%name"}, Case{0, ""}, Case{-3, ""}}) {
        SCOPED_TRACE(c.length);
        EXPECT_STREQ(KVBExpandVariablesN(text, c.length, tree, out), c.expanded);
    }
    EXPECT_STREQ(KVBExpandVariablesN(nullptr, 5, tree, out), "");
}

TEST_F(TreeExpansion, LongResultsGrowTheBuffer) {
    Set("long", vlm::Variant(std::u16string(5000, u'y')));
    // The result has 10001 characters, more than twice what the buffer starts with.
    EXPECT_EQ(std::string(KVBExpandVariables("<%long%>-<%long%>", tree, out)),
              std::string(5000, 'y') + "-" + std::string(5000, 'y'));
}

// What a number a script stores writes: no locale, no grouping, the shortest text of a real that reads back
// as the same value; values that are no numbers write nothing, through the tree and the tree-free form.
TEST_F(TreeExpansion, NumbersWriteTheirShortestText) {
    // Builds a variant of an exact type by setting the tag and then the union member. The setter
    // passed in must fill the member that belongs to the type.
    auto of = [](VARTYPE type, auto set) {
        vlm::Variant value;
        value.Get()->vt = type;
        set(*value.Get());
        return value;
    };
    struct Case {
        vlm::Variant value;
        const char* written;
    };
    // -9007199254740993 lies just beyond what a double holds exactly, so a detour through double
    // would change its last digit. The VT_R4 value 0.1 must be written as a float, since widening
    // it to double first would bring out many more digits. True gives "1", although VARIANT_TRUE
    // is stored as -1. A date is not treated as a number and writes nothing.
    const Case cases[] = {
        {vlm::Variant(int32_t{0}), "0"},
        {vlm::Variant(int32_t{-2147483647 - 1}), "-2147483648"},
        {of(VT_I8, [](VARIANT& v) { v.llVal = -9007199254740993LL; }), "-9007199254740993"},
        {of(VT_UI8, [](VARIANT& v) { v.ullVal = 18446744073709551615ULL; }), "18446744073709551615"},
        {of(VT_I1, [](VARIANT& v) { v.cVal = -3; }), "-3"},
        {of(VT_UI1, [](VARIANT& v) { v.bVal = 255; }), "255"},
        {of(VT_I2, [](VARIANT& v) { v.iVal = -32768; }), "-32768"},
        {of(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), "65535"},
        {of(VT_UI4, [](VARIANT& v) { v.ulVal = 4294967295U; }), "4294967295"},
        {of(VT_INT, [](VARIANT& v) { v.intVal = -12; }), "-12"},
        {of(VT_UINT, [](VARIANT& v) { v.uintVal = 12; }), "12"},
        {vlm::Variant(3.5), "3.5"},
        {vlm::Variant(-0.25), "-0.25"},
        {vlm::Variant(0.1 + 0.2), "0.30000000000000004"},
        {vlm::Variant(1234567.0), "1234567"},
        {vlm::Variant(1099511627776.0), "1099511627776"},
        {vlm::Variant(1e21), "1e+21"},
        {vlm::Variant(1.5e-7), "1.5e-07"},
        {of(VT_R4, [](VARIANT& v) { v.fltVal = 0.1F; }), "0.1"},
        {vlm::Variant(true), "1"},
        {vlm::Variant(false), "0"},
        {of(VT_DATE, [](VARIANT& v) { v.date = 37000.5; }), ""},
        {of(VT_NULL, [](VARIANT&) {}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // The same name is set again in each round, so the new value must replace the one before.
        Set("n", c.value);
        EXPECT_STREQ(KVBExpandVariables("<%n%>", tree, out), c.written);
        EXPECT_EQ(KVBVariableTreeValueText(tree, "n"), c.written);
        std::string text = "untouched";
        // Returns whether the value is a number and must leave the output string untouched when it
        // is not. An empty expected text marks those cases.
        EXPECT_EQ(KVBNumberText(*c.value.Get(), text), *c.written != 0);
        EXPECT_EQ(text, *c.written ? c.written : "untouched");
    }
}

TEST(PlaceholderDeclarations, DeclareEachNameOnceInSortedOrder) {
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    EXPECT_EQ(KVBDeclareScriptVariable(engine.Get(), "Writer1", "Total"), S_OK);
    EXPECT_EQ(KVBDeclareScriptCall(engine.Get(), "Iterator1", "AddField", "Line"), S_OK);
    // The name is used twice, once inside quotes as the key and once bare as a script identifier.
    // That is why only names that are valid identifiers can be declared.
    EXPECT_EQ(engine->calls, (Names{"Code|Writer1.AddVariable(\"Total\",Total);", "Variable|Total new Object",
                                    "Code|Iterator1.AddField(\"Line\",Line);", "Variable|Line new Object"}));

    KVBVariableTree tree;
    // Both calls fill one tree, and the repeated zeta is kept once. The order goes by character
    // code, so "Beta" with its capital comes before "alpha".
    KVBCollectVariables("<%zeta%> <%alpha%> <%zeta%>", tree);
    KVBCollectVariables("<%Beta%>", tree);
    engine->calls.clear();
    EXPECT_EQ(KVBDeclareTreeVariables(engine.Get(), vlm::Bstr(u"Printer1").Get(), tree), S_OK);
    EXPECT_EQ(engine->calls,
              (Names{"Variable2|Printer1|Beta|Beta|(null)", "Variable2|Printer1|alpha|alpha|(null)",
                     "Variable2|Printer1|zeta|zeta|(null)"}));

    KVBVariableMap names;
    KVBCollectVariablesToMap("<%b%><%a%><%b%>", names);
    engine->calls.clear();
    EXPECT_EQ(KVBDeclareMapVariables(engine.Get(), "Db1", names), S_OK);
    EXPECT_EQ(engine->calls, (Names{"Code|Db1.AddVariable(\"a\",a);", "Variable|a new Object",
                                    "Code|Db1.AddVariable(\"b\",b);", "Variable|b new Object"}));

    // Names a script cannot carry as they are would break the rule or run as script: none is declared.
    engine->calls.clear();
    KVBVariableMap odd;
    for (const char* text : {"<%my var%>", "<%a\");x();//%>", "<%9lives%>", "<%new%>", "<%Object%>", "<%%>",
                             "<%\xc3\xbc"
                             "ber%>"})
        KVBCollectVariablesToMap(text, odd);
    // The scanner accepts all seven, even the empty name, so it is the declaring functions that
    // have to leave them out.
    ASSERT_EQ(odd.size(), 7u);
    EXPECT_EQ(KVBDeclareMapVariables(engine.Get(), "Db1", odd), S_OK);
    KVBVariableTree oddTree;
    // Wraps each name in a placeholder again, so that the tree gets the same seven names by way of
    // the collector.
    for (const auto& [name, value] : odd)
        KVBCollectVariables(("<%" + name + "%>").c_str(), oddTree);
    EXPECT_EQ(KVBDeclareTreeVariables(engine.Get(), vlm::Bstr(u"P").Get(), oddTree), S_OK);
    for (const auto& [name, value] : odd) {
        // Leaving out such a name counts as success, so the result does not tell the caller that
        // nothing was declared.
        EXPECT_EQ(KVBDeclareScriptVariable(engine.Get(), "W", name.c_str()), S_OK) << name;
        EXPECT_EQ(KVBDeclareScriptCall(engine.Get(), "W", "M", name.c_str()), S_OK) << name;
    }
    EXPECT_EQ(engine->calls, Names{});

    // The names passed here could be declared, so the error comes from the null engine alone.
    EXPECT_EQ(KVBDeclareScriptVariable(nullptr, "W", "x"), E_POINTER);
    EXPECT_EQ(KVBDeclareScriptCall(nullptr, "W", "M", "x"), E_POINTER);
    EXPECT_EQ(KVBDeclareTreeVariables(nullptr, nullptr, tree), E_POINTER);
    EXPECT_EQ(KVBDeclareMapVariables(nullptr, "W", names), E_POINTER);
}

} // namespace

} // namespace placeholders_test
