// Executer items: what one run registers, runs, reads and withdraws, in which order, and what it
// makes of the message and the traces.
#include "engine/ScriptExecuterItem.h"

#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "engine/RuleScript.h"
#include "engine/ScriptEngineArray.h"
#include "engine/tests/ExecuterTestHost.h"
#include "engine/tests/ExecuterTestObjects.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/registration/Settings.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Calls = std::vector<std::string>;

// Fixture for running one executer item against test doubles. The engines from NewEngine and the
// variables write into one shared log, so a test can compare the order of steps taken by different
// objects as a single list of strings. The module registrator has to be installed before an item
// is created, because the item needs its own message from the start. A test then adds engines
// whose action plays the part of the script, calls Execute and checks three results together: the
// returned HRESULT, the retval and the log.
class ScriptExecuterItem : public ::testing::Test {
protected:
    void SetUp() override {
        vlm::CreateObject(registrator);
        // Has to come before the first NewItem: the class requests made during creation go through
        // this registrator, which can also refuse them.
        KVBSetModuleRegistrator(registrator.Get());
        vlm::CreateObject(debugger);
        vlm::CreateObject(variables);
        variables->log = &log;
    }
    // Runs while the fixture's members still exist, so the registrator is withdrawn before the
    // fixture gives up its own reference to it.
    void TearDown() override { KVBReleaseModuleRegistrator(); }

    // Uses EXPECT rather than ASSERT because an ASSERT macro returns without a value and so cannot
    // stand in a function that returns something.
    ComPtr<CKVBScriptExecuterItem> NewItem() {
        ComPtr<CKVBScriptExecuterItem> item;
        EXPECT_EQ(vlm::CreateObject(item), S_OK);
        return item;
    }
    // The item's own message, as the test class it is.
    static ExecuterTestMessage* OwnMessage(IKVBScriptExecuterItem* item) {
        ComPtr<IKVBMessage> message;
        item->get_Message(message.ReleaseAndGetAddressOf());
        // The cast holds because messageClass makes CLSID_KVBMessage create an
        // ExecuterTestMessage. The returned pointer carries no reference: the local one ends here,
        // so it may be used only while the item lives and keeps its message.
        return static_cast<ExecuterTestMessage*>(message.Get());
    }
    // The action is called with the message when the engine executes, and its HRESULT is what the
    // run reports. It may be null for an engine that is added but not run.
    ComPtr<ExecuterTestEngine> NewEngine(ExecuterTestEngine::Action action) {
        ComPtr<ExecuterTestEngine> engine;
        vlm::CreateObject(engine);
        engine->log = &log;
        engine->action = std::move(action);
        return engine;
    }

    // Kept here so that a test can still change what is refused after SetUp has installed it.
    ComPtr<ExecuterTestRegistrator> registrator;
    ScopedClass engineArrayClass = ScopedClass::Of<CKVBScriptEngineArray>(CLSID_KVBScriptEngineArray);
    ScopedClass messageClass = ScopedClass::Of<ExecuterTestMessage>(CLSID_KVBMessage);
    ComPtr<ExecuterTestDebugger> debugger;
    ComPtr<ExecuterTestVariables> variables;
    // Holds the steps in the order they happened. Tests that loop over cases clear it at the start
    // of each case.
    Calls log;
};

// An entry "Item|name|6" before Execute is a name being given to the engine, and "Item|name|0"
// after it is the same name being withdrawn.
TEST_F(ScriptExecuterItem, OneRunRegistersRunsReadsTheResultAndWithdrawsInOrder) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    // With the message logging too, the exact list below also shows that a run which leaves the
    // message alone puts no full message back.
    OwnMessage(item.Get())->log = &log;
    item->put_Debugger(debugger.Get());
    item->put_Variables(variables.Get());
    item->AddEngine(NewEngine(SetsResult(1)).Get());
    vlm::Variant retval;
    EXPECT_EQ(item->Execute(retval.Get()), S_OK);
    // Withdrawal follows the order of registration, message first, and does not reverse it.
    // UnRegister takes the same place between debug and $_vlm_globals that Register had on the way
    // in.
    EXPECT_EQ(log, (Calls{"Item|message|6", "Item|debug|6", "Register", "Item|$_vlm_globals|6", "Execute",
                          "Item|message|0", "Item|debug|0", "UnRegister", "Item|$_vlm_globals|0"}));
    ASSERT_EQ(retval.Type(), VT_I4);
    EXPECT_EQ(retval->lVal, 1);
}

