/*
 * Checks a rule set as an owner of rules and as the keeper of the data source names that the
 * rules' components share. A rule put with put_Item2 is named and linked to the set, and its
 * components then register with the set, either through RebuildNameKeys or one at a time through
 * the rule. The set brings names and connection texts into agreement, and later updates, renames,
 * replacements and removals reach the registered components. The tests compare two views after
 * each step: what the components report, and the set's own list of names. Rule and set hold
 * references to each other, so a test has to unlink its rules before it ends.
 */
#include "engine/RuleArray.h"

#include "engine/tests/RuleTestObjects.h"

#include <gtest/gtest.h>

// Variables as the rule set keeps them: nothing but the interface.
class StubVariableArray final : public vlm::ComClass<StubVariableArray, IKVBGlobalVariableArray> {
public:
    // Each method of the interface fails, so the set can do no more with this object than hold it
    // and hand it back; reference counting comes from the base class.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT get_Item(LONG, IKVBGlobalVariable**) override { return E_NOTIMPL; }
    HRESULT get_Size(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Size(LONG) override { return E_NOTIMPL; }
    HRESULT get_ItemByName(BSTR, IKVBGlobalVariable**) override { return E_NOTIMPL; }
    HRESULT put_ItemNew(IKVBGlobalVariable*, LONG*) override { return E_NOTIMPL; }
    HRESULT put_ItemAt(LONG, IKVBGlobalVariable*) override { return E_NOTIMPL; }
    HRESULT RemoveItem(IKVBGlobalVariable*) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT Register(IKVBScriptEngine*) override { return E_NOTIMPL; }
    HRESULT UnRegister(IKVBScriptEngine*) override { return E_NOTIMPL; }
    HRESULT Reset(LONG) override { return E_NOTIMPL; }
    HRESULT put_Item(IKVBGlobalVariable*, LONG*) override { return E_NOTIMPL; }
};

namespace {

class RuleArrayTest : public RuleFixture {
protected:
    // A set of one linked rule whose processing holder holds components; the set registers them.
    ComPtr<IKVBRuleArray> SetWith(std::initializer_list<IUnknown*> components) {
        // The order matters: the rule joins the set first, is filled next, and RebuildNameKeys
        // then finds the components and settles their names. The checks are EXPECT and not ASSERT,
        // because ASSERT cannot be used in a function that returns a value.
        ComPtr<IKVBRuleArray> set = NewRuleArray();
        ComPtr<IKVBRule> rule = NewRule();
        EXPECT_EQ(set->put_Item2(rule.Get(), nullptr), S_OK);
        Fill(rule.Get(), 0x4, components);
        EXPECT_EQ(set->RebuildNameKeys(), S_OK);
        // Remembered so that TearDown can break the cycle between rule and set; the caller gets
        // only the set.
        linked.push_back(rule);
        return set;
    }

    // Every data source as "name=text", joined by "; ", from a fresh snapshot.
    static std::string Sources(IKVBRuleArray* set) {
        LONG count = 0;
        // Asking for the count is what takes the snapshot, and the index calls below read from it.
        // Without this call they fail with E_INVALIDARG, even for index 0.
        EXPECT_EQ(set->get_DatasourcesCount(&count), S_OK);
        std::string sources;
        for (LONG i = 0; i < count; ++i) {
            vlm::Bstr name, text;
            EXPECT_EQ(set->get_DatasourceName(i, name.ReleaseAndGetAddressOf()), S_OK);
            EXPECT_EQ(set->get_Datasource(i, text.ReleaseAndGetAddressOf()), S_OK);
            // The texts contain an equals sign themselves, so name Orders with text dsn=orders
            // reads "Orders=dsn=orders". The first equals sign is the separator.
            sources += (i ? "; " : "") + vlm::WideToAnsi(name.View()) + "=" + vlm::WideToAnsi(text.View());
        }
        return sources;
    }

    // A component's data source as "name=text" ("-" for no name).
    static std::string SourceOf(IUnknown* component) {
        ComPtr<IKVBDatasourceSupport> source;
        // The component must support this interface, since source is used right away. Plain
        // processors are therefore left out of the lists given to SourcesOf.
        QueryInterfaceTo(component, source);
        vlm::Bstr name, text;
        source->get_DataSourceName(name.ReleaseAndGetAddressOf());
        source->get_DataSourceString(text.ReleaseAndGetAddressOf());
        // A null name prints as "-" and an empty one as nothing, so the two remain distinguishable
        // in a failure message.
        return (name.Get() ? vlm::WideToAnsi(name.View()) : "-") + "=" + vlm::WideToAnsi(text.View());
    }

