// The two locator drivers in-process against stand-ins of their programs: what they declare and hand
// to the program, the fields they copy, the wait with its time limit counted in whole seconds, and each
// failure with its report.
#include "senders/LocatorDrivers.h"

#include "output/tests/OutputTestSupport.h"
#include "senders/tests/ProgramFakes.h"

namespace locator_driver_test {

class LocatorDriverTest : public OutputFixture {
protected:
    LocatorDriverTest() {
        ProgramScript::Current() = {};
        Make(findrel);
        Make(quorrim);
    }
    // Returns void so that ASSERT_EQ can be used, which a constructor does not allow. A failed
    // assertion leaves only this function, not the constructor that called it.
    template <class T> void Make(ComPtr<T>& driver) {
        ASSERT_EQ(vlm::CreateObject(driver), S_OK);
        driver->SetPollClock(clock);
        // Gives FNX1 and HRL1, the names expected in the fragments and in the trace.
        driver->Descriptor()->put_ScriptName(Text(T::profile.internalScriptName + std::string("1")).Get());
    }
    template <class T> static IKVBProcessor* Processor(const ComPtr<T>& driver) {
        return static_cast<IKVBProcessor*>(driver->MainDispatch());
    }
    // GenerateScript, then the variables bound as the rule script binds them; the calls the engine saw.
    template <class T>
    std::vector<std::string> Bind(const ComPtr<T>& driver,
                                  const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(driver->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            // The driver's answer whether it kept the variable is not checked, so a test may hand
            // over names the driver does not know.
            LONG kept = 0;
            EXPECT_EQ(Processor(driver)->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
        return engine->calls;
    }
    template <class T> LONG Execute(const ComPtr<T>& driver) {
        // Starts at -1, so a driver that leaves the result unset matches neither 0 nor 1.
        LONG result = -1;
        EXPECT_EQ(Processor(driver)->Execute(&result), S_OK);
        return result;
    }
    // Names every Findrel setting after itself ("Email" names the variable Email, ...).
    void NameFindrelSettings() {
        for (const char* name : {"Email", "Result", "Country", "Code", "State", "Owner", "Address", "Info"})
            PutCustom(findrel->Descriptor(), name, name);
    }
    // Call this before Execute to collect the trace. The returned pointer is what the test reads
    // the lines from.
    ComPtr<OutputTestDebugger> Attach(IKVBProcessor* driver) {
        ComPtr<OutputTestDebugger> debugger;
        vlm::CreateObject(debugger);
        ComPtr<IKVBDebugSupport> support;
        EXPECT_EQ(QueryInterfaceTo(driver, support), S_OK);
        support->put_Debugger(debugger.Get());
        return debugger;
    }
    static std::vector<std::string>& Calls() { return ProgramScript::Current().calls; }

    FakePollClock clock;
    ComPtr<CKVBFNXProcessor> findrel;
    ComPtr<CKVBHRLProcessor> quorrim;
    // Optional, so that a test can take the registration back with reset and put another class
    // under the same id with emplace.
    std::optional<ScopedClass> findrelProgram{ScopedClass::Of<FakeFindrel>(CLSID_FindrelLocator)};
    std::optional<ScopedClass> quorrimProgram{ScopedClass::Of<FakeQuorrim>(CLSID_QuorrimLocator)};
};

TEST_F(LocatorDriverTest, DescriptorsAndFragments) {
    const struct Case {
        IKVBProcessor* driver;
        const char* title;
        const char* internal;
        LONG command;
        const char* help;
    } cases[] = {
        {Processor(findrel), "Findrel", "FNX", 0x2302, "vlm.chm::/html/ExternalFNX.htm"},
        {Processor(quorrim), "Quorrim", "HRL", 0x2303, "vlm.chm::/html/ExternalHRL.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(c.driver);
        LONG category = 0, safe = -1, safeable = 0, command = 0;
        descriptor->get_Category(&category);
        descriptor->get_Safe(&safe);
        descriptor->get_IsSafeable(&safeable);
        EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), c.title);
        EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), c.internal);
        EXPECT_EQ(category, 4);
        EXPECT_EQ(safe, 0);
        EXPECT_EQ(safeable, 1);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(c.driver, ui), S_OK);
        ui->GetCommandId(&command);
        EXPECT_EQ(command, c.command);
        vlm::Bstr help;
        ui->GetHelpPath(help.ReleaseAndGetAddressOf());
        EXPECT_EQ(DebuggerTestText(help.Get()), c.help);
        EXPECT_EQ(ui->Close(), E_NOTIMPL);
    }

    // The names the settings hold are declared in byte order, each once; empty settings are left out.
    PutCustom(quorrim->Descriptor(), "Host", "Target");
    PutCustom(quorrim->Descriptor(), "IP", "Address");
    // IP and Info share the name Address on purpose: the fragment must declare it once, while the
    // variable list further down shows it twice.
    PutCustom(quorrim->Descriptor(), "Info", "Address");
    PutCustom(quorrim->Descriptor(), "Country", "Land");
    // The flag changes only the call line: with Safe set the result of Execute is assigned to
    // Retval, without it the call stands alone. The declarations stay the same.
    for (const LONG safe : {0, 1}) {
        quorrim->Descriptor()->put_Safe(safe);
        EXPECT_EQ(Bind(quorrim, {}),
                  (std::vector<std::string>{
                      "Variable2|HRL1|Address|Address|(null)", "Variable2|HRL1|Land|Land|(null)",
                      "Variable2|HRL1|Target|Target|(null)",
                      std::string("Code|") + (safe ? "Retval = " : "") + "HRL1.Execute();", "Item|HRL1|6"}));
    }
    // The variable list follows the page's order: input first.
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(Processor(quorrim), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // Fatal, because the loop below asks for names up to this count. Four settings are filled
    // (Host, Country, IP and Info), so there are four entries although only three names differ.
    ASSERT_EQ(count, 4);
    std::vector<std::string> names;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        variables->GetVariableName(i, name.ReleaseAndGetAddressOf());
        names.push_back(DebuggerTestText(name.Get()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Target", "Land", "Address", "Address"}));
}

TEST_F(LocatorDriverTest, ALookupCopiesEveryFieldInReadingOrder) {
    // Only 3 ends the wait; 0 and 1 both mean another pass. The three entries therefore give the
    // three state reads expected in the calls, and no field is read before the last of them.
    ProgramScript::Current().states = {0, 1, 3};
    ProgramScript::Current().texts = {
        {"Result", "found"},         {"Country", "NZ"}, {"Code", "64"},
        {"State", "Otago"},          {"Owner", "Kiri"}, {"Address", "1 Quay St"},
        {"Info", "line 1\r\nline 2"}};
    NameFindrelSettings();
    const auto email = Variable(TextValue("kiri@example.org"));
    // Owns the output variables until the end of the test. The list passed to Bind holds bare
    // pointers, so a variable kept only there would be gone by the time the driver writes to it.
    std::map<std::string, ComPtr<IDispatchEx>> outputs;
    std::vector<std::pair<std::string, IDispatch*>> bound{{"Email", email.Get()}};
    for (const char* name : {"Result", "Country", "Code", "State", "Owner", "Address", "Info"}) {
        outputs[name] = Variable();
        bound.emplace_back(name, outputs[name].Get());
    }
    Bind(findrel, bound);
    EXPECT_EQ(Execute(findrel), 1);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"put_Email|kiri@example.org", "state", "state", "state", "Result",
                                        "Country", "Code", "State", "Owner", "Address", "Info"}));
    for (const auto& [name, text] : ProgramScript::Current().texts)
        EXPECT_EQ(ValueOf(outputs[name].Get()), text) << name;
    // One pause after each state read, the finished one included.
    EXPECT_EQ(clock.sleeps, 3);
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(LocatorDriverTest, QuorrimReadsItsOwnFieldsThroughItsOwnSlots) {
    // The texts all differ, so a field read through a neighbouring slot would show up in the wrong
    // variable.
    ProgramScript::Current().texts = {
        {"Result", "ok"}, {"State", "CA"}, {"IP", "192.0.2.7"}, {"Info", "edge"}};
    for (const char* name : {"Host", "Result", "State", "IP", "Info"})
        PutCustom(quorrim->Descriptor(), name, name);
    const auto host = Variable(TextValue("mail.example.org"));
    const auto ip = Variable(), info = Variable(), state = Variable();
    Bind(quorrim, {{"Host", host.Get()}, {"IP", ip.Get()}, {"Info", info.Get()}, {"State", state.Get()}});
    EXPECT_EQ(Execute(quorrim), 1);
    // Country and Code are read although no setting names them: the settings decide where a text
    // is stored, not which fields are fetched. Result has a name here but no variable was handed
    // over, and the run succeeds all the same.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"put_Host|mail.example.org", "state", "Result", "Country",
                                                 "Code", "State", "IP", "Info"}));
    EXPECT_EQ(ValueOf(ip.Get()), "192.0.2.7");
    EXPECT_EQ(ValueOf(info.Get()), "edge");
    EXPECT_EQ(ValueOf(state.Get()), "CA");
}

