// IMAPBrokerConnector: the IMAP engine of the broker filter. While a message is fetched for RETR
// (StreamTo a filter), the message literal is not kept: its bytes go, as the server sent them and
// in pieces of kStreamPieceBytes, to the filter's OnSourceData and to the message buffer, followed
// by "\r\n" when the text does not end with a line end. The broker base stuffs the text toward the
// mail client and writes the end line. Other literals (headers) are read as the engine reads them.
#pragma once

#include "connectors/BrokerFilterBase.h"
#include "connectors/imap/IMAPConnector.h"

#include <cstddef>
#include <string>

class IMAPBrokerConnector final : public IMAPConnector {
public:
    // Text is handed on in pieces of about this size: a large message reaches the client while it
    // is still being read, and only one piece is held at a time.
    static constexpr std::size_t kStreamPieceBytes = 4096;

    // A filter (with its message buffer) receives the next literals; null ends it.
    void StreamTo(CKVBBrokerFilterBase* target, std::string* buffer) {
        target_ = target;
        buffer_ = buffer;
    }

protected:
    bool ParseLiteral(IMAPResponseItem& item) override;

private:
    void Pass(std::string_view piece);

    CKVBBrokerFilterBase* target_ = nullptr;
    std::string* buffer_ = nullptr;
};
