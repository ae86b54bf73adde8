// The Sendwick driver in-process against a stand-in of the program: the filled texts in their call
// order, the status text of every error code, the failures that stop the run, and what it declares.
#include "senders/SendwickProcessor.h"

#include "output/tests/OutputTestSupport.h"
#include "senders/tests/ProgramFakes.h"

namespace sendwick_driver_test {

// Runs the driver against FakeSendwick, which is registered under the mailer's class id and
// records its calls in the shared ProgramScript. The constructor clears that script, names the
// driver Sendwick1 and names Status as the variable that gets the result text. A test puts texts
// into the descriptor, calls Bind to generate the script and hand over the variables, then calls
// Execute and compares the recorded calls, the status variable and the logged errors. The script
// and the logger outlive a single run, so tests that loop over cases clear both before each round.
class SendwickDriverTest : public OutputFixture {
protected:
    SendwickDriverTest() {
        ProgramScript::Current() = {};
        EXPECT_EQ(vlm::CreateObject(driver), S_OK);
        driver->Descriptor()->put_ScriptName(Text("Sendwick1").Get());
        driver->Descriptor()->put_String(Text("Status").Get());
    }
    IKVBProcessor* Processor() { return driver->MainDispatch(); }
    // Generates the script first and adds the variables after it, the order in which a run needs
    // them. The returned list holds what the driver declared to the engine, so a test can check
    // the declarations or ignore them and only have its variables bound.
    std::vector<std::string> Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(driver->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            // Starts at 0 so that the check for 1 shows the processor itself reported the variable
            // as kept.
            LONG kept = 0;
            EXPECT_EQ(Processor()->AddVariable(Text(name).Get(), variable, &kept), S_OK);
            EXPECT_EQ(kept, 1);
        }
        return engine->calls;
    }
    LONG Execute() {
        // Starts at -1, which is neither success (1) nor failure (0), so an Execute that leaves
        // the result unset is noticed.
        LONG result = -1;
        EXPECT_EQ(Processor()->Execute(&result), S_OK);
        return result;
    }
    static std::vector<std::string>& Calls() { return ProgramScript::Current().calls; }

    ComPtr<CKVBSWKProcessor> driver;
    // Optional so that a test can drop the registration and put another class in its place. As a
    // member initialiser it is in force before the constructor's body runs.
    std::optional<ScopedClass> program{ScopedClass::Of<FakeSendwick>(CLSID_SendwickMailer)};
};

