// The Calculator in-process: its descriptor and fragment, what it stores for a table of formulas,
// formats and variables, its trace and its two failure reports.
#include "programs/Calculator.h"
#include "programs/FormulaFill.h"

#include "output/tests/OutputTestSupport.h"

namespace calculator_test {

// Gives each test a fresh calculator, driven in the order Setup, Bind, Execute: the settings are
// stored on the descriptor, then the script is generated and the variables are bound, then the
// formula runs. Stored texts are read back from the variables and failures from the logger.
class CalculatorTest : public OutputFixture {
protected:
    // The class member below is initialized before this body runs, so Create finds the
    // calculator's class. The script name set here is the one that appears in the expected engine
    // calls and traces.
    CalculatorTest() {
        calculator = Create<IKVBProcessor>(CLSID_KVBCalculator);
        descriptor = DescriptorOf(calculator.Get());
        descriptor->put_ScriptName(Text("Calculator1").Get());
    }

    // The default result name is the one under which most tests bind their result variable; a test
    // that leaves it unbound gets a run that stores nothing.
    void Setup(const std::string& formula, const std::string& format, const std::string& result = "Result") {
        PutCustom(descriptor.Get(), "CalcText", formula);
        PutCustom(descriptor.Get(), "ResultFormat", format);
        PutCustom(descriptor.Get(), "ResultVariable", result);
    }
    // GenerateScript, then the variables bound as the rule script binds them; the calls the engine saw.
    std::vector<std::string> Bind(const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        // A new engine for each call keeps the returned list free of calls from an earlier Bind.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(calculator.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(calculator->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
        return engine->calls;
    }
    LONG Execute() {
        // Starting at -1 tells a result that was never written from both 0, a failed calculation,
        // and 1, a good one. The call itself answers S_OK in either case, so a failure shows in
        // the result alone.
        LONG result = -1;
        EXPECT_EQ(calculator->Execute(&result), S_OK);
        return result;
    }
    std::string CustomText(const char* name) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        // The value starts as a marker text, so a property that is not delivered shows up as
        // "(missing)" in the comparison, provided the call leaves the value alone.
        vlm::Variant value(std::u16string_view(u"(missing)"));
        get_CustomProperty(properties.Get(), name, value.Get());
        return value.Type() == VT_BSTR ? DebuggerTestText(value.Get()->bstrVal) : "(not text)";
    }

    // Declared before the two pointers because members are destroyed in reverse order: descriptor
    // and calculator are let go first, the class registration last.
    ScopedClass calculatorClass = ScopedClass::Of<CKVBCalculator>(CLSID_KVBCalculator);
    ComPtr<IKVBProcessor> calculator;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(CalculatorTest, DescriptorAndFragment) {
    // Each start value differs from the one expected below, so a getter that returns without
    // writing is noticed.
    LONG category = 0, safe = -1, safeable = 0, command = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Calculator");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "Calculator");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    // Read before Setup overwrites it, so this is the format a new calculator starts with.
    EXPECT_EQ(CustomText("ResultFormat"), "%d");
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(calculator.Get(), ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2221);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), "vlm.chm::/html/Calculator.htm");

    // The formula names b before a, and a twice. The calls expected below hold each name once,
    // sorted by character code, which puts the capitals of Format and Total ahead of a and b.
    Setup("<%b%> * <%a%> + <%a%>", "<%Format%>", "Total");
    // Switching Safe changes just the code line, which then assigns the outcome to Retval; the
    // variables declared around it stay the same.
    for (const LONG safeValue : {0, 1}) {
        descriptor->put_Safe(safeValue);
        const std::string call = safeValue ? "Retval = Calculator1.Execute();" : "Calculator1.Execute();";
        EXPECT_EQ(Bind({}), (std::vector<std::string>{"Variable2|Calculator1|Format|Format|(null)",
                                                      "Variable2|Calculator1|Total|Total|(null)",
                                                      "Variable2|Calculator1|a|a|(null)",
                                                      "Variable2|Calculator1|b|b|(null)", "Code|" + call,
                                                      "Item|Calculator1|6"}));
    }
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(calculator.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // Just the variable the calculator writes is counted, not the three its formula and format
    // read, so clearing the result name brings the count to 0.
    EXPECT_EQ(count, 1);
    PutCustom(descriptor.Get(), "ResultVariable", "");
    variables->GetVariableCount(&count);
    EXPECT_EQ(count, 0);
    // Without the result variable the six calls become five: Format, a, b, the code and the item.
    EXPECT_EQ(Bind({}).size(), 5u);
}