    static std::string SourcesOf(std::initializer_list<IUnknown*> components) {
        std::string sources;
        for (IUnknown* component : components)
            sources += (sources.empty() ? "" : ", ") + SourceOf(component);
        return sources;
    }

    // The rules are unlinked again so that test and set end with no cycle left.
    void TearDown() override {
        // Dropping the rule's reference to the set is enough: the set can then be destroyed and
        // lets go of its rules. This also runs after a failed ASSERT has ended a test early.
        for (const ComPtr<IKVBRule>& rule : linked)
            rule->put_RuleArray(nullptr);
    }

    // The rules that TearDown unlinks. A test that links a rule without adding it here has to
    // unlink it itself.
    std::vector<ComPtr<IKVBRule>> linked;
};

TEST_F(RuleArrayTest, PutItem2NamesEachRuleWithTheSmallestFreeNumberAndLinksIt) {
    ComPtr<IKVBRuleArray> set = NewRuleArray();
    std::vector<ComPtr<IKVBRule>> rules;
    for (int i = 0; i < 3; ++i) {
        rules.push_back(NewRule());
        // Starts at -1 so that the check against 0 for the first rule proves that the set wrote
        // the index.
        LONG index = -1;
        ASSERT_EQ(set->put_Item2(rules.back().Get(), &index), S_OK);
        EXPECT_EQ(index, i);
        linked.push_back(rules.back());
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(&IKVBRule::get_ScriptName, rules[i].Get()), "Rule" + std::to_string(i + 1));
        ComPtr<IKVBRuleArray> owner;
        rules[i]->get_RuleArray(owner.ReleaseAndGetAddressOf());
        EXPECT_EQ(owner.Get(), set.Get());
    }

    ComPtr<IKVBRule> again = NewRule();
    // The name a rule brings along does not count. Rule1 to Rule3 are taken, so this one becomes
    // Rule4 although it arrives as Rule2.
    again->put_ScriptName(vlm::Bstr(u"Rule2").Get());
    set->put_Item2(again.Get(), nullptr);
    linked.push_back(again);
    EXPECT_EQ(Text(&IKVBRule::get_ScriptName, again.Get()), "Rule4");

    // Removing the first rule frees the number 1, and the next rule gets it instead of 5: the
    // search starts from the bottom and does not continue from the highest number.
    set->RemoveItem(rules[0].Get());
    ComPtr<IKVBRule> next = NewRule();
    set->put_Item2(next.Get(), nullptr);
    linked.push_back(next);
    EXPECT_EQ(Text(&IKVBRule::get_ScriptName, next.Get()), "Rule1");

