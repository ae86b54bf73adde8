// Composes the SMTP Sender's message with the MIME objects (created by class id for this one message):
// the custom header lines as the header block, the body converted to the code page and transfer
// encoded (an HTML part always quoted-printable), the files attached as parts of a multipart/mixed
// message, then From, To and Subject (encoded words where the settings ask for them), Message-ID and
// Date unless the custom headers bring them. An attached file whose type is message/* (a saved .eml)
// goes unencoded in 7bit when its lines allow, else as application/octet-stream in base64, never as a
// message in base64, which readers take for an empty message; an empty one, or one that begins with a
// mailbox's "From " line, is no message and goes as application/octet-stream too. A "Bcc" header line only
// adds its addresses to the envelope; a "Cc" line stays and adds its addresses too.
//
// A MIME object that cannot be made or a call that fails raises vlm::ComError.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct IKVBMessageParameters;
struct IKVBMessageParts;
struct KVBAttachmentPaths;

struct KVBSmtpMessageSettings {
    std::string from, to, cc, bcc, subject, headers, body, attaches;
    LONG codePage = 0;
    // Transfer encoding of text parts: 0 none, 1 quoted-printable, 2 base64.
    LONG textEncoding = 0;
    // 1 lets header texts keep 8-bit bytes, 0 has them written as encoded words.
    LONG allow8 = 1;
};

struct KVBSmtpComposition {
    std::string message;
    // Envelope recipients: To, CC, the "cc" header, BCC, the "bcc" header, in this order.
    std::vector<std::string> recipients;
};

// Attached files together above this many bytes are refused: their base64 form would pass what mail
// servers take in one message (10 to 50 MB), and the whole message is held several times while built.
inline constexpr std::uint64_t kKVBMaxAttachedBytes = 24u << 20;

class KVBSmtpComposer {
public:
    // Called with each file attached, and with each wildcard pattern that matched nothing.
    std::function<void(const std::string& path)> fileAttached;
    std::function<void(const std::string& pattern)> nothingMatched;

    // Empty, or the failure text of a file that could not be attached ("Can't attach file: " path, a
    // blank and why).
    std::string Compose(const KVBSmtpMessageSettings& settings, KVBSmtpComposition& out);

private:
    std::string AttachFiles(IKVBMessageParts* parts, IKVBMessageParameters* headers,
                            const KVBAttachmentPaths& files);
};
