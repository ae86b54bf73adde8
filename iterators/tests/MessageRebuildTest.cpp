// The Message Parts Modifier and the Attachments Modifier over messages Python's email package wrote:
// each case runs Update on a parsed message and lets Python read the message it was given back.
#include "iterators/AttachModifier.h"
#include "iterators/SourceModifier.h"
#include "iterators/tests/MessageRebuildSupport.h"

#include "framework/tests/ComponentIdentity.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"

#include <filesystem>
#include <functional>

namespace {

using vlm::test::RebuildFixture;
using vlm::test::RebuildOutcome;
using vlm::test::RebuildTestDebugger;

// The lines of a tree, each ended by LF.
std::string Tree(std::initializer_list<std::string> lines) {
    std::string tree;
    for (const std::string& line : lines)
        tree += line + "\n";
    return tree;
}
// A line one level down, or two.
std::string In1(const std::string& line) {
    // Two blanks for each level of nesting, as the tree script indents its lines.
    return "  " + line;
}
std::string In2(const std::string& line) {
    return "    " + line;
}

const std::string kPlain = "text/plain b'Hello Ann,\\nYour report is attached.\\n'";
const std::string kPdf = "application/pdf name=report.pdf b'%PDF-1.4\\x00\\x01\\x02binary\\xff'";
// The transfer encoding tells the two html parts apart: 7bit is the one Python wrote,
// quoted-printable the one a modifier added.
const std::string kHtml = "text/html cte=7bit b'<p>Hello Ann,</p>\\n'";
const std::string kNewHtml = "text/html cte=quoted-printable b'<p>New part</p>\\n'";
const std::string kNewText = "text/plain b'New text\\n'";

struct RebuildCase {
    const char* what;
    const char* message;
    LONG flags;
    std::string setting; // MimeType, or CustomMask
    std::string tree;    // empty: the message stays as it was and Update answers 0
};

class MessageRebuild : public RebuildFixture {
protected:
    // Runs each case and compares Python's reading of the result with its tree.
    void Expect(const std::vector<RebuildCase>& cases,
                const std::function<ComPtr<IKVBModifier>(const RebuildCase&)>& make) {
        // The texts of changed messages are gathered first so that Python is started once for all
        // cases; texts and changed grow together, and the same index in both belongs to one case.
        std::vector<std::string> texts;
        // Points into cases, which outlives this call.
        std::vector<const RebuildCase*> changed;
        for (const RebuildCase& c : cases) {
            // make gives every case a modifier of its own. The temporary pointer lives until the
            // end of this statement, so the modifier stays alive throughout Run.
            const RebuildOutcome outcome = Run(make(c).Get(), c.message);
            if (c.tree.empty()) {
                EXPECT_EQ(outcome.result, 0) << c.what;
                // Unchanged means the same text, character for character, and not merely the same
                // tree.
                EXPECT_EQ(outcome.text, MessageText(c.message)) << c.what;
                continue;
            }
            EXPECT_EQ(outcome.result, 1) << c.what;
            texts.push_back(outcome.text);
            changed.push_back(&c);
        }
        const std::vector<std::string> trees = Trees(texts);
        // Stops here when the counts differ, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(trees.size(), changed.size());
        for (std::size_t at = 0; at < trees.size(); ++at)
            EXPECT_EQ(trees[at], changed[at]->tree) << changed[at]->what << "\n" << texts[at];
    }

