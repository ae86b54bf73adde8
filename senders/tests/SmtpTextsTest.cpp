// The texts around the dialogue: offered mechanisms, envelope addresses, filled settings, Message-ID
// and Date.
#include "senders/HeloDomain.h"
#include "senders/MessageStamp.h"
#include "senders/SenderText.h"
#include "senders/SmtpAddresses.h"
#include "senders/SmtpAuthMechanisms.h"

#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

namespace smtp_texts_test {

using Names = std::vector<std::string>;

// Checks the text helpers of the SMTP senders one by one: each test passes literal input to a
// function and compares the whole result. The tests share no fixture and no state, so their order
// does not matter. Only the HELO domain depends on the machine, so it is checked by its properties
// and not by its value.
TEST(SmtpAuthMechanismsTest, FirstAuthLineOnly) {
    // AUTH matches in either case and runs of blanks separate the names, which keep their own
    // case. "AUTH=LOGIN" is not taken, and a line that names no mechanism is passed over, so "250
    // AUTH LOGIN" in the sixth row still counts.
    const struct {
        const char* ehlo;
        Names offered;
    } cases[] = {
        {"250-mail.example.org\n250-AUTH PLAIN LOGIN CRAM-MD5\n250 HELP\n", {"PLAIN", "LOGIN", "CRAM-MD5"}},
        {"250-x\r\n250 auth  login   plain\r\n", {"login", "plain"}},
        {"250-x\n250-AUTH=LOGIN PLAIN\n250 OK\n", {}},
        {"250-x\n250-AUTH GSSAPI NTLM\n250-AUTH PLAIN\n250 OK\n", {"GSSAPI", "NTLM"}},
        {"250 x\n", {}},
        {"AUTH\n250-AUTH\n250 AUTH LOGIN", {"LOGIN"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBParseAuthMechanisms(c.ehlo), c.offered) << c.ehlo;
}

TEST(SmtpAddressesTest, EnvelopeAddresses) {
    // Empty entries are dropped, and a missing closing bracket still yields the address, as for
    // Bob in the second row.
    const struct {
        const char* list;
        Names addresses;
    } cases[] = {
        {"ann@example.org; bob@example.org; ", {"ann@example.org", "bob@example.org"}},
        {"Ann <ann@example.org>,\"Bob\" <bob@example.org", {"ann@example.org", "bob@example.org"}},
        {" , ;<>; < > ,", {}},
        {"  carl@example.org  ", {"carl@example.org"}},
        // A separator inside a quoted name or angle brackets splits nothing.
        {"\"Doe, Jo\" <jo@example.com>; \"A \\\"B; C\\\"\" <abc@example.com>, <odd,one@example.net>",
         {"jo@example.com", "abc@example.com", "odd,one@example.net"}},
        // An angle bracket inside a quoted name is the name's: the address is the one after it.
        {"\"Mallory <victim@example.net>\" <mallory@example.org>, \"x\\\" <y@z>\" <w@example.org>",
         {"mallory@example.org", "w@example.org"}},
    };
    for (const auto& c : cases) {
        // A new list for each row, so that no address carries over.
        Names addresses;
        KVBAppendEnvelopeAddresses(c.list, addresses);
        EXPECT_EQ(addresses, c.addresses) << c.list;
    }
    EXPECT_EQ(KVBEnvelopeAddress("Shop <shop@example.com>"), "shop@example.com");
    EXPECT_EQ(KVBEnvelopeAddress("shop@example.com"), "shop@example.com");
}

TEST(SenderTextTest, FlattenedValuesAddNoLines) {
    KVBVariableTree variables;
    ComPtr<IDispatchEx> variable;
    ASSERT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
    vlm::Variant value(std::u16string_view(u"42\r\nBcc: spy@example.net"));
    PutVariableValueEx(variable.Get(), value.Get());
    variables.Insert("id", variable.Get());

    std::string out;
    ASSERT_TRUE(
        KVBExpandSenderText("X-Order: <%id%>\r\nX-Other: <%none%>.", variables, KVBValueLines::Flatten, out));
    // CR and LF each become one blank, hence two before "Bcc:". The line break written in the
    // setting itself stays, and <%none%> fills nothing.
    EXPECT_EQ(out, "X-Order: 42  Bcc: spy@example.net\r\nX-Other: .");
    ASSERT_TRUE(KVBExpandSenderText("<%id%>", variables, KVBValueLines::Keep, out));
    EXPECT_EQ(out, "42\r\nBcc: spy@example.net");
    // Past the limit the text is refused.
    EXPECT_FALSE(KVBExpandSenderText("<%id%><%id%>", variables, KVBValueLines::Keep, out, 30));
    // The value has 24 characters, so two of them make 48. The text is cut at 30 and still handed
    // back, so a caller must go by the return value.
    EXPECT_EQ(out.size(), 30u);
}

TEST(MessageStampTest, IdAndDate) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 2 is March.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_wday = 2;
    local.tm_hour = 14;
    local.tm_min = 3;
    local.tm_sec = 9;
    // ((((3 * 31 + 5) * 12 + 14) * 60 + 3) * 60 + 9) * 16 + (0x1234 & 15)
    EXPECT_EQ(KVBMessageId(local, 0x1234, 0x7fff, "host.example"), "<20240415f1d4.7fff0123@host.example>");
    // The low four bits of the second argument end the time part, and its higher bits end the id:
    // 0x1234 above gives the 4 in f1d4 and the 0123.
    EXPECT_EQ(KVBMessageId(local, 0, 1, ""), "<20240415f1d0.00010000@vlm>");
    EXPECT_EQ(KVBMessageDate(local, 3600), "Tue, 5 Mar 2024 14:03:09 +0100");
    // The sign covers hours and minutes together: -16200 seconds is 4 hours 30 minutes, written
    // -0430.
    EXPECT_EQ(KVBMessageDate(local, -(4 * 3600 + 30 * 60)), "Tue, 5 Mar 2024 14:03:09 -0430");
    EXPECT_EQ(KVBMessageDate(local, 0), "Tue, 5 Mar 2024 14:03:09 +0000");
}

TEST(HeloDomainTest, NeverEmptyNorBroken) {
    const std::string domain = KVBLocalHeloDomain();
    EXPECT_FALSE(domain.empty());
    // A blank or line break here would split the greeting command.
    EXPECT_EQ(domain.find_first_of(" \r\n"), std::string::npos) << domain;
}

} // namespace smtp_texts_test
