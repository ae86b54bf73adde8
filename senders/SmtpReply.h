// One SMTP reply read from a connector to its last line (RFC 5321: a line whose fourth character is
// not "-"), line by line as the connector's line reads end them at "\r\n", so a multi-line reply is one
// reply however its bytes arrived. The lines that arrived with its last line (ReplyOrder.h) are seen,
// not kept in the reply's text and never taken for the next reply; each is judged
// (KVBMayFollowReply), and one left open (a continuation line, or a line cut where the bytes ended) is
// read to its end. The first that may not follow, or bytes that arrive after the reply and not with it,
// leave the replies out of step.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "senders/ReplyOrder.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// An EHLO reply has a line per extension, a dozen or two; a server that keeps sending continuation
// lines is not answering. With the connector's line bound this also bounds a reply's bytes. The lines
// that came with the reply count too.
inline constexpr std::size_t kKVBSmtpMaxReplyLines = 256;

struct KVBSmtpReplyRead {
    // S_OK; the connector's failure; or E_FAIL for a reply of more than kKVBSmtpMaxReplyLines lines.
    HRESULT hr = S_OK;
    // The connector's description of its failure.
    std::string cause;
    // A line came with the reply that may not follow it, or bytes came after the reply and not with it
    // (seen as lines): they answer no command.
    bool outOfStep = false;
    // With outOfStep: the line that left the replies out of step (the first that came after).
    std::string stray;
};

// Reads one reply into reply, its lines joined by "\r\n". line sees each line as read, those that came
// with the reply too; beforeNextLine runs before each read of a further line. order watches connector.
KVBSmtpReplyRead KVBReadSmtpReply(IKVBConnector* connector, KVBReplyOrder& order, std::string& reply,
                                  const std::function<void(std::string_view)>& line,
                                  const std::function<void()>& beforeNextLine);
