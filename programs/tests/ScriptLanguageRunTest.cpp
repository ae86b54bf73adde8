// The script-language components in running rules, one row per language built here: the code reads
// and writes the rule's variables, calls the message and the debugger, fails alone (parse and run
// errors are logged, the rule goes on), and keeps nothing between rules or messages.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "output/FileWriter.h"
#include "programs/JScriptComponent.h"
#include "programs/ScriptLanguageComponents.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. The endless-loop test passes it to posix_spawn so
// that the child gets this process's environment.
extern char** environ;

namespace script_language_run_test {

// Writes order3001.eml and order3002.eml into the directory given as first argument, with CRLF
// line ends from the SMTP policy. The number appears in the subject, in X-Order and in the body,
// so an expected text such as "Order 3001|3001|Order: 3001" shows which message a value came from.
const char* const kOrderMails = R"PY(
import os, sys
from email.message import EmailMessage
from email import policy

for number in (3001, 3002):
    m = EmailMessage()
    m['Subject'] = 'Order %d' % number
    m['From'] = 'orders@shop.example'
    m['To'] = 'accounts@velmora.example'
    m['X-Order'] = str(number)
    m['Date'] = 'Tue, 15 Dec 2026 09:30:00 +0000'
    m.set_content('Order: %d\n' % number)
    with open(os.path.join(sys.argv[1], 'order%d.eml' % number), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))
)PY";

// name='first line' and one aligned quoted line per further line of text.
std::string Quoted(const std::string& name, const std::string& text) {
    // Quoted("String", "a\nb") gives String='a' and, on the next line, seven spaces and 'b': six
    // for the name and one for the equals sign. Quote characters inside the text are written as
    // they are.
    std::string out = name + "=";
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        out += (first ? "" : std::string(name.size() + 1, ' ')) + "'" + line + "'\r\n";
        first = false;
    }
    // Still true when the text had no line at all; the property is then written as one empty
    // quoted line, not left without a value.
    return first ? out + "''\r\n" : out;
}

// The name serves as title and as script name, so two components in one rule are given different
// ones. The flags are written in decimal: the writer's 0x200 appears as 512.
std::string Descriptor(const std::string& name, LONG flags, const std::string& text) {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=4\r\nFlags=" + std::to_string(flags) + "\r\n" +
           Quoted("String", text) + "}\r\n";
}

// The closing brace is put directly behind the body, so the body has to end with a line break, as
// the texts built by the other helpers do.
std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

std::string Code(const CLSID& clsid, const std::string& name, const std::string& code,
                 const std::string& list) {
    return Component(clsid, Descriptor(name, 0, code) + Quoted("CustomString", list));
}

// The descriptor's text carries the file path and CustomString the line to write. The second,
// empty line is indented by 13 spaces, the length of "CustomString=". The tests expect each
// message to append the line and a line break to the file.
std::string Writer(const std::string& name, const std::string& file, const std::string& line) {
    return Component(CLSID_KVBFileLineProcessor,
                     Descriptor(name, 0x200, file) + "CustomString='" + line + "'\r\n             ''\r\n");
}

// Each field holds the same task written in the row's language, so one test body serves all rows.
// The scripts use fixed variable names (a, b, e, i, n, r, s, t), which must match the lists the
// tests pass to Code.
struct Language {
    const char* name; // the log source
    CLSID component;
    // Not used in the rule text: the fixture looks it up in the registry to decide whether the row
    // can run at all.
    CLSID engine;
    // Reads a.value, writes b.value with the subject, the X-Order header and the body, writes a debug
    // line "<name> was here".
    const char* work;
    // Left open or malformed, so the code fails before it runs; runError is well formed and fails
    // when it reaches an undefined name.
    const char* parseError;
    const char* runError;
    // Writes b.value "clean" when no earlier run of any engine left "leak" behind, then leaves it.
    const char* leakCheck;
    // Makes the file MARKER, then loops for ever.
    const char* endless;
    // Stores 42, -7, 3.5, 0.1 + 0.2 and true (1 where the language has no booleans) into i, n, r, s and t.
    const char* numbers;
    // Writes into b what reading e, a listed variable nothing wrote, gives: "empty" for the language's
    // empty value.
    const char* readsUnfilled;
};

