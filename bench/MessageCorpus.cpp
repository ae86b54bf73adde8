/*
 * Builds synthetic mail from a seeded generator. MakeCorpus creates one Random and one Writer, and
 * the Writer assembles each message from header fields and a body, which may itself contain whole
 * messages down to a depth limit. Every choice draws from the same generator, so adding, dropping
 * or reordering a draw changes everything that comes after it. The line end is chosen once per
 * top-level message and shared by all that is nested in it.
 */
#include "bench/MessageCorpus.h"

#include <array>
#include <string_view>

namespace vlm::bench {

namespace {

// SplitMix64: a fixed generator, so the corpus does not depend on the standard library's
// distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The state advances by a constant and the result is a mix of it; unsigned arithmetic wraps by
    // definition. Changing a constant or a shift changes every corpus.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [low, high].
    std::size_t Between(std::size_t low, std::size_t high) { return low + Next() % (high - low + 1); }
    // The remainder is 0 to 99, so 0 is never true and 100 always is. The call uses up one draw
    // whatever the outcome.
    bool Chance(unsigned percent) { return Next() % 100 < percent; }
    template <class T, std::size_t N> const T& Pick(const std::array<T, N>& items) {
        return items[Next() % N];
    }

private:
    uint64_t state_;
};

constexpr std::array<std::string_view, 32> kWords = {
    "the",      "order",   "invoice",  "meeting", "report", "shipment", "please", "review",
    "attached", "Monday",  "budget",   "server",  "update", "customer", "status", "quarter",
    "draft",    "numbers", "schedule", "team",    "delay",  "account",  "travel", "approval",
    "and",      "with",    "for",      "from",    "next",   "week",     "thanks", "regards"};
// UTF-8 bytes. Some literals are split because a hex escape takes in all hex digits that follow:
// without the split, the "e" after \x9f would become part of the escape.
constexpr std::array<std::string_view, 12> kAccentedWords = {"caf\xc3\xa9",
                                                             "cr\xc3\xa8me",
                                                             "na\xc3\xafve",
                                                             "Gr\xc3\xbc\xc3\x9f"
                                                             "e",
                                                             "\xc3\xa9t\xc3\xa9",
                                                             "se\xc3\xb1or",
                                                             "M\xc3\xbcller",
                                                             "\xc3\xa5r",
                                                             "\xe2\x82\xac"
                                                             "100",
                                                             "co\xc3\xb6p",
                                                             "fa\xc3\xa7"
                                                             "ade",
                                                             "d\xc3\xa9j\xc3\xa0"};
constexpr std::array<std::string_view, 16> kFirstNames = {"Anna",  "Ben",  "Carla", "David", "Elena", "Frank",
                                                          "Greta", "Hugo", "Ines",  "Jonas", "Karin", "Lukas",
                                                          "Maria", "Nils", "Olga",  "Paul"};
constexpr std::array<std::string_view, 12> kLastNames = {
    "Adler", "Berg", "Conrad", "Dietz", "Engel", "Fuchs", "Graf", "Hahn", "Jung", "Keller", "Lang", "Meyer"};
constexpr std::array<std::string_view, 8> kDomains = {
    "example.org",       "example.com", "mail.example.net", "corp.example",
    "lists.example.org", "example.edu", "shop.example.com", "eu.example.net"};
constexpr std::array<std::string_view, 6> kAttachmentTypes = {
    "application/pdf",         "image/png", "application/zip", "image/jpeg", "application/octet-stream",
    "application/vnd.ms-excel"};

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, with "=" in place of missing bytes: one leftover byte gives
// two characters and "==". With an empty eol the result is a single unbroken run, as encoded words
// in header fields need.
std::string Base64Lines(std::string_view bytes, std::string_view eol) {
    std::string out;
    std::size_t column = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[at + 2]);
        out += kBase64Alphabet[group >> 18 & 63];
        out += kBase64Alphabet[group >> 12 & 63];
        out += at + 1 < bytes.size() ? kBase64Alphabet[group >> 6 & 63] : '=';
        out += at + 2 < bytes.size() ? kBase64Alphabet[group & 63] : '=';
        // 57 input bytes fill a line, 19 groups of four characters.
        if ((column += 4) == 76) {
            out += eol;
            column = 0;
        }
    }
    // Column is 0 when the last line was full and already ended, so no empty line is added.
    if (column)
        out += eol;
    return out;
}

