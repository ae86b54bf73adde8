/*
 * Checks a message actor through its COM interfaces: its identity, the script it generates, the
 * custom properties left after a first generation, and what its Execute calls answer. The fixture
 * makes the actor by class id and takes its descriptor and property array, two views of the same
 * object. A test writes settings through those views, then Generate runs script generation into a
 * recording engine and hands back the calls as text to compare.
 */
#include "iterators/tests/IteratorTestSupport.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/ScriptTestEngine.h"
#include "iterators/MessageActor.h"

namespace {

class MessageActorTest : public IteratorFixture {
protected:
    void SetUp() override {
        actor_ = Create<IUnknown>(CLSID_KVBMessageActor);
        ASSERT_TRUE(actor_);
        ASSERT_EQ(QueryInterfaceTo(actor_.Get(), descriptor_), S_OK);
        descriptor_->get_CustomProperties(properties_.ReleaseAndGetAddressOf());
        descriptor_->put_ScriptName(vlm::Bstr(u"MessageActor1").Get());
    }
    // Each call makes a new engine, so the answer holds the calls of this generation alone, while
    // the actor keeps its settings from one call to the next.
    std::vector<std::string> Generate() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(actor_.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
    // The type is part of the answer: a 0 held as VT_I4 reads "long 0", the same digit held as
    // text reads "text '0'", so a default stored with the wrong type is noticed.
    std::string Stored(const char16_t* name) {
        vlm::Variant value;
        if (FAILED(properties_->get_ItemByName(vlm::Bstr(name).Get(), value.Get())))
            return "(none)";
        if (value.Type() == VT_I4)
            return "long " + std::to_string(value.Get()->lVal);
        return value.Type() == VT_BSTR ? "text '" + vlm::WideToAnsi(value.Get()->bstrVal) + "'" : "(other)";
    }

    ScopedClass actorClass_ = ScopedClass::Of<CKVBMessageActor>(CLSID_KVBMessageActor);
    ComPtr<IUnknown> actor_;
    ComPtr<IKVBComponent> descriptor_;
    ComPtr<IKVBPropertyArray> properties_;
};

TEST_F(MessageActorTest, StartsWithItsDescriptorAndNumbers) {
    ExpectIdentity(actor_.Get(), descriptor_.Get(),
                   {"Message Actor", "MessageActor", 8, 0x2404, "vlm.chm::/html/MessageActor.htm"});
}

TEST_F(MessageActorTest, ANewActorMovesToAnEmptyFolderAndStoresItsDefaults) {
    EXPECT_EQ(Generate(), (std::vector<std::string>{"Code|message.DoVerb(0,\"\");", "Item|MessageActor1|6"}));
    EXPECT_EQ(Stored(u"ActorFolderID"), "text ''");
    EXPECT_EQ(Stored(u"ActorAction"), "long 0");
}

TEST_F(MessageActorTest, FragmentOfEachAction) {
    // The folder argument is written for actions -1, 0, 1 and 2 and left out for 3, 4, 12 and
    // 1001. A nonzero Safe puts "Retval = " in front, and an action held as the text "4" counts as
    // the number.
    const struct Case {
        LONG safe;
        vlm::Variant action;
        const char16_t* folderId;
        const char* fragment;
    } cases[] = {
        {1, vlm::Variant(int32_t{3}), u"00a1ff", "Retval = message.DoVerb(3);"},
        {0, vlm::Variant(int32_t{1}), u"00a1ff", "message.DoVerb(1,\"00a1ff\");"},
        {1, vlm::Variant(int32_t{0}), u"00a1ff", "Retval = message.DoVerb(0,\"00a1ff\");"},
        {0, vlm::Variant(int32_t{2}), u"", "message.DoVerb(2,\"\");"},
        {0, vlm::Variant(int32_t{12}), u"00a1ff", "message.DoVerb(12);"},
        {0, vlm::Variant(int32_t{-1}), u"00", "message.DoVerb(-1,\"00\");"},
        {0, vlm::Variant(int32_t{1001}), u"00", "message.DoVerb(1001);"},
        {0, vlm::Variant(u"4"), u"00", "message.DoVerb(4);"},
        // A stored identifier is text of anyone's making: it stays one string argument.
        {0, vlm::Variant(int32_t{0}), u"a\"); Stopped = true; (\"\\\r\n",
         "message.DoVerb(0,\"a\\\"); Stopped = true; (\\\"\\\\\\r\\n\");"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        descriptor_->put_Safe(c.safe);
        put_CustomProperty(properties_.Get(), "ActorAction", vlm::Variant(c.action).Get());
        put_CustomProperty(properties_.Get(), "ActorFolderID", vlm::Variant(c.folderId).Get());
        // Neither "Work" nor "Orders" shows up in an expected fragment: these two settings must
        // not reach the script.
        descriptor_->put_String(vlm::Bstr(u"Work").Get());
        put_CustomProperty(properties_.Get(), "ActorFolder", vlm::Variant(u"Orders").Get());
        EXPECT_EQ(Generate(),
                  (std::vector<std::string>{std::string("Code|") + c.fragment, "Item|MessageActor1|6"}));
    }
}

TEST_F(MessageActorTest, ExecuteAnswersOne) {
    ComPtr<IKVBActor> actor;
    ASSERT_EQ(QueryInterfaceTo(actor_.Get(), actor), S_OK);
    // 7 marks an untouched result: Execute replaces it with 1 and accepts a null pointer, Execute2
    // leaves it as it was.
    LONG result = 7;
    EXPECT_EQ(actor->Execute(nullptr, &result), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(actor->Execute(nullptr, nullptr), S_OK);
    result = 7;
    EXPECT_EQ(actor->Execute2(*vlm::Variant(int32_t{1}).Get(), nullptr, &result), S_OK);
    EXPECT_EQ(result, 7);
}

} // namespace
