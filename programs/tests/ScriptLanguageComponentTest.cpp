// The script-language components in-process: their identities, what they write into the rule's script,
// how they drive their language engine (a recording stand-in), and the failed-preparation path.
#include "programs/ScriptLanguageComponents.h"

#include "output/tests/OutputTestSupport.h"
#include "platform/com/ActiveScript.h"
#include "platform/win32/FailureTally.h"

namespace script_language_component_test {

// The language engine the components obtain: records every call; Prepare, ParseText and Execute answer
// what the test sets.
class LanguageTestEngine final
    : public vlm::ComClass<LanguageTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    // The component creates its engine through the class registration, so a test holds no pointer
    // to the instance. The record and the answers are static for that reason: they are shared by
    // each instance and outlive a test, and the fixture's constructor has to reset them.
    static inline std::vector<std::string> calls;
    static inline HRESULT prepareResult = S_OK;
    static inline HRESULT parseResult = S_OK;
    static inline HRESULT executeResult = S_OK;

    HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo*) override {
        // An entry reads "Item|name|flags", with "|none" added when the object is null. An
        // expected "Item|a|6" therefore also proves that a real object was handed over.
        calls.push_back("Item|" + Ansi(name) + "|" + std::to_string(flags) + (object ? "" : "|none"));
        return S_OK;
    }
    HRESULT put_Code(BSTR code) override {
        calls.push_back("Code|" + Ansi(code));
        return S_OK;
    }
    HRESULT Prepare(const CLSID* language, LONG mode) override {
        // Recorded before the answer is given, so a Prepare that is set to fail still leaves its
        // entry; the failed-preparation test compares against exactly that.
        calls.push_back("Prepare|" + vlm::GuidToString(*language) + "|" + std::to_string(mode));
        return prepareResult;
    }
    HRESULT ParseText() override {
        calls.push_back("ParseText");
        return parseResult;
    }
    HRESULT Execute() override {
        calls.push_back("Execute");
        return executeResult;
    }
    HRESULT InitNew() override {
        calls.push_back("InitNew");
        return S_OK;
    }
    HRESULT Close() override {
        calls.push_back("Close");
        return S_OK;
    }
    // This and the methods below it fail without leaving a record, so a call to one of them would
    // not show up in the compared lists.
    HRESULT put_Variable(BSTR) override { return E_NOTIMPL; }
    HRESULT put_Variable2(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT get_Code(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Variable(BSTR*) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR) override { return E_NOTIMPL; }
    HRESULT EndRule() override { return E_NOTIMPL; }
    HRESULT get_Rule(BSTR*) override { return E_NOTIMPL; }

private:
    static std::string Ansi(BSTR text) {
        // The length comes from the BSTR itself, not from a terminator, and a null BSTR becomes
        // "(null)" so that the record keeps it apart from an empty text.
        return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
    }
};

// A rule engine that knows the item "debug" (it answers IActiveScriptSite).
class DebugRuleEngine final
    : public vlm::ComClass<DebugRuleEngine, vlm::DispatchImpl<IKVBScriptEngine>, IActiveScriptSite> {
public:
    // Pieces are joined without a separator, so a test sees the whole script text but not how many
    // put_Code calls delivered it.
    std::string code;
    HRESULT put_Code(BSTR piece) override {
        code += vlm::WideToAnsi(std::u16string_view(piece, SysStringLen(piece)));
        return S_OK;
    }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** item, ITypeInfo** info) override {
        // The type information pointer may be null, but item must not be. Both outputs are cleared
        // before the name is looked at, so an unknown name leaves the caller with null and not
        // with an old pointer.
        if (info)
            *info = nullptr;
        *item = nullptr;
        // An exact comparison of the whole name: "Debug" or "debug1" would not be found.
        if (std::u16string_view(name) != u"debug")
            return TYPE_E_ELEMENTNOTFOUND;
        *item = static_cast<IActiveScriptSite*>(this);
        // The caller receives its own reference and has to release it. Without this the caller's
        // release would use up the reference the test still holds.
        AddRef();
        return S_OK;
    }
    HRESULT PutItemInfo(BSTR, ULONG, IUnknown*, ITypeInfo*) override { return S_OK; }
    HRESULT put_Variable(BSTR) override { return S_OK; }
    HRESULT put_Variable2(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT Prepare(const CLSID*, LONG) override { return E_NOTIMPL; }
    HRESULT ParseText() override { return E_NOTIMPL; }
    HRESULT Execute() override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT get_Code(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Variable(BSTR*) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR) override { return E_NOTIMPL; }
    HRESULT EndRule() override { return E_NOTIMPL; }
    HRESULT get_Rule(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError*) override { return S_OK; }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }
};

