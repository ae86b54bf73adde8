// What the tests of the modifiers that rebuild the whole message share: messages written by Python's
// email package, the components and MIME libraries registered in a temporary home (the message and
// the modifiers made by class id, as a rule makes them), and Python's reading of a rebuilt message as
// a tree (PythonTrees.h).
#pragma once

#include "engine/tests/MessageTestSupport.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/text/BstrText.h"
#include "host/tests/VelmoraRun.h"
#include "iterators/tests/PythonTrees.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vlm::test {

// The script takes the target folder as its first argument and writes one .eml file for each name
// the tests use. The SMTP policy gives CRLF line ends. In "two" the attachment is first named X
// and the finished bytes are then patched, which puts an encoded word inside a quoted filename;
// "uu" carries its attachment as a uuencoded block within the body text.
inline const char* const kWriteRebuildMessages = R"PY(
import binascii, os, sys
from email import policy
from email.message import EmailMessage

BODY = 'Hello Ann,\nYour report is attached.\n'
HTML = '<p>Hello Ann,</p>\n'
PDF = b'%PDF-1.4\x00\x01\x02binary\xff'

def base():
    m = EmailMessage()
    m['Subject'] = 'Report'
    m['From'] = 'Shop <shop@example.com>'
    m['To'] = 'Ann <ann@example.org>'
    return m

def write(name, m):
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

m = base(); m.set_content(BODY); write('plain', m)
m = base(); m.set_content(BODY)
m.add_attachment(PDF, maintype='application', subtype='pdf', filename='report.pdf'); write('mixed', m)
m = base(); m.set_content(BODY); m.add_alternative(HTML, subtype='html'); write('alternative', m)
m = base(); m.set_content(BODY); m.add_alternative(HTML, subtype='html')
m.add_attachment(PDF, maintype='application', subtype='pdf', filename='report.pdf'); write('mixedalt', m)

m = base(); m.set_content(BODY)
m.add_attachment(b'abc', maintype='application', subtype='octet-stream', filename='a.bin')
m.add_attachment(PDF, maintype='application', subtype='pdf', filename='X')
with open(os.path.join(sys.argv[1], 'two.eml'), 'wb') as f:
    f.write(m.as_bytes(policy=policy.SMTP).replace(b'filename="X"',
                                                   b'filename="=?utf-8?q?R=C3=A9sum=C3=A9.PDF?="'))

m = base(); m.make_mixed()
m.add_attachment(b'abc', maintype='application', subtype='octet-stream', filename='a.bin')
m.add_attachment(PDF, maintype='application', subtype='pdf', filename='report.pdf'); write('allattach', m)

inner = EmailMessage()
inner.add_attachment(PDF, maintype='application', subtype='pdf', filename='report.pdf')
m = base(); m.set_content(BODY); m.make_mixed(); m.attach(inner); write('nested', m)

uu = b'begin 644 data.bin\n' + binascii.b2a_uu(b'hidden bytes') + b'`\nend\n'
m = base(); m.set_content('Before\n' + uu.decode() + 'After\n'); write('uu', m)
)PY";

// Keeps each WriteLog line as its log type, a blank and its text.
class RebuildTestDebugger final : public TestDebuggerBase<RebuildTestDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG type, VARIANT*) override {
        lines.push_back(std::to_string(type) + " " + Ansi(text));
        return S_OK;
    }
    // Kept in the order of the calls, so a test can compare a whole run's log in one go.
    std::vector<std::string> lines;
};

// One run of a modifier over a message: what Update answered and the message's text afterwards.
struct RebuildOutcome {
    // Starts at -1, which is neither of the answers 0 and 1 that the tests expect, so an Update
    // that never writes its result is noticed.
    LONG result = -1;
    std::string text;
};

class RebuildFixture : public MessageFixture {
protected:
    // The base set-up comes first because home is used right after it. The messages and the tree
    // script are written once and shared by the suite's tests.
    static void SetUpTestSuite() {
        MessageFixture::SetUpTestSuite();
        const std::string script = home->Path() + "/write.py";
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before Python starts.
        std::ofstream(script) << kWriteRebuildMessages;
        ASSERT_EQ(std::system(("python3 " + script + " " + home->Path()).c_str()), 0);
        std::ofstream(home->Path() + "/trees.py") << kPythonTrees;
    }

