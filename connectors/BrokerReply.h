// The text a broker filter has queued for its mail client. The session thread and the keep-alive
// thread of stream mode both queue and send through it, so every access holds its one lock; Lock
// lets a caller keep it over a queue-and-send.
//
// Queue takes protocol text as it is. QueueStuffed takes message text and doubles a "." that starts
// a line, so no message line can end the answer early; it knows line starts across calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class CKVBBrokerReply {
public:
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mutex_); }

    void Reserve(std::size_t bytes);
    void Clear();
    void Queue(std::string_view text);
    void QueueStuffed(std::string_view text);
    // Queues the end line of a multi-line answer, after a CR LF when the text so far lacks one: a
    // client looks for the end as CR LF "." CR LF, so a lone LF before it would hide it.
    void QueueEndLine();

    std::size_t Size() const;
    std::string Text() const;
    // The queued text, valid while the caller holds the lock and queues nothing.
    const std::string& Queued() const;
    // Empties the buffer, keeping its room; the bytes count as sent.
    void MarkSent();
    // How many bytes MarkSent has counted since the filter was made.
    std::uint64_t SentBytes() const;

private:
    void Append(std::string_view text);

    mutable std::recursive_mutex mutex_;
    std::string text_;
    // Whether the text so far (sent or not) ends with LF, where a "." is doubled, with CR, and with CR LF.
    bool atLineStart_ = true;
    bool afterCR_ = false;
    bool afterCRLF_ = true;
    std::uint64_t sent_ = 0;
};
