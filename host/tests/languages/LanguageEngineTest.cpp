// The host's script engine object prepared for another language: the code runs in that language's
// engine with the registered items, values cross in both directions, failures are logged with their
// line, and the engine answers only on the thread that made it. One row per language built here.
#include "framework/tests/RegistryValues.h"
#include "host/tests/script/ScriptTestProbe.h"
#include "platform/com/ClassRegistry.h"
#include "platform/scripting/LanguageClassIds.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <thread>

namespace language_engine_test {

// The engines' libraries: each is registered in the test's registry.
constexpr const char* kEngineLibraries[] = {SCRIPT_ENGINE_LIBRARIES nullptr};

struct Language {
    const char* name;
    CLSID clsid;
    // Sets message.Text from Describe("x", 2), the indexed Item(3) and the child's default value, and
    // adds 1 to message.Number.
    const char* calls;
    // Hands message.Result to message.Keep.
    const char* keep;
    // Calls message.Fail(), which fails with "it broke".
    const char* fail;
    // Code whose second line does not parse.
    const char* syntax;
    // Reads a member the object does not have.
    const char* unknown;
    // What VT_BOOL comes back as: the language's own booleans, or the numbers it stands for them with.
    VARTYPE booleanBack;
    const char* trueText;
    // What VT_EMPTY and VT_NULL come back as: VT_EMPTY, or VT_BSTR (empty) in a language of texts.
    VARTYPE emptyBack;
    // Code that would end, replace or fork the process, each refused with a failure; null ends the list.
    const char* refused[8];
    // Sets SIGTERM to be ignored (null: the language cannot).
    const char* ignoreTerm;
};

const Language kLanguages[] = {
    {"PythonScript",
     CLSID_PytonScript,
     "message.Text = message.Describe('x', 2) + '/' + message.Item(3) + '/' + str(message.Child)\n"
     "message.Number = message.Number + 1",
     "message.Keep(message.Result)",
     "message.Fail()",
     "x = 1\nx = (",
     "message.Nothing",
     VT_BOOL,
     "-1",
     VT_EMPTY,
     {"import os\nos._exit(3)", "import os\nos.abort()", "import os\nos.fork()",
      "import posix\nposix._exit(3)", "import os\nos.execl('/bin/true', 'true')",
      "import os\nos.execvp('true', ['true'])", "import pty\npty.fork()", nullptr},
     "import signal\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)"},
    {"PerlScript",
     CLSID_PerlScript,
     "$message->{Text} = $message->Describe('x', 2) . '/' . $message->Item(3) . '/' . "
     "$message->Child->{Value};\n"
     "$message->{Number} = $message->{Number} + 1;",
     "$message->Keep($message->{Result});",
     "$message->Fail();",
     "my $x = 1;\nmy $y = (;",
     "$message->{Nothing};",
     VT_I4,
     "1",
     VT_EMPTY,
     {"exit 3;", "CORE::exit(3);", "exec '/bin/true';", "CORE::exec('/bin/true');", "my $child = fork();",
      "CORE::dump();", nullptr},
     "$SIG{TERM} = 'IGNORE';"},
    {"TclScript",
     CLSID_TclScript,
     "message -set Text \"[message Describe x 2]/[message Item 3]/[[message Child] Value]\"\n"
     "message -set Number [expr {[message Number] + 1}]",
     "message Keep [message Result]",
     "message Fail",
     "set x 1\nset y {",
     "message Nothing",
     VT_I4,
     "1",
     VT_BSTR,
     {nullptr},
     nullptr},
    {"RubyScript",
     CLSID_RubyScript,
     "message.Text = message.Describe('x', 2) + '/' + message.Item(3) + '/' + message.Child.to_s\n"
     "message.Number = message.Number + 1",
     "message.Keep(message.Result)",
     "message.Fail",
     "x = 1\nx = (",
     "message.Nothing",
     VT_BOOL,
     "-1",
     VT_EMPTY,
     {nullptr},
     nullptr},
};

void PrintTo(const Language& language, std::ostream* out) {
    *out << language.name;
}

class LanguageEngine : public ScriptEngineFixture, public ::testing::WithParamInterface<Language> {
protected:
    void SetUp() override {
        for (const char* path : kEngineLibraries) {
            if (!path)
                continue;
            void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << dlerror();
            auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
            ASSERT_NE(registerServer, nullptr);
            ASSERT_EQ(registerServer(), S_OK);
        }
        if (vlm::InprocServerPath(GetParam().clsid).empty())
            GTEST_SKIP() << "no " << GetParam().name << " engine is built here";
        ScriptEngineFixture::SetUp();
        ASSERT_EQ(engine->Prepare(&GetParam().clsid, 3), S_OK);
    }
    HRESULT Run(const char* code) { return ScriptEngineFixture::Run(vlm::AnsiToWide(code)); }

