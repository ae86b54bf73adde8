// The Ruby engine's own guarantees: Ruby runs on a thread of its own whatever thread the engine is
// made on, the code cannot end the process or take its signals, one engine's state and objects do
// not reach another engine, and a failure ends the run only.
#include "host/tests/script/ScriptTestProbe.h"
#include "platform/com/ClassRegistry.h"
#include "platform/scripting/LanguageClassIds.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <thread>

namespace ruby_engine_test {

constexpr const char* kEngineLibraries[] = {SCRIPT_ENGINE_LIBRARIES nullptr};

void RegisterEngines() {
    for (const char* path : kEngineLibraries) {
        if (!path)
            continue;
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
    }
}

// An engine prepared for Ruby, with a probe as "message".
struct RubyRule {
    RubyRule() {
        EXPECT_EQ(vlm::CreateObject(engine), S_OK);
        EXPECT_EQ(vlm::CreateObject(message), S_OK);
        EXPECT_EQ(RegisterItem(engine.Get(), u"message", message.Get()), S_OK);
        EXPECT_EQ(engine->Prepare(&CLSID_RubyScript, 3), S_OK);
    }
    HRESULT Run(const char* code) {
        engine->InitNew();
        PutCode(engine.Get(), vlm::AnsiToWide(code));
        return engine->Execute();
    }
    std::string Text() const { return vlm::WideToAnsi(message->text); }
    std::string LastError() const { return vlm::WideToAnsi(engine->LastError()); }

    ComPtr<CKVBScriptEngine> engine;
    ComPtr<ScriptTestProbe> message;
};

class RubyEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterEngines());
        if (vlm::InprocServerPath(CLSID_RubyScript).empty())
            GTEST_SKIP() << "no Ruby engine is built here";
    }

    vlm::testing::TempHome home;
};

TEST_F(RubyEngine, RunsForEngineObjectsMadeOnAnyThread) {
    // The host's script thread may end and be started again: each time the engines are new.
    for (int thread = 0; thread < 2; ++thread) {
        std::string text;
        std::thread([&] {
            RubyRule rule;
            EXPECT_EQ(rule.Run("message.Text = 'thread ' + message.Item(7)"), S_OK) << rule.LastError();
            text = rule.Text();
        }).join();
        EXPECT_EQ(text, "thread item 7");
    }
}

TEST_F(RubyEngine, CodeCannotEndTheProcessTakeItsSignalsOrReapItsChildren) {
    // exec replaces the test with a program that fails, should it not be refused.
    const char* const refused[] = {"exit!",
                                   "Process.exit!(0)",
                                   "Kernel.exit!",
                                   "exec('false')",
                                   "Process.exec('false')",
                                   "fork { }",
                                   "Process.fork",
                                   "trap('TERM') { }",
                                   "Signal.trap('INT') { }",
                                   "system('true')",
                                   "`true`",
                                   "spawn('true')",
                                   "IO.popen('true')",
                                   "open('|true')",
                                   "Process.wait",
                                   "Process.waitpid(-1)"};
    RubyRule rule;
    for (const char* code : refused) {
        EXPECT_LT(rule.Run(code), 0) << code;
        EXPECT_NE(rule.LastError().find("is not allowed here"), std::string::npos)
            << code << ": " << rule.LastError();
    }
    EXPECT_LT(rule.Run("exit"), 0);
    EXPECT_NE(rule.LastError().find("SystemExit"), std::string::npos) << rule.LastError();
    EXPECT_EQ(rule.Run("message.Text = 'still here'"), S_OK) << rule.LastError();
    EXPECT_EQ(rule.Text(), "still here");
    // Ruby's own handlers were put back when it started.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        struct sigaction now;
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

TEST_F(RubyEngine, NothingOfOneEngineReachesAnother) {
    RubyRule first;
    ASSERT_EQ(first.Run("def helper = 1\n"
                        "Kept = message\n"
                        "$kept = message\n"
                        "Object.const_set(:Leaked, message)\n"
                        "Thread.new { sleep }"),
              S_OK)
        << first.LastError();
    RubyRule second;
    ASSERT_EQ(
        second.Run("message.Text = [defined?(helper), defined?(Kept), $kept, Thread.list.size].inspect"),
        S_OK)
        << second.LastError();
    EXPECT_EQ(second.Text(), "[nil, nil, nil, 1]");
    // An object kept where Ruby cannot clear it answers only with an error.
    EXPECT_LT(second.Run("Leaked.Item(1)"), 0);
    EXPECT_NE(second.LastError().find("a run that has ended"), std::string::npos) << second.LastError();
}

TEST_F(RubyEngine, AnObjectCalledFromRubyMayRunRubyAgain) {
    // The outer run waits in a call back to this thread, which runs the inner engine on Ruby's thread.
    RubyRule inner;
    inner.engine->InitNew();
    PutCode(inner.engine.Get(), u"message.Text = 'inner ' + message.Item(1)");
    RubyRule outer;
    ASSERT_EQ(RegisterItem(outer.engine.Get(), u"inner", static_cast<IKVBScriptEngine*>(inner.engine.Get())),
              S_OK);
    ASSERT_EQ(outer.Run("inner.Execute\nmessage.Text = 'outer ' + message.Item(2)"), S_OK)
        << outer.LastError();
    EXPECT_EQ(inner.Text(), "inner item 1");
    EXPECT_EQ(outer.Text(), "outer item 2");
}

TEST_F(RubyEngine, ARunawayRecursionFailsTheRunOnly) {
    RubyRule rule;
    EXPECT_LT(rule.Run("def down(n) = down(n + 1)\ndown(0)"), 0);
    EXPECT_NE(rule.LastError().find("SystemStackError"), std::string::npos) << rule.LastError();
    EXPECT_EQ(rule.Run("message.Text = message.Item(2)"), S_OK) << rule.LastError();
    EXPECT_EQ(rule.Text(), "item 2");
}

} // namespace ruby_engine_test