    // The template's own append neither renames nor links.
    ComPtr<IKVBRule> plain = NewRule();
    // This name is already taken by next, which shows that put_Item accepts a duplicate where
    // put_Item2 would have renamed the rule.
    plain->put_ScriptName(vlm::Bstr(u"Rule1").Get());
    set->put_Item(plain.Get(), nullptr);
    ComPtr<IKVBRuleArray> owner;
    plain->get_RuleArray(owner.ReleaseAndGetAddressOf());
    EXPECT_FALSE(owner);
    EXPECT_EQ(Text(&IKVBRule::get_ScriptName, plain.Get()), "Rule1");
    EXPECT_EQ(set->put_Item2(nullptr, nullptr), E_POINTER);
}

TEST_F(RuleArrayTest, RuleAndSetKeepEachOtherAliveUntilTheRuleLetsGoOfTheSet) {
    ComPtr<IKVBRuleArray> set = NewRuleArray();
    ComPtr<IKVBRule> rule = NewRule();
    ASSERT_EQ(set->put_Item2(rule.Get(), nullptr), S_OK);
    EXPECT_EQ(OtherReferences(rule.Get()), 1u) << "the set holds the rule";
    EXPECT_EQ(OtherReferences(set.Get()), 1u) << "the rule holds the set";

    // This must come before the set is released. Otherwise the rule's reference would keep the set
    // alive, and the set's reference the rule, after both local pointers were gone. The rule is
    // unlinked here, so it is not added to linked.
    ASSERT_EQ(rule->put_RuleArray(nullptr), S_OK);
    EXPECT_EQ(OtherReferences(set.Get()), 0u);
    // Releases the last reference to the set, whose destruction in turn releases the rule; the
    // count below can reach 0 only through that chain.
    set = nullptr;
    EXPECT_EQ(OtherReferences(rule.Get()), 0u) << "the set was destroyed and let go of the rule";
}

TEST_F(RuleArrayTest, ASetWithoutDataSourcesOffersNewDataSource) {
    ComPtr<IKVBRuleArray> set = NewRuleArray();
    vlm::Bstr name;
    EXPECT_EQ(set->get_DatasourceName(0, name.ReleaseAndGetAddressOf()), E_INVALIDARG) << "no snapshot yet";
    // With no component registered, the snapshot still has one entry, with this name and an empty
    // text. The name carries no number, unlike the names made up for components, which start at
    // New Data Source1.
    EXPECT_EQ(Sources(set.Get()), "New Data Source=");
    // The snapshot has one entry, so 0 is the only valid index: 1 lies just past the end, and a
    // negative index is refused as well.
    EXPECT_EQ(set->get_DatasourceName(1, name.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(set->get_Datasource(-1, name.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(Sources(set.Get()), "New Data Source=") << "defined once";
}

TEST_F(RuleArrayTest, ComponentsWithoutAUsableNameGetTheNameOfTheirText) {
    // The third argument is the data source name and the fourth... a null name and an empty name
    // are treated alike, as A and B show.
    ComPtr<IUnknown> a = NewDatabase(u"A", nullptr, u"dsn=orders");
    ComPtr<IUnknown> b = NewDatabase(u"B", u"", u"dsn=orders");
    ComPtr<IUnknown> c = NewDatabase(u"C", nullptr, u"dsn=stock");
    ComPtr<IUnknown> d = NewDatabase(u"D", u"Orders", u"dsn=orders");
    ComPtr<IUnknown> e = NewDatabase(u"E", u"Orders", u"dsn=other");
    ComPtr<IUnknown> s = NewDatabase(u"S", u"Stock", u"dsn=stock");
    ComPtr<IUnknown> f = NewDatabase(u"F", u"Orders", u"dsn=stock");
    ComPtr<IUnknown> g = NewDatabase(u"G", u"orders", u"dsn=lower");
    ComPtr<IUnknown> plain = NewOf(CLSID_ScriptTestProcessor, u"P");
    // The order of this list matters, since the first component to use a name decides which text
    // it stands for. D comes before E and F, so Orders means dsn=orders; with E in front, it would
    // mean dsn=other.
    ComPtr<IKVBRuleArray> set =
        SetWith({a.Get(), b.Get(), c.Get(), d.Get(), e.Get(), s.Get(), f.Get(), g.Get(), plain.Get()});

    // A, B and C wait and take the name of their text. E's and F's name already stands for another
    // text, so they wait too, and D keeps its text: E gets a new name, F the name of its text (which
    // was known by then). Names compare case-sensitively.
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get(), d.Get(), e.Get(), s.Get(), f.Get(), g.Get()}),
              "Orders=dsn=orders, Orders=dsn=orders, Stock=dsn=stock, Orders=dsn=orders, "
              "New Data Source1=dsn=other, Stock=dsn=stock, Stock=dsn=stock, orders=dsn=lower");
    // The list is sorted by name with capitals before small letters, so orders comes after Stock.
    // Eight components share four names.
    EXPECT_EQ(Sources(set.Get()),
              "New Data Source1=dsn=other; Orders=dsn=orders; Stock=dsn=stock; orders=dsn=lower");

    ComPtr<IKVBUnknownArray> registered;
    ASSERT_EQ(set->get_RegisteredComponents(0, registered.ReleaseAndGetAddressOf()), S_OK);
    LONG size = 0;
    registered->get_Size(&size);
    EXPECT_EQ(size, 8) << "the plain processor is not registered";
}

TEST_F(RuleArrayTest, UnnamedComponentsShareOneNewNamePerText) {
    ComPtr<IUnknown> a = NewDatabase(u"A", nullptr, u"dsn=orders");
    ComPtr<IUnknown> b = NewDatabase(u"B", nullptr, u"dsn=orders");
    ComPtr<IUnknown> c = NewDatabase(u"C", nullptr, u"dsn=stock");
    ComPtr<IKVBRuleArray> set = SetWith({a.Get(), b.Get(), c.Get()});
    // A finds no name for its text and gets number 1. B has the same text and takes over that
    // name, and C's text is new, so it gets number 2.
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}),
              "New Data Source1=dsn=orders, New Data Source1=dsn=orders, New Data Source2=dsn=stock");
}

