/*
 * Exercises the component holder through its COM interfaces: editing the list, answering queries,
 * saving and loading, cloning, and reporting to a rule. The tests build holders with the fixture's
 * helpers, act on them, and where the list matters compare it as one string, such as "A,B[C],D",
 * in which C sits in the holder of an item over B. The fixture also keeps the class requests and
 * message box texts that some tests check afterwards. Its class registrations have to exist before
 * the first object is created, which its construction ensures.
 */
#include "framework/holders/ComponentHolder.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/tests/HolderTestObjects.h"

#include <gtest/gtest.h>

namespace {

class Holder : public HolderFixture {};

TEST_F(Holder, AddComponentInsertsBehindTheAnchorsDescriptor) {
    ComPtr<IKVBCondition> a = NewComponent(u"A"), b = NewComponent(u"B"), c = NewComponent(u"C");
    ComPtr<IKVBCondition> elsewhere = NewComponent(u"Y");
    ComPtr<IKVBComponent> aDescriptor;
    a->get_Component(aDescriptor.ReleaseAndGetAddressOf());
    // The descriptor's property array serves as an anchor that is a real object but answers for no
    // descriptor, unlike the null anchor of the first case.
    ComPtr<IKVBPropertyArray> noDescriptor;
    aDescriptor->get_CustomProperties(noDescriptor.ReleaseAndGetAddressOf());
    struct Case {
        const char* what;
        std::vector<IUnknown*> list;
        IUnknown* after;
        const char* names;
    };
    // The new entry goes behind each entry that matches the anchor, not just the first: with the
    // list A, B, A and the anchor A, X is inserted twice and the result is "A,X,B,A,X". An anchor
    // that matches nothing is no error; X then goes to the end.
    const Case cases[] = {
        {"no anchor appends", {a.Get(), b.Get(), c.Get()}, nullptr, "A,B,C,X"},
        {"behind the last", {a.Get(), b.Get(), c.Get()}, c.Get(), "A,B,C,X"},
        {"behind the first of three", {a.Get(), b.Get(), c.Get()}, a.Get(), "A,X,B,C"},
        {"the anchor's descriptor names it", {a.Get(), b.Get(), c.Get()}, aDescriptor.Get(), "A,X,B,C"},
        {"behind every entry of the anchor", {a.Get(), b.Get(), a.Get()}, a.Get(), "A,X,B,A,X"},
        {"an anchor not in the list appends", {a.Get(), b.Get(), c.Get()}, elsewhere.Get(), "A,B,C,X"},
        {"an anchor without a descriptor appends", {a.Get(), b.Get()}, noDescriptor.Get(), "A,B,X"},
        {"an empty list", {}, a.Get(), "X"},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBComponentHolder> holder = NewHolder(u"", 0, {});
        ComPtr<IKVBUnknownArray> list;
        holder->get_Components(list.ReleaseAndGetAddressOf());
        // The starting entries go straight into the list, so that AddComponent runs just once per
        // case and a fault in it can't distort the list it starts from.
        for (IUnknown* entry : c.list)
            list->put_Item(entry, nullptr);
        ComPtr<IKVBCondition> added = NewComponent(u"X");
        EXPECT_EQ(holder->AddComponent(added.Get(), c.after), S_OK) << c.what;
        EXPECT_EQ(Names(holder.Get()), c.names) << c.what;
    }
}

TEST_F(Holder, RemovesAndKeepsItsListAsTheListInterface) {
    ComPtr<IKVBCondition> a = NewComponent(u"A"), b = NewComponent(u"B"), c = NewComponent(u"C");
    ComPtr<IKVBComponentHolder> holder = NewHolder(u"Filters", 0x11, {a.Get(), b.Get(), c.Get()});
    EXPECT_EQ(holder->RemoveComponent(b.Get()), S_OK);
    // Removing a component that is no longer in the list succeeds too and leaves the other entries
    // alone.
    EXPECT_EQ(holder->RemoveComponent(b.Get()), S_OK);
    EXPECT_EQ(Names(holder.Get()), "A,C");
    // The odd starting value shows whether the call writes its out parameter. It must not, even
    // though A, whose key is passed, is still in the list.
    LONG untouched = -7;
    EXPECT_EQ(holder->CheckNameID(KVBNameCRC32("A"), &untouched), S_OK);
    EXPECT_EQ(untouched, -7);

    // The list interface of a holder is its list.
    ComPtr<IKVBUnknownArray> viaQuery, viaProperty;
    // Both ways must give the same pointer, because a caller may edit the list through either of
    // them.
    ASSERT_EQ(QueryInterfaceTo(holder.Get(), viaQuery), S_OK);
    holder->get_Components(viaProperty.ReleaseAndGetAddressOf());
    EXPECT_EQ(viaQuery, viaProperty);
    EXPECT_EQ(holder->RemoveAll(), S_OK);
    // viaQuery was fetched before RemoveAll, so a size of 0 proves that this very list was
    // emptied; a holder that merely took a new list would leave two entries here.
    LONG size = -1;
    viaQuery->get_Size(&size);
    EXPECT_EQ(size, 0);

    // Without a list nothing is written and nothing can be added.
    EXPECT_EQ(holder->put_Components(nullptr), S_OK);
    // A raw pointer, not a ComPtr, because the marker value 0x1 is no object and must never be
    // released. It has to survive the call unchanged although the call returns S_OK.
    IKVBUnknownArray* none = reinterpret_cast<IKVBUnknownArray*>(0x1);
    EXPECT_EQ(holder->get_Components(&none), S_OK);
    EXPECT_EQ(none, reinterpret_cast<IKVBUnknownArray*>(0x1));
    // Adding is the one edit that fails without a list; both removing calls below have nothing to
    // do and succeed.
    EXPECT_EQ(holder->AddComponent(a.Get(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(holder->RemoveComponent(a.Get()), S_OK);
    EXPECT_EQ(holder->RemoveAll(), S_OK);
    EXPECT_EQ(QueryInterfaceTo(holder.Get(), viaQuery), E_NOINTERFACE);
}

TEST_F(Holder, AnswersItsInterfacesAndTheCategorysCommandIdAndHelp) {
    ComPtr<IKVBComponentHolder> holder = NewHolder(u"Processing", 0, {});
    ComPtr<IDispatch> dispatch;
    ComPtr<IPersistStream> persist;
    ComPtr<IPersistStreamInit> init;
    ComPtr<IKVBClonable> clonable;
    ComPtr<IKVBPersistTextStream> text;
    ComPtr<IKVBPropertyArray2> properties;
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(holder.Get(), dispatch), S_OK);
    // IDispatch must be the holder's own base interface, so the query has to return the same
    // address as the cast.
    EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(holder.Get()));
    EXPECT_EQ(QueryInterfaceTo(holder.Get(), persist), S_OK);
    EXPECT_EQ(QueryInterfaceTo(holder.Get(), init), S_OK);
    EXPECT_EQ(QueryInterfaceTo(holder.Get(), clonable), S_OK);
    EXPECT_EQ(QueryInterfaceTo(holder.Get(), text), S_OK);
    ASSERT_EQ(QueryInterfaceTo(holder.Get(), properties), S_OK);
    ASSERT_EQ(QueryInterfaceTo(holder.Get(), ui), S_OK);

    LONG size = 0;
    EXPECT_EQ(properties->get_Size(&size), S_OK);
    // The property view of the holder has three items, and item 0 is the title given to NewHolder.
    EXPECT_EQ(size, 3);
    vlm::Variant title;
    EXPECT_EQ(properties->get_Item(0, title.Get()), S_OK);
    EXPECT_EQ(std::u16string_view(title->bstrVal), u"Processing");

    struct Case {
        LONG category;
        LONG commandId;
        const char16_t* help;
    };
    // The category is matched as a whole value, not bit by bit: 0x11 contains both 1 and 16, yet
    // gets 0x3002 and the general page, as do 0 and 512. A new category value needs its own row
    // here, or it falls under that default.
    const Case cases[] = {
        {1, 0x3001, u"vlm.chm::/html/BlockFilters.htm"},
        {2, 0x3004, u"vlm.chm::/html/ParsersOverview.htm"},
        {4, 0x3005, u"vlm.chm::/html/ProcessorsOverview.htm"},
        {8, 0x3006, u"vlm.chm::/html/ActorsOverview.htm"},
        {16, 0x3007, u"vlm.chm::/html/ConditionsOverview.htm"},
        {32, 0x3003, u"vlm.chm::/html/DebugMessage.htm"},
        {64, 0x3008, u"vlm.chm::/html/ExternalOverview.htm"},
        {128, 0x3009, u"vlm.chm::/html/ScriptOverview.htm"},
        {256, 0x3010, u"vlm.chm::/html/IteratorsOverview.htm"},
        {512, 0x3002, u"vlm.chm::/html/WorkComponentsOverview.htm"},
        {0, 0x3002, u"vlm.chm::/html/WorkComponentsOverview.htm"},
        {0x11, 0x3002, u"vlm.chm::/html/WorkComponentsOverview.htm"},
        {0xE00075E, 0x3002, u"vlm.chm::/html/WorkComponentsOverview.htm"},
    };
    for (const Case& c : cases) {
        // One holder serves all the cases, so the command id and help path must be worked out from
        // the current category at each call and not be kept from an earlier one.
        holder->put_Category(c.category);
        LONG id = 0;
        EXPECT_EQ(ui->GetCommandId(&id), S_OK);
        EXPECT_EQ(id, c.commandId) << c.category;
        vlm::Bstr help;
        EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(help.View(), c.help) << c.category;
    }
    // A null out pointer is accepted here and reported as success.
    EXPECT_EQ(ui->GetCommandId(nullptr), S_OK);
    LONG flags = 1;
    EXPECT_EQ(ui->Configure(nullptr, &flags), E_NOTIMPL);
    EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
    HICON icon = nullptr;
    EXPECT_EQ(ui->GetIcon(&icon), E_NOTIMPL);
}

TEST_F(Holder, BothFormsRoundTripTitleCategoryAndNestedComponents) {
    ComPtr<IKVBCondition> a = NewComponent(u"A"), b = NewComponent(u"B"), c = NewComponent(u"C"),
                          d = NewComponent(u"D");
    // The item brings a second level into the list, so that both forms must also save and restore
    // a holder inside a holder.
    ComPtr<IKVBConditionItem> branch = NewItem(b.Get(), {c.Get()});
    ComPtr<IKVBComponentHolder> holder = NewHolder(u"Filters", 0x11, {a.Get(), branch.Get(), d.Get()});
    ASSERT_EQ(Names(holder.Get()), "A,B[C],D");

    std::string text;
    // Both round trips run before the first pass of the loop, so text is already filled when the
    // body starts and is still there for the check after it.
    for (const ComPtr<IUnknown>& loaded :
         {TextRoundTrip(holder.Get(), &text), StreamRoundTrip(holder.Get())}) {
        ComPtr<IKVBComponentHolder> copy;
        ASSERT_EQ(loaded.As(copy), S_OK);
        // Without this, a load that handed back the source object would pass the comparisons
        // below.
        EXPECT_NE(copy, holder);
        EXPECT_EQ(TitleOf(copy.Get()), "Filters");
        EXPECT_EQ(CategoryOf(copy.Get()), 0x11);
        EXPECT_EQ(Names(copy.Get()), "A,B[C],D");
    }
    // The text holds the category in decimal, so 0x11 appears as 17, and each nested block is
    // indented by one more space. Just the beginning is compared, up to the first component's
    // header.
    EXPECT_TRUE(text.starts_with("component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n"
                                 "{\r\n"
                                 " RenderTitle='Filters'\r\n"
                                 " Category=17\r\n"
                                 " component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n"
                                 " {\r\n"
                                 "  component {A5DBB8B5-3FE1-4BF1-B139-FE2F50BFFD8B}\r\n"))
        << text;
    // Neither saving nor loading may have raised a message box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Holder, CloneCopiesTitleAndCategoryButNotTheList) {
    // The components are temporaries that end with this statement, so the list must hold its own
    // references; the last look at the source's names below depends on that.
    ComPtr<IKVBComponentHolder> holder =
        NewHolder(u"Debug Messages", 0x20,
                  {NewComponent(u"A").Get(), NewComponent(u"B").Get(), NewComponent(u"C").Get()});
    ComPtr<IKVBClonable> clonable;
    ASSERT_EQ(QueryInterfaceTo(holder.Get(), clonable), S_OK);
    // Building the holder may have left requests behind. Clearing them makes entry 0 the first
    // class that Clone itself asks for.
    module.registrator->requests.clear();
    ComPtr<IUnknown> clone;
    ASSERT_EQ(clonable->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    // Stops the test before entry 0 of an empty list is read.
    ASSERT_FALSE(module.registrator->requests.empty());
    EXPECT_EQ(module.registrator->requests[0].clsid, CLSID_KVBComponentHolder);
    EXPECT_EQ(module.registrator->requests[0].iid, IID_IUnknown);
    EXPECT_EQ(module.registrator->requests[0].local, 1);

    ComPtr<IKVBComponentHolder> copy;
    ASSERT_EQ(clone.As(copy), S_OK);
    EXPECT_EQ(TitleOf(copy.Get()), "Debug Messages");
    EXPECT_EQ(CategoryOf(copy.Get()), 0x20);
    EXPECT_EQ(Names(copy.Get()), "");
    EXPECT_EQ(Names(holder.Get()), "A,B,C");

    // Both failing copies must leave the holder as it was, which the title check after them
    // confirms.
    EXPECT_EQ(clonable->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(clonable->CopyFrom(NewComponent(u"Z").Get()), E_NOINTERFACE);
    EXPECT_EQ(TitleOf(holder.Get()), "Debug Messages");
}

TEST_F(Holder, RebuildNameKeysReportsEveryComponentDownTheBranches) {
    ComPtr<IKVBCondition> a = NewComponent(u"A"), b = NewComponent(u"B"), c = NewComponent(u"C"),
                          d = NewComponent(u"D"), e = NewComponent(u"E");
    ComPtr<CKVBPropertyArray> noDescriptor;
    vlm::CreateObject(noDescriptor);
    ComPtr<IKVBConditionItem> branch = NewItem(b.Get(), {c.Get(), d.Get()});
    // Between A and the branch stand a null entry and an object without a descriptor. Neither may
    // stop the walk, so B to E still have to be reported and the call has to return S_OK.
    ComPtr<IKVBComponentHolder> holder = NewHolder(
        u"", 0x11,
        {a.Get(), nullptr, static_cast<IKVBPropertyArray*>(noDescriptor.Get()), branch.Get(), e.Get()});
    ComPtr<HolderTestRule> rule;
    vlm::CreateObject(rule);
    ASSERT_EQ(holder->RebuildNameKeys(rule.Get()), S_OK);
    auto key = [](const char* name) { return std::to_string(KVBNameCRC32(name)); };
    // Each component is registered first and its key inserted right after. The walk goes down
    // before it goes on: the branch reports B, then C and D from its own holder, and only then
    // comes E.
    EXPECT_EQ(rule->calls, (std::vector<std::string>{"Register A", "Insert " + key("A"), "Register B",
                                                     "Insert " + key("B"), "Register C", "Insert " + key("C"),
                                                     "Register D", "Insert " + key("D"), "Register E",
                                                     "Insert " + key("E")}));
    // Three texts are expected although just two entries lack a component, so the number of boxes
    // is not the number of bad entries.
    EXPECT_EQ(BoxTexts(boxes), (std::vector<std::string>{"Holder Item Empty", "Holder Component Empty",
                                                         "Holder Component Empty"}));
    EXPECT_EQ(holder->RebuildNameKeys(nullptr), E_POINTER);
}

} // namespace
