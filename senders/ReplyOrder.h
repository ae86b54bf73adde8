// Keeps a line dialogue's replies in step with its commands on a socket connector (SMTP, SNPP).
//
// A reply is read line by line; the bytes that came in the same receive as its last line (which the
// connector keeps as its read-ahead) arrived with it. Bytes that come after that and before the next
// command is written answer no command: read as the next command's answer they would put every later
// reply one behind, so that a refusal answers the command after it and the refused step counts as
// accepted. The dialogue fails on them instead ("replies out of step"), and on a line that came with
// the reply after its last line unless it repeats an accepting reply's code (KVBMayFollowReply): the
// dialogues never pipeline, so no such line answers a later command, and a refusal among them must not
// pass for the acceptance before it.
#pragma once

#include "framework/interfaces/ConnectorEventsAdvice.h"
#include "framework/interfaces/ConnectorInterface.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVBReplyOrder {
public:
    // Watches the connector's receives while the object lives.
    explicit KVBReplyOrder(IKVBConnector* connector);
    ~KVBReplyOrder();
    KVBReplyOrder(const KVBReplyOrder&) = delete;
    KVBReplyOrder& operator=(const KVBReplyOrder&) = delete;

    struct Waiting {
        std::string text;
        // Received now, not with the reply read last (always so when the connector's receives cannot
        // be watched).
        bool late = false;
    };
    // What the connector holds, without waiting: its read-ahead, else what the socket has. Nothing when
    // nothing waits, or the connection failed, which the next read or write reports. The connector's
    // Timeout is as it was.
    std::optional<Waiting> Take();

    class Watch;

private:
    IKVBConnector* connector_;
    ComPtr<Watch> watch_;
    std::optional<KVBConnectorEventsAdvice> advice_;
};

// Reads on the line text holds the start of (bytes that ended inside it, as Take may give them) to its
// "\r\n", whose "\r" may be text's last byte. readTo reads up to a terminator and gives the text
// before it.
void KVBReadRestOfLine(std::string& text,
                       const std::function<std::string(std::string_view terminator)>& readTo);

// Whether line, come after replyLine (a reply's last line) in the same receive, may stand there: it
// begins with the reply's three-digit code, and that code is no refusal (4xx, 5xx).
bool KVBMayFollowReply(std::string_view replyLine, std::string_view line);

// "Replies out of step at STEP: "LAST" followed by "STRAY"", LAST the last line of reply (the lines
// received as a reply, possibly none) and STRAY the first line of stray (the text that followed it).
std::string KVBOutOfStepText(std::string_view step, std::string_view reply, std::string_view stray);

// The lines of text received as a trace shows and a dialogue judges them: split at each LF, their CRs
// dropped; a "\r\n" that ends text starts no further line.
std::vector<std::string> KVBReceivedLines(std::string_view text);
