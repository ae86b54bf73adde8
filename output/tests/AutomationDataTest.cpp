// The Data Sender in-process with the components library's message: its fragment, the two arrays that
// reach a sink connected to the message with the processed rule, and what it sends when lines are missing or
// empty.
#include "output/AutomationData.h"

#include "engine/Message.h"
#include "framework/holders/CacheSupport.h"
#include "output/TemplateText.h"
#include "output/tests/OutputTestSupport.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"

namespace {

// One OnData as the sink received it.
struct AutomationDataEvent {
    // Both pointers are kept without a reference: they serve for comparing identity, and can be
    // called through while the test itself still holds the object.
    IDispatch* rule;
    IDispatch* message;
    LONG count;
    std::vector<std::string> names;  // "(null)" for a null BSTR
    std::vector<std::string> values; // likewise
};

// Reads a sink's array back by its own bounds, so a wrong length shows up apart from the count
// passed beside it. Any other variant type gives a single marker text, which matches no expected
// list and so fails the comparison with a readable reason.
std::vector<std::string> AutomationDataTexts(const VARIANT& array) {
    std::vector<std::string> texts;
    if (array.vt != (VT_ARRAY | VT_BSTR))
        return {"(not an array of BSTR)"};
    // The bounds start as an empty range, so the loop runs zero times if the calls leave them
    // unset.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array.parray, 1, &low);
    SafeArrayGetUBound(array.parray, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        BSTR text = nullptr;
        // SafeArrayGetElement hands out a copy of the BSTR that the caller owns, hence the free in
        // each round; SysFreeString accepts null.
        SafeArrayGetElement(array.parray, &i, &text);
        // Null and empty texts stay apart here: a missing value must arrive as a null BSTR, and an
        // empty one would read as "".
        texts.push_back(text ? DebuggerTestText(text) : "(null)");
        SysFreeString(text);
    }
    return texts;
}

class AutomationDataSink final : public vlm::ComClass<AutomationDataSink, vlm::DispatchImpl<IVLMEvents>> {
public:
    HRESULT OnData(IDispatch* rule, IDispatch* message, LONG count, VARIANT names, VARIANT values,
                   LONG* retval) override {
        // The arrays are turned into strings during the call, so the record needs nothing of them
        // once OnData returns.
        events.push_back({rule, message, count, AutomationDataTexts(names), AutomationDataTexts(values)});
        // The odd answer 5 and the failure code below are there to be ignored: the sender's result
        // must still be 1, and the next sink must still be called.
        if (retval)
            *retval = 5;
        return E_FAIL;
    }
    std::vector<AutomationDataEvent> events;
};

class AutomationDataTest : public OutputFixture {
protected:
    // The ScopedClass members are initialised before this body runs, so the three classes are in
    // place when Create asks for them by CLSID.
    AutomationDataTest() {
        sender = Create<IKVBProcessor>(CLSID_KVBAutomationData);
        descriptor = DescriptorOf(sender.Get());
        descriptor->put_ScriptName(Text("AutoData1").Get());
        message = Create<IKVBMessage>(CLSID_KVBMessage);
        vlm::CreateObject(sink);
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(QueryInterfaceTo(message.Get(), container), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(IVLMEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
        // The cookie is not kept: no test disconnects this sink, so it listens for as long as the
        // fixture's message lives.
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IVLMEvents*>(sink.Get()), &cookie), S_OK);
    }
    // GenerateScript, the variables bound, the message put; Execute's result.
    LONG Run(const std::string& names, const std::string& values,
             const std::vector<std::pair<std::string, IDispatch*>>& variables = {}) {
        // The lists go in before GenerateScript, which declares a variable for each placeholder it
        // finds in them.
        PutCustom(descriptor.Get(), "Names", names);
        PutCustom(descriptor.Get(), "Values", values);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(sender.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            sender->AddVariable(Text(name).Get(), variable, &kept);
        }
        // The message is put again for each run, because the sender lets go of it after a send.
        sender->put_Message(message.Get());
        // Execute answers 0 or 1, so -1 shows a result that was not written. The HRESULT is S_OK
        // for a failed run too; the outcome is in the result alone.
        LONG result = -1;
        EXPECT_EQ(sender->Execute(&result), S_OK);
        return result;
    }