TEST_F(LocatorDriverTest, QueriesThatAreNoTextAndOutputsNobodyHandedOver) {
    const struct Case {
        const char* input;                 // the Email setting
        std::optional<vlm::Variant> value; // the variable's value; none: not handed over
        const char* query;
    } cases[] = {
        {"", std::nullopt, "put_Email|"},
        {"Email", std::nullopt, "put_Email|"},
        {"Email", vlm::Variant(int32_t{42}), "put_Email|"},
        {"Email", vlm::Variant(), "put_Email|"},
        {"Email", TextValue("a@b.c"), "put_Email|a@b.c"},
    };
    ProgramScript::Current().texts = {{"Result", "found"}};
    // No variable of this name is handed over in any case, so the text "found" has nowhere to go.
    // The run must still return 1 and log nothing.
    PutCustom(findrel->Descriptor(), "Result", "Undeclared");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.query);
        // The check below looks at the first call, which must belong to this case and not to the
        // one before.
        Calls().clear();
        PutCustom(findrel->Descriptor(), "Email", c.input);
        std::vector<std::pair<std::string, IDispatch*>> bound;
        // Declared outside the branch so that the variable outlives it; the list keeps only a bare
        // pointer, and Execute still needs the value.
        ComPtr<IDispatchEx> email;
        if (c.value) {
            email = Variable(*c.value);
            bound.emplace_back("Email", email.Get());
        }
        Bind(findrel, bound);
        EXPECT_EQ(Execute(findrel), 1);
        // Fatal, since front() on an empty vector is undefined.
        ASSERT_FALSE(Calls().empty());
        EXPECT_EQ(Calls().front(), c.query);
    }
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(LocatorDriverTest, TheTimeLimitCountsWholeSeconds) {
    // Whole seconds elapsed are compared with the limit's whole seconds, and the wait fails once
    // they are greater. With 100 ms a pass, pass 11 comes 1000 ms after the start: 1 > 0, so a
    // limit of 0 fails after 11 reads. For 2500 the limit is 2, and the first greater value is 3,
    // at 3000 ms in pass 31. For -5000 even 0 > -5 holds, so one read is enough. The last entry of
    // states goes on answering when the list is used up, which is how a single 1 stays busy.
    const struct Case {
        LONG timeout;
        std::vector<LONG> states;
        LONG result;
        int stateReads;
        const char* logged; // "" for none
    } cases[] = {
        // Never set: gives up in the first pass in which a second has passed.
        {0, {1}, 0, 11, "FNX: Error: Timeout. Email query failed. Code: 80004005"},
        // 2.5 s count as 2 whole seconds: the pass at 3 s gives up.
        {2500, {1}, 0, 31, "FNX: Error: Timeout. Email query failed. Code: 80004005"},
        // Finished before the limit.
        {0, {0, 0, 3}, 1, 3, ""},
        // The pass that reads 3 also passes the limit: the fields are read, yet the run fails.
        {0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3},
         0,
         11,
         "FNX: Error: Timeout. Email query failed. Code: 80004005"},
        // A limit below 0 has passed at once.
        {-5000, {1}, 0, 1, "FNX: Error: Timeout. Email query failed. Code: 80004005"},
    };
    NameFindrelSettings();
    ProgramScript::Current().texts = {{"Result", "late"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeout) + " " + std::to_string(c.stateReads));
        // Only the states, the read count and the calls are set anew. Replacing the whole script
        // here would also drop the text "late", which is set once before the loop.
        ProgramScript::Current().states = c.states;
        ProgramScript::Current().stateReads = 0;
        Calls().clear();
        logger->entries.clear();
        // Puts each case on the same starting time, so the read counts do not depend on how long
        // the case before it waited.
        clock.now = 7'000'000;
        ComPtr<IKVBPropertyArray> properties;
        findrel->Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant limit(int32_t{c.timeout});
        put_CustomProperty(properties.Get(), "Timeout", limit.Get());
        // A new variable for each case, so a text stored by an earlier one cannot pass for this
        // one's.
        const auto result = Variable();
        Bind(findrel, {{"Result", result.Get()}});
        EXPECT_EQ(Execute(findrel), c.result);
        EXPECT_EQ(ProgramScript::Current().stateReads, c.stateReads);
        // Judged by the last state and not by the result: in the case that reads 3 in pass 11 the
        // run returns 0, yet the variable holds "late".
        const bool finished = c.states.back() == 3;
        EXPECT_EQ(ValueOf(result.Get()), finished ? "late" : "(empty)");
        EXPECT_EQ(LoggedErrors(),
                  *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

TEST_F(LocatorDriverTest, FailuresAreReportedWithTheirCodes) {
    const struct Case {
        const char* name;
        // Keyed by the number of the state read, counted from 0: key 1 fails the second read.
        std::map<int, HRESULT> stateFailures;
        std::map<std::string, HRESULT> failures;
        const char* logged;
        const char* resultValue; // what the Result variable holds after the run
        // Shows where the run stopped. The address and two state reads make 3 calls, then each
        // field adds one: a failing Result gives 4, Country 5, and Info, the seventh field, 10. A
        // failure in the first state read leaves just 2.
        std::size_t calls;
    } cases[] = {
        {"state", {{1, E_ACCESSDENIED}}, {}, "FNX: Error: Email query failed. Code: 80070005", "(empty)", 3},
        {"first state",
         {{0, static_cast<HRESULT>(0x80010108)}},
         {},
         "FNX: Error: Email query failed. Code: 80010108",
         "(empty)",
         2},
        {"Result", {}, {{"Result", E_FAIL}}, "FNX: Error: Get Result failed. Code: 80004005", "(empty)", 4},
        // Result is already written; the fields after Country are not read.
        {"Country",
         {},
         {{"Country", E_OUTOFMEMORY}},
         "FNX: Error: Get Country failed. Code: 8007000e",
         "found",
         5},
        {"Info", {}, {{"Info", E_UNEXPECTED}}, "FNX: Error: Get Info failed. Code: 8000ffff", "found", 10},
    };
    NameFindrelSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole script, so failures, calls and read counts of the previous case are
        // gone before this one sets its own.
        ProgramScript::Current() = {};
        ProgramScript::Current().states = {0, 3};
        ProgramScript::Current().stateFailures = c.stateFailures;
        ProgramScript::Current().failures = c.failures;
        ProgramScript::Current().texts = {{"Result", "found"}};
        clock.now = 5'000'000;
        logger->entries.clear();
        const auto result = Variable();
        Bind(findrel, {{"Result", result.Get()}});
        // A failed lookup shows in the result and in the log, while the helper still expects S_OK
        // from the call itself.
        EXPECT_EQ(Execute(findrel), 0);
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{c.logged});
        EXPECT_EQ(ValueOf(result.Get()), c.resultValue);
        EXPECT_EQ(Calls().size(), c.calls);
    }
}

