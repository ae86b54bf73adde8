/*
 * Answers TOP by passing the message text piece by piece through the cut, which decides how much
 * of each piece is queued.
 */
#include "connectors/BrokerFilterBase.h"
#include "connectors/BrokerTopCut.h"

HRESULT CKVBBrokerFilterBase::OnTOP() {
    const std::optional<TopRequest> top = ReadTopRequest();
    if (!top)
        return S_OK;
    // Taken before the status line is queued, so that line counts as part of this answer.
    const std::uint64_t sentBefore = SentBytes();
    QueueReply("+OK top of message follows\r\n");
    KVBBrokerTopCut cut(top->lines);
    const HRESULT hr = ReadTopText(top->index, top->lines, [&](std::string_view piece) {
        while (!piece.empty() && !cut.Done()) {
            const KVBBrokerTopCut::Step step = cut.Take(piece);
            QueueMessageText(piece.substr(0, step.length));
            piece.remove_prefix(step.length);
            if (step.ended == KVBBrokerTopCut::Boundary::HeaderEnd)
                SendReply(true, 0);
            else if (step.ended == KVBBrokerTopCut::Boundary::BodyLine)
                SendReply(true, kTopFlushSize);
        }
        // False tells the reader that no more text is wanted; for zero body lines that is right
        // after the header.
        return !cut.Done();
    });
    if (hr == S_OK) {
        QueueEndLine();
        return S_OK;
    }
    EndCutAnswer(sentBefore);
    if (hr == S_FALSE)
        return S_OK;
    SendReply(true, 0);
    return hr;
}