// The variables in the rule set's own array become names of their own: Counter is registered
// before the array as a whole and withdrawn before it. No Register or UnRegister appears, unlike
// in a run with the test variables.
TEST_F(ScriptExecuterItem, ARuleSetsOwnVariablesShowThemselvesForTheRunOnly) {
    ComPtr<CKVBMessageVariable> counter;
    vlm::CreateObject(counter);
    counter->put_Name(vlm::Bstr(u"Counter").Get());
    ComPtr<CKVBGlobalVariableArray> own;
    vlm::CreateObject(own);
    own->put_Item(counter.Get(), nullptr);

    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    item->put_Variables(static_cast<IKVBGlobalVariableArray*>(own.Get()));
    item->AddEngine(NewEngine(SetsResult(0)).Get());
    // A null retval is allowed; the run goes through all its steps and just has nowhere to store
    // the result.
    EXPECT_EQ(item->Execute(nullptr), S_OK);
    EXPECT_EQ(log, (Calls{"Item|message|6", "Item|Counter|6", "Item|$_vlm_globals|6", "Execute",
                          "Item|message|0", "Item|Counter|0", "Item|$_vlm_globals|0"}));
}

TEST_F(ScriptExecuterItem, WithoutDebuggerOrVariablesOnlyTheMessageIsRegistered) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    item->AddEngine(NewEngine(SetsResult(0)).Get());
    EXPECT_EQ(item->Execute(nullptr), S_OK);
    // The whole list is compared, so a debugger or variables that were not put must not show up
    // even as a name without an object.
    EXPECT_EQ(log, (Calls{"Item|message|6", "Execute", "Item|message|0"}));
}

// The last engine decides both the HRESULT and the retval. After E_FAIL and then S_OK the answer
// is S_OK with 7; after S_OK and then DISP_E_EXCEPTION the 3 from the first engine is not kept and
// retval ends up empty.
TEST_F(ScriptExecuterItem, EveryEngineRunsAndTheLastOneDecides) {
    struct Case {
        const char* name;
        HRESULT first, second;
        HRESULT answer;
        VARTYPE retvalType; // VT_I4 holds 7, the second engine's result
    };
    const Case cases[] = {
        {"both succeed", S_OK, S_OK, S_OK, VT_I4},
        {"the first fails", E_FAIL, S_OK, S_OK, VT_I4},
        {"the second fails", S_OK, DISP_E_EXCEPTION, DISP_E_EXCEPTION, VT_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ComPtr<CKVBScriptExecuterItem> item = NewItem();
        item->put_Debugger(debugger.Get());
        item->put_Variables(variables.Get());
        item->AddEngine(NewEngine(SetsResult(3, c.first)).Get());
        item->AddEngine(NewEngine(SetsResult(7, c.second)).Get());
        // Starting from a text makes the VT_EMPTY case meaningful: it proves that Execute cleared
        // the old value, not that nothing had been there.
        vlm::Variant retval(u"earlier");
        EXPECT_EQ(item->Execute(retval.Get()), c.answer);
        EXPECT_EQ(retval.Type(), c.retvalType);
        if (c.retvalType == VT_I4) {
            EXPECT_EQ(retval->lVal, 7);
        }
        // Two engines give two of each entry, so a failing first engine neither stops the second
        // nor skips its own withdrawal.
        EXPECT_EQ(std::count(log.begin(), log.end(), "Execute"), 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), "UnRegister"), 2) << "withdrawn after a failed run too";
        EXPECT_EQ(std::count(log.begin(), log.end(), "Item|debug|0"), 2);
    }
}