    vlm::testing::TempHome home;
};

TEST_P(LanguageEngine, CallsPropertiesAndMethodsWithPositionalArguments) {
    message->number = 41;
    ASSERT_EQ(Run(GetParam().calls), S_OK) << LastError();
    EXPECT_EQ(vlm::WideToAnsi(message->text), "x and more/item 3/default value");
    EXPECT_EQ(message->number, 42);
    // A second run sees the item as it is then.
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->number, 43);
}

struct RoundTrip {
    const char* name;
    vlm::Variant given;
    VARTYPE back;
    const char* text; // the kept value as text; null: not compared
};

TEST_P(LanguageEngine, ValuesCrossBothWays) {
    ComPtr<ScriptTestProbe> other;
    ASSERT_EQ(vlm::CreateObject(other), S_OK);
    vlm::Variant nullValue;
    nullValue.Get()->vt = VT_NULL;
    const std::u16string preserved = {u'h', 0xE9, u'l', 0xDC81, u'!'};
    const RoundTrip trips[] = {
        {"text", vlm::Variant(preserved), VT_BSTR, nullptr},
        {"integer", vlm::Variant(int32_t{-7}), VT_I4, "-7"},
        {"double", vlm::Variant(2.5), VT_R8, "2.5"},
        {"true", vlm::Variant(true), GetParam().booleanBack, GetParam().trueText},
        {"false", vlm::Variant(false), GetParam().booleanBack, "0"},
        {"empty", vlm::Variant(), GetParam().emptyBack, nullptr},
        {"null", nullValue, GetParam().emptyBack, nullptr},
        {"object", vlm::Variant(static_cast<IDispatch*>(other.Get())), VT_DISPATCH, nullptr},
    };
    engine->InitNew();
    PutCode(engine.Get(), vlm::AnsiToWide(GetParam().keep));
    for (const RoundTrip& trip : trips) {
        message->result = trip.given;
        message->kept = vlm::Variant();
        ASSERT_EQ(engine->Execute(), S_OK) << trip.name << ": " << LastError();
        EXPECT_EQ(message->kept.Type(), trip.back) << trip.name;
        if (trip.back == VT_BSTR) {
            const std::u16string expected = trip.given.Type() == VT_BSTR ? preserved : u"";
            EXPECT_EQ(std::u16string(message->kept->bstrVal, SysStringLen(message->kept->bstrVal)), expected)
                << trip.name;
        }
        if (trip.back == VT_DISPATCH) {
            EXPECT_EQ(message->kept->pdispVal, static_cast<IDispatch*>(other.Get())) << trip.name;
        }
        if (trip.text) {
            vlm::Variant text;
            ASSERT_EQ(VariantChangeType(text.Get(), message->kept.Get(), 0, VT_BSTR), S_OK) << trip.name;
            EXPECT_EQ(vlm::WideToAnsi(std::u16string_view(text->bstrVal, SysStringLen(text->bstrVal))),
                      trip.text)
                << trip.name;
        }
    }
}