TEST_F(RuleArrayTest, RemovedNamesAreReplacedByAnotherNameOfTheText) {
    ComPtr<IUnknown> a = NewDatabase(u"A", u"Sales", u"dsn=orders");
    ComPtr<IUnknown> b = NewDatabase(u"B", u"Orders", u"dsn=orders");
    ComPtr<IUnknown> c = NewDatabase(u"C", u"Stock", u"dsn=stock");
    ComPtr<IKVBRuleArray> set = SetWith({a.Get(), b.Get(), c.Get()});

    // A loses its name, but its text dsn=orders is also known as Orders, so A changes over to that
    // name. Its text stays the same.
    ASSERT_EQ(set->RemoveDataSource(vlm::Bstr(u"Sales").Get()), S_OK);
    // No other name stands for dsn=stock, so a new one is made up for C. Removing a name does not
    // leave a component nameless.
    ASSERT_EQ(set->RemoveDataSource(vlm::Bstr(u"Stock").Get()), S_OK);
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}),
              "Orders=dsn=orders, Orders=dsn=orders, New Data Source1=dsn=stock");
    EXPECT_EQ(Sources(set.Get()), "New Data Source1=dsn=stock; Orders=dsn=orders");

    // Removing a name that is not defined succeeds and changes nothing.
    EXPECT_EQ(set->RemoveDataSource(vlm::Bstr(u"Nothing").Get()), S_OK);
    EXPECT_EQ(Sources(set.Get()), "New Data Source1=dsn=stock; Orders=dsn=orders");
}

TEST_F(RuleArrayTest, UpdateDataSourceMovesANameWithAllItsUsers) {
    ComPtr<IUnknown> a = NewDatabase(u"A", u"Orders", u"dsn=orders");
    ComPtr<IUnknown> b = NewDatabase(u"B", u"Orders", u"dsn=orders");
    ComPtr<IUnknown> c = NewDatabase(u"C", u"Stock", u"dsn=stock");
    ComPtr<IKVBRuleArray> set = SetWith({a.Get(), b.Get(), c.Get()});

    // Same name, new text: every user of the name follows.
    ASSERT_EQ(set->UpdateDataSource(a.Get(), vlm::Bstr(u"Orders").Get(), vlm::Bstr(u"dsn=new").Get()), S_OK);
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}), "Orders=dsn=new, Orders=dsn=new, Stock=dsn=stock");

    // A new name for the component alone; its old name stays defined.
    set->UpdateDataSource(b.Get(), vlm::Bstr(u"Archive").Get(), vlm::Bstr(u"dsn=archive").Get());
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}), "Orders=dsn=new, Archive=dsn=archive, Stock=dsn=stock");

    // An existing name with another text: the name moves, and its other users with it.
    set->UpdateDataSource(c.Get(), vlm::Bstr(u"Orders").Get(), vlm::Bstr(u"dsn=moved").Get());
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}),
              "Orders=dsn=moved, Archive=dsn=archive, Orders=dsn=moved");
    EXPECT_EQ(Sources(set.Get()), "Archive=dsn=archive; Orders=dsn=moved; Stock=dsn=stock");

    ComPtr<IUnknown> plain = NewOf(CLSID_ScriptTestProcessor, u"P");
    // A component that takes no part in data sources is passed over with S_OK, and the name X is
    // not defined on its behalf.
    EXPECT_EQ(set->UpdateDataSource(plain.Get(), vlm::Bstr(u"X").Get(), vlm::Bstr(u"y").Get()), S_OK);
    EXPECT_EQ(Sources(set.Get()), "Archive=dsn=archive; Orders=dsn=moved; Stock=dsn=stock");
}

