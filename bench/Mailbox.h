// Mailboxes written from the generated corpus (MessageCorpus.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::bench {

// The message without the mailbox "From " line some corpus messages start with.
std::string_view WithoutEnvelope(std::string_view message);

// Appends one mbox entry: an envelope line, the message without its own envelope line and with
// "From " lines quoted (mboxrd), a line end at its end and the empty line that separates entries.
void AppendEntry(std::string_view message, std::string& mbox);

// Writes an mbox of messages (or, with messages 0, of at least bytes) from the mixed corpus of seed;
// the count written, 0 when the file cannot be written.
std::size_t WriteMailbox(const std::string& path, std::size_t messages, std::size_t bytes, uint64_t seed);

// Calls take with each batch of the messages WriteMailbox writes for a count of messages and seed.
void ForEachMailboxBatch(std::size_t messages, uint64_t seed,
                         const std::function<void(const std::vector<std::string>&)>& take);

} // namespace vlm::bench