// Runs formula and format through the whole path, from the settings to the text in the result
// variable. "%d" leaves 7 / 2 at 3.5, and the Price case rounds by formula: 3.14159 * 100 + 0.5 is
// 314.659, its floor 314, and a hundredth of that 3.14. The Negative case gives 25, where a bare
// -5 ^ 2 would give -25, as ^ binds tighter than the sign.
TEST_F(CalculatorTest, StoresTheFormattedValue) {
    const struct Case {
        const char* formula;
        const char* format;
        const char* stored;
    } cases[] = {
        {"", "%d", "0"},
        {"7 / 2", "%d", "3.5"},
        {"42", "%05d", "00042"},
        {"42", "$%d", "$42"},
        {"1234567", "%d", "1234567"},
        {"255", "0x%08x", "0x000000ff"},
        {"<%a%> * 2", "%d", "42"},
        {"<%a%>\r\n+ <%a%>", "%d", "42"},
        {"max(sin(0), <%a%>)", "<%Format%>", "total 21.00"},
        {"floor(<%Price%> * 100 + 0.5) / 100", "%.2f", "3.14"},
        // A value is one number, as if bracketed.
        {"<%Negative%> ^ 2", "%d", "25"},
        {"2 * <%Padded%>", "%d", "30"},
    };
    const auto a = Variable(TextValue("21"));
    const auto format = Variable(TextValue("total %.2f"));
    const auto price = Variable(TextValue("3.14159"));
    const auto negative = Variable(TextValue("-5"));
    // Blanks and the line end around the number are accepted, and the exponent counts: 1.5e1 is
    // 15, doubled 30.
    const auto padded = Variable(TextValue(" 1.5e1\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        Setup(c.formula, c.format);
        // A new variable for each case, so a text left by the case before cannot pass for this
        // one's result.
        const auto result = Variable();
        Bind({{"a", a.Get()},
              {"Format", format.Get()},
              {"Price", price.Get()},
              {"Negative", negative.Get()},
              {"Padded", padded.Get()},
              {"Result", result.Get()}});
        EXPECT_EQ(Execute(), 1);
        EXPECT_EQ(ValueOf(result.Get()), c.stored);
    }
    // The log is not cleared inside the loop, so this covers the whole table.
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST(FormulaFill, AValueIsOneNumber) {
    // Blanks around the number, one sign, a bare fraction and leading zeros are accepted. "2e"
    // passes as well, in line with the formula language, which reads "1e" as 1.
    for (const char* number : {"5", "-5", "+5", " 12.25 ", "\t.5\r\n", "1e3", "1E-3", "2e", "007"}) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(KVBIsFormulaNumber(number));
    }
    // Refused are texts that would bring an operator, a bracket, a call or a second number into
    // the formula. A sign must touch its digits, a point needs a digit after it, and neither a
    // decimal comma nor hexadecimal is read.
    for (const char* other : {"", " ", "-", "5+1000", "5 6", "- 5", "--5", "5.", ".", "1,5", "0x10", "n/a",
                              "sin(1)", "5)", "1e3e3", "Value: 5"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(KVBIsFormulaNumber(other));
    }
}

// A number a script stored counts as its text; a value that is neither gives no number from the run before.
TEST_F(CalculatorTest, AValueThatIsNoLongerTextGivesNoNumberFromTheRunBefore) {
    Setup("<%a%> * 2", "%d");
    const auto a = Variable(TextValue("21"));
    const auto result = Variable();
    Bind({{"a", a.Get()}, {"Result", result.Get()}});
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(result.Get()), "42");
    // The variable is changed without a new Bind, so the run below shows that values are fetched
    // at each Execute and not kept from the binding.
    PutVariableValueEx(a.Get(), vlm::Variant(int32_t{5}).Get());
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(result.Get()), "10");
    PutVariableValueEx(a.Get(), vlm::Variant().Get());
    EXPECT_EQ(Execute(), 0);
    // This 10 is still the result of 5 * 2 from the second run: the failed third run stored
    // nothing. The logged message ends after the colon, since an empty value has no text to show.
    EXPECT_EQ(ValueOf(result.Get()), "10");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{
                                  "Calculator: Function: <%a%>\r\nError: The variable a holds no number: "});
}