// Writes a uuencoded file: a begin line, data lines of up to 45 bytes, a zero-length line and
// "end". The first character of a data line gives its byte count, so a full line starts with
// character 45 + 32, "M".
std::string UULines(std::string_view bytes, std::string_view eol, std::string_view name) {
    std::string out = "begin 644 " + std::string(name) + std::string(eol);
    // Zero is written as a backquote instead of a space, which could get lost at a line end.
    auto character = [](uint32_t six) { return static_cast<char>(six ? six + 32 : '`'); };
    for (std::size_t at = 0; at < bytes.size(); at += 45) {
        const std::size_t length = std::min<std::size_t>(45, bytes.size() - at);
        out += character(static_cast<uint32_t>(length));
        // A short last group is filled up with zero bytes; the reader drops them by the length
        // character. One byte still takes four characters.
        for (std::size_t i = 0; i < length; i += 3) {
            uint32_t group = 0;
            for (std::size_t k = 0; k < 3; ++k)
                group = group << 8 | (i + k < length ? static_cast<unsigned char>(bytes[at + i + k]) : 0);
            for (int shift = 18; shift >= 0; shift -= 6)
                out += character(group >> shift & 63);
        }
        out += eol;
    }
    return out + "`" + std::string(eol) + "end" + std::string(eol);
}

// Soft line breaks before 76 columns, "=XX" for bytes above 0x7E and for "=".
std::string QuotedPrintable(std::string_view text, std::string_view eol) {
    std::string out;
    std::size_t column = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // A line feed in the text is a real line end: it is written as eol, not encoded, and the
        // column starts again.
        if (c == '\n') {
            out += eol;
            column = 0;
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        if (c == '=' || c > 0x7E) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // The high four bits come first: 0xE9 becomes "=E9".
            piece = {'=', kHex[c >> 4], kHex[c & 15]};
        }
        // Column 75 is the last for content, which leaves room for the "=" of the soft break. An
        // escape is never split: at column 73 its three characters would reach 76, so it moves to
        // the next line.
        if (column + piece.size() > 75) {
            out += "=";
            out += eol;
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// Text of a small message: a few short paragraphs.
constexpr std::size_t kSmallTextMin = 150;
constexpr std::size_t kSmallTextMax = 2500;

// Makes messages one after the other. The parts return their text with their own content fields in
// front, so they can be nested in a multipart as they are.
class Writer {
public:
    Writer(Random& random, bool small) : random_(random), small_(small) {}

    std::string Message(int depth);

private:
    std::string Eol() const { return lf_ ? "\n" : "\r\n"; }
    std::string Words(std::size_t count, bool accented);
    std::string Paragraphs(std::size_t bytes, bool accented);
    std::string Binary(std::size_t size);
    std::string Name();
    std::string Address();
    std::string Mailbox();
    std::string AddressList(std::size_t count);
    std::string Boundary();
    std::string TopHeaders();
    std::string TextPart(std::string_view subtype);
    std::string Attachment();
    std::string Multipart(std::string_view subtype, const std::vector<std::string>& parts);
    std::string Body(int depth);

    // Borrowed from MakeCorpus, where it must outlive the writer.
    Random& random_;
    const bool small_;
    // Set by Message at depth 0 and read through Eol by everything below it.
    bool lf_ = false;
    // Goes on counting across messages, so no two boundaries of a corpus are equal.
    std::size_t boundaries_ = 0;
};

// Without accented, the test stops before Chance, so plain text uses one draw a word and accented
// text two.
std::string Writer::Words(std::size_t count, bool accented) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += accented && random_.Chance(15) ? random_.Pick(kAccentedWords) : random_.Pick(kWords);
    }
    return text;
}

// Bytes is a minimum, since the last paragraph is finished. Lines end in a bare "\n", which
// TextPart turns into the message's line end. An unaccented line has at most 11 words of 8
// letters, 98 characters with its spaces.
std::string Writer::Paragraphs(std::size_t bytes, bool accented) {
    std::string text;
    while (text.size() < bytes) {
        for (std::size_t lines = random_.Between(1, 6); lines > 0; --lines)
            text += Words(random_.Between(6, 11), accented) + "\n";
        text += "\n";
    }
    return text;
}

// One draw fills eight bytes, lowest byte first, and what the last draw has left over is dropped:
// 10 bytes take two draws.
std::string Writer::Binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += 8) {
        uint64_t value = random_.Next();
        for (std::size_t k = 0; k < 8 && at + k < size; ++k, value >>= 8)
            bytes[at + k] = static_cast<char>(value);
    }
    return bytes;
}

std::string Writer::Name() {
    const std::string first(random_.Pick(kFirstNames)), last(random_.Pick(kLastNames));
    // One name in five has each of the three special forms and two in five are plain. The quotes
    // in the first form are needed, because a bare comma would separate two addresses.
    switch (random_.Next() % 5) {
    case 0:
        return "\"" + last + ", " + first + "\"";
    case 1:
        return "=?utf-8?q?" + first + "_M=C3=BCller?=";
    case 2:
        return "=?iso-8859-1?b?" + Base64Lines(first + " \xe9t\xe9", "") + "?=";
    default:
        return first + " " + last;
    }
}

