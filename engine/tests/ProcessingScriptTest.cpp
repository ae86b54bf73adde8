/*
 * Checks that ReadProcessingRuleScript turns one exact script layout into a flat list of
 * statements and returns no value for the departures tried here. Rule sets a body between a fixed
 * prologue and epilogue, and Guarded wraps statements in the block that runs only while Stopped is
 * false and Retval is true. The first test joins several guarded blocks and follows items,
 * members, arguments and line numbers into the result. The second feeds scripts that differ from
 * that layout and expects a refusal of each.
 */
#include "engine/RuleScript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::u16string kPrologue = u"message.Result = 0;\nvar Stopped = false;\nvar Retval = true;\n"
                                 u"message.Parse();\nfunction ExecuteRule()\n{";
// Follows the closing brace of the last guard without a break. The reader takes the final
// semicolon as the end of the text: one more line break is refused below.
const std::u16string kEpilogue = u"return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";
const std::u16string kGuard = u"if(!Stopped && Retval)\n{";

std::u16string Rule(std::u16string_view body) {
    return kPrologue + std::u16string(body) + kEpilogue;
}

std::u16string Guarded(std::u16string_view statements) {
    // No line break follows the closing brace, so the next guard begins on the line where this
    // block ends. A block without breaks of its own therefore adds one line.
    return kGuard + std::u16string(statements) + u"}";
}

using Kind = vlm::ProcessingArgument::Kind;

TEST(ProcessingScript, ReadsTheStatementsOfTheComponentsFragments) {
    // As the Line Parsers, the Excel Access and the Database Access write them.
    const std::u16string code =
        Rule(Guarded(u"LineParser1.Parse2(message.BodyObject,OrderNumber);") +
             Guarded(u"LineParser2.Parse(message.SenderEmail,Sender);") +
             Guarded(u"ExcelAccess1.Message = message;\r\nExcelAccess1.Execute();") +
             Guarded(u"DatabaseAccess1.AddVariable(\"p1\",p1);DatabaseAccess1.Message = message;"
                     u"DatabaseAccess1.Execute();") +
             Guarded(u"Writer1.Write($_vlm_globals, message, 12, \"\");"));
    const std::optional<vlm::ProcessingRuleScript> read = vlm::ReadProcessingRuleScript(code);
    ASSERT_TRUE(read.has_value());
    const auto& s = read->statements;
    // The guards yield no statements of their own: 1 + 1 for the two parsers, 2 for Excel, 3 for
    // the database and 1 for Writer1 make 8.
    ASSERT_EQ(s.size(), 8u);

    EXPECT_EQ(s[0].item, u"LineParser1");
    EXPECT_EQ(s[0].member, u"Parse2");
    EXPECT_FALSE(s[0].putsMessage);
    ASSERT_EQ(s[0].arguments.size(), 2u);
    EXPECT_EQ(s[0].arguments[0].kind, Kind::MessageMember);
    EXPECT_EQ(s[0].arguments[0].text, u"BodyObject");
    EXPECT_EQ(s[0].arguments[1].kind, Kind::Name);
    EXPECT_EQ(s[0].arguments[1].text, u"OrderNumber");
    EXPECT_EQ(s[0].line, 7);

    EXPECT_EQ(s[2].item, u"ExcelAccess1");
    EXPECT_EQ(s[2].member, u"Message");
    // An assignment of the message is a statement too. Here member holds the property's name, and
    // putsMessage tells it from a call.
    EXPECT_TRUE(s[2].putsMessage);
    EXPECT_EQ(s[2].line, 9);
    EXPECT_EQ(s[3].member, u"Execute");
    EXPECT_TRUE(s[3].arguments.empty());
    EXPECT_EQ(s[3].line, 10); // CR LF is one line break

    EXPECT_EQ(s[4].member, u"AddVariable");
    ASSERT_EQ(s[4].arguments.size(), 2u);
    EXPECT_EQ(s[4].arguments[0].kind, Kind::String);
    // The text comes without its quotes, so only kind tells the string "p1" from the bare name p1
    // that follows it.
    EXPECT_EQ(s[4].arguments[0].text, u"p1");
    EXPECT_TRUE(s[5].putsMessage);
    EXPECT_EQ(s[6].member, u"Execute");

    ASSERT_EQ(s[7].arguments.size(), 4u);
    EXPECT_EQ(s[7].arguments[0].kind, Kind::Globals);
    EXPECT_EQ(s[7].arguments[1].kind, Kind::Message);
    EXPECT_EQ(s[7].arguments[2].kind, Kind::Number);
    EXPECT_EQ(s[7].arguments[2].number, 12);
    EXPECT_EQ(s[7].arguments[3].kind, Kind::String);
    EXPECT_TRUE(s[7].arguments[3].text.empty());
}

