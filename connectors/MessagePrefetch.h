// IKVBMessagePrefetch: offered by the POP3 and IMAP clients of the connectors library, through which a
// caller that reads messages one after the other asks for the next one before it works on the one it
// holds, so that the server readies it meanwhile (one command ahead, where the server allows
// pipelining).
#pragma once

#include "platform/com/Unknown.h"

struct IKVBMessagePrefetch : IUnknown {
    static constexpr IID iid = MakeGuid("831FF06B-4508-4A49-ADD5-485473FC62D5");
    // Sends the request for the message at lNum now; its answer is read by the next call, and kept
    // for LoadMessage(lNum) when that call is it or comes after a DeleteMessage, otherwise dropped.
    // S_OK when sent; S_FALSE when the server does not take pipelined commands, which is asked once
    // per connection; a failure as LoadMessage fails. A request already sent stays the only one.
    virtual HRESULT PrefetchMessage(LONG lNum) = 0;

protected:
    ~IKVBMessagePrefetch() = default;
};