// The order matters: the heavy run at the end picks rows 0 and 3 by index.
const Language kLanguages[] = {
    {"PythonScript", CLSID_KVBPytonScriptCode, CLSID_PytonScript,
     "b.value = a.value + '|' + message.Subject + '|' + message.Header('X-Order') + '|' + "
     "message.Body.strip()\n"
     "debug.WriteLog('PythonScript was here', 0)",
     "b.value = (", "b.value = undefined_name",
     "b.value = 'leak' if 'leak' in globals() else 'clean'\nleak = 1",
     "open('MARKER', 'w').close()\nwhile True: pass",
     "i.value = 42\nn.value = -7\nr.value = 3.5\ns.value = 0.1 + 0.2\nt.value = True",
     "b.value = 'empty' if e.value is None else repr(e.value)"},
    {"PerlScript", CLSID_KVBPerlScriptCode, CLSID_PerlScript,
     "$b->{value} = $a->{value} . '|' . $message->{Subject} . '|' . $message->Header('X-Order') . '|'\n"
     "    . ($message->{Body} =~ s/\\s+$//r);\n"
     "$debug->WriteLog('PerlScript was here', 0);",
     "$b->{value} = (;", "$b->{value} = undefined_function();",
     "$b->{value} = defined $leak ? 'leak' : 'clean';\n$leak = 1;",
     "open(my $marker, '>', 'MARKER') or die; close($marker);\n1 while 1;",
     "$i->{value} = 42; $n->{value} = -7; $r->{value} = 3.5; $s->{value} = 0.1 + 0.2; $t->{value} = 1;",
     "$b->{value} = defined $e->{value} ? \"[$e->{value}]\" : 'empty';"},
    {"TclScript", CLSID_KVBTclScriptCode, CLSID_TclScript,
     "b -set value \"[a value]|[message Subject]|[message Header X-Order]|[string trim [message Body]]\"\n"
     "debug WriteLog {TclScript was here} 0",
     "b -set value {", "b -set value [undefined_command]",
     "if {[info exists ::leak]} {b -set value leak} else {b -set value clean}\nset ::leak 1",
     "close [open {MARKER} w]\nwhile 1 {}",
     "i -set value [expr {42}]\nn -set value [expr {-7}]\nr -set value [expr {3.5}]\n"
     "s -set value [expr {0.1 + 0.2}]\nt -set value [expr {1 == 1}]",
     "if {[e value] eq {}} {b -set value empty} else {b -set value \"\\[[e value]\\]\"}"},
    {"RubyScript", CLSID_KVBRubyScriptCode, CLSID_RubyScript,
     "b.value = a.value + '|' + message.Subject + '|' + message.Header('X-Order') + '|' + "
     "message.Body.strip\n"
     "debug.WriteLog('RubyScript was here', 0)",
     "b.value = (", "b.value = undefined_name",
     "b.value = (defined?(Leak) || defined?(leak) || !$leak.nil?) ? 'leak' : 'clean'\n"
     "Leak = 1\ndef leak = 1\n$leak = 1",
     "File.write('MARKER', '')\nloop { }",
     "i.value = 42\nn.value = -7\nr.value = 3.5\ns.value = 0.1 + 0.2\nt.value = true",
     "b.value = e.value.nil? ? 'empty' : e.value.inspect"},
};

void PrintTo(const Language& language, std::ostream* out) {
    *out << language.name;
}

class ScriptLanguageRun : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        // A fatal failure inside a helper ends just the helper. The wrapper stops SetUp as well,
        // so a test does not go on with a home that is half set up.
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
        // Has to come between the registration and the lookup, or the lookup could answer from
        // entries read before the registration.
        vlm::ResetRegistryCache();
        // An empty server path means the engine is not registered. Skipping in SetUp keeps the
        // test body from running, so a missing language shows up as skipped, not as failed.
        if (vlm::InprocServerPath(GetParam().engine).empty())
            GTEST_SKIP() << "no " << GetParam().name << " engine is built here";
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kOrderMails));
    }
    vlm::testing::Outcome Run(const std::string& rules, bool debug) {
        // The stream is a temporary that closes at the end of this statement, so the rule file is
        // complete on disk before the program starts. An earlier rule file is overwritten.
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(rules);
        std::vector<std::string> args{"run"};
        if (debug)
            args.push_back("--debug");
        // Both messages go into one run, which is why most expected files hold two lines and why
        // state kept from the first message could show in the second.
        args.insert(args.end(), {home.Path() + "/rules.txt", home.Path() + "/order3001.eml",
                                 home.Path() + "/order3002.eml"});
        return vlm::testing::Velmora(home, args);
    }
    std::string Log() { return vlm::testing::ReadFile(home.Path() + "/logs/velmora.log"); }

    vlm::testing::TempHome home;
};