// Without engines there is no result to report, so retval keeps its 5, whereas a failed run
// empties it. Deleting the two trace files still takes place.
TEST_F(ScriptExecuterItem, WithoutEnginesItOnlyDeletesTheTraces) {
    vlm::testing::TempHome home;
    const std::string debugFile = home.Path() + "/debug.txt", databaseFile = home.Path() + "/db.txt";
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DebugFile", debugFile);
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", databaseFile);
    // Reloading after the two writes makes the new paths take effect before Execute looks for the
    // files.
    vlm::ReloadSettings();
    // Both files are created first; otherwise the checks for their absence would pass without
    // anything being deleted.
    for (const std::string& path : {debugFile, databaseFile})
        std::ofstream(path) << "an earlier run\r\n";

    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    vlm::Variant retval(int32_t{5});
    EXPECT_EQ(item->Execute(retval.Get()), S_OK);
    EXPECT_EQ(retval->lVal, 5) << "retval is left as it was";
    EXPECT_FALSE(std::filesystem::exists(debugFile));
    EXPECT_FALSE(std::filesystem::exists(databaseFile));
    EXPECT_EQ(item->Execute(nullptr), S_OK) << "traces already gone";

    // The settings are not tied to this test, so both values are written again and reloaded to
    // keep the paths under home from reaching later tests.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DebugFile", "");
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", "");
    vlm::ReloadSettings();
}

TEST_F(ScriptExecuterItem, ARunThatChangedTheMessageHandsTheNewTextBack) {
    struct Case {
        const char* name;
        bool changes;
    };
    for (const Case& c :
         {Case{"a run that changes the message", true}, Case{"a run that changes nothing", false}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        ComPtr<CKVBScriptExecuterItem> item = NewItem();
        ExecuterTestMessage* message = OwnMessage(item.Get());
        message->full = NewDataObject();
        // Holding a reference keeps the old data object alive. If it were freed, a new one could
        // get the same address and the comparison below would see no change.
        const ComPtr<IKVBDataObject> before = message->full;
        message->log = &log;
        item->AddEngine(NewEngine([&](IKVBMessage* m) {
                            if (c.changes)
                                m->put_Subject(vlm::Bstr(u"rewritten").Get());
                            return S_OK;
                        }).Get());
        item->Execute(nullptr);
        // Counts exactly one put, so assigning the text twice would fail the changing case just as
        // not assigning it would.
        const bool assigned = std::count(log.begin(), log.end(), "FullMessageObject put") == 1;
        EXPECT_EQ(assigned, c.changes);
        // Compares object identity, not content: a changed message gets another data object, and
        // an unchanged one keeps the object it had.
        EXPECT_EQ(message->full != before, c.changes);
    }
}

// An engine holding the script the rule generator writes for a rule with nothing to run under mask.
ComPtr<ExecuterTestEngine> GeneratedEngine(LONG mask) {
    ComPtr<ExecuterTestEngine> engine;
    vlm::CreateObject(engine);
    // The text comes from the real generator instead of a copy in the test, so recognition of the
    // plain script is checked against what the generator writes now.
    EXPECT_EQ(vlm::GenerateRuleScript(engine.Get(), {}, mask, u"Orders"), S_OK);
    return engine;
}

// A plain rule does no more than set the result to 0 and parse the message, so the item can do
// that itself without the engine. The table shows when it may: own variables, no debug mode and a
// message that parses. If the parse fails, the script runs after all and parses again, which gives
// two parses and one Execute. The last engine still decides: "FP" ends with 0 and "PF" with 1.
TEST_F(ScriptExecuterItem, APlainRuleRunsWithoutItsScriptAndKeepsTheOrderOfResults) {
    // Engines: 'P' the plain rule script, 'D' the same rule in debug mode, 'F' a script failing its
    // rule (Result 1), 'E' a script whose run fails.
    struct Case {
        const char* name;
        const char* engines;
        bool ownVariables; // the rule set's own array, else a foreign dispatch object
        bool parsable;
        HRESULT answer;
        LONG retval; // -1: empty
        int parses;  // every rule parses once, plain or not
        int executes;
    };
    const Case cases[] = {
        {"plain alone", "P", true, true, S_OK, 0, 1, 0},
        {"plain after a failing rule", "FP", true, true, S_OK, 0, 2, 1},
        {"failing rule after a plain one", "PF", true, true, S_OK, 1, 2, 1},
        {"plain after a failed run", "EP", true, true, S_OK, 0, 2, 1},
        {"failed run after a plain one", "PE", true, true, DISP_E_EXCEPTION, -1, 2, 1},
        {"debug mode runs its script", "D", true, true, S_OK, 0, 1, 1},
        {"foreign variables: the script runs", "P", false, true, S_OK, 0, 1, 1},
        {"nothing to parse: the script runs, parses again and fails", "P", true, false, E_FAIL, -1, 2, 1},
    };
    ComPtr<CKVBGlobalVariableArray> own;
    vlm::CreateObject(own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ComPtr<CKVBScriptExecuterItem> item = NewItem();
        ExecuterTestMessage* message = OwnMessage(item.Get());
        if (c.parsable)
            message->full = NewDataObject();
        // A leftover 5 shows that the plain path sets the result itself: in "plain alone" no
        // script runs that could turn it into the expected 0.
        message->result = vlm::Variant(int32_t{5});
        // Both branches are cast to IDispatch* because the conditional operator needs one common
        // type.
        item->put_Variables(c.ownVariables
                                ? static_cast<IDispatch*>(static_cast<IKVBGlobalVariableArray*>(own.Get()))
                                : static_cast<IDispatch*>(variables.Get()));
        // Each letter adds one engine, so the order of the string is the order of the run.
        for (const char* kind = c.engines; *kind; ++kind) {
            // The two masks differ in the bit 0x1000000, which makes the generated script differ
            // from the plain one.
            ComPtr<ExecuterTestEngine> engine = GeneratedEngine(*kind == 'D' ? 0x1000004 : 0x4);
            engine->log = &log;
            // What the generated script does when the engine runs it.
            engine->action = [kind = *kind](IKVBMessage* m) {
                m->put_Result(*vlm::Variant(int32_t{0}).Get());
                if (FAILED(m->Parse()))
                    return E_FAIL;
                if (kind == 'F')
                    m->put_Result(*vlm::Variant(int32_t{1}).Get());
                // The failure comes after a successful parse, which is why "EP" and "PE" still
                // count two parses.
                return kind == 'E' ? DISP_E_EXCEPTION : S_OK;
            };
            // The replaced text no longer matches the plain script, so the item has to execute
            // these engines. What they do comes from the action, not from this text.
            if (*kind == 'F' || *kind == 'E')
                engine->code = u"Retval = false;";
            item->AddEngine(engine.Get());
        }
        vlm::Variant retval(u"earlier");
        EXPECT_EQ(item->Execute(retval.Get()), c.answer);
        if (c.retval < 0) {
            EXPECT_EQ(retval.Type(), VT_EMPTY);
        } else {
            ASSERT_EQ(retval.Type(), VT_I4);
            EXPECT_EQ(retval->lVal, c.retval);
        }
        EXPECT_EQ(message->parses, c.parses);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Execute"), c.executes);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Item|message|6"), c.executes)
            << "a plain run registers nothing";
    }
}

