// Peak memory of reading one very large message the way the message object reads it: parse the
// header block, read From, To and the decoded Subject (through the decoder that reads the field in
// the header list, as the message object does), then decode the bodies into data objects
// and keep them. The message is written straight into its data object, so the process holds one
// copy of it before the work starts; each stage prints the peak resident size so far and its ratio
// to the message size.
//
// usage: bench_mime_peak subject|attachment|text MEGABYTES
//   subject:    a Subject field of MEGABYTES (10^6 bytes) of words and encoded words, folded
//   attachment: a multipart/mixed message with a short text part and a base64 attachment whose
//               encoded text is MEGABYTES long
//   text:       a text/plain message in ISO-8859-1 whose base64 body is MEGABYTES long
#include "platform/com/Bstr.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/HeaderCharset.h"
#include "vortane/Mailbox.h"
#include "vortane/Mailboxes.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kMegabyte = 1000000;
// Where a folded Subject line breaks: the usual 78-column limit less room for the next word.
constexpr std::size_t kFoldColumn = 70;
// Bytes of binary data per base64 line: 76 characters.
constexpr std::size_t kBase64LineBytes = 57;

constexpr std::string_view kSubjectWords[] = {"quarterly", "report",   "for", "the",    "team",
                                              "meeting",   "schedule", "and", "budget", "review"};
constexpr std::string_view kEncodedWords[] = {
    "=?utf-8?q?caf=C3=A9?=", "=?utf-8?b?R3LDvMOfZQ==?=", "=?iso-8859-1?q?M=FCller?="};

