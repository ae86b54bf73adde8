// Executer items: what one run registers, runs, reads and withdraws, in which order, and what it
// makes of the message and the traces.
#include "engine/ScriptExecuterItem.h"

#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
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

class ScriptExecuterItem : public ::testing::Test {
protected:
    void SetUp() override {
        vlm::CreateObject(registrator);
        KVBSetModuleRegistrator(registrator.Get());
        vlm::CreateObject(debugger);
        vlm::CreateObject(variables);
        variables->log = &log;
    }
    void TearDown() override { KVBReleaseModuleRegistrator(); }

    ComPtr<CKVBScriptExecuterItem> NewItem() {
        ComPtr<CKVBScriptExecuterItem> item;
        EXPECT_EQ(vlm::CreateObject(item), S_OK);
        return item;
    }
    // The item's own message, as the test class it is.
    static ExecuterTestMessage* OwnMessage(IKVBScriptExecuterItem* item) {
        ComPtr<IKVBMessage> message;
        item->get_Message(message.ReleaseAndGetAddressOf());
        return static_cast<ExecuterTestMessage*>(message.Get());
    }
    ComPtr<ExecuterTestEngine> NewEngine(ExecuterTestEngine::Action action) {
        ComPtr<ExecuterTestEngine> engine;
        vlm::CreateObject(engine);
        engine->log = &log;
        engine->action = std::move(action);
        return engine;
    }

    ComPtr<ExecuterTestRegistrator> registrator;
    ScopedClass engineArrayClass = ScopedClass::Of<CKVBScriptEngineArray>(CLSID_KVBScriptEngineArray);
    ScopedClass messageClass = ScopedClass::Of<ExecuterTestMessage>(CLSID_KVBMessage);
    ComPtr<ExecuterTestDebugger> debugger;
    ComPtr<ExecuterTestVariables> variables;
    Calls log;
};

TEST_F(ScriptExecuterItem, OneRunRegistersRunsReadsTheResultAndWithdrawsInOrder) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    OwnMessage(item.Get())->log = &log;
    item->put_Debugger(debugger.Get());
    item->put_Variables(variables.Get());
    item->AddEngine(NewEngine(SetsResult(1)).Get());
    vlm::Variant retval;
    EXPECT_EQ(item->Execute(retval.Get()), S_OK);
    EXPECT_EQ(log, (Calls{"Item|message|6", "Item|debug|6", "Register", "Item|$_vlm_globals|6", "Execute",
                          "Item|message|0", "Item|debug|0", "UnRegister", "Item|$_vlm_globals|0"}));
    ASSERT_EQ(retval.Type(), VT_I4);
    EXPECT_EQ(retval->lVal, 1);
}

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
    EXPECT_EQ(item->Execute(nullptr), S_OK);
    EXPECT_EQ(log, (Calls{"Item|message|6", "Item|Counter|6", "Item|$_vlm_globals|6", "Execute",
                          "Item|message|0", "Item|Counter|0", "Item|$_vlm_globals|0"}));
}

TEST_F(ScriptExecuterItem, WithoutDebuggerOrVariablesOnlyTheMessageIsRegistered) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    item->AddEngine(NewEngine(SetsResult(0)).Get());
    EXPECT_EQ(item->Execute(nullptr), S_OK);
    EXPECT_EQ(log, (Calls{"Item|message|6", "Execute", "Item|message|0"}));
}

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
        vlm::Variant retval(u"earlier");
        EXPECT_EQ(item->Execute(retval.Get()), c.answer);
        EXPECT_EQ(retval.Type(), c.retvalType);
        if (c.retvalType == VT_I4) {
            EXPECT_EQ(retval->lVal, 7);
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), "Execute"), 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), "UnRegister"), 2) << "withdrawn after a failed run too";
        EXPECT_EQ(std::count(log.begin(), log.end(), "Item|debug|0"), 2);
    }
}

TEST_F(ScriptExecuterItem, WithoutEnginesItOnlyDeletesTheTraces) {
    vlm::testing::TempHome home;
    const std::string debugFile = home.Path() + "/debug.txt", databaseFile = home.Path() + "/db.txt";
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DebugFile", debugFile);
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", databaseFile);
    vlm::ReloadSettings();
    for (const std::string& path : {debugFile, databaseFile})
        std::ofstream(path) << "an earlier run\r\n";

    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    vlm::Variant retval(int32_t{5});
    EXPECT_EQ(item->Execute(retval.Get()), S_OK);
    EXPECT_EQ(retval->lVal, 5) << "retval is left as it was";
    EXPECT_FALSE(std::filesystem::exists(debugFile));
    EXPECT_FALSE(std::filesystem::exists(databaseFile));
    EXPECT_EQ(item->Execute(nullptr), S_OK) << "traces already gone";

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
        const ComPtr<IKVBDataObject> before = message->full;
        message->log = &log;
        item->AddEngine(NewEngine([&](IKVBMessage* m) {
                            if (c.changes)
                                m->put_Subject(vlm::Bstr(u"rewritten").Get());
                            return S_OK;
                        }).Get());
        item->Execute(nullptr);
        const bool assigned = std::count(log.begin(), log.end(), "FullMessageObject put") == 1;
        EXPECT_EQ(assigned, c.changes);
        EXPECT_EQ(message->full != before, c.changes);
    }
}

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
    EXPECT_EQ(own->full, other->full);
    EXPECT_EQ(own->account, u"Inbox");
    EXPECT_EQ(own->session, other->session);
    EXPECT_EQ(own->subject, u"");
    EXPECT_EQ(own->result.Type(), VT_EMPTY);
    EXPECT_EQ(item->put_Message(nullptr), S_OK);
    EXPECT_EQ(own->full, other->full);
}

TEST_F(ScriptExecuterItem, PropertiesHandOutWhatWasPutAndNullWhenNothingWas) {
    ComPtr<CKVBScriptExecuterItem> item = NewItem();
    ComPtr<IKVBDebugger> gotDebugger;
    ComPtr<IDispatch> gotVariables;
    ComPtr<IKVBScriptExecuter> gotExecuter;
    EXPECT_EQ(item->get_Debugger(gotDebugger.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(item->get_Variables(gotVariables.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(item->get_Executer(gotExecuter.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(gotDebugger || gotVariables || gotExecuter);

    item->put_Debugger(debugger.Get());
    item->put_Variables(variables.Get());
    item->put_Flags(0x40);
    ComPtr<IKVBScriptEngine> engine(NewEngine(nullptr).Get());
    item->AddEngine(engine.Get());
    item->AddEngine(engine.Get());
    item->get_Debugger(gotDebugger.ReleaseAndGetAddressOf());
    item->get_Variables(gotVariables.ReleaseAndGetAddressOf());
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

TEST_F(ScriptExecuterItem, CreationFailsWithoutItsMessage) {
    registrator->refused = {CLSID_KVBMessage};
    ComPtr<CKVBScriptExecuterItem> item;
    EXPECT_EQ(vlm::CreateObject(item), CLASS_E_CLASSNOTAVAILABLE);
}

} // namespace