    static vlm::Variant Text(const std::string& text) {
        return vlm::Variant(std::u16string_view(vlm::AnsiToWide(text)));
    }
};

// 2 << 12 is 0x2000, clear of the low bits that hold the action number, so 0 | kBase64 is still
// action 0, an add.
constexpr LONG kBase64 = 2 << 12;
// No test here declares the variable Missing, so its mark vanishes from the text: "New
// <%Missing%>part" becomes "New part", as kNewHtml expects.
constexpr const char* kNewHtmlBody = "<p>New <%Missing%>part</p>\n";

TEST_F(MessageRebuild, MessagePartsModifierChangesTheMessagesOwnParts) {
    // Actions 0 to 3 add, replace, delete and keep parts of the message itself. An add appends to
    // a multipart/mixed message but puts any other one, alternative included, inside a new
    // multipart/mixed. Delete and keep do not unwrap: a multipart left with a single part remains
    // a multipart.
    const std::vector<RebuildCase> cases = {
        {"add html to a plain message; html is quoted-printable whatever was asked", "plain", 0 | kBase64,
         "text/html", Tree({"multipart/mixed", In1(kPlain), In1(kNewHtml)})},
        {"add to a mixed message appends", "mixed", 0, "text/html",
         Tree({"multipart/mixed", In1(kPlain), In1(kPdf), In1(kNewHtml)})},
        {"add to an alternative message wraps it", "alternative", 0, "text/html",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In2(kHtml), In1(kNewHtml)})},
        {"replace the plain part before an attachment", "mixed", 1, "text/plain",
         Tree({"multipart/mixed", In1(kNewText), In1(kPdf)})},
        {"replace the only part", "plain", 1, "text/plain", Tree({kNewText})},
        {"delete a part the message lacks", "plain", 2, "text/html", ""},
        {"delete the html alternative", "alternative", 2, "text/html",
         Tree({"multipart/alternative", In1(kPlain)})},
        {"keep the plain part", "mixed", 3, "text/plain", Tree({"multipart/mixed", In1(kPlain)})},
        {"an attachment is never the part to keep", "mixed", 3, "application/pdf", ""},
        {"actions above 7 do nothing", "mixed", 8, "text/plain", ""},
    };
    Expect(cases, [](const RebuildCase& c) {
        // The new text follows the type asked for, which is how kNewHtml and kNewText come to be
        // the expected parts. Delete and keep cases are given a text as well, and it must appear
        // in none of their trees.
        const bool html = c.setting == "text/html";
        return Modifier(CLSID_KVBSourceModifier, c.flags, html ? kNewHtmlBody : "New text\n",
                        {{"MimeType", Text(c.setting)}});
    });
}

TEST_F(MessageRebuild, MessagePartsModifierChangesAlternatives) {
    // Actions 4 to 7 are the same four steps, applied to the alternatives: those of the message
    // itself, or those of the first part of a mixed message. Only an add can create a
    // multipart/alternative, out of a lone text. Adding text/plain to a plain message is refused,
    // yet an add to an existing alternative does not replace the html already there, so two html
    // parts result.
    const std::vector<RebuildCase> cases = {
        {"add an html alternative to a plain message", "plain", 4, "text/html",
         Tree({"multipart/alternative", In1(kPlain), In1(kNewHtml)})},
        {"add to the text of a mixed message, which becomes an alternative in place", "mixed", 4, "text/html",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In2(kNewHtml), In1(kPdf)})},
        {"add to the alternative of a mixed message", "mixedalt", 4, "text/html",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In2(kHtml), In2(kNewHtml),
               In1(kPdf)})},
        {"add to an alternative message", "alternative", 4, "text/html",
         Tree({"multipart/alternative", In1(kPlain), In1(kHtml), In1(kNewHtml)})},
        {"an alternative of the plain message's own type", "plain", 4, "text/plain", ""},
        {"replace the html alternative", "alternative", 5, "text/html",
         Tree({"multipart/alternative", In1(kPlain), In1(kNewHtml)})},
        {"replace inside the first part of a mixed message", "mixedalt", 5, "text/html",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In2(kNewHtml), In1(kPdf)})},
        {"delete inside the first part of a mixed message", "mixedalt", 6, "text/html",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In1(kPdf)})},
        {"keep inside the first part of a mixed message", "mixedalt", 7, "text/plain",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In1(kPdf)})},
        {"a single-part message has no alternatives", "plain", 6, "text/plain", ""},
        {"a mixed message whose first part is text has none", "mixed", 5, "text/plain", ""},
    };
    Expect(cases, [](const RebuildCase& c) {
        const bool html = c.setting == "text/html";
        return Modifier(CLSID_KVBSourceModifier, c.flags, html ? kNewHtmlBody : "New text\n",
                        {{"MimeType", Text(c.setting)}});
    });
}

