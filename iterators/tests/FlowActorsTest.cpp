/*
 * Checks the components that steer a rule's flow: one stops the rule, one leaves a loop and one
 * goes on to the next item. Their work is done in script, so the tests generate it and compare the
 * recorded calls, while Execute itself changes nothing. Settings are written through the
 * descriptor and its custom properties and have to be in place before Generate is called. The
 * Block Iterator joins in where identity and copying are tested, because it keeps its settings in
 * the same descriptor and adds some of its own.
 */
#include "iterators/tests/IteratorTestSupport.h"

#include "filters/tests/RoundTripSupport.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/ScriptTestEngine.h"

namespace {

// The helpers take a plain IUnknown and ask it for the interface they need, so they serve actors
// and iterators alike.
class FlowActorsTest : public IteratorFixture {
protected:
    static ComPtr<IKVBComponent> DescriptorOf(IUnknown* component) {
        ComPtr<IKVBComponent> descriptor;
        EXPECT_EQ(QueryInterfaceTo(component, descriptor), S_OK);
        return descriptor;
    }
    // Gives access to the component's own settings: what a test puts into the array is what script
    // generation reads.
    static ComPtr<IKVBPropertyArray> PropertiesOf(IUnknown* component) {
        ComPtr<IKVBPropertyArray> properties;
        DescriptorOf(component)->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        return properties;
    }
    // Renames the component to Actor1 first, which is why the expected lists end in
    // "Item|Actor1|6". The engine is new for each call, so the answer holds the calls of this one
    // generation.
    static std::vector<std::string> Generate(IUnknown* component) {
        DescriptorOf(component)->put_ScriptName(vlm::Bstr(u"Actor1").Get());
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(component, ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
};

TEST_F(FlowActorsTest, EachClassStartsWithItsDescriptorAndNumbers) {
    const struct Case {
        CLSID clsid;
        ComponentIdentity identity;
    } cases[] = {
        {CLSID_KVBBlockIterator,
         {"Block Iterator", "BlockIterator", 0x100, 0x2701, "vlm.chm::/html/BlockIterator.htm"}},
        {CLSID_KVBStopActor, {"Stopper", "Stopper", 0x2000008, 0x2401, "vlm.chm::/html/Stopper.htm"}},
        {CLSID_KVBIteratorBreak,
         {"Iterator Stopper", "IteratorStopper", 0x4000008, 0x2402, "vlm.chm::/html/IteratorBreak.htm"}},
        {CLSID_KVBIteratorContinue,
         {"Next Iteration", "IteratorContinue", 0x8000008, 0x2403, "vlm.chm::/html/IteratorContinue.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.title);
        const ComPtr<IUnknown> component = Create<IUnknown>(c.clsid);
        ASSERT_TRUE(component);
        ExpectIdentity(component.Get(), DescriptorOf(component.Get()).Get(), c.identity);
    }
}

// Result 1 sets Retval to true and 2 sets it to false; 0 or any other number leaves it as the rule
// had it. Retval is written before Stopped. Text counts if it reads as a number, so "2" works like
// 2 while "yes" changes nothing.
TEST_F(FlowActorsTest, TheStopperWritesItsResultThenStops) {
    const std::vector<std::string> stopOnly{"Code|Stopped = true;", "Item|Actor1|6"};
    const struct Case {
        const char* what;
        // Without a value the property is not written at all, which is a different case from a
        // stored 0 although both give the same script.
        std::optional<vlm::Variant> result;
        std::vector<std::string> calls;
    } cases[] = {
        {"no Result", std::nullopt, stopOnly},
        {"unchanged", vlm::Variant(int32_t{0}), stopOnly},
        {"succeeded",
         vlm::Variant(int32_t{1}),
         {"Code|Retval = true;", "Code|Stopped = true;", "Item|Actor1|6"}},
        {"failed",
         vlm::Variant(int32_t{2}),
         {"Code|Retval = false;", "Code|Stopped = true;", "Item|Actor1|6"}},
        {"outside the list", vlm::Variant(int32_t{5}), stopOnly},
        {"a number as text",
         vlm::Variant(u"2"),
         {"Code|Retval = false;", "Code|Stopped = true;", "Item|Actor1|6"}},
        {"text that is no number", vlm::Variant(u"yes"), stopOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ComPtr<IUnknown> stopper = Create<IUnknown>(CLSID_KVBStopActor);
        // The expected calls hold the bare statements even with this switched on.
        DescriptorOf(stopper.Get())->put_Safe(1);
        if (c.result)
            put_CustomProperty(PropertiesOf(stopper.Get()).Get(), "Result", vlm::Variant(*c.result).Get());
        EXPECT_EQ(Generate(stopper.Get()), c.calls);
    }
    // A Stopper without the setting gains it as 0.
    const ComPtr<IUnknown> stopper = Create<IUnknown>(CLSID_KVBStopActor);
    // The stored value is read back after a generation, without the test having set it.
    Generate(stopper.Get());
    vlm::Variant stored;
    PropertiesOf(stopper.Get())->get_ItemByName(vlm::Bstr(u"Result").Get(), stored.Get());
    // The type is checked first because lVal is valid only for VT_I4.
    ASSERT_EQ(stored.Type(), VT_I4);
    EXPECT_EQ(stored.Get()->lVal, 0);
}

// These two have no settings of their own. Flags, script text and a Result that would make a
// Stopper write "Retval = false;" are all filled in here, and none of them may reach the script.
TEST_F(FlowActorsTest, BreakAndContinueWriteOnlyTheirStatement) {
    for (const auto& [clsid, statement] : {std::pair{CLSID_KVBIteratorBreak, "Code|break;"},
                                           std::pair{CLSID_KVBIteratorContinue, "Code|continue;"}}) {
        SCOPED_TRACE(statement);
        const ComPtr<IUnknown> actor = Create<IUnknown>(clsid);
        const ComPtr<IKVBComponent> d = DescriptorOf(actor.Get());
        d->put_Safe(1);
        // Sets all bits except the sign bit, so no single flag can change the output unnoticed.
        d->put_Flags(0x7FFFFFFF);
        d->put_String(vlm::Bstr(u"Retval = 3;").Get());
        put_CustomProperty(PropertiesOf(actor.Get()).Get(), "Result", vlm::Variant(int32_t{2}).Get());
        EXPECT_EQ(Generate(actor.Get()), std::vector<std::string>({statement, "Item|Actor1|6"}));

        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(actor.Get(), ui), S_OK);
        LONG flags = 0;
        // Configure has nothing to ask: it reports 1 straight away, accepts a null pointer for the
        // answer and shows no message box. The 0 set before proves that the 1 was written by the
        // call.
        EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(ui->Configure(nullptr, nullptr), S_OK);
        EXPECT_TRUE(boxes.Boxes().empty());
    }
}

TEST_F(FlowActorsTest, ExecuteLeavesItsResultAlone) {
    for (const CLSID& clsid : {CLSID_KVBStopActor, CLSID_KVBIteratorBreak, CLSID_KVBIteratorContinue}) {
        const ComPtr<IKVBActor> actor = Create<IKVBActor>(clsid);
        // An unusual value, so that writing either 0 or 1 would be noticed.
        LONG result = 7;
        EXPECT_EQ(actor->Execute(nullptr, &result), S_OK);
        EXPECT_EQ(result, 7);
    }
}

// Settings survive the component text, the stream and Clone; a clone's settings are its own.
TEST_F(FlowActorsTest, SettingsSurviveEveryCopy) {
    const ComPtr<IUnknown> stopper = Create<IUnknown>(CLSID_KVBStopActor);
    DescriptorOf(stopper.Get())->put_ScriptName(vlm::Bstr(u"Stopper3").Get());
    put_CustomProperty(PropertiesOf(stopper.Get()).Get(), "Result", vlm::Variant(int32_t{2}).Get());

    const ComPtr<IUnknown> iterator = Create<IUnknown>(CLSID_KVBBlockIterator);
    ComPtr<IKVBIterator> it;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), it), S_OK);
    it->put_Name(vlm::Bstr(u"Block").Get());
    it->put_Number(vlm::Bstr(u"N").Get());
    it->put_Source(6);
    it->put_SourceName(vlm::Bstr(u"X-Items").Get());
    it->put_StringEnd(vlm::Bstr(u"END\r\nEND2").Get());
    // Combines bits from both markers: start at the marker (0x1) with case (0x10) and its text
    // included (0x80), empty lines removed (0x200), end at the marker (0x10000) with its text
    // included (0x800000) and read as an expression (0x1000000).
    DescriptorOf(iterator.Get())->put_Flags(0x1810291);
    DescriptorOf(iterator.Get())->put_String(vlm::Bstr(u"<%A%>").Get());
    put_CustomProperty(PropertiesOf(iterator.Get()).Get(), "StartRegexpFlags",
                       vlm::Variant(int32_t{16}).Get());

    // Flattens a component's settings into a list of strings, so that the original and its copies
    // can be compared with one ==. The order is fixed, and a difference in any entry shows up as
    // text in the failure message.
    const auto settings = [](IUnknown* component) {
        std::vector<std::string> all;
        ComPtr<IKVBIterator> iter;
        // The Stopper does not offer this interface, so its list simply starts with the flags and
        // category.
        if (SUCCEEDED(QueryInterfaceTo(component, iter))) {
            vlm::Bstr text;
            LONG source = 0;
            for (auto get : {&IKVBIterator::get_Name, &IKVBIterator::get_Number,
                             &IKVBIterator::get_SourceName, &IKVBIterator::get_StringEnd}) {
                (iter.Get()->*get)(text.ReleaseAndGetAddressOf());
                all.push_back(vlm::WideToAnsi(text.View()));
            }
            iter->get_Source(&source);
            all.push_back(std::to_string(source));
        }
        const ComPtr<IKVBComponent> d = DescriptorOf(component);
        LONG flags = 0, category = 0;
        d->get_Flags(&flags);
        d->get_Category(&category);
        all.push_back(std::to_string(flags) + "/" + std::to_string(category));
        for (auto get : {&IKVBComponent::get_ScriptName, &IKVBComponent::get_String}) {
            vlm::Bstr text;
            (d.Get()->*get)(text.ReleaseAndGetAddressOf());
            all.push_back(vlm::WideToAnsi(text.View()));
        }
        for (const char16_t* name : {u"Result", u"StartRegexpFlags"})
            all.push_back(CustomPropertyText(d.Get(), name));
        return all;
    };

    for (const auto& [component, clsid] :
         {std::pair{stopper, CLSID_KVBStopActor}, std::pair{iterator, CLSID_KVBBlockIterator}}) {
        SCOPED_TRACE(vlm::GuidToString(clsid));
        // Taken before any copying, so the comparison at the end also shows that saving and
        // cloning left the original as it was.
        const std::vector<std::string> before = settings(component.Get());
        ComPtr<IUnknown> clone;
        ASSERT_NO_FATAL_FAILURE(ExpectEveryCopyKeeps(component.Get(), clsid, settings, &clone));
        // The Stopper's own Result is 2. Had the clone shared the property array, the original
        // would now read 1.
        put_CustomProperty(PropertiesOf(clone.Get()).Get(), "Result", vlm::Variant(int32_t{1}).Get());
        EXPECT_EQ(settings(component.Get()), before);
    }
    // An actor's text holds the descriptor alone.
    std::string saved;
    ComPtr<IUnknown> loaded;
    ASSERT_NO_FATAL_FAILURE(SaveAndReadText(stopper.Get(), CLSID_KVBStopActor, saved, loaded));
    // The first and the last place found are the same, so the descriptor is written once.
    EXPECT_EQ(saved.rfind("component Component "), saved.find("component Component ")) << saved;
    // The descriptor has to be the first thing inside the braces. From the first line break, 2
    // characters for \r\n and 1 for the opening brace lead to the line break in front of the
    // descriptor, hence the 3.
    EXPECT_EQ(saved.find("\r\n component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"),
              saved.find("\r\n") + 3)
        << saved;
}

} // namespace
