#include "host/tests/ScriptTestProbe.h"

#include <gtest/gtest.h>

namespace {

class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(engine), S_OK);
        ASSERT_EQ(vlm::CreateObject(message), S_OK);
        ASSERT_EQ(RegisterItem(engine.Get(), u"message", message.Get()), S_OK);
    }
    HRESULT Run(std::u16string_view code) {
        engine->InitNew();
        PutCode(engine.Get(), code);
        return engine->Execute();
    }
    ComPtr<CKVBScriptEngine> engine;
    ComPtr<ScriptTestProbe> message;
};

TEST_F(ScriptEngineTest, Smoke) {
    EXPECT_EQ(Run(u"message.Result = 1; message.Parse(); message.Text = 'x' + message.Number;"), S_OK)
        << std::string(vlm::WideToAnsi(engine->LastError()));
    EXPECT_EQ(message->result.Type(), VT_I4);
    EXPECT_EQ(message->parses, 1);
    EXPECT_EQ(message->text, u"x0");
}

} // namespace
