// The text work of the POP3 client: the message table it fills from STAT, UIDL and LIST answers, and
// whether a CAPA answer offers pipelining (the broker asks it too).
#pragma once

#include "platform/com/Types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct KVBPOP3ClientEntry {
    LONG number = 0; // on the server: the entry's index + 1
    LONG size = 0;   // from LIST, 0 until it answered
    std::string uid; // from UIDL, empty until it answered
};

// A listing line is read up to this many characters and the rest of it skipped: a UID has at most
// 70 (RFC 1939), a LIST line two numbers.
inline constexpr std::size_t kPOP3ListingLineChars = 255;

// The decimal number that starts at the first digit of a STAT answer ("+OK 3 4021" gives 3), 0
// without a digit; a number beyond LONG gives LONG's largest.
LONG KVBPOP3MessageCount(std::string_view statAnswer);

// Listings match their lines to entries by order, not by the message number that opens a line; the
// lines past the last entry are ignored.
// UIDL: each line with a blank gives the text after its first blank to the next entry; a line without
// one fills nothing.
void KVBPOP3FillUids(std::string_view listing, std::vector<KVBPOP3ClientEntry>& entries);
// LIST: each line with a blank after its first character gives the decimal number after that blank
// to the next entry.
void KVBPOP3FillSizes(std::string_view listing, std::vector<KVBPOP3ClientEntry>& entries);

// Whether a CAPA answer's lines (after its status line) name PIPELINING (RFC 2449), in any case.
bool KVBPOP3OffersPipelining(std::string_view capabilities);