TEST_P(ScriptLanguageRun, CodeSharesTheRulesVariablesMessageAndDebugger) {
    const Language& language = GetParam();
    const std::string file = home.Path() + "/out.txt";
    // The order of the components carries the test: JScript fills a, the row's language reads it
    // and fills b, and the writer puts b into the file. For the first message a is "A" plus 3001,
    // and b becomes "A3001|Order 3001|3001|Order: 3001"; the work code strips the body's line end.
    const std::string rule = ProcessingRuleText(1, "Work",
                                                Code(CLSID_KVBJScriptProcessor, "JSComponent1",
                                                     "a.value = \"A\" + message.Header(\"X-Order\");", "a") +
                                                    Code(language.component, "Lang1", language.work, "a\nb") +
                                                    Writer("FileWriter1", file, "<%b%>"));
    const vlm::testing::Outcome run = Run(rule, true);
    EXPECT_EQ(vlm::testing::ReadFile(file),
              "A3001|Order 3001|3001|Order: 3001\r\nA3002|Order 3002|3002|Order: 3002\r\n")
        << run.out << run.err << Log();
    // The debugger's lines are looked for on standard output, which is why this run is started
    // with --debug.
    EXPECT_NE(run.out.find(std::string(language.name) + " was here"), std::string::npos) << run.out;
}

TEST_P(ScriptLanguageRun, ParseAndRunErrorsAreLoggedAndTheRuleGoesOn) {
    const Language& language = GetParam();
    const std::string file = home.Path() + "/out.txt";
    // The writer comes last and its line has no placeholder, so "after" shows that the rule got
    // past both broken components, whatever b holds.
    const std::string rule = ProcessingRuleText(
        1, "Broken",
        Code(language.component, "Lang1", language.parseError, "b") +
            Code(language.component, "Lang2", language.runError, "b") + Writer("FileWriter1", file, "after"));
    const vlm::testing::Outcome run = Run(rule, false);
    EXPECT_EQ(vlm::testing::ReadFile(file), "after\r\nafter\r\n") << run.out << run.err;
    // A line counts if it has both a 2 and the language's name as whole fields between tabs; a 2
    // inside a time or another number does not match.
    std::size_t logged = 0;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
        if (line.find(std::string("\t2\t")) != std::string::npos &&
            line.find(std::string("\t") + language.name + "\t") != std::string::npos)
            ++logged;
    // Each of the two components fails for each of the two messages.
    EXPECT_GE(logged, 4U) << Log() << run.out << run.err;
}

TEST_P(ScriptLanguageRun, NothingOneRunDefinesReachesAnotherRuleOrMessage) {
    // The same check runs four times, in two rules for two messages, and each run leaves its mark
    // after looking for one. A single "leak" in either file would show that state crossed over.
    // Ruby's check leaves a constant, a method and a global variable, since each of them could
    // survive separately.
    const Language& language = GetParam();
    const std::string first = home.Path() + "/first.txt";
    const std::string second = home.Path() + "/second.txt";
    const std::string rules = ProcessingRuleText(1, "First",
                                                 Code(language.component, "Lang1", language.leakCheck, "b") +
                                                     Writer("FileWriter1", first, "<%b%>")) +
                              ProcessingRuleText(2, "Second",
                                                 Code(language.component, "Lang2", language.leakCheck, "b") +
                                                     Writer("FileWriter2", second, "<%b%>"));
    const vlm::testing::Outcome run = Run(rules, false);
    EXPECT_EQ(vlm::testing::ReadFile(first), "clean\r\nclean\r\n") << run.out << run.err << Log();
    EXPECT_EQ(vlm::testing::ReadFile(second), "clean\r\nclean\r\n") << run.out << run.err << Log();
}

