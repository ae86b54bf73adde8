/*
 * Turns generated messages into an mbox file, or hands the same messages to a callback for
 * comparison. Both paths ask the corpus for batches, the n-th from seed + n, so they agree only
 * while batch size and seeding stay alike.
 */
#include "bench/Mailbox.h"

#include "bench/MessageCorpus.h"

#include <algorithm>
#include <fstream>

namespace vlm::bench {

namespace {

// Corpus messages are made this many at a time, so a large mailbox never sits in memory whole.
constexpr std::size_t kMessagesPerBatch = 1000;

// True for "From " and for ">From ", so one more ">" can be taken off again without loss.
bool IsQuotedFromLine(std::string_view line) {
    const std::size_t quotes = line.find_first_not_of('>');
    return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

} // namespace

std::string_view WithoutEnvelope(std::string_view message) {
    // Without a line feed, npos + 1 wraps to 0 and nothing is removed.
    if (message.starts_with("From "))
        message.remove_prefix(std::min(message.size(), message.find('\n') + 1));
    return message;
}

void AppendEntry(std::string_view message, std::string& mbox) {
    message = WithoutEnvelope(message);
    const std::string_view eol = message.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    mbox.append("From bench@velmora.example  Mon Jan  5 10:20:30 2004").append(eol);
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        const std::string_view line = message.substr(0, end == std::string_view::npos ? end : end + 1);
        message.remove_prefix(line.size());
        if (IsQuotedFromLine(line))
            mbox += '>';
        mbox.append(line);
    }
    if (!mbox.ends_with('\n'))
        mbox.append(eol);
    mbox.append(eol);
}

std::size_t WriteMailbox(const std::string& path, std::size_t messages, std::size_t bytes, uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::size_t written = 0, size = 0;
    // With messages 0 the size decides, in whole batches, so the file can exceed bytes. A failed
    // stream ends the loop.
    for (uint64_t batch = 0; out && (messages ? written < messages : size < bytes); ++batch) {
        std::string chunk;
        // 2500 messages are made as 1000, 1000 and 500.
        const std::size_t count =
            messages ? std::min(kMessagesPerBatch, messages - written) : kMessagesPerBatch;
        for (const std::string& message : MakeMessageCorpus(count, seed + batch))
            AppendEntry(message, chunk);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written += count;
        size += chunk.size();
    }
    return out ? written : 0;
}

void ForEachMailboxBatch(std::size_t messages, uint64_t seed,
                         const std::function<void(const std::vector<std::string>&)>& take) {
    std::size_t made = 0;
    for (uint64_t batch = 0; made < messages; ++batch) {
        const std::size_t count = std::min(kMessagesPerBatch, messages - made);
        take(MakeMessageCorpus(count, seed + batch));
        made += count;
    }
}

} // namespace vlm::bench