// Reading and comparing the code is done once per engine and remembered, so two runs cost one
// read. AddEngine drops what was remembered: the next run reads the first engine a second time and
// the new one for the first time.
TEST_F(ScriptExecuterItem, AnEngineIsCheckedForThePlainScriptOnceUntilTheEnginesChange) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    OwnMessage(item.Get())->full = NewDataObject();
    ComPtr<ExecuterTestEngine> first = GeneratedEngine(0x4), second = GeneratedEngine(0x4);
    item->AddEngine(first.Get());
    item->Execute(nullptr);
    item->Execute(nullptr);
    EXPECT_EQ(first->codeReads, 1);
    item->AddEngine(second.Get());
    item->Execute(nullptr);
    EXPECT_EQ(first->codeReads, 2);
    EXPECT_EQ(second->codeReads, 1);
    // Two runs with one engine and one run with two engines make four parses; remembering the
    // check does not save the parse itself.
    EXPECT_EQ(OwnMessage(item.Get())->parses, 4);

    // An engine put in another's place behind AddEngine is read before it runs.
    ComPtr<ExecuterTestEngine> script;
    vlm::CreateObject(script);
    script->code = u"Retval = false;";
    script->log = &log;
    ComPtr<IKVBScriptEngineArray> engines;
    item->get_Engines(engines.ReleaseAndGetAddressOf());
    // The array handed out is the one the item runs from, so this swap takes place without the
    // item being told. If the check were remembered by position alone, the new script would pass
    // for the plain one and not be executed.
    engines->put_ItemAt(0, script.Get());
    item->Execute(nullptr);
    EXPECT_EQ(script->codeReads, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Execute"), 1);
}