// Counts the bytes of a message on a first pass and writes them on a second, so the message is
// made in place in its data object.
class MessageWriter {
public:
    explicit MessageWriter(char* out) : out_(out) {}
    void Put(std::string_view text) {
        if (out_)
            std::memcpy(out_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    std::size_t Size() const { return size_; }

private:
    char* out_;
    std::size_t size_ = 0;
};

// SplitMix64: the attachment's bytes, the same on every run.
uint64_t NextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void PutTopFields(MessageWriter& out) {
    out.Put("From: \"Adler, Anna\" <anna.adler@example.org>\r\n"
            "To: Ben Berg <ben.berg@example.com>, =?utf-8?q?J=C3=B6rg?= <joerg@example.net>\r\n"
            "Date: Mon, 5 Jan 2004 10:20:30 +0100\r\n"
            "MIME-Version: 1.0\r\n");
}

void PutSubjectMessage(MessageWriter& out, std::size_t subjectBytes) {
    PutTopFields(out);
    out.Put("Subject:");
    const std::size_t start = out.Size();
    std::size_t column = 8;
    for (std::size_t n = 0; out.Size() - start < subjectBytes; ++n) {
        const std::string_view word = n % 8 == 7 ? kEncodedWords[n / 8 % std::size(kEncodedWords)]
                                                 : kSubjectWords[n % std::size(kSubjectWords)];
        if (column + 1 + word.size() > kFoldColumn) {
            out.Put("\r\n");
            column = 0;
        }
        out.Put(" ");
        out.Put(word);
        column += 1 + word.size();
    }
    out.Put("\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "The subject says it all.\r\n");
}

// Base64 lines of 76 characters, about encodedBytes of them, of the bytes that fill gives 57 at a time.
template <class Fill> void PutBase64Lines(MessageWriter& out, std::size_t encodedBytes, Fill fill) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned char bytes[kBase64LineBytes];
    char line[kBase64LineBytes / 3 * 4 + 2];
    for (std::size_t lines = encodedBytes / sizeof line; lines > 0; --lines) {
        fill(bytes);
        for (std::size_t at = 0; at < kBase64LineBytes; at += 3) {
            const uint32_t group = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
            for (std::size_t k = 0; k < 4; ++k)
                line[at / 3 * 4 + k] = kAlphabet[group >> (18 - 6 * k) & 63];
        }
        line[sizeof line - 2] = '\r';
        line[sizeof line - 1] = '\n';
        out.Put(std::string_view(line, sizeof line));
    }
}

void PutAttachmentMessage(MessageWriter& out, std::size_t encodedBytes) {
    PutTopFields(out);
    out.Put("Subject: The figures\r\n"
            "Content-Type: multipart/mixed; boundary=\"=_peak\"\r\n\r\n"
            "--=_peak\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            "The figures are attached.\r\n"
            "--=_peak\r\nContent-Type: application/octet-stream; name=\"figures.bin\"\r\n"
            "Content-Disposition: attachment; filename=\"figures.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n");
    uint64_t state = 2045;
    PutBase64Lines(out, encodedBytes, [&](unsigned char* bytes) {
        for (std::size_t at = 0; at < kBase64LineBytes; ++at)
            bytes[at] = static_cast<unsigned char>(NextRandom(state));
    });
    out.Put("--=_peak--\r\n");
}

// Latin-1 text, so that reading the body converts it to the ANSI code page.
void PutTextMessage(MessageWriter& out, std::size_t encodedBytes) {
    static constexpr std::string_view kText = "Caf\xE9 cr\xE8me, na\xEFve fa\xE7"
                                              "ade: the report for M\xFCller. ";
    PutTopFields(out);
    out.Put("Subject: The report\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n");
    std::size_t next = 0;
    PutBase64Lines(out, encodedBytes, [&](unsigned char* bytes) {
        for (std::size_t at = 0; at < kBase64LineBytes; ++at, next = (next + 1) % kText.size())
            bytes[at] = static_cast<unsigned char>(kText[next]);
    });
}

double ResidentMegabytes() {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%*d %ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMegabyte;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / kMegabyte;
}

void Report(const char* stage, double messageMegabytes) {
    const double peak = PeakMegabytes();
    std::printf("%-26s resident %8.1f MB   peak %8.1f MB   peak/message %5.2f\n", stage, ResidentMegabytes(),
                peak, peak / messageMegabytes);
}

vlm::Bstr Field(IKVBMessageParameters* headers, const char16_t* name) {
    vlm::Bstr value;
    headers->get_ParamByName(vlm::Bstr(name).Get(), value.ReleaseAndGetAddressOf());
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if ((kind != "subject" && kind != "attachment" && kind != "text") || megabytes == 0) {
        std::fprintf(stderr, "usage: bench_mime_peak subject|attachment|text MEGABYTES\n");
        return 2;
    }
    const bool multipart = kind == "attachment";
    auto write = [&](MessageWriter& out) {
        if (kind == "subject")
            PutSubjectMessage(out, megabytes * kMegabyte);
        else if (multipart)
            PutAttachmentMessage(out, megabytes * kMegabyte);
        else
            PutTextMessage(out, megabytes * kMegabyte);
    };
    std::printf("%-26s resident %8.1f MB\n", "before the message", ResidentMegabytes());

    MessageWriter measure(nullptr);
    write(measure);
    ComPtr<IKVBDataObject> message;
    KVBDataObjectBytes view;
    if (measure.Size() >= INT32_MAX ||
        FAILED(KVBCreateByteDataObject(static_cast<LONG>(measure.Size()), VT_UI1,
                                       message.ReleaseAndGetAddressOf())) ||
        FAILED(KVBLockDataObjectBytes(message.Get(), view))) {
        std::fprintf(stderr, "bench_mime_peak: cannot make a message of %zu bytes\n", measure.Size());
        return 1;
    }
    MessageWriter fill(reinterpret_cast<char*>(view.bytes));
    write(fill);
    KVBUnlockDataObjectBytes(view);
    const double messageMegabytes = static_cast<double>(measure.Size()) / kMegabyte;
    std::printf("message: %s, %.1f MB\n", std::string(kind).c_str(), messageMegabytes);
    Report("message made", messageMegabytes);

    ComPtr<CKVBMessagePart> part;
    ComPtr<IKVBMessageParameters> headers;
    if (FAILED(vlm::CreateObject(part)) || FAILED(part->ParseObject(message.Get())) ||
        FAILED(part->get_Headers(headers.ReleaseAndGetAddressOf())) || !headers) {
        std::fprintf(stderr, "bench_mime_peak: the message does not parse\n");
        return 1;
    }
    Report("parsed", messageMegabytes);

    ComPtr<CKVBMessageMailbox> sender;
    ComPtr<CKVBMessageMailboxes> recipients;
    ComPtr<CKVBHeaderCharset> charset;
    vlm::Bstr senderName, recipientName, subjectText;
    if (SUCCEEDED(vlm::CreateObject(sender)) && SUCCEEDED(sender->put_Parameters(headers.Get())) &&
        SUCCEEDED(sender->Parse(Field(headers.Get(), u"from").Get())))
        sender->get_FullName(senderName.ReleaseAndGetAddressOf());
    if (SUCCEEDED(vlm::CreateObject(recipients)) && SUCCEEDED(recipients->put_Parameters(headers.Get())) &&
        SUCCEEDED(recipients->Parse(Field(headers.Get(), u"to").Get())))
        recipients->get_FullName(0, recipientName.ReleaseAndGetAddressOf());
    ComPtr<IKVBHeaderFieldDecoder> fieldDecoder;
    if (SUCCEEDED(vlm::CreateObject(charset)) && SUCCEEDED(charset->put_Parameters(headers.Get())) &&
        SUCCEEDED(charset.As(fieldDecoder)))
        fieldDecoder->DecodeField(vlm::Bstr(u"subject").Get(), subjectText.ReleaseAndGetAddressOf());
    fieldDecoder = nullptr;
    charset = nullptr;
    Report("Subject read", messageMegabytes);

    // The decoded bodies stay, as the message object keeps the ones it has read.
    std::vector<ComPtr<IKVBDataObject>> bodies;
    ComPtr<IKVBDataObject> body;
    if (!multipart) {
        part->get_BinaryBody(body.ReleaseAndGetAddressOf());
        bodies.push_back(body);
    } else {
        ComPtr<CKVBMessageParts> parts;
        ComPtr<IKVBDataObject> encoded;
        part->get_Body(encoded.ReleaseAndGetAddressOf());
        LONG count = 0;
        if (SUCCEEDED(vlm::CreateObject(parts)) && SUCCEEDED(parts->put_Parameters(headers.Get())) &&
            SUCCEEDED(parts->ParseObject(encoded.Get())))
            parts->get_PartsCount(&count);
        for (LONG index = 0; index < count; ++index) {
            ComPtr<IKVBMessagePart> child;
            if (SUCCEEDED(parts->get_Part(index, child.ReleaseAndGetAddressOf())) && child &&
                SUCCEEDED(child->get_BinaryBody(body.ReleaseAndGetAddressOf())))
                bodies.push_back(body);
        }
    }
    std::size_t decodedBytes = 0;
    for (const ComPtr<IKVBDataObject>& object : bodies) {
        LONG length = 0;
        if (object && SUCCEEDED(object->get_Length(&length)))
            decodedBytes += static_cast<std::size_t>(length);
    }
    Report("bodies decoded", messageMegabytes);
    std::printf("Subject %u UTF-16 units, %zu bodies, %.1f MB decoded\n", SysStringLen(subjectText.Get()),
                bodies.size(), static_cast<double>(decodedBytes) / kMegabyte);
    return 0;
}
