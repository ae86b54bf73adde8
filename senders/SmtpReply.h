// One SMTP reply read from a connector to its last line (RFC 5321: a line whose fourth character is
// not "-"), line by line as the connector's line reads end them at "\r\n", so a multi-line reply is one
// reply however its bytes arrived, and the next reply starts at the line after it.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// An EHLO reply has a line per extension, a dozen or two; a server that keeps sending continuation
// lines is not answering. With the connector's line bound this also bounds a reply's bytes.
inline constexpr std::size_t kKVBSmtpMaxReplyLines = 256;

struct KVBSmtpReplyRead {
    // S_OK; the connector's failure; or E_FAIL for a reply of more than kKVBSmtpMaxReplyLines lines.
    HRESULT hr = S_OK;
    // The connector's description of its failure.
    std::string cause;
};

// Reads one reply into reply, its lines joined by "\r\n". line sees each line as read; beforeNextLine
// runs before each read of a further line of the same reply.
KVBSmtpReplyRead KVBReadSmtpReply(IKVBConnector* connector, std::string& reply,
                                  const std::function<void(std::string_view)>& line,
                                  const std::function<void()>& beforeNextLine);