TEST(ProcessingScript, RefusesEveryOtherShape) {
    // Several cases are well-formed script and are still refused, because the reader accepts a
    // fixed layout and not the language: a blank before a call or a second blank after a comma is
    // enough. 9999999999 is refused because it exceeds 4294967295, the largest value of 32 bits.
    const struct {
        const char* why;
        std::u16string code;
    } cases[] = {
        {"nothing to run", Rule(u"")},
        {"an empty guard", Rule(kGuard + u"}")},
        {"no prologue", kGuard + u"X.Execute();}" + kEpilogue},
        {"text after the epilogue", Rule(Guarded(u"X.Execute();")) + u"\n"},
        {"a safe component sets Retval", Rule(Guarded(u"Retval = X.Execute();"))},
        {"Stopped set", Rule(Guarded(u"Stopped = true;"))},
        {"a debugger call", Rule(Guarded(u"debug.StartComponent(X);X.Execute();"))},
        {"the debugger passed", Rule(Guarded(u"X.Run(debug);"))},
        {"a filter group's guard", Rule(u"if(!Stopped && G_Retval)\n{X.Execute();}")},
        {"a condition", Rule(Guarded(u"if(C_Retval)\n{\nRetval = true;X.Execute();}"))},
        {"a result condition's guard", Rule(u"if(!Stopped)\n{X.Execute();}")},
        {"a call on the message", Rule(Guarded(u"message.Parse();"))},
        {"a call on a member's value", Rule(Guarded(u"X.Parse(message.Header(\"To\"),R);"))},
        {"a call on an own global", Rule(Guarded(u"Retval.Execute();"))},
        {"a reserved word passed", Rule(Guarded(u"X.Parse(message.Subject,null);"))},
        {"this passed", Rule(Guarded(u"X.Parse(this);"))},
        {"an escape in a string", Rule(Guarded(u"X.AddVariable(\"a\\\"b\",a);"))},
        {"an unterminated string", Rule(Guarded(u"X.AddVariable(\"a);"))},
        {"an octal number", Rule(Guarded(u"X.Run(012);"))},
        {"a number beyond 32 bits", Rule(Guarded(u"X.Run(9999999999);"))},
        {"a fraction", Rule(Guarded(u"X.Run(1.5);"))},
        {"an expression", Rule(Guarded(u"X.Run(a+b);"))},
        {"a nested call", Rule(Guarded(u"X.Run(Y.Value());"))},
        {"a put of anything but the message", Rule(Guarded(u"X.Message = other;"))},
        {"a blank before the call", Rule(Guarded(u" X.Execute();"))},
        {"two blanks after a comma", Rule(Guarded(u"X.Run(a,  b);"))},
        {"a missing semicolon", Rule(Guarded(u"X.Execute()"))},
        {"a line break inside a call", Rule(Guarded(u"X.Run(a,\nb);"))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(vlm::ReadProcessingRuleScript(c.code).has_value()) << c.why;
}

} // namespace