// A number the code stores fills a placeholder with its text: decimal digits, "." for decimals and the
// shortest text of a real, a boolean as 1.
TEST_P(ScriptLanguageRun, NumbersTheCodeStoresFillPlaceholders) {
    const Language& language = GetParam();
    const std::string file = home.Path() + "/out.txt";
    const std::string rule =
        ProcessingRuleText(1, "Numbers",
                           Code(language.component, "Lang1", language.numbers, "i\nn\nr\ns\nt") +
                               Writer("FileWriter1", file, "<%i%>|<%n%>|<%r%>|<%s%>|<%t%>"));
    const vlm::testing::Outcome run = Run(rule, false);
    EXPECT_EQ(run.status, 0) << run.out << run.err << Log();
    // In doubles 0.1 + 0.2 is not 0.3; its shortest text that reads back to the same value is
    // 0.30000000000000004. A fixed, smaller number of digits would give 0.3 and fail. The boolean
    // must come out as 1 although Automation stores true as -1.
    EXPECT_EQ(vlm::testing::ReadFile(file), "42|-7|3.5|0.30000000000000004|1\r\n"
                                            "42|-7|3.5|0.30000000000000004|1\r\n")
        << run.out << run.err << Log();
}

// A listed variable nothing wrote reads as the language's empty value, so code can test for it.
TEST_P(ScriptLanguageRun, AVariableNothingWroteReadsAsEmpty) {
    const Language& language = GetParam();
    const std::string file = home.Path() + "/out.txt";
    // The list names e, but no component assigns it. When e reads as something else, the code
    // writes that value into b, so a failure shows what was found.
    const std::string rule =
        ProcessingRuleText(1, "Unfilled",
                           Code(language.component, "Lang1", language.readsUnfilled, "b\ne") +
                               Writer("FileWriter1", file, "<%b%>"));
    const vlm::testing::Outcome run = Run(rule, false);
    EXPECT_EQ(run.status, 0) << run.out << run.err << Log();
    EXPECT_EQ(vlm::testing::ReadFile(file), "empty\r\nempty\r\n") << run.out << run.err << Log();
}

