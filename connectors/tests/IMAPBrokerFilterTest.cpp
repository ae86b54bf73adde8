// The IMAP broker filter's PASS line check, which the host's line reader never lets a line feed
// reach: a bad line is refused before any server is contacted, with the client told and the
// reason logged.
#include "connectors/imap/IMAPBrokerFilter.h"
#include "connectors/tests/BrokerTestSupport.h"

#include <sys/socket.h>

namespace {

using broker_test::BstrOf;

class IMAPBrokerFilterTest : public broker_test::BrokerTest {
protected:
    static void SetUpTestSuite() {
        BrokerTest::SetUpTestSuite();
        // The filter makes its server connector by class id.
        ASSERT_EQ(vlm::testing::CallLibraryEntry(CONNECTORS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    }
};

TEST_F(IMAPBrokerFilterTest, RefusesABadPassLineBeforeReachingTheServer) {
    const char* kLines[] = {
        "PASS secret\nA1 LOGOUT", "PASS secret\r", "pass\rsecret", "PAS", "USER secret", ""};
    for (const char* line : kLines) {
        SCOPED_TRACE(line);
        ComPtr<CKVBIMAPFilter> filter;
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ComPtr<CKVBSocketConnector> client;
        ASSERT_EQ(vlm::CreateObject(client), S_OK);
        client->Open(nullptr, nullptr, -ends[0], 0);

        EXPECT_EQ(filter->Attach(client.Get(), account.Get(), nullptr, BstrOf(line).Get(), 7), E_FAIL);
        char answer[64] = {};
        EXPECT_GT(recv(ends[1], answer, sizeof answer - 1, 0), 0);
        EXPECT_STREQ(answer, "-ERR unable to lock maildrop\r\n");
        close(ends[1]);
    }
    for (const char* logged :
         {"2 <<< -ERR unable to lock maildrop\r\n", "2 IMAPConnector::Login -> Invalid password command",
          "2 IMAP connection to 127.0.0.1:0 failed"})
        EXPECT_TRUE(logger->Has(logged)) << logged;
    EXPECT_FALSE(logger->Mentions("A1 LOGOUT"));
    EXPECT_FALSE(logger->Mentions(">>> PASS")) << "nothing was sent to a server";
}

} // namespace