std::string Writer::Address() {
    std::string local(random_.Pick(kFirstNames));
    // Adding 32 makes an ASCII capital small, "A" (65) to "a" (97); it relies on every first name
    // starting with a capital.
    local[0] = static_cast<char>(local[0] + 32);
    return local + "." + std::to_string(random_.Between(1, 999)) + "@" + std::string(random_.Pick(kDomains));
}

std::string Writer::Mailbox() {
    return random_.Chance(25) ? Address() : Name() + " <" + Address() + ">";
}

// Half of the separators fold the field: a comma, a line end and a tab, which marks the next line
// as a continuation.
std::string Writer::AddressList(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i)
        list += (i == 0 ? "" : random_.Chance(50) ? "," + Eol() + "\t" : ", ") + Mailbox();
    return list;
}

// The "=_" cannot occur in the quoted-printable text made here, where "=" is followed by hex
// digits or a line end.
std::string Writer::Boundary() {
    return "=_Part_" + std::to_string(++boundaries_) + "_" + std::to_string(random_.Next() % 1000000000);
}

std::string Writer::TopHeaders() {
    const std::string eol = Eol();
    std::string headers;
    // Counts down, so the newest hop is on top as in real mail: three hops give relay3 at second
    // 13, then 12 and 11.
    for (std::size_t hops = random_.Between(1, 5); hops > 0; --hops)
        headers += "Received: from relay" + std::to_string(hops) + "." + std::string(random_.Pick(kDomains)) +
                   " (relay [192.0.2." + std::to_string(random_.Between(1, 254)) + "])" + eol +
                   "\tby mx.example.org with ESMTPS id " + std::to_string(random_.Next() % 100000000) + ";" +
                   eol + "\tMon, 5 Jan 2004 10:20:" + std::to_string(10 + hops) + " +0100" + eol;
    headers += "From: " + Mailbox() + eol;
    headers += "To: " + AddressList(random_.Between(1, 8)) + eol;
    if (random_.Chance(40))
        headers += "Cc: " + AddressList(random_.Between(1, 5)) + eol;
    if (random_.Chance(5))
        headers += "Bcc: undisclosed-recipients:;" + eol;
    headers += "Subject: " +
               (random_.Chance(20) ? "=?utf-8?b?" + Base64Lines(Words(4, true), "") + "?="
                                   : Words(random_.Between(2, 9), false)) +
               eol;
    headers += "Date: Mon, 5 Jan 2004 10:20:30 +0100" + eol;
    headers += "Message-ID: <" + std::to_string(random_.Next()) + "@" + std::string(random_.Pick(kDomains)) +
               ">" + eol;
    if (random_.Chance(50))
        headers += "X-Mailer: Bench Mailer " + std::to_string(random_.Between(1, 9)) + ".0" + eol;
    // No empty line follows yet: Message adds MIME-Version and Body its content fields before the
    // header ends.
    return headers;
}

std::string Writer::TextPart(std::string_view subtype) {
    const std::string eol = Eol();
    const bool html = subtype == "html";
    // Decides both the words and the encoding: accented words need the quoted-printable form,
    // while the text without them is pure ASCII and fits 7bit.
    const bool quoted = random_.Chance(50);
    std::string text = Paragraphs(small_ ? random_.Between(kSmallTextMin, kSmallTextMax)
                                         : random_.Between(200, random_.Chance(10) ? 30000 : 5000),
                                  quoted);
    if (html)
        text = "<html><body><p>" + text + "</p></body></html>\n";
    std::string headers = "Content-Type: text/" + std::string(subtype) +
                          "; charset=" + (quoted ? "\"utf-8\"" : "us-ascii") + eol;
    std::string body;
    if (quoted) {
        headers += "Content-Transfer-Encoding: quoted-printable" + eol;
        body = QuotedPrintable(text, eol);
    } else {
        headers += "Content-Transfer-Encoding: 7bit" + eol;
        for (char c : text)
            body += c == '\n' ? eol : std::string(1, c);
    }
    return headers + eol + body;
}

std::string Writer::Attachment() {
    const std::string eol = Eol();
    const std::string name = "file" + std::to_string(random_.Between(1, 99)) + ".dat";
    // Three in a hundred are large. Base64 adds a third, so 24000 bytes become 32000 characters
    // before line ends.
    const std::size_t size =
        random_.Chance(3) ? random_.Between(100000, 300000) : random_.Between(500, 24000);
    const std::string bytes = Binary(size);
    std::string part = "Content-Type: " + std::string(random_.Pick(kAttachmentTypes)) + ";" + eol +
                       "\tname=\"" + name + "\"" + eol + "Content-Disposition: attachment;" + eol +
                       "\tfilename=\"" + name + "\"" + eol;
    if (random_.Chance(5))
        return part + "Content-Transfer-Encoding: x-uuencode" + eol + eol + UULines(bytes, eol, name);
    return part + "Content-Transfer-Encoding: base64" + eol + eol + Base64Lines(bytes, eol);
}