// Code that never ends: nothing limits it, but the run stays killable.
TEST_P(ScriptLanguageRun, AnEndlessLoopLeavesTheRunKillable) {
    const Language& language = GetParam();
    // An absolute path, so that the test and the child mean the same file whatever the child's
    // working directory is.
    const std::string marker = home.Path() + "/looping";
    std::string endless = language.endless;
    // Replaces the six letters of MARKER inside the script's own quotes. Each row's text must
    // contain the word: if find came back empty-handed, replace would throw.
    endless.replace(endless.find("MARKER"), 6, marker);
    const std::string rule =
        ProcessingRuleText(1, "Endless", Code(language.component, "Lang1", endless, "b"));
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(rule);
    const std::string rules = home.Path() + "/rules.txt";
    const std::string mail = home.Path() + "/order3001.eml";
    // The array points into the strings rules and mail, which must stay alive and unchanged until
    // the spawn, and it needs the closing null. The casts are there because posix_spawn takes
    // pointers to non-const characters.
    std::vector<char*> argv{const_cast<char*>(VELMORA_PATH), const_cast<char*>("run"),
                            const_cast<char*>(rules.c_str()), const_cast<char*>(mail.c_str()), nullptr};
    pid_t child = 0;
    // Spawned directly because Run returns the finished program's outcome and would not come back
    // from an endless loop. posix_spawn returns the error number itself, so 0 means success.
    ASSERT_EQ(posix_spawn(&child, VELMORA_PATH, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    bool exited = false;
    // Waits for whichever comes first: the marker, which the script makes just before its loop, or
    // the end of the child. With WNOHANG waitpid returns 0 while the child runs and its process id
    // once it has ended.
    while (!std::filesystem::exists(marker) && !(exited = waitpid(child, &status, WNOHANG) == child))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This must stand before the kill: a child that waitpid has collected no longer owns its
    // process id, and a signal could reach another process.
    ASSERT_FALSE(exited) << "velmora ended before the loop started";
    ASSERT_EQ(kill(child, SIGTERM), 0);
    // Blocks until the child is gone, which collects it and fills status for the check below.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Asks for death by the signal itself. A program that caught SIGTERM and exited in its own way
    // would have WIFEXITED set and fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// What one language shows for all: the first row's, and Ruby's, whose values cross between threads.
class ScriptLanguageHeavyRun : public ScriptLanguageRun {};

TEST_P(ScriptLanguageHeavyRun, HugeOutputToAVariableIsKeptWhole) {
    const Language& language = GetParam();
    const std::string file = home.Path() + "/out.txt";
    // The expression 'x' * n repeats the string in both Python and Ruby, so one text serves both
    // rows. JScript measures the result, so the file holds a short number and the value has to
    // cross from one engine to another without being cut.
    const std::string rule = ProcessingRuleText(
        1, "Huge",
        Code(language.component, "Lang1", "b.value = 'x' * (100 * 1024 * 1024)", "b") +
            Code(CLSID_KVBJScriptProcessor, "JSComponent1", "c.value = String(b.value.length);", "c") +
            Writer("FileWriter1", file, "<%c%>"));
    // Written here instead of through Run, which would process both messages and so build the huge
    // value twice.
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(rule);
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/order3001.eml"});
    // 100 * 1024 * 1024 is 104857600, which still fits an int. With one message there is one line.
    EXPECT_EQ(vlm::testing::ReadFile(file), std::to_string(100 * 1024 * 1024) + "\r\n") << run.out << run.err;
}

// The rule's own JScript: the numbers it stores fill placeholders as the other languages' do, and a variable
// nothing wrote reads as undefined, JScript's empty value.
TEST(ScriptLanguageRunJScript, NumbersFillPlaceholdersAndAVariableNothingWroteIsUndefined) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kOrderMails));
    const std::string file = home.Path() + "/out.txt";
    // The strict comparison matters: with e as null, b would become "[null]" and not "empty". The
    // variable e is listed but not assigned, as in the tests above.
    const std::string rule = ProcessingRuleText(
        1, "Numbers",
        Code(CLSID_KVBJScriptProcessor, "JSComponent1",
             "i.value = 42; n.value = -7; r.value = 3.5; s.value = 0.1 + 0.2; t.value = true;\n"
             "b.value = e.value === undefined ? 'empty' : '[' + e.value + ']';",
             "i\nn\nr\ns\nt\nb\ne") +
            Writer("FileWriter1", file, "<%i%>|<%n%>|<%r%>|<%s%>|<%t%>|<%b%>"));
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(rule);
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/order3001.eml"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(vlm::testing::ReadFile(file), "42|-7|3.5|0.30000000000000004|1|empty\r\n")
        << run.out << run.err;
}

// Stands apart from the table because it needs the opposite condition: no VBScript engine may be
// registered after RegisterLibraries.
TEST(ScriptLanguageRunVBScript, NoEngineMeansOneLogLinePerGenerationAndTheRuleGoesOn) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kOrderMails));
    const std::string file = home.Path() + "/out.txt";
    const std::string rule = ProcessingRuleText(1, "Basic",
                                                Code(CLSID_KVBVBScriptCode, "VBS1", "b.value = 1", "b") +
                                                    Writer("FileWriter1", file, "after"));
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(rule);
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", home.Path() + "/rules.txt", home.Path() + "/order3001.eml"});
    // The writer's line shows that the rule ran on past the component without an engine.
    EXPECT_EQ(vlm::testing::ReadFile(file), "after\r\n") << run.out << run.err;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("\tVBScript\tCan't initialize script engine"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptLanguageRun, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });
// The chosen rows must be languages where 'x' * n repeats a string. In Perl the same text is a
// numeric multiplication and gives 0, so reordering the table would break this test.
INSTANTIATE_TEST_SUITE_P(FirstAndRubyLanguages, ScriptLanguageHeavyRun,
                         ::testing::Values(kLanguages[0], kLanguages[3]),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });

} // namespace script_language_run_test
