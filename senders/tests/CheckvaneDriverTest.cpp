// The Checkvane driver in-process against a stand-in of the program: the names it matches, the address
// it passes, the wait with and without a time limit, what it writes to the debugger and the program
// that cannot be made.
#include "senders/CheckvaneProcessor.h"

#include "output/tests/OutputTestSupport.h"
#include "senders/tests/ProgramFakes.h"

namespace checkvane_driver_test {

class CheckvaneDriverTest : public OutputFixture {
protected:
    CheckvaneDriverTest() {
        ProgramScript::Current() = {};
        EXPECT_EQ(vlm::CreateObject(driver), S_OK);
        driver->SetPollClock(clock);
        driver->Descriptor()->put_ScriptName(Text("Checkvane1").Get());
        Names("Address", "Verdict");
    }
    IKVBProcessor* Processor() { return driver->MainDispatch(); }
    void Names(const std::string& input, const std::string& output) {
        driver->Descriptor()->put_String(Text(input).Get());
        Processor()->put_CustomString(Text(output).Get());
    }
    void Timeout(LONG milliseconds) {
        ComPtr<IKVBPropertyArray> properties;
        driver->Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(int32_t{milliseconds});
        put_CustomProperty(properties.Get(), "Timeout", value.Get());
    }
    std::vector<std::string> Generate() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(driver->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
    LONG Add(const std::string& name, IDispatch* variable) {
        LONG kept = -1;
        EXPECT_EQ(Processor()->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        return kept;
    }
    LONG Execute() {
        LONG result = -1;
        EXPECT_EQ(Processor()->Execute(&result), S_OK);
        return result;
    }
    ComPtr<OutputTestDebugger> Attach() {
        ComPtr<OutputTestDebugger> debugger;
        vlm::CreateObject(debugger);
        ComPtr<IKVBDebugSupport> support;
        EXPECT_EQ(QueryInterfaceTo(Processor(), support), S_OK);
        support->put_Debugger(debugger.Get());
        return debugger;
    }
    static std::vector<std::string>& Calls() { return ProgramScript::Current().calls; }

    FakePollClock clock;
    ComPtr<CKVBCKVProcessor> driver;
    std::optional<ScopedClass> program{ScopedClass::Of<FakeCheckvane>(CLSID_CheckvaneVerifier)};
};

TEST_F(CheckvaneDriverTest, DescriptorFragmentAndVariables) {
    ComPtr<IKVBComponent> descriptor = DescriptorOf(Processor());
    LONG category = 0, safe = -1, command = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Checkvane");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "CKV");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(Processor(), ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2300);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), "vlm.chm::/html/ExternalCKV.htm");

    // Input first, then output, not sorted; empty names are left to the engine to refuse.
    Names("Zeta", "Alpha");
    descriptor->put_Safe(1);
    EXPECT_EQ(Generate(),
              (std::vector<std::string>{"Variable2|Checkvane1|Zeta|Zeta|(null)",
                                        "Variable2|Checkvane1|Alpha|Alpha|(null)",
                                        "Code|Retval = Checkvane1.Execute();", "Item|Checkvane1|6"}));
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(Processor(), variables), S_OK);
    const struct Case {
        const char* input;
        const char* output;
        LONG count;
    } cases[] = {{"Zeta", "Alpha", 2}, {"", "Alpha", 1}, {"Zeta", "", 1}, {"", "", 0}};
    for (const Case& c : cases) {
        Names(c.input, c.output);
        LONG count = -1;
        variables->GetVariableCount(&count);
        EXPECT_EQ(count, c.count) << c.input << "|" << c.output;
    }
    Names("", "");
    EXPECT_EQ(Generate(),
              (std::vector<std::string>{"Code|Retval = Checkvane1.Execute();", "Item|Checkvane1|6"}));
}

TEST_F(CheckvaneDriverTest, AddVariableMatchesTheGeneratedNamesWithoutCase) {
    const auto address = Variable(TextValue("ana@example.org")), verdict = Variable();
    // Before GenerateScript no name is known.
    EXPECT_EQ(Add("Address", address.Get()), 0);
    Generate();
    EXPECT_EQ(Add("ADDRESS", address.Get()), 1);
    EXPECT_EQ(Add("verdict", verdict.Get()), 1);
    EXPECT_EQ(Add("Other", verdict.Get()), 0);
    // A number keeps the address of the earlier hand-over.
    EXPECT_EQ(Add("Address", Variable(vlm::Variant(int32_t{7})).Get()), 0);
    ProgramScript::Current().texts = {{"Result", "valid"}};
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"put_Email|ana@example.org", "state", "Result"}));
    EXPECT_EQ(ValueOf(verdict.Get()), "valid");
    // Names changed after the script was generated are not matched until it is generated again.
    Names("Input", "Output");
    EXPECT_EQ(Add("Input", address.Get()), 0);
    Generate();
    EXPECT_EQ(Add("Input", address.Get()), 1);
}