// One row holds what the tests expect of one component. The clsid is the component to create,
// while engine and mode are the two arguments it must pass to Prepare. The language is the source
// name in front of its logged error and differs from name: "Perl" logs as "PerlScript".
struct Member {
    const char* name;
    CLSID clsid;
    const char* renderTitle;
    const char* internalName;
    LONG command;
    const char* help;
    CLSID engine;
    // The tests tie the moment of parsing to this value: with 1 the code is parsed once, during
    // generation, and with 3 it is parsed at each Execute.
    LONG mode;
    const char* language;
};

const Member kMembers[] = {
    {"Perl", CLSID_KVBPerlScriptCode, "Perl Script Component", "PLScriptComponent", 0x2209,
     "vlm.chm::/html/PLScriptCode.htm", CLSID_PerlScript, 1, "PerlScript"},
    {"Python", CLSID_KVBPytonScriptCode, "Python Script Component", "PYScriptComponent", 0x2211,
     "vlm.chm::/html/PYScriptCode.htm", CLSID_PytonScript, 3, "PythonScript"},
    {"Ruby", CLSID_KVBRubyScriptCode, "Ruby Script Component", "RBScriptComponent", 0x2210,
     "vlm.chm::/html/RBScriptCode.htm", CLSID_RubyScript, 3, "RubyScript"},
    {"Tcl", CLSID_KVBTclScriptCode, "Tcl Script Component", "TclScriptComponent", 0x2212,
     "vlm.chm::/html/TclScriptCode.htm", CLSID_TclScript, 3, "TclScript"},
    {"VBScript", CLSID_KVBVBScriptCode, "VBScript Component", "VBSComponent", 0x2206,
     "vlm.chm::/html/VBScriptCode.htm", CLSID_VBScript, 1, "VBScript"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Member;
// otherwise a failing test would print the row as raw bytes.
void PrintTo(const Member& member, std::ostream* out) {
    *out << member.name;
}

class ScriptLanguageComponent : public OutputFixture, public ::testing::WithParamInterface<Member> {
protected:
    // The members below are already built when this body runs, so the classes are in place before
    // the component is created from its CLSID. The static record is emptied first, which keeps
    // calls from an earlier test out of this one.
    ScriptLanguageComponent() {
        LanguageTestEngine::calls.clear();
        LanguageTestEngine::prepareResult = S_OK;
        LanguageTestEngine::parseResult = S_OK;
        LanguageTestEngine::executeResult = S_OK;
        processor = Create<IKVBProcessor>(GetParam().clsid);
        descriptor = DescriptorOf(processor.Get());
        // This name comes back in the expected output, both as the prefix in "Code1.Execute();"
        // and as the item "Code1".
        descriptor->put_ScriptName(Text("Code1").Get());
        QueryInterfaceTo(processor.Get(), ui);
    }
    // Each call makes a new rule engine and returns it, so its calls start empty. The language
    // engine's calls land in the static list instead, which keeps growing until a test clears it.
    ComPtr<ScriptTestEngine> Generate() {
        ComPtr<ScriptTestEngine> rule;
        vlm::CreateObject(rule);
        // S_OK is expected even when the language engine cannot be prepared, since the
        // failed-preparation test generates through here too.
        EXPECT_EQ(ui->GenerateScript(rule.Get(), 0), S_OK);
        return rule;
    }
    std::string Prepared() const {
        return "Prepare|" + vlm::GuidToString(GetParam().engine) + "|" + std::to_string(GetParam().mode);
    }
    // The language engine's calls of one generation: Prepare, InitNew, the code, and ParseText in mode 1.
    std::vector<std::string> GenerationCalls(const std::string& code) const {
        std::vector<std::string> expected{Prepared(), "InitNew", "Code|" + code};
        // Mode 3 gets no ParseText here because it parses at each run; the run test expects the
        // call there instead.
        if (GetParam().mode == 1)
            expected.push_back("ParseText");
        return expected;
    }

    // Declared ahead of the pointers on purpose: members are destroyed in reverse order, so the
    // component is released before these go. Each row has all five classes at hand, though a test
    // creates just the one of its row.
    ScopedClass memberClasses[5] = {
        ScopedClass::Of<CKVBPerlScriptCode>(CLSID_KVBPerlScriptCode),
        ScopedClass::Of<CKVBPytonScriptCode>(CLSID_KVBPytonScriptCode),
        ScopedClass::Of<CKVBRubyScriptCode>(CLSID_KVBRubyScriptCode),
        ScopedClass::Of<CKVBTclScriptCode>(CLSID_KVBTclScriptCode),
        ScopedClass::Of<CKVBVBScriptCode>(CLSID_KVBVBScriptCode),
    };
    ScopedClass engineClass = ScopedClass::Of<LanguageTestEngine>(CLSID_KVBScriptEngine);
    ComPtr<IKVBProcessor> processor;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IKVBUserInterface> ui;
};

TEST_P(ScriptLanguageComponent, IdentityAndDefaults) {
    const Member& member = GetParam();
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), member.renderTitle);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName),
              member.internalName);
    // The starting values differ from the expected ones (0 against 4, -1 against 0, 0 against 1),
    // so a getter that writes nothing fails the test instead of passing by luck.
    LONG category = 0, safe = -1, safeable = 0, command = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    ui->GetCommandId(&command);
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    EXPECT_EQ(command, member.command);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), member.help);
}