TEST_F(RuleArrayTest, RenameAndReplaceChangeTheUsersOfAName) {
    ComPtr<IUnknown> a = NewDatabase(u"A", u"Orders", u"dsn=orders");
    ComPtr<IUnknown> b = NewDatabase(u"B", u"Stock", u"dsn=stock");
    ComPtr<IUnknown> c = NewDatabase(u"C", u"Sales", u"dsn=orders");
    ComPtr<IKVBRuleArray> set = SetWith({a.Get(), b.Get(), c.Get()});

    // Renaming goes by name and not by text: C has the same text under the name Sales and keeps
    // that name.
    ASSERT_EQ(set->RenameDataSource(vlm::Bstr(u"Orders").Get(), vlm::Bstr(u"Shop").Get()), S_OK);
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}), "Shop=dsn=orders, Stock=dsn=stock, Sales=dsn=orders");
    EXPECT_EQ(Sources(set.Get()), "Sales=dsn=orders; Shop=dsn=orders; Stock=dsn=stock");

    // Undefined names, and a new name that stands for another text, change nothing.
    EXPECT_EQ(set->RenameDataSource(vlm::Bstr(u"Orders").Get(), vlm::Bstr(u"X").Get()), E_INVALIDARG);
    EXPECT_EQ(set->RenameDataSource(vlm::Bstr(u"Shop").Get(), vlm::Bstr(u"Stock").Get()), E_INVALIDARG);
    // Replacing differs from renaming here: an undefined new name is no error, and the call
    // returns S_OK without moving a user.
    EXPECT_EQ(set->ReplaceDataSource(vlm::Bstr(u"Shop").Get(), vlm::Bstr(u"Nowhere").Get()), S_OK);
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}), "Shop=dsn=orders, Stock=dsn=stock, Sales=dsn=orders");
    EXPECT_EQ(Sources(set.Get()), "Sales=dsn=orders; Shop=dsn=orders; Stock=dsn=stock");

    // Renaming into another name of the same text merges the two.
    ASSERT_EQ(set->RenameDataSource(vlm::Bstr(u"Sales").Get(), vlm::Bstr(u"Shop").Get()), S_OK);
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}), "Shop=dsn=orders, Stock=dsn=stock, Shop=dsn=orders");

    // Both users of Shop move to Stock and take on its text dsn=stock. Unlike a rename, this
    // changes the connection of A and C, and Shop stays defined without users.
    ASSERT_EQ(set->ReplaceDataSource(vlm::Bstr(u"Shop").Get(), vlm::Bstr(u"Stock").Get()), S_OK);
    EXPECT_EQ(SourcesOf({a.Get(), b.Get(), c.Get()}), "Stock=dsn=stock, Stock=dsn=stock, Stock=dsn=stock");
    EXPECT_EQ(Sources(set.Get()), "Shop=dsn=orders; Stock=dsn=stock") << "the names stay";
}

TEST_F(RuleArrayTest, UnRegisterComponentTakesOnlyThatRulesEntry) {
    ComPtr<IUnknown> a = NewDatabase(u"A", u"Orders", u"dsn=orders");
    ComPtr<IKVBRuleArray> set = NewRuleArray();
    ComPtr<IKVBRule> first = NewRule(), second = NewRule();
    set->put_Item2(first.Get(), nullptr);
    set->put_Item2(second.Get(), nullptr);
    // Set before any component is registered, so that both rules are unlinked however the test
    // ends.
    linked = {first, second};
    // The component is registered through its rule, which passes it on to the set that put_Item2
    // linked it to. The same component under two rules gives two entries.
    first->RegisterComponent(a.Get());
    second->RegisterComponent(a.Get());
    ComPtr<IKVBUnknownArray> registered;
    set->get_RegisteredComponents(0, registered.ReleaseAndGetAddressOf());
    EXPECT_EQ(NamesOf(registered.Get()), "A,A") << "one entry per rule";

    // Only the entry made through the second rule goes; the one of the first rule keeps A
    // registered.
    second->UnRegisterComponent(a.Get());
    set->get_RegisteredComponents(0, registered.ReleaseAndGetAddressOf());
    EXPECT_EQ(NamesOf(registered.Get()), "A");
    EXPECT_EQ(Sources(set.Get()), "Orders=dsn=orders") << "the name stays";
}

