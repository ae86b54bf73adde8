/*
 * Checks the text a CKVBBstrHolder makes from narrow and wide input, and who owns it. Empty and
 * null input both give a null BSTR, which View maps to an empty string, so the tests look at the
 * pointer separately.
 */
#include "framework/text/BstrHolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::u16string View(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

TEST(BstrHolderTest, AnsiTextBecomesItsUtf16Form) {
    const struct {
        const char* ansi;
        std::u16string wide;
        bool null;
    } cases[] = {
        {"abc", u"abc", false},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", false}, // as many units as characters, not bytes
        {"a\x80", u"a\xDC80", false},                   // a stray byte survives the round trip
        {"", u"", true},
        {nullptr, u"", true},
    };
    for (const auto& c : cases) {
        CKVBBstrHolder holder(c.ansi);
        EXPECT_EQ(holder.Text() == nullptr, c.null);
        EXPECT_EQ(View(holder.Text()), c.wide);
    }
}

TEST(BstrHolderTest, WideTextIsCopied) {
    const OLECHAR text[] = u"copy me";
    CKVBBstrHolder holder(text);
    ASSERT_NE(holder.Text(), nullptr);
    EXPECT_NE(holder.Text(), text);
    EXPECT_EQ(View(holder.Text()), u"copy me");
    EXPECT_EQ(CKVBBstrHolder(u"").Text(), nullptr);
    EXPECT_EQ(CKVBBstrHolder(static_cast<const OLECHAR*>(nullptr)).Text(), nullptr);
}

TEST(BstrHolderTest, BorrowedTextOutlivesTheHolder) {
    BSTR handedOut;
    {
        CKVBBstrHolder holder("result", true);
        EXPECT_TRUE(holder.IsBorrowed());
        handedOut = holder.Text();
    }
    EXPECT_EQ(View(handedOut), u"result");
    // The holder was built as borrowed and left the BSTR alone, so the test has to free it.
    SysFreeString(handedOut);
}

TEST(BstrHolderTest, AsVariantSharesTheText) {
    CKVBBstrHolder holder("value");
    const VARIANT v = holder.AsVariant();
    EXPECT_EQ(v.vt, VT_BSTR);
    // The VARIANT carries the holder's pointer, not a copy; clearing it would free text the holder
    // still refers to.
    EXPECT_EQ(v.bstrVal, holder.Text());
}
} // namespace