TEST_P(ScriptLanguageComponent, WritesHandOversThenTheCallAndLoadsTheCode) {
    // Ten characters over the limit: the name must be cut to the limit, not dropped, and the same
    // cut name must appear in the declaration and in the hand-over.
    const std::string longLine(kKVBMaxScriptLanguageVariableLine + 10, 'v');
    const std::string cut = longLine.substr(0, kKVBMaxScriptLanguageVariableLine);
    // A line that is no script identifier is left out: it would break the whole rule's script.
    processor->put_CustomString(
        Text("Count\r\n\n Spaced \n" + longLine + "\norder-no\na b\nsay\"hi\nNumber\nLast\n").Get());
    descriptor->put_String(Text("user code").Get());
    ComPtr<ScriptTestEngine> rule = Generate();
    // Of nine lines three survive: Count, the cut name and Last. " Spaced " is not trimmed into a
    // name, and Number is left out as well although it is spelled like an identifier; it names a
    // built-in object of JScript. Each survivor gives a declaration and then its hand-over, in
    // list order, and the final piece and the item follow.
    EXPECT_EQ(rule->calls, (std::vector<std::string>{
                               "Variable|Count new Object",
                               "Code|Code1.AddVariable(\"Count\",Count);",
                               "Variable|" + cut + " new Object",
                               "Code|Code1.AddVariable(\"" + cut + "\"," + cut + ");",
                               "Variable|Last new Object",
                               "Code|Code1.AddVariable(\"Last\",Last);",
                               "Code|Code1.AddVariable(\"message\", message);\nCode1.Execute();",
                               "Item|Code1|6",
                           }));
    EXPECT_EQ(LanguageTestEngine::calls, GenerationCalls("user code"));
    // Empty lines count as variables of the list, and a final line feed ends the last line.
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // Count, the empty line, " Spaced ", the long line, order-no, "a b", say"hi, Number and Last
    // make nine; the lines left out of the script still count here.
    EXPECT_EQ(count, 9);

    // With Safe, a rule that has "debug", and no list: the final piece alone, handing "debug" on too.
    descriptor->put_Safe(1);
    // A null text stands for no list at all, so no hand-over may remain from the one set before.
    processor->put_CustomString(nullptr);
    ComPtr<DebugRuleEngine> debugRule;
    vlm::CreateObject(debugRule);
    // The second generation has to be compared alone, and the component still holds the engine
    // from the first.
    LanguageTestEngine::calls.clear();
    EXPECT_EQ(ui->GenerateScript(debugRule.Get(), 0), S_OK);
    EXPECT_EQ(debugRule->code,
              "Code1.AddVariable(\"message\", message);\nCode1.AddVariable(\"debug\", debug);\n"
              "Retval = Code1.Execute();");
    // The same language engine again: prepared, emptied and loaded anew.
    EXPECT_EQ(LanguageTestEngine::calls, GenerationCalls("user code"));
}

