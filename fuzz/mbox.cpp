// Mailbox files from arbitrary bytes, split as `velmora run` splits them (host/rules/MessageFiles, in
// runs of chunks) and listed as the Unix mailbox store lists them (chunk by chunk): for a file that opens
// with a separator line both give the same messages, byte for byte, in the same order; for any other file
// `velmora run` gives the whole file as one message, or none when it holds line ends alone. Every message
// is a part of the file.
#include "connectors/stores/MailboxListing.h"
#include "framework/text/MailboxChunkReader.h"
#include "framework/text/MailboxSeparator.h"
#include "host/rules/MessageFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const int fd = memfd_create("mbox", MFD_CLOEXEC);
    Require(fd >= 0);
    Require(write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()));

    std::vector<std::string> split;
    vlm::host::MessageSplitter splitter([&](std::string& message) { split.push_back(message); });
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, kKVBUnixMailboxChunkLimit, buffer);
    reader.Seek(0);
    bool first = true, mailbox = false;
    for (std::string_view run; reader.NextRun(run); first = false) {
        if (first)
            mailbox = run.starts_with("From ") && KVBIsMailboxSeparator(KVBMailboxChunkText(run), false);
        splitter.Take(run);
    }
    Require(reader.Error() == 0);
    const bool holdsMessage = splitter.Finish();

    if (!mailbox) {
        // Line ends alone are no message.
        const bool text = file.find_first_not_of("\r\n") != std::string_view::npos;
        Require(holdsMessage == text);
        Require(text ? split.size() == 1 && split[0] == file : split.empty());
    } else {
        KVBBrokerMessageArray records;
        KVBMailboxListing listing;
        const KVBMailboxFormat unix{kKVBUnixMailboxChunkLimit, false, "VLM105:"};
        Require(KVBListMailbox(reader, unix, records, listing) == 0);
        Require(static_cast<std::size_t>(records.Count()) == split.size());
        for (LONG i = 0; i < records.Count(); ++i) {
            const std::size_t at = records[i].TextOffset;
            const std::size_t length = listing.textLengths[static_cast<std::size_t>(i)];
            Require(at + length <= file.size());
            Require(file.substr(at, length) == split[static_cast<std::size_t>(i)]);
        }
    }
    close(fd);
    return 0;
}