TEST_F(LocatorDriverTest, AProgramThatCannotBeMadeIsReported) {
    // Not registered at all, and an object without the locator's interface.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        logger->entries.clear();
        // The first pass leaves both class ids without a registration; the second puts an object
        // there that can be made but lacks the interface asked for.
        findrelProgram.reset();
        quorrimProgram.reset();
        if (registered) {
            findrelProgram.emplace(ScopedClass::Of<FakeBareProgram>(CLSID_FindrelLocator));
            quorrimProgram.emplace(ScopedClass::Of<FakeBareProgram>(CLSID_QuorrimLocator));
        }
        // No Bind is needed, as creating the program fails before variables could matter. The
        // empty call list below confirms that no program was reached.
        EXPECT_EQ(Execute(findrel), 0);
        EXPECT_EQ(Execute(quorrim), 0);
        // Both passes expect the same text and the general code 80004005, although COM has
        // separate codes for an unregistered class and a missing interface. The report does not
        // tell the two apart.
        EXPECT_EQ(LoggedErrors(), (std::vector<std::string>{
                                      "FNX: Error: Findrel component creation failed. Code: 80004005",
                                      "HRL: Error: Quorrim component creation failed. Code: 80004005"}));
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // A null result pointer is allowed.
    EXPECT_EQ(Processor(findrel)->Execute(nullptr), S_OK);
}