    static std::string MessageText(const std::string& name) {
        return testing::ReadFile(home->Path() + "/" + name + ".eml");
    }

    // A modifier of clsid with its Flags, String and custom properties set.
    static ComPtr<IKVBModifier> Modifier(const CLSID& clsid, LONG flags, const std::string& string,
                                         const std::map<std::string, Variant>& properties = {}) {
        // A function that returns a value cannot use the ASSERT macros, so a failed creation is
        // recorded with EXPECT and answered with null.
        ComPtr<IKVBModifier> modifier = CreateByClassId<IKVBModifier>(clsid);
        EXPECT_TRUE(modifier);
        if (!modifier)
            return nullptr;
        ComPtr<IKVBComponent> descriptor;
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        // The name turns up in the modifier's log as "ScriptName: Mod1", which the log comparisons
        // rely on.
        descriptor->put_ScriptName(Bstr(u"Mod1").Get());
        descriptor->put_Flags(flags);
        descriptor->put_String(KVBBstrText(string).Get());
        ComPtr<IKVBPropertyArray> custom;
        descriptor->get_CustomProperties(custom.ReleaseAndGetAddressOf());
        for (const auto& [name, value] : properties)
            put_CustomProperty(custom.Get(), name.c_str(), const_cast<Variant&>(value).Get());
        return modifier;
    }

    // Runs Update (field 0) over the named message, with debugger attached when given.
    static RebuildOutcome Run(IKVBModifier* modifier, const std::string& message,
                              IKVBDebugger* debugger = nullptr) {
        // The message is parsed afresh from its file for each run, so an earlier run's changes
        // never carry over.
        RebuildOutcome outcome;
        const ComPtr<IKVBMessage> target = Parsed(MessageText(message));
        EXPECT_EQ(target->Parse(), S_OK);
        // Stays null when no debugger is given or the modifier lacks the interface; the release
        // after Update is then skipped too.
        ComPtr<IKVBDebugSupport> support;
        if (debugger && SUCCEEDED(QueryInterfaceTo(modifier, support)))
            support->put_Debugger(debugger);
        EXPECT_EQ(modifier->Update(target.Get(), 0, &outcome.result), S_OK);
        if (support)
            support->ReleaseDebugger();
        // Read from the same object that Update was given, so it shows the change, or the original
        // text if there was none.
        outcome.text = ObjectText(target.Get(), &IKVBMessage::get_FullMessageObject);
        return outcome;
    }

    // Python's trees of the texts, in order.
    static std::vector<std::string> Trees(const std::vector<std::string>& texts) {
        std::string command = "python3 " + home->Path() + "/trees.py";
        // One Python process reads all the texts. The files out0.eml, out1.eml and so on are
        // overwritten by the next call.
        for (std::size_t at = 0; at < texts.size(); ++at) {
            const std::string path = home->Path() + "/out" + std::to_string(at) + ".eml";
            std::ofstream(path, std::ios::binary) << texts[at];
            command += " " + path;
        }
        const std::string out = home->Path() + "/trees.out";
        // Error output goes into the same file as the trees, so a failing script's message is
        // shown with the failure.
        EXPECT_EQ(std::system((command + " > " + out + " 2>&1").c_str()), 0) << testing::ReadFile(out);
        std::vector<std::string> trees;
        std::string all = testing::ReadFile(out);
        // Each tree ends with the six characters "=====\n", and anything after the last such line
        // is dropped. For "a\n=====\nb\n=====\n" the first end is 2 and the next start 8, which
        // gives "a\n" and "b\n". The trees keep their final LF.
        for (std::size_t start = 0, end; (end = all.find("=====\n", start)) != std::string::npos;
             start = end + 6)
            trees.push_back(all.substr(start, end - start));
        return trees;
    }
};

} // namespace vlm::test