TEST_F(MessageRebuild, AttachmentsModifierDeletesAttachments) {
    const std::string body = "text/plain b'Hello Ann,\\nYour report is attached.\\n'";
    // Flag 0 removes every named attachment, flag 1 those whose decoded name fits CustomMask:
    // "r*.pdf" takes "Résumé.PDF", since case is ignored. The outer multipart/mixed survives with
    // one part left, an inner one that has become empty does not, and a message that would lose
    // all its parts is left alone. For a uuencoded block the lines from begin to end are cut out
    // of the text, which leaves "Before\nAfter\n".
    const std::vector<RebuildCase> cases = {
        {"every named part", "two", 0, "", Tree({"multipart/mixed", In1(body)})},
        {"by an encoded-word name, case ignored", "two", 1, "r*.pdf",
         Tree({"multipart/mixed", In1(body), In1("application/octet-stream name=a.bin b'abc'")})},
        {"by a plain name", "two", 1, "A.BIN",
         Tree({"multipart/mixed", In1(body),
               In1("application/pdf name=Résumé.PDF "
                   "b'%PDF-1.4\\x00\\x01\\x02binary\\xff'")})},
        {"an empty mask removes nothing", "two", 1, "", ""},
        {"a message of attachments only stays whole", "allattach", 0, "", ""},
        {"an inner mixed part that loses everything goes", "nested", 0, "",
         Tree({"multipart/mixed", In1(body)})},
        {"alternatives are no attachments", "mixedalt", 0, "",
         Tree({"multipart/mixed", In1("multipart/alternative"), In2(kPlain), In2(kHtml)})},
        {"a uuencoded block goes whole", "uu", 0, "", Tree({"text/plain b'Before\\nAfter\\n'"})},
        {"a uuencoded block of another name stays", "uu", 1, "*.txt", ""},
        {"a uuencoded block by its name", "uu", 1, "DATA.BIN", Tree({"text/plain b'Before\\nAfter\\n'"})},
    };
    // An empty mask is set for flag 0 too, where it must not hold back the removal; with flag 1
    // the same empty mask removes nothing.
    Expect(cases, [](const RebuildCase& c) {
        return Modifier(CLSID_KVBAttachModifier, c.flags, "", {{"CustomMask", Text(c.setting)}});
    });
}

// Gives each test a folder with a text file, a binary file and an empty subfolder, and removes it
// afterwards, so that masks such as "*.bin" match only what SetUp wrote.
class AttachmentsModifierFiles : public MessageRebuild {
protected:
    void SetUp() override {
        MessageRebuild::SetUp();
        folder = home->Path() + "/files";
        std::filesystem::create_directories(folder + "/dir");
        std::ofstream(folder + "/one.txt") << "one\n";
        std::string bytes;
        // The counter is an int because a char could never reach 256. All byte values are in the
        // file, NUL, CR and LF among them, so a conversion of line ends or a cut at NUL would show
        // in the attached part.
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
        std::ofstream(folder + "/all.bin", std::ios::binary) << bytes;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        MessageRebuild::TearDown();
    }

    std::string folder;
};

