// The sender's stored password: sealed under the user's key, plain text read as such.
#include "senders/SenderPassword.h"

#include "output/tests/OutputTestSupport.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/testing/TempHome.h"
#include "senders/SenderText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sender_password_test {

TEST(SenderPasswordTest, SealedOpensPlainStaysPlain) {
    vlm::testing::TempHome home;
    std::string sealed;
    // An empty return means success; otherwise the text describes the problem.
    ASSERT_EQ(KVBSealPassword("tanstaaftanstaaf", sealed), "");
    EXPECT_TRUE(vlm::accounts::IsSealedPasswordText(sealed));
    // The password is this word twice, so the search also finds a record that leaks only half of
    // it.
    EXPECT_EQ(sealed.find("tanstaaf"), std::string::npos);
    std::string again;
    ASSERT_EQ(KVBSealPassword("tanstaaftanstaaf", again), "");
    // Sealing the same password again gives a different text, so sealed texts can't be compared to
    // see whether two passwords are equal.
    EXPECT_NE(again, sealed);

    std::string password;
    EXPECT_EQ(KVBOpenStoredPassword(sealed, password), "");
    EXPECT_EQ(password, "tanstaaftanstaaf");

    // Text that merely looks like hex digits, and the empty text, must not be mistaken for a
    // record; it comes back unchanged and without a problem.
    for (const char* plain : {"secret", "0123abcd", "", "01"}) {
        EXPECT_FALSE(vlm::accounts::IsSealedPasswordText(plain)) << plain;
        EXPECT_EQ(KVBOpenStoredPassword(plain, password), "") << plain;
        EXPECT_EQ(password, plain);
    }
    // An empty password stays empty instead of becoming a record, and the record left in the
    // variable is overwritten.
    ASSERT_EQ(KVBSealPassword("", sealed), "");
    EXPECT_EQ(sealed, "");
}

TEST(SenderPasswordTest, DamagedOrForeignRecordIsAnError) {
    std::string sealed;
    {
        vlm::testing::TempHome home;
        ASSERT_EQ(KVBSealPassword("secret", sealed), "");
        std::string changed = sealed;
        // Picks a character that differs from the present one, so the record is changed whatever
        // it ended in.
        changed.back() = changed.back() == '0' ? '1' : '0';
        // Filled beforehand, so the empty result shows that a failed open clears the output.
        std::string password = "x";
        EXPECT_NE(KVBOpenStoredPassword(changed, password), "");
        EXPECT_EQ(password, "");
    }
    // Another user's key (a new home) opens nothing: the record is not taken for a plain password.
    vlm::testing::TempHome other;
    // Sealing here first means the new home has a working key, so the failure below comes from a
    // different key and not from a missing one.
    std::string throwaway;
    ASSERT_EQ(KVBSealPassword("other", throwaway), "");
    std::string password = "x";
    EXPECT_NE(KVBOpenStoredPassword(sealed, password), "");
    EXPECT_EQ(password, "");
}

// The setting as a sender uses it: sealed before the settings are written, its placeholders declared,
// opened and filled for a run.
class SenderPasswordSetting : public OutputFixture {
protected:
    // Reads the property as stored, without opening it. A value that is no string gives an empty
    // text.
    std::string Stored() {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value;
        get_CustomProperty(properties.Get(), "Password", value.Get());
        return value.Type() == VT_BSTR ? vlm::WideToAnsi(std::u16string_view(value->bstrVal)) : std::string();
    }

    vlm::testing::TempHome home;
    ComPtr<IKVBComponent> descriptor = Create<IKVBComponent>(CLSID_KVBComponent);
    KVBSenderPassword password;
};

TEST_F(SenderPasswordSetting, AClearPasswordIsSealedAndStillFillsItsPlaceholders) {
    PutCustom(descriptor.Get(), "Password", "pw<%pin%>");
    password.SealStored(descriptor.Get());
    const std::string sealed = Stored();
    EXPECT_TRUE(vlm::accounts::IsSealedPasswordText(sealed)) << sealed;
    password.SealStored(descriptor.Get());
    // As each sealing gives a new text, an equal one shows that the second call did not seal
    // again.
    EXPECT_EQ(Stored(), sealed) << "a sealed text is kept as it is";

    KVBVariableTree variables;
    // The placeholder is visible only in the opened text, so finding "pin" shows that the record
    // was opened to collect it.
    password.CollectVariables(descriptor.Get(), variables);
    EXPECT_EQ(variables.Count(), 1);
    ASSERT_NE(variables.FindNode("pin"), nullptr);
    // Gives the declared variable its value for the run, so "pw<%pin%>" fills to "pw42".
    variables.Insert("pin", Variable(TextValue("42")).Get());
    std::string filled;
    EXPECT_EQ(password.Expand(descriptor.Get(), variables, filled), "");
    EXPECT_EQ(filled, "pw42");
}

TEST_F(SenderPasswordSetting, ARecordThatDoesNotOpenOrFillsPastTheLimitGivesNoPassword) {
    std::string sealed;
    ASSERT_EQ(KVBSealPassword("<%big%>", sealed), "");
    KVBVariableTree variables;
    // One byte over the limit: the record opens, and only filling its placeholder makes the text
    // too long.
    variables.Insert("big", Variable(TextValue(std::string(kKVBMaxSenderText + 1, 'x'))).Get());
    std::string changed = sealed;
    changed.back() = changed.back() == '0' ? '1' : '0';
    const struct {
        std::string stored;
        const char* problem;
    } cases[] = {
        {changed, "Can't open the stored password: "},
        {sealed, "The Password text would be longer than 8388608 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        PutCustom(descriptor.Get(), "Password", c.stored);
        // A tree of its own, so that the count shows only what was declared: "big" from the intact
        // record, nothing from the changed one.
        KVBVariableTree names;
        password.CollectVariables(descriptor.Get(), names);
        EXPECT_EQ(names.Count(), c.stored == sealed ? 1 : 0);
        // Must be gone afterwards, so that no partial or earlier password is used after a problem.
        std::string filled = "left over";
        EXPECT_EQ(password.Expand(descriptor.Get(), variables, filled).rfind(c.problem, 0), 0u);
        EXPECT_EQ(filled, "");
        password.SealStored(descriptor.Get());
        EXPECT_EQ(Stored(), c.stored) << "a record that does not open is kept";
    }
}

} // namespace sender_password_test
