/*
 * Passes a literal through one reused buffer to the sink, or leaves it to the base parser when no
 * sink is set.
 */
#include "connectors/imap/IMAPBrokerConnector.h"

#include <algorithm>
#include <string>

bool IMAPBrokerConnector::ParseLiteral(IMAPResponseItem& item) {
    if (!sink_)
        return IMAPConnector::ParseLiteral(item);
    if (!ReadLiteralCount(item))
        return false;
    auto left = static_cast<std::size_t>(item.number);
    std::string piece;
    piece.reserve(kStreamPieceBytes);
    char last = '\n';
    while (left > 0) {
        // Asking for no more than the free room lets a piece end at exactly 4096 bytes: a literal
        // of 10000 goes out as 4096, 4096 and 1808.
        std::string_view bytes = NextRawBytes(std::min(left, kStreamPieceBytes - piece.size()));
        piece.append(bytes);
        left -= bytes.size();
        if (piece.size() == kStreamPieceBytes) {
            last = piece.back();
            sink_(piece);
            ReleaseUnkept(piece.size());
            piece.clear();
        }
    }
    if (!piece.empty()) {
        last = piece.back();
        sink_(piece);
        ReleaseUnkept(piece.size());
    }
    if (item.number > 0 && last != '\n')
        sink_("\r\n");
    NoteLiteralLoaded(item);
    return true;
}
