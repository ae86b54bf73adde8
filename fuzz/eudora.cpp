// An Eudora mailbox file from arbitrary bytes, listed and read as the Eudora store lists and reads it
// (its line buffer, a separator line needing a sender word): the listing names only messages inside
// the file, in file order, none overlapping, with identifiers all different; each message's text, read
// as RETR, TOP and the header filtering read it by seeking to its offset, is its lines in the file,
// each ended by CR LF in place of its LF or CR LF (other CRs are text). TOP's text is that; RETR hands
// on the same with the header end "\r\n\r\n" after a text that holds none, which is the listed size; the
// header is the text up to its empty line.
#include "connectors/BrokerFilterImpl.h"
#include "connectors/stores/EudoraFilter.h"
#include "connectors/stores/MailboxFilterBase.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The Eudora store's reading over a file given by path, without a host or a session: what RETR hands
// on is kept instead of filtered and sent.
class EudoraReader final : public CKVBBrokerFilterImpl<EudoraReader, CKVBMailboxFilterBase> {
public:
    EudoraReader() : CKVBBrokerFilterImpl("Eudora Broker") {}

    HRESULT FinalConstruct() { return S_OK; }

    std::string GetLoginReply() override { return {}; }
    std::string GetSignOff() override { return {}; }
    std::string GetFailureText() override { return {}; }
    HRESULT OnSourceData(std::string_view piece) override {
        handedOn.append(piece);
        return S_OK;
    }

    int Open(const std::string& path) { return OpenMailbox(path); }
    const KVBBrokerMessageArray& Listed() { return Messages(); }
    const KVBMailboxListing& MailboxListing() const { return Listing(); }

    std::string handedOn;

protected:
    const KVBMailboxFormat& Format() const override { return CKVBEudoraFilter::kFormat; }
    bool LocksWhileListing() const override { return false; }
};

// The stored text as served: each line's LF or CR LF made CR LF.
std::string ServedText(std::string_view stored) {
    std::string text;
    while (!stored.empty()) {
        const std::size_t lf = stored.find('\n');
        std::string_view line = stored.substr(0, lf);
        stored.remove_prefix(lf == std::string_view::npos ? stored.size() : lf + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        text.append(line).append("\r\n");
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const int fd = memfd_create("eudora", MFD_CLOEXEC);
    Require(fd >= 0);
    Require(write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()));

    ComPtr<EudoraReader> store;
    Require(SUCCEEDED(vlm::CreateObject(store)));
    Require(store->Open("/proc/self/fd/" + std::to_string(fd)) == 0);
    Require(store->LoadMessageList() == S_OK);

    const KVBBrokerMessageArray& messages = store->Listed();
    const KVBMailboxListing& listing = store->MailboxListing();
    Require(listing.textLengths.size() == static_cast<std::size_t>(messages.Count()));
    Require(listing.listedEnd <= file.size());
    std::uint64_t previousEnd = 0;
    std::set<std::string> uids;
    for (LONG i = 0; i < messages.Count(); ++i) {
        const KVBBrokerMessageRecord& record = messages[i];
        const std::uint64_t textLength = listing.textLengths[static_cast<std::size_t>(i)];
        Require(record.SourceOffset >= previousEnd);
        Require(std::uint64_t{record.SourceOffset} + record.SourceLength <= file.size());
        Require(record.TextOffset >= record.SourceOffset);
        Require(record.TextOffset + textLength <= std::uint64_t{record.SourceOffset} + record.SourceLength);
        previousEnd = std::uint64_t{record.SourceOffset} + record.SourceLength;
        Require(uids.insert(record.Uid).second);

        const std::string_view stored = file.substr(record.TextOffset, textLength);
        std::string text;
        store->handedOn.clear();
        Require(store->ReadMessage(i, text) == S_OK);
        Require(store->handedOn == text);

        std::string served;
        Require(store->ReadTopText(i, 0, [&](std::string_view piece) {
            served.append(piece);
            return true;
        }) == S_OK);
        Require(served == ServedText(stored));
        const std::string retrieved =
            served.find(kHeaderEnd) == std::string::npos ? served + std::string(kHeaderEnd) : served;
        Require(text == retrieved);
        Require(retrieved.size() == static_cast<std::size_t>(record.Size));

        std::string header;
        Require(store->ReadHeader(i, header) == S_OK);
        // The header: up to and with its first empty line, or the whole text.
        std::size_t headerLength = served.size();
        if (served.starts_with("\r\n"))
            headerLength = 2;
        else if (const std::size_t at = served.find(kHeaderEnd); at != std::string::npos)
            headerLength = at + kHeaderEnd.size();
        Require(header == served.substr(0, headerLength));
    }
    Require(listing.listedEnd == previousEnd);
    store.Reset();
    close(fd);
    return 0;
}
