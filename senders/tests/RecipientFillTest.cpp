// Recipient settings filled from variables: a value filled into a display name stays one name, a value
// standing for whole addresses keeps its separators, as the envelope's list is then split.
#include "senders/RecipientFill.h"

#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "senders/SmtpAddresses.h"

#include <gtest/gtest.h>

#include <map>

namespace recipient_fill_test {

class RecipientFillTest : public ::testing::Test {
protected:
    void Set(const std::string& name, const std::string& text) {
        ComPtr<IDispatchEx>& variable = held_[name];
        if (!variable) {
            ASSERT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
            variables.Insert(name.c_str(), variable.Get());
        }
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        PutVariableValueEx(variable.Get(), value.Get());
    }

    KVBVariableTree variables;

private:
    std::map<std::string, ComPtr<IDispatchEx>> held_;
};

TEST_F(RecipientFillTest, ANameFilledInStaysOneNameAndAListKeepsItsAddresses) {
    const struct Case {
        const char* setting;
        const char* name; // the value of Name; Sender is "mallory@example.org", List "a@x, b@y; c@z"
        const char* filled;
        std::vector<std::string> envelope;
    } cases[] = {
        {"<%Name%> <<%Sender%>>",
         "victim@example.net; Mallory",
         "\"victim@example.net; Mallory\" <mallory@example.org>",
         {"mallory@example.org"}},
        {"<%Name%> <<%Sender%>>",
         "Mallory, x",
         "\"Mallory, x\" <mallory@example.org>",
         {"mallory@example.org"}},
        {"<%Name%> <<%Sender%>>",
         "Ma\"l\\l <v@x>",
         "\"Ma\\\"l\\\\l <v@x>\" <mallory@example.org>",
         {"mallory@example.org"}},
        // Inside a name the setting quotes, only the escapes are added: the value cannot end the quotes.
        {"\"<%Name%>\" <<%Sender%>>",
         "x\", victim@example.net, \"",
         "\"x\\\", victim@example.net, \\\"\" <mallory@example.org>",
         {"mallory@example.org"}},
        {"Dear <%Name%> (customer) <<%Sender%>>",
         "a, b",
         "Dear \"a, b\" (customer) <mallory@example.org>",
         {"mallory@example.org"}},
        {"<%Name%> <<%Sender%>>", "", " <mallory@example.org>", {"mallory@example.org"}},
        // The name of the second address of the setting; the first address's value is whole.
        {"<%Sender%>; <%Name%> <shop@example.com>",
         "v@x, w@y",
         "mallory@example.org; \"v@x, w@y\" <shop@example.com>",
         {"mallory@example.org", "shop@example.com"}},
        // Values standing for whole addresses keep splitting.
        {"<%List%>", "unused", "a@x, b@y; c@z", {"a@x", "b@y", "c@z"}},
        {"<%List%>, Shop <shop@example.com>",
         "unused",
         "a@x, b@y; c@z, Shop <shop@example.com>",
         {"a@x", "b@y", "c@z", "shop@example.com"}},
        {"<%Name%>",
         "Ann <ann@example.org>, bob@example.org",
         "Ann <ann@example.org>, bob@example.org",
         {"ann@example.org", "bob@example.org"}},
    };
    Set("Sender", "mallory@example.org");
    Set("List", "a@x, b@y; c@z");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " with " + c.name);
        Set("Name", c.name);
        std::string filled;
        ASSERT_TRUE(KVBFillRecipientSetting(c.setting, variables, filled, 4096));
        EXPECT_EQ(filled, c.filled);
        std::vector<std::string> envelope;
        KVBAppendEnvelopeAddresses(filled, envelope);
        EXPECT_EQ(envelope, c.envelope);
    }
}

// The result is bounded, a quoted name counted with its quotes.
TEST_F(RecipientFillTest, TheResultIsBounded) {
    Set("Name", std::string(1000, 'n'));
    std::string filled;
    EXPECT_TRUE(KVBFillRecipientSetting("<%Name%> <a@x>", variables, filled, 1008));
    EXPECT_EQ(filled.size(), 1008u);
    EXPECT_FALSE(KVBFillRecipientSetting("<%Name%> <a@x>, <%Name%> <b@x>", variables, filled, 1500));
    EXPECT_EQ(filled.size(), 1500u);
}

} // namespace recipient_fill_test