// The subtype goes into the Content-Type field unchanged, so it may carry further parameters, as
// the delivery report's does.
std::string Writer::Multipart(std::string_view subtype, const std::vector<std::string>& parts) {
    const std::string eol = Eol();
    const std::string boundary = Boundary();
    std::string body = "This is a multi-part message in MIME format." + eol + eol;
    // The line end after a part belongs to the next delimiter by the MIME rules, not to the part.
    for (const std::string& part : parts)
        body += "--" + boundary + eol + part + eol;
    body += "--" + boundary + "--" + eol;
    return "Content-Type: multipart/" + std::string(subtype) + ";" + eol + "\tboundary=\"" + boundary + "\"" +
           eol + eol + body;
}

// The body with its content fields in front (a whole entity without the top header fields).
std::string Writer::Body(int depth) {
    const std::string eol = Eol();
    // Of 100 values the mixed corpus gives 30 to plain text, 15 to alternative, 25 to attachments,
    // 8 to related, 10 to forwarded mail, 6 to digests and 6 to reports. The small corpus gives 65
    // to plain text and the rest to alternative.
    const unsigned kind = static_cast<unsigned>(random_.Next() % 100);
    auto alternative = [&] { return Multipart("alternative", {TextPart("plain"), TextPart("html")}); };
    // The depth test ends the recursion: a message within a message within the top one is always
    // plain text.
    if (kind < (small_ ? 65u : 30u) || depth > 1)
        return TextPart("plain");
    if (kind < 45 || small_)
        return alternative();
    if (kind < 70) {
        std::vector<std::string> parts{random_.Chance(50) ? alternative() : TextPart("plain")};
        for (std::size_t n = random_.Between(1, 3); n > 0; --n)
            parts.push_back(Attachment());
        return Multipart("mixed", parts);
    }
    if (kind < 78) {
        // Content-ID can be put in front because Attachment's text begins with header fields.
        const std::string related =
            Multipart("related", {TextPart("html"), "Content-ID: <img1>" + eol + Attachment()});
        return Multipart("mixed", {Multipart("alternative", {TextPart("plain"), related}), Attachment()});
    }
    if (kind < 88)
        return Multipart(
            "mixed", {TextPart("plain"), "Content-Type: message/rfc822" + eol + eol + Message(depth + 1)});
    if (kind < 94) {
        std::vector<std::string> messages;
        // The leading line end is an empty part header; in a digest a part without a type counts
        // as message/rfc822.
        for (std::size_t n = random_.Between(2, 5); n > 0; --n)
            messages.push_back(eol + Message(depth + 1));
        return Multipart("digest", messages);
    }
    // The empty line separates the fields about the message from those about the recipient.
    const std::string status = "Content-Type: message/delivery-status" + eol + eol + "Reporting-MTA: dns; " +
                               std::string(random_.Pick(kDomains)) + eol + eol + "Final-Recipient: rfc822; " +
                               Address() + eol + "Action: failed" + eol + "Status: 5.1.1" + eol;
    std::string original = Message(depth + 1);
    // Keeps the header fields with the last one's line end: with CR LF and the empty line found at
    // 500, 502 bytes remain. The dropped body has still used its draws.
    original = original.substr(0, original.find(eol + eol) + eol.size());
    return Multipart("report; report-type=delivery-status",
                     {TextPart("plain"), status, "Content-Type: text/rfc822-headers" + eol + eol + original});
}

std::string Writer::Message(int depth) {
    // Nested messages keep the line end of the outer one. It must be set before the first call of
    // Eol.
    if (depth == 0)
        lf_ = random_.Chance(20);
    const std::string envelope =
        depth == 0 && random_.Chance(3) ? "From " + Address() + "  Mon Jan  5 10:20:30 2004" + Eol() : "";
    return envelope + TopHeaders() + "MIME-Version: 1.0" + Eol() + Body(depth);
}

// Messages come from one running generator, so a shorter corpus is the beginning of a longer one
// with the same seed and kind.
std::vector<std::string> MakeCorpus(std::size_t count, uint64_t seed, bool small) {
    Random random(seed);
    Writer writer(random, small);
    std::vector<std::string> corpus;
    corpus.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        corpus.push_back(writer.Message(0));
    return corpus;
}

} // namespace

std::vector<std::string> MakeMessageCorpus(std::size_t count, uint64_t seed) {
    return MakeCorpus(count, seed, false);
}

std::vector<std::string> MakeSmallMessageCorpus(std::size_t count, uint64_t seed) {
    return MakeCorpus(count, seed, true);
}

} // namespace vlm::bench
