// Quoted-printable bodies (RFC 2045, 6.7).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Encodes with CR LF as the only hard line break: a CR LF pair is copied, while a lone CR, a lone LF, a
// TAB, "=", other controls, 0x7F and 0x80-0xFF become "=" and two upper-case hexadecimal digits. A
// space stays a space unless it ends the text or stands before CR LF ("=20"). At the start of a line a
// "." and the "F" of "From " are escaped, so that no line of the text can be taken for the end of an
// SMTP message or a mailbox separator. A soft break "=" CR LF follows any byte that brings a line to
// column 73 or beyond unless CR LF comes next, so no line is longer than 76 characters.
// Writes the text and a zero byte; -1 (nothing written, count 0) when the destination is shorter than
// KVBQuotedPrintableLength + 1.
int KVBQuotedPrintableEncode(std::string_view source, std::span<char> destination, std::size_t& count);

// The exact count KVBQuotedPrintableEncode produces, terminator not counted.
std::size_t KVBQuotedPrintableLength(std::string_view source);

// Decodes up to the first zero byte. Trailing CR, LF, space and TAB of every line are dropped; a line
// break (LF or CR LF) is written as CR LF unless an "=" ends the line, which joins it to the next. An
// escape takes two hexadecimal digits of either case. Bytes are copied unchanged, 8-bit ones included.
// Writes the bytes and a zero byte; the output can grow by one byte per lone LF, so the destination must
// hold the source length plus its LF count plus one, else -1 (nothing written, count 0).
// A bad escape gives -1 with the output complete all the same: an "=" with one byte after it on its
// line is dropped, an "=" without two digits after it is copied, and decoding goes on after the "=".
int KVBQuotedPrintableDecode(std::string_view source, std::span<char> destination, std::size_t& count);

namespace vlm {
std::string QuotedPrintableEncode(std::string_view bytes);
// The result of KVBQuotedPrintableDecode; `bytes` holds the whole output either way.
int QuotedPrintableDecode(std::string_view text, std::string& bytes);
// The destination size KVBQuotedPrintableDecode asks for.
std::size_t QuotedPrintableDecodeCapacity(std::string_view text);
} // namespace vlm