    // Declared ahead of the pointers below, the class holders are built first and destroyed last,
    // after the objects made from them have been released.
    ScopedClass senderClass = ScopedClass::Of<CKVBAutomationData>(CLSID_KVBAutomationData);
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
    ScopedClass messageClass = ScopedClass::Of<CKVBMessage>(CLSID_KVBMessage);
    ComPtr<IKVBProcessor> sender;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IKVBMessage> message;
    ComPtr<AutomationDataSink> sink;
};

TEST_F(AutomationDataTest, DescriptorAndFragment) {
    // The start values differ from the expected 1024 and 0, so a getter that writes nothing is
    // noticed.
    LONG category = 0, safe = -1;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Data Sender");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "AutoData");
    EXPECT_EQ(category, 1024);
    EXPECT_EQ(safe, 0);
    // The plain line Order in Names is literal text and declares nothing. The declared variables
    // are the union of the placeholders in both lists: Label from Names, Order and From from
    // Values, which come out sorted as From, Label, Order.
    PutCustom(descriptor.Get(), "Names", "Order\r\n<%Label%>\r\n");
    PutCustom(descriptor.Get(), "Values", "<%Order%>\r\n<%From%>\r\n");
    // The Safe setting changes one thing in the fragment: with 1 the call's answer is assigned to
    // Retval, with 0 it is dropped.
    for (const LONG safeValue : {0, 1}) {
        descriptor->put_Safe(safeValue);
        // A new engine in each round keeps the recorded calls of the two settings apart.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(sender.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        EXPECT_EQ(engine->calls,
                  (std::vector<std::string>{"Variable2|AutoData1|From|From|(null)",
                                            "Variable2|AutoData1|Label|Label|(null)",
                                            "Variable2|AutoData1|Order|Order|(null)",
                                            std::string("Code|AutoData1.Message = message;\r\n") +
                                                (safeValue ? "Retval = " : "") + "AutoData1.Execute();",
                                            "Item|AutoData1|6"}));
    }
}

TEST_F(AutomationDataTest, NamesAndFilledValuesReachEverySink) {
    // A second sink on the same connection point shows that the first one's E_FAIL does not stop
    // the delivery.
    ComPtr<AutomationDataSink> second;
    vlm::CreateObject(second);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(QueryInterfaceTo(message.Get(), container), S_OK);
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(IVLMEvents::iid, point.ReleaseAndGetAddressOf());
    DWORD cookie = 0;
    point->Advise(static_cast<IVLMEvents*>(second.Get()), &cookie);

    ComPtr<HolderTestRule> rule;
    ASSERT_EQ(vlm::CreateObject(rule), S_OK);
    ASSERT_EQ(message->put_ProcessedRule(rule.Get()), S_OK);
    const auto order = Variable(TextValue("2051"));
    const auto from = Variable(TextValue("orders@shop.example"));
    const auto number = Variable(vlm::Variant(int32_t{3}));
    // Four names meet four values by position; the line end after the last value does not start a
    // fifth. The third name looks like a placeholder but is sent unfilled, paired with the literal
    // value raw.
    EXPECT_EQ(Run("Order\r\nFrom\r\n<%Order%>\r\nCount", "<%Order%>\r\n<%From%>\r\nraw\r\n<%Number%>\r\n",
                  {{"Order", order.Get()}, {"From", from.Get()}, {"Number", number.Get()}}),
              1)
        << "the message's answer, whatever the sinks said";
    for (const ComPtr<AutomationDataSink>& listener : {sink, second}) {
        ASSERT_EQ(listener->events.size(), 1u);
        const AutomationDataEvent& event = listener->events[0];
        EXPECT_EQ(event.count, 4);
        // The rule is cast by way of IKVBRule to pick the very IDispatch pointer that the event is
        // expected to carry.
        EXPECT_EQ(event.rule, static_cast<IDispatch*>(static_cast<IKVBRule*>(rule.Get())));
        // COM promises equal pointers for one object only when both are asked for IUnknown, so the
        // message is compared that way and not by its IDispatch pointer.
        ComPtr<IUnknown> sent, own;
        ASSERT_TRUE(event.message);
        event.message->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(sent.ReleaseAndGetAddressOf()));
        message->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(own.ReleaseAndGetAddressOf()));
        EXPECT_EQ(sent.Get(), own.Get());
        // Names go as typed; a number goes as its text.
        EXPECT_EQ(event.names, (std::vector<std::string>{"Order", "From", "<%Order%>", "Count"}));
        EXPECT_EQ(event.values, (std::vector<std::string>{"2051", "orders@shop.example", "raw", "3"}));
    }
    ComPtr<IKVBMessage> kept;
    sender->get_Message(kept.ReleaseAndGetAddressOf());
    EXPECT_FALSE(kept) << "released after the send";
}