TEST_F(LocatorDriverTest, TheTraceShowsTheQueryTheVariablesAndTheStatus) {
    const auto debugger = Attach(Processor(quorrim));
    ProgramScript::Current().texts = {{"Result", "ok"}, {"Info", "a\r\nb"}};
    PutCustom(quorrim->Descriptor(), "Host", "Host");
    // The setting and its variable are named differently here, so the trace line "Setup variable:
    // R" proves that the variable's name is shown and not the setting's.
    PutCustom(quorrim->Descriptor(), "Result", "R");
    PutCustom(quorrim->Descriptor(), "Info", "Missing");
    ComPtr<IKVBPropertyArray> properties;
    quorrim->Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // Half a second too much on purpose: the trace must say 90, the whole seconds.
    vlm::Variant limit(int32_t{90500});
    put_CustomProperty(properties.Get(), "Timeout", limit.Get());
    const auto host = Variable(TextValue("example.net")), result = Variable();
    Bind(quorrim, {{"Host", host.Get()}, {"R", result.Get()}});
    EXPECT_EQ(Execute(quorrim), 1);
    // A variable nobody handed over, Missing, is still traced with its text, while fields without
    // a setting leave no line. In a text of several lines the later ones are indented by 15
    // blanks, the length of "Variable data: ", so "b" stands under "a".
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"RenderTitle: Quorrim", "ScriptName: HRL1", "Query Host: example.net",
                                        "Timeout (seconds): 90", "Setup variable: R", "Variable data: ok\n",
                                        "Setup variable: Missing", "Variable data: a\n               b\n",
                                        "Status: Succeeded"}));
    debugger->lines.clear();
    // Runs again without a new Bind, and the query still shows example.net. Since reading Result
    // fails, no "Setup variable" line appears: the error follows the time limit directly.
    ProgramScript::Current().failures = {{"Result", E_FAIL}};
    EXPECT_EQ(Execute(quorrim), 0);
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{"RenderTitle: Quorrim", "ScriptName: HRL1",
                                                         "Query Host: example.net", "Timeout (seconds): 90",
                                                         "(type 2) Error: Get Result failed. Code: 80004005",
                                                         "Status: Failed"}));
    // With a debugger attached the report goes to it alone.
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

} // namespace locator_driver_test
