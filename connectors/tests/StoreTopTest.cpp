// TOP as every file store answers it from the broker base: the same message in an RFC 822 folder, a
// Unix mailbox and an Eudora mailbox gives the same answers for each line count.
#include "accounts/AccountFlags.h"
#include "connectors/stores/EudoraFilter.h"
#include "connectors/stores/Rfc822Filter.h"
#include "connectors/stores/UnixMailboxFilter.h"
#include "connectors/tests/StoreTestSupport.h"

namespace store_top_test {
namespace {

// Every store gets this one message, and a session on each logs in, sends the requests of kTops in
// order and compares whole answers, so a filter that differs fails with its store and request
// named. The text is stored with LF ends, which the answers show as CR LF.
constexpr std::string_view kMessage = "Subject: top\nX: 1\n\n.dot\nline two\n\nlast\n";
// The sender word is needed: the Eudora store does not take a "From " line without one as a
// separator.
constexpr std::string_view kSeparator = "From someone@example.org Mon Jan  5 10:20:30 2004\n";

// The count covers body lines after the header's empty line: 3 gives ".dot", "line two" and the
// empty line, while 99 exceeds the four there are and gives them all. The stored ".dot" leaves as
// "..dot", so a lone dot can only be the end.
const struct {
    const char* request;
    std::string_view answer;
} kTops[] = {
    {"TOP 1 0", "+OK top of message follows\r\nSubject: top\r\nX: 1\r\n\r\n.\r\n"},
    {"TOP 1 1", "+OK top of message follows\r\nSubject: top\r\nX: 1\r\n\r\n..dot\r\n.\r\n"},
    {"TOP 1 3", "+OK top of message follows\r\nSubject: top\r\nX: 1\r\n\r\n..dot\r\nline two\r\n\r\n.\r\n"},
    {"TOP 1 99",
     "+OK top of message follows\r\nSubject: top\r\nX: 1\r\n\r\n..dot\r\nline two\r\n\r\nlast\r\n.\r\n"},
};

class StoreTopTest : public store_test::StoreTest {
protected:
    template <class Filter> void ExpectTops(IKVBUser* account, const char* store) {
        ComPtr<Filter> filter;
        // A failed ASSERT leaves this helper only; the test goes on to the next store.
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
        broker_test::BrokerServer server;
        server.Start(filter.Get(), account, nullptr);
        std::string answer;
        auto client = broker_test::ClientAfterPass(server.port, "s3cret", answer);
        ASSERT_EQ(answer.rfind("+OK", 0), 0u) << store << ": " << answer;
        for (const auto& top : kTops)
            EXPECT_EQ(client->AskAll(top.request), top.answer) << store << ": " << top.request;
        client->Ask("QUIT");
        server.Join();
    }
};

TEST_F(StoreTopTest, EveryFileStoreAnswersTopAlike) {
    store_test::WriteFile(folder + "/message.eml", kMessage);
    ExpectTops<CKVBRFC822Filter>(
        Account(CLSID_KVBRFC822Account, kKVBRfc822BrokerLogin, {{"Directory", folder}}).Get(), "rfc822");

    // Beside the folder, so that the folder holds message.eml alone.
    const std::string mailbox = folder + "-mailbox";
    store_test::WriteFile(mailbox, std::string(kSeparator) + std::string(kMessage));
    ExpectTops<CKVBUnixFilter>(Account(CLSID_KVBUnixAccount, kKVBUnixBrokerLogin, {{"File", mailbox}}).Get(),
                               "unix");
    ExpectTops<CKVBEudoraFilter>(
        Account(CLSID_KVBEudoraAccount, kKVBAccountBrokerLogin, {{"MailboxFile", mailbox}}).Get(), "eudora");
}

} // namespace
} // namespace store_top_test