TEST_F(RuleArrayTest, ALoadedSetKeepsItsRulesAndRebuildsItsDataSources) {
    ComPtr<IKVBRuleArray> set = NewRuleArray();
    ComPtr<IKVBRule> first = NewRule(u"First"), second = NewRule(u"Second");
    set->put_Item2(first.Get(), nullptr);
    set->put_Item2(second.Get(), nullptr);
    linked = {first, second};
    // A has no data source name when the set is saved, because RebuildNameKeys is not called on
    // the original. The name seen after loading is thus made by the copy.
    ComPtr<IUnknown> a = NewDatabase(u"A", nullptr, u"dsn=orders");
    ComPtr<IUnknown> f1 = NewOf(CLSID_ScriptTestFilter, u"F1");
    Fill(first.Get(), 0x1, {f1.Get()});
    Fill(second.Get(), 0x4, {a.Get()});

    // Both forms of saving must give the same result, so one body checks the text form first and
    // the stream form second.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "stream");
        ComPtr<IUnknown> loaded = text ? TextRoundTrip(set.Get()) : StreamRoundTrip(set.Get());
        ComPtr<IKVBRuleArray> copy;
        ASSERT_EQ(QueryInterfaceTo(loaded.Get(), copy), S_OK);
        LONG size = 0;
        copy->get_Size(&size);
        // ASSERT, because the vector below has exactly two places and the loop fills one for each
        // rule of the copy.
        ASSERT_EQ(size, 2);
        std::vector<ComPtr<IKVBRule>> rules(2);
        for (LONG i = 0; i < size; ++i) {
            copy->get_Item(i, rules[i].ReleaseAndGetAddressOf());
            ComPtr<IKVBRuleArray> owner;
            rules[i]->get_RuleArray(owner.ReleaseAndGetAddressOf());
            EXPECT_FALSE(owner) << "loading links no rule";
        }
        // ScriptName was given by put_Item2 and the title by NewRule; both must survive, and in
        // the order of the original.
        EXPECT_EQ(Text(&IKVBRule::get_ScriptName, rules[0].Get()) + " " +
                      Text(&IKVBRule::get_RenderTitle, rules[0].Get()) + ", " +
                      Text(&IKVBRule::get_ScriptName, rules[1].Get()) + " " +
                      Text(&IKVBRule::get_RenderTitle, rules[1].Get()),
                  "Rule1 First, Rule2 Second");
        EXPECT_EQ(Layout(rules[0].Get()), "Filters (17): F1");

        // Loading alone restores the rules. Registering the components and naming their data
        // sources is a separate step that has to be asked for.
        ASSERT_EQ(copy->RebuildNameKeys(), S_OK);
        ComPtr<IKVBUnknownArray> holders;
        // Receives the components of the second rule's first holder, which is where A was put;
        // item 0 is the loaded counterpart of A.
        HoldersOf(rules[1].Get())[0]->get_Components(holders.ReleaseAndGetAddressOf());
        ComPtr<IUnknown> loadedA;
        holders->get_Item(0, loadedA.ReleaseAndGetAddressOf());
        EXPECT_EQ(SourceOf(loadedA.Get()), "New Data Source1=dsn=orders");
        EXPECT_EQ(Sources(copy.Get()), "New Data Source1=dsn=orders");
        // The rules of the copy are not in linked, so TearDown would not reach them. They are
        // unlinked here, before the copy goes out of scope at the end of the round.
        for (const ComPtr<IKVBRule>& rule : rules)
            rule->put_RuleArray(nullptr);
    }
}

TEST_F(RuleArrayTest, VariablesAreHeldWithAReference) {
    ComPtr<IKVBRuleArray> set = NewRuleArray();
    IKVBGlobalVariableArray* none = nullptr;
    // A set without variables reports success and a null pointer, so a caller has to check the
    // pointer and not just the result.
    EXPECT_EQ(set->get_Variables(&none), S_OK);
    EXPECT_EQ(none, nullptr);

    ComPtr<StubVariableArray> variables;
    vlm::CreateObject(variables);
    ASSERT_EQ(set->put_Variables(variables.Get()), S_OK);
    // The one reference besides the test's own is the set's, so the variables live at least as
    // long as the set holds them.
    EXPECT_EQ(OtherReferences(static_cast<IKVBGlobalVariableArray*>(variables.Get())), 1u);
    ComPtr<IKVBGlobalVariableArray> held;
    ASSERT_EQ(set->get_Variables(held.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(held.Get(), variables.Get());
    // get_Variables handed out a reference of its own. It has to go before the last count, which
    // would otherwise be 1 even after the set has let go.
    held = nullptr;
    set->put_Variables(nullptr);
    EXPECT_EQ(OtherReferences(static_cast<IKVBGlobalVariableArray*>(variables.Get())), 0u);
}

} // namespace
