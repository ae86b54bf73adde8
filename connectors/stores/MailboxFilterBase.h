// CKVBMailboxFilterBase: what the Unix mailbox and Eudora stores share: the open mailbox file, its
// listing, and the answers to RETR, TOP and the host's header filtering read by seeking to a
// message's offset, so no answer rescans the file and the file is never held in memory.
//
// Lines are counted in chunks of the format's line buffer (KVBMailboxChunkReader), so sizes, offsets
// and identifiers are those of that buffer; they are served whole, with one CR LF at their real end.
#pragma once

#include "connectors/BrokerFilterBase.h"
#include "connectors/stores/MailboxListing.h"

#include <functional>
#include <string>
#include <vector>

class CKVBMailboxFilterBase : public CKVBBrokerFilterBase {
public:
    HRESULT LoadMessageList() override;
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override;
    HRESULT UnlockMaildrop() override;

protected:
    explicit CKVBMailboxFilterBase(std::string kindName);
    ~CKVBMailboxFilterBase() override;

    virtual const KVBMailboxFormat& Format() const = 0;
    // Whether the listing takes the delivery agents' locks (a store that rewrites the file must).
    virtual bool LocksWhileListing() const = 0;

    // Opens path for reading as the session's mailbox; an empty path or a file that is not a regular
    // file is refused. 0, or the errno. MailboxPath() is then the file's path with links resolved.
    int OpenMailbox(const std::string& path);
    void CloseMailbox();
    bool MailboxOpen() const { return mailboxFd_ >= 0; }
    const std::string& MailboxPath() const { return mailboxPath_; }
    const KVBMailboxListing& Listing() const { return listing_; }

    // Logs a failed file operation with the current directory, the message, the path and the error
    // code; queues reply (when not empty) to the client.
    void ReportFileError(const std::string& path, std::string_view message, int code,
                         std::string_view reply = {});

private:
    // The bytes of message index's text in the file, without its separator line.
    std::uint64_t TextLength(LONG index) const;
    // Calls part(text, endsLine) for the lines of size bytes from offset, split where the read
    // buffer split them: a line ends only where the file's line ends. 0, or the errno of a read.
    int ForEachLinePart(std::uint64_t offset, std::uint64_t size,
                        const std::function<bool(std::string_view, bool)>& part);

    int mailboxFd_ = -1;
    std::string mailboxPath_;
    KVBMailboxListing listing_;
    std::vector<char> readBuffer_;
};