TEST_F(CheckvaneDriverTest, TheAddressIsTheInputTextWhenTheRunReachesTheDriver) {
    // Handed over empty, as at the start of a rule's run, then filled by a component ahead.
    const auto address = Variable();
    Generate();
    EXPECT_EQ(Add("Address", address.Get()), 0);
    PutVariableValueEx(address.Get(), TextValue("late@example.org").Get());
    EXPECT_EQ(Execute(), 1);
    // Then a number: the text of the run before is passed again.
    PutVariableValueEx(address.Get(), vlm::Variant(int32_t{5}).Get());
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"put_Email|late@example.org", "state", "Result",
                                                 "put_Email|late@example.org", "state", "Result"}));
}

TEST_F(CheckvaneDriverTest, TheFirstRunWithANumberPassesAnEmptyAddress) {
    Generate();
    EXPECT_EQ(Add("Address", Variable(vlm::Variant(int32_t{7})).Get()), 0);
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(Calls().front(), "put_Email|");
    // No output variable: nothing is stored, and the check still finished.
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(CheckvaneDriverTest, TheWaitPausesBeforeEachQueryUntilTheLimitHasPassed) {
    const struct Case {
        LONG timeout;
        std::vector<LONG> states;
        std::map<int, HRESULT> failures;
        LONG result;
        int queries;
        // What the host's log gets when the check did not finish.
        std::vector<std::string> logged;
    } cases[] = {
        // Finished at once: one pause, then the result.
        {30000, {3}, {}, 1, 1, {}},
        // Busy throughout: the query at 30.1 s is the first past the limit.
        {30000, {1}, {}, 0, 301, {"CKV: The check did not finish within 30000 ms"}},
        // Finished in the pass that passes the limit: the result still counts.
        {100, {1, 3}, {}, 1, 2, {}},
        // No limit: waits until the state is 3, however long.
        {0, std::vector<LONG>(5000, 0), {}, 0, -1, {}},
        // A failing query ends the wait.
        {0, {1}, {{2, E_FAIL}}, 0, 3, {"CKV: Error: get_State failed. Code: 80004005"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeout) + " " + std::to_string(c.queries));
        ProgramScript::Current() = {};
        logger->entries.clear();
        std::vector<LONG> states = c.states;
        if (c.queries < 0)
            states.push_back(3);
        ProgramScript::Current().states = states;
        ProgramScript::Current().stateFailures = c.failures;
        ProgramScript::Current().texts = {{"Result", "valid"}};
        Timeout(c.timeout);
        clock.sleeps = 0;
        const std::uint64_t start = clock.now;
        const auto verdict = Variable();
        Generate();
        Add("Verdict", verdict.Get());
        const LONG expected = c.queries < 0 ? 1 : c.result;
        EXPECT_EQ(Execute(), expected);
        const int queries = c.queries < 0 ? static_cast<int>(states.size()) : c.queries;
        EXPECT_EQ(ProgramScript::Current().stateReads, queries);
        EXPECT_EQ(clock.sleeps, queries);
        EXPECT_EQ(clock.now - start, 100u * static_cast<unsigned>(queries));
        EXPECT_EQ(ValueOf(verdict.Get()), expected ? "valid" : "(empty)");
        EXPECT_EQ(LoggedErrors(), c.logged);
    }
}

TEST_F(CheckvaneDriverTest, TheDebuggerGetsTheCommentAndTheLogEitherWay) {
    const auto debugger = Attach();
    ProgramScript::Current().texts = {
        {"Result", "valid"}, {"Comment", "mailbox exists"}, {"Log", "RCPT 250"}};
    Generate();
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{"Checkvane comment:", "mailbox exists",
                                                         "Checkvane log:", "RCPT 250", "Status: Succeeded"}));
    // Unfinished, with failing text calls: the lines are still written, with empty texts.
    debugger->lines.clear();
    ProgramScript::Current() = {};
    ProgramScript::Current().states = {1};
    ProgramScript::Current().failures = {{"Comment", E_FAIL}, {"Log", E_FAIL}};
    Timeout(200);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{"Checkvane comment:", "", "Checkvane log:", "",
                                                         "(type 2) The check did not finish within 200 ms",
                                                         "Status: Failed"}));
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(CheckvaneDriverTest, AProgramThatCannotBeMadeIsLogged) {
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        program.reset();
        if (registered)
            program.emplace(ScopedClass::Of<FakeBareProgram>(CLSID_CheckvaneVerifier));
        logger->entries.clear();
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"CKV: Create Checkvane Component"});
    }
    const auto debugger = Attach();
    logger->entries.clear();
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"(type 2) Create Checkvane Component", "Status: Failed"}));
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

} // namespace checkvane_driver_test