// The new subject is set before the run and is not yet part of the full message. The plain path
// has to reassemble the text first, or it would parse the old one.
TEST_F(ScriptExecuterItem, APlainRuleParsesTheMessageWithTheChangesMadeBeforeIt) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    ExecuterTestMessage* message = OwnMessage(item.Get());
    message->full = NewDataObject();
    const ComPtr<IKVBDataObject> before = message->full;
    message->put_Subject(vlm::Bstr(u"rewritten").Get());
    item->AddEngine(GeneratedEngine(0x4).Get());
    EXPECT_EQ(item->Execute(nullptr), S_OK);
    EXPECT_NE(message->full, before) << "reassembled before the parse";
    EXPECT_FALSE(message->changed);
    EXPECT_EQ(message->parses, 1);
}

// The item copies three fields into the message it already has instead of adopting the one passed
// in. Subject and result therefore stay as they were, and pointers obtained earlier remain usable.
TEST_F(ScriptExecuterItem, MessagePutTakesOnlyTheTextTheSessionAndTheAccount) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    ExecuterTestMessage* own = OwnMessage(item.Get());
    ComPtr<ExecuterTestMessage> other;
    vlm::CreateObject(other);
    other->full = NewDataObject();
    other->account = u"Inbox";
    other->subject = u"Orders";
    other->result = vlm::Variant(int32_t{1});
    ComPtr<ExecuterTestSession> session;
    vlm::CreateObject(session);
    other->session = session.Get();

    EXPECT_EQ(item->put_Message(other.Get()), S_OK);
    EXPECT_EQ(OwnMessage(item.Get()), own) << "the own message stays the same object";
    // The data object is shared by both messages; only the pointer is taken over.
    EXPECT_EQ(own->full, other->full);
    EXPECT_EQ(own->account, u"Inbox");
    EXPECT_EQ(own->session, other->session);
    EXPECT_EQ(own->subject, u"");
    EXPECT_EQ(own->result.Type(), VT_EMPTY);
    // Null is accepted and changes nothing, so the text from the previous put is still there.
    EXPECT_EQ(item->put_Message(nullptr), S_OK);
    EXPECT_EQ(own->full, other->full);
}

TEST_F(ScriptExecuterItem, PropertiesHandOutWhatWasPutAndNullWhenNothingWas) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    ComPtr<IKVBDebugger> gotDebugger;
    ComPtr<IDispatch> gotVariables;
    ComPtr<IKVBScriptExecuter> gotExecuter;
    // Asking for something that was not put is no error: the call succeeds and hands out null.
    EXPECT_EQ(item->get_Debugger(gotDebugger.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(item->get_Variables(gotVariables.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(item->get_Executer(gotExecuter.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(gotDebugger || gotVariables || gotExecuter);

    item->put_Debugger(debugger.Get());
    item->put_Variables(variables.Get());
    item->put_Flags(0x40);
    // No action is needed because this test does not execute the engine. The new pointer takes its
    // own reference before the temporary one is gone.
    ComPtr<IKVBScriptEngine> engine(NewEngine(nullptr).Get());
    item->AddEngine(engine.Get());
    item->AddEngine(engine.Get());
    item->get_Debugger(gotDebugger.ReleaseAndGetAddressOf());
    item->get_Variables(gotVariables.ReleaseAndGetAddressOf());
    // The cast brings both sides to the same interface, since one object can have a different
    // address for each interface it implements.
    EXPECT_EQ(gotDebugger.Get(), static_cast<IKVBDebugger*>(debugger.Get()));
    EXPECT_EQ(gotVariables.Get(), static_cast<IDispatch*>(variables.Get()));
    LONG flags = 0;
    item->get_Flags(&flags);
    EXPECT_EQ(flags, 0x40);
    ComPtr<IKVBScriptEngineArray> engines;
    item->get_Engines(engines.ReleaseAndGetAddressOf());
    LONG count = 0;
    engines->get_Size(&count);
    EXPECT_EQ(count, 2) << "an engine added twice runs twice";
}

// The refusal's own error code comes back from creation, so a caller does not receive an item that
// lacks a message.
TEST_F(ScriptExecuterItem, CreationFailsWithoutItsMessage) {
    registrator->refused = {CLSID_KVBMessage};
    ComPtr<CKVBScriptExecuterItem> item;
    EXPECT_EQ(vlm::CreateObject(item), CLASS_E_CLASSNOTAVAILABLE);
}

} // namespace