TEST_F(AttachmentsModifierFiles, AttachesEveryFileItCanAndLogsTheOthers) {
    // The list holds one path or mask on each line. Its four entries are a file, a missing file, a
    // folder and a mask that finds all.bin.
    const ComPtr<IKVBModifier> modifier =
        Modifier(CLSID_KVBAttachModifier, 2,
                 folder + "/one.txt\n" + folder + "/missing.txt\n" + folder + "/dir\n" + folder + "/*.bin\n");
    ComPtr<RebuildTestDebugger> debugger;
    ASSERT_EQ(vlm::CreateObject(debugger), S_OK);
    const RebuildOutcome outcome = Run(modifier.Get(), "plain", debugger.Get());
    EXPECT_EQ(outcome.result, 1);
    // The log follows the order of the list. Failures are of type 2 and carry the Windows error
    // codes 2 (file not found) and 5 (access denied); they do not end the run, and one attached
    // file is enough for the answer 1 and "Succeeded".
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{"0 RenderTitle: Attachments Modifier", "0 ScriptName: Mod1",
                                        "0 File attached: " + folder + "/one.txt",
                                        "2 Can't attach file: " + folder + "/missing.txt\r\nError code: 2",
                                        "2 Can't attach file: " + folder + "/dir\r\nError code: 5",
                                        "0 File attached: " + folder + "/all.bin", "0 Status: Succeeded"}));
    // Builds the bytes literal as Python prints it. Python puts bytes in double quotes when they
    // hold a single quote but no double one; these hold both, so single quotes are used and the
    // inner one is escaped.
    std::string all = "b'";
    for (int b = 0; b < 256; ++b) {
        const char* hex = "0123456789abcdef";
        // The quote and the backslash are printable too, so they must be handled before the
        // printable range, which would add them without a backslash.
        if (b == '\'' || b == '\\')
            all += std::string("\\") + static_cast<char>(b);
        else if (b >= 0x20 && b < 0x7F)
            all += static_cast<char>(b);
        else if (b == '\t' || b == '\n' || b == '\r')
            all += b == '\t' ? "\\t" : b == '\n' ? "\\n" : "\\r";
        else
            all += std::string("\\x") + hex[b >> 4] + hex[b & 15];
    }
    all += "'";
    EXPECT_EQ(Trees({outcome.text}),
              std::vector<std::string>{
                  Tree({"multipart/mixed", In1(kPlain), In1("text/plain name=one.txt b'one\\n'"),
                        In1("application/octet-stream name=all.bin " + all)})});
}

TEST_F(AttachmentsModifierFiles, NoFileToAttachLeavesTheMessage) {
    // A path that does not exist and a mask that matches nothing: with no file to add, the message
    // is not even wrapped in a multipart.
    const RebuildOutcome outcome = Run(
        Modifier(CLSID_KVBAttachModifier, 2, folder + "/missing.txt\n" + folder + "/*.none").Get(), "mixed");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.text, MessageText("mixed"));
}

// A message's value names a file in the folder the rule wrote, never one beside it.
TEST_F(AttachmentsModifierFiles, AValueInTheListStaysInsideTheRulesFolder) {
    // Used as it stands, "../one.txt" would lead from dir to folder/one.txt, a file that SetUp
    // creates. The expected log shows the slash turned into an underscore, so ".._one.txt" is
    // looked for inside dir and gives code 2.
    const struct {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"../one.txt", {"2 Can't attach file: " + folder + "/dir/.._one.txt\r\nError code: 2"}},
        {"*", {"2 Can't attach file: " + folder + "/dir/*\r\nError code: 2"}},
    };
    for (const auto& c : cases) {
        const ComPtr<IKVBModifier> modifier = Modifier(CLSID_KVBAttachModifier, 2, folder + "/dir/<%Name%>");
        // The value is put into an object, and the object is added under the name that <%Name%>
        // refers to. Both must happen before Run, as the list is resolved during Update.
        ComPtr<IDispatchEx> name;
        ASSERT_EQ(vlm::CreateExpandoObject(name.ReleaseAndGetAddressOf()), S_OK);
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(c.name)));
        PutVariableValueEx(name.Get(), value.Get());
        LONG kept = 0;
        modifier->AddVariable(vlm::Bstr(u"Name").Get(), name.Get(), &kept);
        ComPtr<RebuildTestDebugger> debugger;
        ASSERT_EQ(vlm::CreateObject(debugger), S_OK);
        const RebuildOutcome outcome = Run(modifier.Get(), "plain", debugger.Get());
        EXPECT_EQ(outcome.result, 0) << c.name;
        EXPECT_EQ(outcome.text, MessageText("plain")) << c.name;
        // The title and script name lines open the log and the status closes it; only the lines
        // between them depend on the case.
        std::vector<std::string> expected{"0 RenderTitle: Attachments Modifier", "0 ScriptName: Mod1"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("0 Status: Failed");
        EXPECT_EQ(debugger->lines, expected) << c.name;
    }
}

