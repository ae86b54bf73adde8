// IMAPBrokerConnector: the IMAP engine of the broker filter. While a message is fetched for RETR or
// TOP (StreamTo a sink), the message literal is not kept: its bytes go, as the server sent them and
// in pieces of kStreamPieceBytes, to the sink, followed by "\r\n" when the text does not end with a
// line end. The broker base stuffs the text toward the mail client and writes the end line. Other
// literals (headers) are read as the engine reads them.
#pragma once

#include "connectors/imap/IMAPConnector.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

class IMAPBrokerConnector final : public IMAPConnector {
public:
    // Text is handed on in pieces of about this size: a large message reaches the client while it
    // is still being read, and only one piece is held at a time.
    static constexpr std::size_t kStreamPieceBytes = 4096;

    using Sink = std::function<void(std::string_view)>;

    // The sink receives the next literals; an empty one ends it.
    void StreamTo(Sink sink) { sink_ = std::move(sink); }

protected:
    bool ParseLiteral(IMAPResponseItem& item) override;

private:
    Sink sink_;
};