TEST_F(SendwickDriverTest, TheFilledTextsGoToTheProgramInItsOrder) {
    PutCustom(driver->Descriptor(), "From", "<%Sender%>");
    PutCustom(driver->Descriptor(), "To", "<%Rcpt%>, boss@example.org");
    PutCustom(driver->Descriptor(), "Subject", "Order <%OrderNo%> <%Missing%>");
    PutCustom(driver->Descriptor(), "Headers", "X-Order: <%OrderNo%>");
    PutCustom(driver->Descriptor(), "Body", "Line 1\r\nLine <%Count%>");
    // The values are bound under the names used in the texts. Missing gets no variable on purpose,
    // yet it is still declared to the engine.
    const auto sender = Variable(TextValue("shop@example.org")),
               rcpt = Variable(TextValue("ana@example.org"));
    const auto number = Variable(TextValue("17")), count = Variable(vlm::Variant(int32_t{2}));
    const auto status = Variable(TextValue("before"));
    // The declarations come sorted by name, not in the order of the texts, and each name comes
    // once although OrderNo is used in two of them. Status stands in no text; it is declared
    // because it is the result variable.
    EXPECT_EQ(Bind({{"Sender", sender.Get()},
                    {"Rcpt", rcpt.Get()},
                    {"OrderNo", number.Get()},
                    {"Count", count.Get()},
                    {"Status", status.Get()}}),
              (std::vector<std::string>{
                  "Variable2|Sendwick1|Count|Count|(null)", "Variable2|Sendwick1|Missing|Missing|(null)",
                  "Variable2|Sendwick1|OrderNo|OrderNo|(null)", "Variable2|Sendwick1|Rcpt|Rcpt|(null)",
                  "Variable2|Sendwick1|Sender|Sender|(null)", "Variable2|Sendwick1|Status|Status|(null)",
                  "Code|Sendwick1.Execute();", "Item|Sendwick1|6"}));
    EXPECT_EQ(Execute(), 1);
    // A number fills its text; a name without a variable fills nothing.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"put_Email|shop@example.org",
                                        "put_To|ana@example.org, boss@example.org", "put_Subject|Order 17 ",
                                        "put_Kludges|X-Order: 17", "put_Body|Line 1\r\nLine 2", "Send"}));
    EXPECT_EQ(ValueOf(status.Get()), "succeeded");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(SendwickDriverTest, AFailedSendStoresTheReasonOfItsErrorCode) {
    // Each row gives what Send returns, the error code the program then reports, the result of
    // asking for that code, and the expected status and log line. S_FALSE in the first row is a
    // success code in COM, but here it counts as a failed send.
    const struct Case {
        HRESULT send;
        LONG code;
        HRESULT query;
        const char* status;
        const char* logged; // "" for none
    } cases[] = {
        {S_FALSE, 1, S_OK, "Invalid sender email", ""},
        {E_FAIL, 2, S_OK, "Invalid recipient email", ""},
        {E_FAIL, 3, S_OK, "File read/write error", ""},
        {E_FAIL, 4, S_OK, "Not enough memory", ""},
        {E_FAIL, 0, S_OK, "Unknown error", ""},
        {E_FAIL, 5, S_OK, "Unknown error", ""},
        {E_FAIL, -1, S_OK, "Unknown error", ""},
        {E_FAIL, 2, E_UNEXPECTED, "Unknown error", "SWK: Error: Send() call failed. Code: 8000ffff"},
    };
    for (const Case& c : cases) {
        // The code is joined to the status because several rows share "Unknown error"; a failure
        // then shows, for example, "Unknown error5".
        SCOPED_TRACE(c.status + std::to_string(c.code));
        ProgramScript::Current() = {};
        ProgramScript::Current().sendResult = c.send;
        ProgramScript::Current().errorCode = c.code;
        // Only the last row makes the query itself fail. Its error code 2 must then not be used,
        // so the status is "Unknown error" and not "Invalid recipient email", and the logged
        // 8000ffff is the query's result, not the E_FAIL of Send.
        if (c.query != S_OK)
            ProgramScript::Current().failures = {{"get_ErrorCode", c.query}};
        logger->entries.clear();
        const auto status = Variable();
        Bind({{"Status", status.Get()}});
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(ValueOf(status.Get()), c.status);
        // The code is asked for after Send, and nothing is called on the program after that.
        EXPECT_EQ(Calls().back(), "get_ErrorCode");
        EXPECT_EQ(LoggedErrors(),
                  *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

TEST_F(SendwickDriverTest, AFailingPutStopsTheRunAndStoresNoStatus) {
    // Listed in the driver's call order, which the count check below relies on. No texts are set
    // in this test, so it also shows that each put is made for an unset text.
    const std::pair<const char*, const char*> puts[] = {{"put_Email", "put_Email call"},
                                                        {"put_To", "put_To call"},
                                                        {"put_Subject", "put_Subject call"},
                                                        {"put_Kludges", "put_Kludges call"},
                                                        {"put_Body", "put_Body call"}};
    for (std::size_t i = 0; i < std::size(puts); ++i) {
        SCOPED_TRACE(puts[i].first);
        ProgramScript::Current() = {};
        // The failure is tied to one call by its name; the calls before it succeed.
        ProgramScript::Current().failures = {{puts[i].first, static_cast<HRESULT>(0x800A0005)}};
        logger->entries.clear();
        const auto status = Variable(TextValue("before"));
        Bind({{"Status", status.Get()}});
        EXPECT_EQ(Execute(), 0);
        // The failing call is recorded too and must be the last. For put_Subject, i is 2 and three
        // calls are expected: put_Email, put_To and put_Subject. Send is therefore not reached.
        EXPECT_EQ(Calls().size(), i + 1);
        EXPECT_EQ(ValueOf(status.Get()), "before");
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{std::string("SWK: Error: ") + puts[i].second +
                                                           " failed. Code: 800a0005"});
    }
}

TEST_F(SendwickDriverTest, AProgramThatCannotBeMadeIsLogged) {
    // Attaches a debugger to the current processor and returns it, so that the caller can read its
    // lines. It is called only after the loop, because the loop expects the error in the log.
    const auto debugger = [&] {
        ComPtr<OutputTestDebugger> attached;
        vlm::CreateObject(attached);
        ComPtr<IKVBDebugSupport> support;
        EXPECT_EQ(QueryInterfaceTo(Processor(), support), S_OK);
        support->put_Debugger(attached.Get());
        return attached;
    };
    // The first round has no class registered at all, the second has one that the driver cannot
    // use. Both must end in the same single log line and leave the status untouched.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        program.reset();
        if (registered)
            program.emplace(ScopedClass::Of<FakeBareProgram>(CLSID_SendwickMailer));
        logger->entries.clear();
        const auto status = Variable(TextValue("before"));
        Bind({{"Status", status.Get()}});
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(ValueOf(status.Get()), "before");
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"SWK: Create Sendwick Component"});
    }
    // With a debugger the line goes to it alone, before the status.
    const auto attached = debugger();
    logger->entries.clear();
    EXPECT_EQ(Execute(), 0);
    // The debugger's line has a type in front and lacks the "SWK: " prefix of the log.
    EXPECT_EQ(attached->lines,
              (std::vector<std::string>{"(type 2) Create Sendwick Component", "Status: Failed"}));
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(SendwickDriverTest, TheResultVariableIsUsedAsTyped) {
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(Processor(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // Without texts the result variable is the only one counted.
    EXPECT_EQ(count, 1);
    // A placeholder in the name is not filled, and a name that is no identifier is not declared.
    driver->Descriptor()->put_String(Text("<%Status%>").Get());
    const auto status = Variable(TextValue("before"));
    // The engine gets no Variable2 call for this name, but AddVariable still keeps the variable,
    // and the status reaches it under the literal name, brackets and percent signs included.
    EXPECT_EQ(Bind({{"<%Status%>", status.Get()}}),
              (std::vector<std::string>{"Code|Sendwick1.Execute();", "Item|Sendwick1|6"}));
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(status.Get()), "succeeded");
    // No name: the status is stored nowhere, and the run still succeeds.
    driver->Descriptor()->put_String(Text("").Get());
    variables->GetVariableCount(&count);
    EXPECT_EQ(count, 0);
    Bind({});
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

} // namespace sendwick_driver_test
