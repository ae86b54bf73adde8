#include "connectors/BrokerReply.h"

#include <gtest/gtest.h>

// Message text may reach the reply in any pieces; a "." that starts a line (after an LF) is doubled
// however the text was cut, and the end line follows a CR LF: after a lone LF or CR a client would not
// see it as the end.
TEST(BrokerReplyTest, StuffsLineStartsAcrossPieces) {
    struct Case {
        std::string_view text, stuffedAndEnded;
    } cases[] = {
        {"", ".\r\n"},
        {".", "..\r\n.\r\n"},
        {"a\r\n.\r\n", "a\r\n..\r\n.\r\n"},
        {"a\r\n..b\r\nc.d\r\n", "a\r\n...b\r\nc.d\r\n.\r\n"},
        {".x\r\n\r\n.\r\nlast", "..x\r\n\r\n..\r\nlast\r\n.\r\n"},
        {"a\n.b\n", "a\n..b\n\r\n.\r\n"},
        {"a\r\nb\n", "a\r\nb\n\r\n.\r\n"},
        {"a\n\r", "a\n\r\r\n.\r\n"},
        {"\n", "\n\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t pieceSize = 1; pieceSize <= c.text.size() + 1; ++pieceSize) {
            CKVBBrokerReply reply;
            reply.Queue("+OK\r\n");
            for (std::size_t at = 0; at < c.text.size(); at += pieceSize)
                reply.QueueStuffed(c.text.substr(at, pieceSize));
            reply.QueueEndLine();
            EXPECT_EQ(reply.Text(), "+OK\r\n" + std::string(c.stuffedAndEnded))
                << c.text << " in pieces of " << pieceSize;
        }
    }
}

// A send may fall between the CR and the LF of a line end: the end line still follows it directly.
TEST(BrokerReplyTest, KnowsTheLineEndAcrossASend) {
    for (const bool sentBetween : {false, true}) {
        CKVBBrokerReply reply;
        reply.QueueStuffed("a\r");
        if (sentBetween)
            reply.MarkSent();
        reply.QueueStuffed("\n");
        reply.QueueEndLine();
        EXPECT_EQ(reply.Text(), sentBetween ? "\n.\r\n" : "a\r\n.\r\n");
    }
}

TEST(BrokerReplyTest, MarkSentCountsWhatWentOut) {
    CKVBBrokerReply reply;
    reply.Queue("+OK 5 octets\r\n");
    EXPECT_EQ(reply.Queued(), "+OK 5 octets\r\n");
    reply.MarkSent();
    reply.Queue("abc");
    EXPECT_EQ(reply.SentBytes(), 14u);
    EXPECT_EQ(reply.Size(), 3u);
    reply.Clear();
    reply.QueueEndLine();
    EXPECT_EQ(reply.Text(), ".\r\n");
}
