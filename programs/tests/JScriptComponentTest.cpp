// The JScript component in-process: its descriptor and the fragment it gives the script engine.
#include "programs/JScriptComponent.h"

#include "output/tests/OutputTestSupport.h"

namespace jscript_component_test {

// Creates the component by its class id and drives it only through its COM interfaces. The fixture
// takes the descriptor from the processor and gives it a script name. Generate passes a fresh
// recording engine to the component and returns the calls it received as text. Tests set code and
// globals first and then call Generate, since the calls reflect the properties held at that
// moment.
class JScriptComponentTest : public OutputFixture {
protected:
    JScriptComponentTest() {
        processor = Create<IKVBProcessor>(CLSID_KVBJScriptProcessor);
        descriptor = DescriptorOf(processor.Get());
        descriptor->put_ScriptName(Text("JSComponent1").Get());
    }
    std::vector<std::string> Generate() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(processor.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }

    // Stands first so that its initializer has run before the constructor body creates the
    // processor, and so that it is destroyed after both pointers.
    ScopedClass processorClass = ScopedClass::Of<CKVBJScriptProcessor>(CLSID_KVBJScriptProcessor);
    ComPtr<IKVBProcessor> processor;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(JScriptComponentTest, DescriptorAndInterfaces) {
    LONG command = 0, result = 0;
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "JScript Component");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "JSComponent");
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2205);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), "vlm.chm::/html/JScriptCode.htm");
    // The component takes part in a rule through its script text alone, so running it or binding a
    // variable to it is refused.
    EXPECT_EQ(processor->Execute(&result), E_NOTIMPL);
    EXPECT_EQ(processor->AddVariable(Text("a").Get(), nullptr, &result), E_NOTIMPL);
}

TEST_F(JScriptComponentTest, DeclaresTheListedGlobalsThenPlacesTheCodeAsItStands) {
    // With no globals and no code set, the engine still gets an empty code fragment and the item.
    EXPECT_EQ(Generate(), (std::vector<std::string>{"Code|", "Item|JSComponent1|6"}));

    // Ten characters over the limit, so the declared name must come out cut to the limit instead
    // of being dropped.
    const std::string longLine(kKVBMaxScriptVariableLine + 10, 'v');
    // A line that is no script identifier is left out: it would break the whole rule's script.
    processor->put_CustomString(
        Text("Count\r\n\n Spaced \n" + longLine + "\norder-no\na b\nsay\"hi\nNumber\nLast").Get());
    descriptor->put_String(Text("Count.value = 1;\r\nRetval = 0;").Get());
    // Declarations come before the code, whose \r\n stays unchanged. " Spaced " is not trimmed
    // into an identifier, and Number is left out although it is spelled like one.
    EXPECT_EQ(Generate(), (std::vector<std::string>{
                              "Variable|Count new Object",
                              "Variable|" + longLine.substr(0, kKVBMaxScriptVariableLine) + " new Object",
                              "Variable|Last new Object", "Code|Count.value = 1;\r\nRetval = 0;",
                              "Item|JSComponent1|6"}));
    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(processor.Get(), variables), S_OK);
    LONG count = 0;
    variables->GetVariableCount(&count);
    // Counts the eight non-empty lines of the list, including those that were not declared to the
    // engine.
    EXPECT_EQ(count, 8);
}

} // namespace jscript_component_test
