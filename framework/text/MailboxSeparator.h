// KVBIsMailboxSeparator: the one rule for where a message of an mbox file begins, shared by the
// mailbox stores and `velmora run`. A chunk (a line as a fixed line buffer reads it, see
// MailboxChunkReader.h) opens a message when, without its line end, it begins "From " and matches the
// whole separator line: sender word, weekday, month, day, time, an optional zone, year. No empty line
// needs to come before it, and a ">From " line is text, kept as it is, as mbox readers keep it.
#pragma once

#include <cstddef>
#include <string_view>

// The line buffer of a Unix mailbox: lines are counted in chunks of at most 4095 bytes.
inline constexpr std::size_t kKVBUnixMailboxChunkLimit = 4096;

// Whether chunkText (a chunk without its CR and LF) is a separator line. senderWordRequired: whether
// "From  Mon Jan  5 ..." (no sender word, one more blank) still is one.
bool KVBIsMailboxSeparator(std::string_view chunkText, bool senderWordRequired);