TEST_P(ScriptLanguageComponent, RunsTheCodeAndReportsOnlyOneOrZero) {
    // Starting at -1 shows that Execute really writes the 0. The return value stays S_OK
    // throughout this test; success or failure is told by result alone.
    LONG result = -1;
    EXPECT_EQ(processor->Execute(&result), S_OK);
    EXPECT_EQ(result, 0) << "no language engine before the script is generated";
    EXPECT_EQ(processor->AddVariable(Text("early").Get(), nullptr, &result), S_OK);
    EXPECT_EQ(result, 1);

    Generate();
    ComPtr<IDispatchEx> variable = Variable();
    // Drops the generation's calls, so the list below holds just the hand-over and the run.
    LanguageTestEngine::calls.clear();
    EXPECT_EQ(processor->AddVariable(Text("a").Get(), variable.Get(), &result), S_OK);
    EXPECT_EQ(result, 1);
    ComPtr<OutputTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), support), S_OK);
    support->put_Debugger(debugger.Get());
    EXPECT_EQ(processor->Execute(&result), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(debugger->lines, std::vector<std::string>{}) << "the user's code writes its own trace";
    support->ReleaseDebugger();
    // A variable added after generation goes straight to the language engine as an item, ahead of
    // the run.
    std::vector<std::string> run{"Item|a|6"};
    if (GetParam().mode == 3)
        run.push_back("ParseText");
    run.push_back("Execute");
    EXPECT_EQ(LanguageTestEngine::calls, run);

    struct Failure {
        HRESULT parse, execute;
    };
    // With a parse failure a mode 1 row still reports 1, because Execute does not parse there,
    // while a mode 3 row reports 0. With a run failure both report 0.
    for (const Failure failure : {Failure{E_FAIL, S_OK}, Failure{S_OK, E_FAIL}}) {
        LanguageTestEngine::parseResult = failure.parse;
        LanguageTestEngine::executeResult = failure.execute;
        EXPECT_EQ(processor->Execute(&result), S_OK);
        // A parse failure counts only where the code is parsed before every run.
        const bool fails = failure.execute != S_OK || GetParam().mode == 3;
        EXPECT_EQ(result, fails ? 0 : 1);
    }

    LanguageTestEngine::calls.clear();
    EXPECT_EQ(ui->Close(), S_OK);
    EXPECT_EQ(LanguageTestEngine::calls, std::vector<std::string>{"Close"});
    // After Close the component is back where it was before generation: the call succeeds and
    // reports 0.
    EXPECT_EQ(processor->Execute(&result), S_OK);
    EXPECT_EQ(result, 0);
}

TEST_P(ScriptLanguageComponent, AnEngineThatCannotBePreparedLeavesOnlyTheItem) {
    LanguageTestEngine::prepareResult = REGDB_E_CLASSNOTREG;
    processor->put_CustomString(Text("a\nb").Get());
    descriptor->put_String(Text("code").Get());
    // The count runs on across tests in the process, so the check uses the difference.
    const std::uint64_t madeFailures = vlm::ScriptFailureCount();
    ComPtr<ScriptTestEngine> rule = Generate();
    EXPECT_EQ(vlm::ScriptFailureCount() - madeFailures, 1u) << "each message the rule takes fails it";
    // The list "a\nb" would normally add two declarations and two hand-overs. None of them may
    // appear, nor the final piece that calls Code1.Execute().
    EXPECT_EQ(rule->calls, std::vector<std::string>{"Item|Code1|6"});
    // The sequence stops at the failed Prepare: neither InitNew nor the code may reach an engine
    // that was not prepared.
    EXPECT_EQ(LanguageTestEngine::calls, std::vector<std::string>{Prepared()});
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{std::string(GetParam().language) +
                                                       ": Can't initialize script engine"});
}

INSTANTIATE_TEST_SUITE_P(Members, ScriptLanguageComponent, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<Member>& info) {
                             return std::string(info.param.name);
                         });

} // namespace script_language_component_test
