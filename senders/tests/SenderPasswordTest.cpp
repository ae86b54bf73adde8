// The sender's stored password: sealed under the user's key, plain text read as such.
#include "senders/SenderPassword.h"

#include "accounts/seal/PasswordSeal.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sender_password_test {

TEST(SenderPasswordTest, SealedOpensPlainStaysPlain) {
    vlm::testing::TempHome home;
    std::string sealed;
    ASSERT_EQ(KVBSealPassword("tanstaaftanstaaf", sealed), "");
    EXPECT_TRUE(vlm::accounts::IsSealedPasswordText(sealed));
    EXPECT_EQ(sealed.find("tanstaaf"), std::string::npos);
    std::string again;
    ASSERT_EQ(KVBSealPassword("tanstaaftanstaaf", again), "");
    EXPECT_NE(again, sealed);

    std::string password;
    EXPECT_EQ(KVBOpenStoredPassword(sealed, password), "");
    EXPECT_EQ(password, "tanstaaftanstaaf");

    for (const char* plain : {"secret", "0123abcd", "", "01"}) {
        EXPECT_FALSE(vlm::accounts::IsSealedPasswordText(plain)) << plain;
        EXPECT_EQ(KVBOpenStoredPassword(plain, password), "") << plain;
        EXPECT_EQ(password, plain);
    }
    ASSERT_EQ(KVBSealPassword("", sealed), "");
    EXPECT_EQ(sealed, "");
}

TEST(SenderPasswordTest, DamagedOrForeignRecordIsAnError) {
    std::string sealed;
    {
        vlm::testing::TempHome home;
        ASSERT_EQ(KVBSealPassword("secret", sealed), "");
        std::string changed = sealed;
        changed.back() = changed.back() == '0' ? '1' : '0';
        std::string password = "x";
        EXPECT_NE(KVBOpenStoredPassword(changed, password), "");
        EXPECT_EQ(password, "");
    }
    // Another user's key (a new home) opens nothing: the record is not taken for a plain password.
    vlm::testing::TempHome other;
    std::string throwaway;
    ASSERT_EQ(KVBSealPassword("other", throwaway), "");
    std::string password = "x";
    EXPECT_NE(KVBOpenStoredPassword(sealed, password), "");
    EXPECT_EQ(password, "");
}

} // namespace sender_password_test