TEST_P(LanguageEngine, FailuresCarryTheirTextAndLine) {
    struct Case {
        const char* what;
        const char* code;
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"a failing COM call", GetParam().fail, "it broke", 1},
        {"code that does not parse", GetParam().syntax, "", 2},
        {"an unknown member", GetParam().unknown, "Nothing", 1},
    };
    for (const Case& c : cases) {
        engine->InitNew();
        PutCode(engine.Get(), vlm::AnsiToWide(c.code));
        EXPECT_LT(engine->Execute(), 0) << c.what;
        EXPECT_NE(LastError().find(c.text), std::string::npos) << c.what << ": " << LastError();
        EXPECT_NE(LastError().find("(line " + std::to_string(c.line) + ")"), std::string::npos)
            << c.what << ": " << LastError();
        EXPECT_EQ(engine->LastErrorLine(), c.line) << c.what;
    }
    // The engine is usable again after a failure.
    EXPECT_EQ(Run(GetParam().calls), S_OK) << LastError();
}

TEST_P(LanguageEngine, AnswersOnlyOnTheThreadThatMadeIt) {
    ASSERT_EQ(Run(GetParam().calls), S_OK) << LastError();
    HRESULT elsewhere = S_OK;
    std::thread([&] { elsewhere = engine->Execute(); }).join();
    EXPECT_LT(elsewhere, 0);
    EXPECT_EQ(engine->Execute(), S_OK) << LastError();
}

TEST_P(LanguageEngine, HugeCodeAndOutputDoNotBreakIt) {
    // 10 MB of code: a comment line, then one statement.
    std::string code(10 << 20, '#');
    code += "\n";
    code += GetParam().keep;
    message->result = vlm::Variant(int32_t{5});
    ASSERT_EQ(Run(code.c_str()), S_OK) << LastError();
    EXPECT_EQ(message->kept.Type(), VT_I4);
}

TEST_P(LanguageEngine, CodeCannotEndReplaceOrForkTheProcess) {
    for (const char* const* code = GetParam().refused; *code; ++code) {
        SCOPED_TRACE(*code);
        EXPECT_LT(Run(*code), 0);
        EXPECT_NE(LastError().find("not allowed here"), std::string::npos) << LastError();
    }
    EXPECT_EQ(Run(GetParam().calls), S_OK) << LastError();
}

TEST_P(LanguageEngine, EachRunLeavesSigtermAsItFoundIt) {
    if (!GetParam().ignoreTerm)
        GTEST_SKIP() << GetParam().name << " code sets no signal handling";
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    ASSERT_NE(before.sa_handler, SIG_IGN);
    ASSERT_EQ(Run(GetParam().ignoreTerm), S_OK) << LastError();
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageEngine, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });

TEST(LanguageEngineChoice, AClassIdNoLibraryServesFailsToPrepare) {
    vlm::testing::TempHome home;
    ComPtr<CKVBScriptEngine> engine;
    ASSERT_EQ(vlm::CreateObject(engine), S_OK);
    EXPECT_EQ(engine->Prepare(&CLSID_VBScript, 1), REGDB_E_CLASSNOTREG);
}

// A language parsed when it runs loads its engine's library at its first parse or run, not when it is
// selected; one parsed when its code is generated loads it at once.
TEST(LanguageEngineChoice, AnEngineParsedWhenItRunsIsLoadedAtItsFirstParseOrRun) {
    vlm::testing::TempHome home;
    vlm::testing::SetText(HKEY_CLASSES_ROOT,
                          ("CLSID\\" + vlm::GuidToString(CLSID_VBScript) + "\\InprocServer32").c_str(), "",
                          home.Path() + "/missing.so");
    struct Case {
        const char* name;
        LONG mode;
        HRESULT prepared;
    };
    for (const Case& c :
         {Case{"parsed when generated", 1, CO_E_DLLNOTFOUND}, Case{"parsed when run", 3, S_OK}}) {
        SCOPED_TRACE(c.name);
        ComPtr<CKVBScriptEngine> engine;
        ASSERT_EQ(vlm::CreateObject(engine), S_OK);
        EXPECT_EQ(engine->Prepare(&CLSID_VBScript, c.mode), c.prepared);
        EXPECT_EQ(engine->Prepare(&CLSID_VBScript, c.mode), c.prepared) << "selected again";
        if (SUCCEEDED(c.prepared)) {
            EXPECT_EQ(engine->ParseText(), CO_E_DLLNOTFOUND);
            EXPECT_EQ(engine->Execute(), CO_E_DLLNOTFOUND) << "and fails each time";
        }
    }
}

} // namespace language_engine_test