TEST_F(MessageRebuild, AttachmentsModifierAttachesATextInItsCodePage) {
    // Both runs use action 3 and set the same EndText. With 0x10 it becomes the attachment's name
    // and the part is text/plain; without it the part has no name and is application/octet-stream.
    constexpr LONG kUseName = 0x10;
    constexpr LONG kTextBase64 = 2 << 16;
    std::vector<std::string> texts;
    for (const LONG flags : {3 | kUseName | kTextBase64, 3}) {
        // Code page 1252 turns the text into single bytes: ü becomes fc and ß becomes df, where
        // UTF-8 would give two bytes for each.
        const ComPtr<IKVBModifier> modifier =
            Modifier(CLSID_KVBAttachModifier, flags, "", {{"CodePage", vlm::Variant(int32_t{1252})}});
        modifier->put_StartText(vlm::Bstr(u"Gr\u00fc\u00dfe <%Missing%>an Ann\n").Get());
        modifier->put_EndText(vlm::Bstr(u"note.txt").Get());
        const RebuildOutcome outcome = Run(modifier.Get(), "plain");
        EXPECT_EQ(outcome.result, 1);
        texts.push_back(outcome.text);
    }
    EXPECT_EQ(Trees(texts),
              (std::vector<std::string>{Tree({"multipart/mixed", In1(kPlain),
                                              In1("text/plain name=note.txt b'Gr\\xfc\\xdfe an Ann\\n'")}),
                                        Tree({"multipart/mixed", In1(kPlain),
                                              In1("application/octet-stream b'Gr\\xfc\\xdfe an Ann\\n'")})}));
}

TEST_F(MessageRebuild, OnlyUpdateChangesAndOnlyAMessage) {
    for (const CLSID& clsid : {CLSID_KVBAttachModifier, CLSID_KVBSourceModifier}) {
        const ComPtr<IKVBModifier> modifier = Modifier(clsid, 0, "x", {{"MimeType", Text("text/html")}});
        ComPtr<RebuildTestDebugger> debugger;
        ASSERT_EQ(vlm::CreateObject(debugger), S_OK);
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(modifier.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
        LONG result = -1;
        // A null message is no error for the caller: the call returns S_OK, answers 0 and logs a
        // failed status.
        EXPECT_EQ(modifier->Update(nullptr, 0, &result), S_OK);
        EXPECT_EQ(result, 0);
        const ComPtr<IKVBMessage> message = Parsed(MessageText("plain"));
        EXPECT_EQ(modifier->UpdateHeader(message.Get(), vlm::Bstr(u"Subject").Get(), &result), S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(vlm::test::Header(message.Get(), u"Subject"), "Report");
        support->ReleaseDebugger();
        ASSERT_GE(debugger->lines.size(), 3u);
        EXPECT_EQ(debugger->lines[2], "0 Status: Failed");
        EXPECT_EQ(debugger->lines.back(), "0 Status: Failed");
    }
}

TEST_F(MessageRebuild, BothAreListedModifiers) {
    struct Listed {
        CLSID clsid;
        ComponentIdentity identity;
    };
    const Listed listed[] = {
        {CLSID_KVBSourceModifier,
         {"Message Parts Modifier", "MessagePartsModifier", 512, 0x2802,
          "vlm.chm::/html/SourceModifier.htm"}},
        {CLSID_KVBAttachModifier,
         {"Attachments Modifier", "AttachmentsModifier", 512, 0x2803, "vlm.chm::/html/AttachModifier.htm"}},
    };
    for (const Listed& l : listed) {
        // Made directly and not through Modifier, which would write ScriptName, Flags and String
        // before the identity is compared.
        const ComPtr<IKVBModifier> modifier = vlm::test::CreateByClassId<IKVBModifier>(l.clsid);
        ASSERT_TRUE(modifier);
        ComPtr<IKVBComponent> descriptor;
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        // Ends the test at the first component whose identity check fails fatally, since a fatal
        // failure inside a helper returns only from that helper.
        ASSERT_NO_FATAL_FAILURE(ExpectIdentity(modifier.Get(), descriptor.Get(), l.identity));
    }
}

} // namespace