TEST_F(AutomationDataTest, MissingAndEmptyLines) {
    // The names set the count. Three names with the single value 1 send three pairs, the last two
    // with null values; two values for the single name a send one pair, and the 2 is dropped. An
    // empty name line keeps its place as a null name, so in the third case the value 3 still goes
    // with c.
    const struct Case {
        const char* name;
        const char* names;
        const char* values;
        LONG result;
        std::vector<std::string> sentNames; // empty: nothing sent
        std::vector<std::string> sentValues;
    } cases[] = {
        {"fewer values than names", "a\nb\nc\n", "1\n", 1, {"a", "b", "c"}, {"1", "(null)", "(null)"}},
        {"more values than names", "a\n", "1\n2\n", 1, {"a"}, {"1"}},
        {"an empty name line", "a\n\nc", "1\n2\n3", 1, {"a", "(null)", "c"}, {"1", "2", "3"}},
        {"no values at all", "a", "", 1, {"a"}, {"(null)"}},
        {"no names", "", "1\n2\n", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's one sink, so the events of the case before must go first.
        sink->events.clear();
        EXPECT_EQ(Run(c.names, c.values), c.result);
        // Without names there must be no event at all, as opposed to an event with a count of 0.
        if (c.sentNames.empty()) {
            EXPECT_TRUE(sink->events.empty());
            continue;
        }
        ASSERT_EQ(sink->events.size(), 1u);
        EXPECT_EQ(sink->events[0].count, static_cast<LONG>(c.sentNames.size()));
        EXPECT_EQ(sink->events[0].names, c.sentNames);
        EXPECT_EQ(sink->events[0].values, c.sentValues);
    }
}

TEST_F(AutomationDataTest, TheTraceAndTheFailures) {
    ComPtr<OutputTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(sender.Get(), support), S_OK);
    // The debugger is attached before the run, since the trace is written while GenerateScript and
    // Execute are under way or later, not kept for a late listener.
    support->put_Debugger(debugger.Get());
    const auto order = Variable(TextValue("2051"));
    // The third value line has no name to go with, so it appears neither in the sent data nor in
    // the trace.
    EXPECT_EQ(Run("Order\r\nNote", "<%Order%>\r\ntwo\r\nlines", {{"Order", order.Get()}}), 1);
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"RenderTitle: Data Sender", "ScriptName: AutoData1",
                                        "Send variable: Order", "Variable data: 2051\n",
                                        "Send variable: Note", "Variable data: two\n", "Status: Succeeded"}));

    // Values filled beyond the limit: nothing sent, a log line.
    debugger->lines.clear();
    // Each value alone stays under the limit; only together do they pass it. With the logged limit
    // of 8388608 one value has 4194305 bytes and the two make 8388610.
    const auto big = Variable(TextValue(std::string(kKVBMaxExpandedText / 2 + 1, 'v')));
    EXPECT_EQ(Run("A\nB", "<%Big%>\n<%Big%>", {{"Big", big.Get()}}), 0);
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Data Sender: The values to send would be longer than "
                                                       "8388608 bytes"});
    // Without names nothing is sent, and the log says why the run failed.
    debugger->lines.clear();
    // The first run above did send an event, so the list is emptied before the check that this run
    // sends none.
    sink->events.clear();
    logger->entries.clear();
    EXPECT_EQ(Run("", "1\n2\n"), 0);
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Data Sender: No data names to send"});
    // Without a message nothing is called.
    sink->events.clear();
    logger->entries.clear();
    // Run is bypassed here because it would put the message back. A name is set so that the
    // missing message, and not an empty name list, is what stops the send.
    PutCustom(descriptor.Get(), "Names", "A");
    sender->put_Message(nullptr);
    LONG result = -1;
    EXPECT_EQ(sender->Execute(&result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Data Sender: No message to send the data with"});
}

} // namespace