TEST_F(CalculatorTest, NoResultVariableIsNoFailure) {
    // Two different cases: no result name is set at all, or one is set and no variable is bound to
    // it. Either way the calculation counts as done and its value is dropped.
    for (const std::string name : {"", "Unbound"}) {
        Setup("1 + 1", "%d", name);
        Bind({});
        EXPECT_EQ(Execute(), 1);
    }
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

TEST_F(CalculatorTest, FailuresAreLoggedAndStoreNothing) {
    // For a placeholder without a number the report quotes the formula up to and including that
    // placeholder, so "1 + <%Sum%> * 2" is shown as "1 + <%Sum%>". Faults of the formula itself
    // quote it whole, and faults of the format quote the format. The value takes exactly one
    // conversion: "%d%d" asks for more than there is, while "plain" and an empty format take none.
    const struct Case {
        const char* formula;
        const char* format;
        std::string logged;
    } cases[] = {
        // A placeholder stands for one number: no text or number (an object), or text that is not a number,
        // fails.
        {"<%Missing%> * 2", "%d", "Function: <%Missing%>\r\nError: The variable Missing holds no number: "},
        {"<%Number%> * 2", "%d", "Function: <%Number%>\r\nError: The variable Number holds no number: "},
        {"1 + <%Sum%> * 2", "%d", "Function: 1 + <%Sum%>\r\nError: The variable Sum holds no number: 5+1000"},
        {"(<%Text%>)", "%d", "Function: (<%Text%>\r\nError: The variable Text holds no number: Value: 5  "},
        {"<%Long%>", "%d",
         "Function: <%Long%>\r\nError: The variable Long holds no number: " + std::string(64, '7') + "..."},
        {"1 +", "%d",
         "Function: 1 +\r\nError: Expecting a variable, function, '(', number, not or negate operator."},
        {"1/0", "%d", "Function: 1/0\r\nError: Illegal calculation (division by zero, sqrt(-1) etc.)."},
        {"SIN(1)", "%d", "Function: SIN(1)\r\nError: Function not found: SIN"},
        {"1", "%d%d",
         "Output Format: %d%d\r\nError: boost::too_few_args: format-string referred to more arguments than "
         "were "
         "passed"},
        {"1", "",
         "Output Format: \r\nError: boost::too_many_args: format-string referred to fewer arguments than "
         "were passed"},
        {"1", "plain",
         "Output Format: plain\r\nError: boost::too_many_args: format-string referred to fewer "
         "arguments than were passed"},
        {"1", "%99999d", "Output Format: %99999d\r\nError: A number in the format is above 1024."},
    };
    const auto number = Variable(vlm::Variant(static_cast<IDispatch*>(Variable().Get())));
    const auto sum = Variable(TextValue("5+1000"));
    // The report shows the value on one line: the carriage return and line feed come out as the
    // two blanks at the end of the expected message.
    const auto text = Variable(TextValue("Value: 5\r\n"));
    // The closing x keeps a hundred digits from being a number. At 101 characters the value is
    // also too long to be quoted whole, so the report shows 64 of them and three dots.
    const auto longValue = Variable(TextValue(std::string(100, '7') + "x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        // Emptied for each case, so the single entry compared below is this case's own.
        logger->entries.clear();
        Setup(c.formula, c.format);
        // The variable starts with a text, so the last check of the loop can tell a result left
        // untouched from one that was emptied.
        const auto result = Variable(TextValue("before"));
        Bind({{"Number", number.Get()},
              {"Sum", sum.Get()},
              {"Text", text.Get()},
              {"Long", longValue.Get()},
              {"Result", result.Get()}});
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Calculator: " + c.logged});
        EXPECT_EQ(ValueOf(result.Get()), "before");
    }
}

TEST_F(CalculatorTest, OversizeTextsFail) {
    // Half the limit and one more digit: two copies exceed the limit by themselves, even when it
    // is odd. The format case uses one copy and must fail too, so a lower bound applies there.
    const auto big = Variable(TextValue(std::string(kKVBMaxFormulaText / 2 + 1, '1')));
    const auto result = Variable();
    for (const auto& [formula, format] : {std::pair<std::string, std::string>{"<%Big%> + <%Big%>", "%d"},
                                          std::pair<std::string, std::string>{"1", "%d<%Big%>"}}) {
        SCOPED_TRACE(format);
        logger->entries.clear();
        Setup(formula, format);
        Bind({{"Big", big.Get()}, {"Result", result.Get()}});
        EXPECT_EQ(Execute(), 0);
        const std::vector<std::string> errors = LoggedErrors();
        // Stops the test when the count is wrong, because errors[0] below would otherwise be read
        // from an empty list.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(" is longer than "), std::string::npos) << errors[0].substr(0, 100);
    }
    // Both cases share this variable, so it being empty shows that neither stored anything.
    EXPECT_EQ(ValueOf(result.Get()), "(empty)");
    // A megabyte of formula is computed.
    Setup(
        [] {
            // Starts at 1 character and grows by 2 until it reaches 1048576, which takes 524288
            // additions and ends at 1048577 characters; the sum is therefore 1 + 524288 = 524289.
            std::string text = "1";
            while (text.size() < (1u << 20))
                text += "+1";
            return text;
        }(),
        "%d");
    Bind({{"Result", result.Get()}});
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(ValueOf(result.Get()), "524289");
}

TEST_F(CalculatorTest, TheTraceShowsTheFilledTextsAndTheResult) {
    ComPtr<OutputTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(calculator.Get(), support), S_OK);
    // The debugger is attached before the runs, and from then on it receives the failure report in
    // place of the log.
    support->put_Debugger(debugger.Get());
    const auto a = Variable(TextValue("20"));
    const auto result = Variable();
    Setup("<%a%>\r\n+ 22", "[%d]");
    Bind({{"a", a.Get()}, {"Result", result.Get()}});
    EXPECT_EQ(Execute(), 1);
    // The value of a appears in the brackets it is given when filled in. The line break in the
    // formula becomes a newline and twelve blanks, which sets the second line under the text after
    // "Expression: ".
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{"RenderTitle: Calculator", "ScriptName: Calculator1",
                                                         "Expression: (20)\n            + 22\n",
                                                         "Output Format: [%d]", "Setup variable: Result",
                                                         "Variable data: [42]\n", "Status: Succeeded"}));
    debugger->lines.clear();
    Setup("1 +", "%d");
    Bind({{"Result", result.Get()}});
    EXPECT_EQ(Execute(), 0);
    // A failed run has no lines for the result variable: the report, marked as type 2, takes their
    // place ahead of the status.
    EXPECT_EQ(
        debugger->lines,
        (std::vector<std::string>{
            "RenderTitle: Calculator", "ScriptName: Calculator1", "Expression: 1 +\n", "Output Format: %d",
            "(type 2) Function: 1 +\r\nError: Expecting a variable, function, '(', number, not or negate "
            "operator.",
            "Status: Failed"}));
    // With a debugger attached the report goes to it alone.
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});
}

} // namespace calculator_test
