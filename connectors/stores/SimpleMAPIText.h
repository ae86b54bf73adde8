// What the Simple MAPI broker writes of a Simple MAPI message: the address texts, the identifier, the
// small RFC 822 header (Date, From, To, Subject) and the text with the note as its body.
#pragma once

#include "platform/mapi/SimpleMapi.h"

#include <string>
#include <unordered_set>

// The originator's, or one recipient's, address text as KVBMAPIAppendAddress writes it; empty for null.
std::string KVBSimpleMAPIAddress(const MapiRecipDesc* recipient);

// "VLM107:" and the CRC-32 of the date received, the subject, the From text and the To text (the
// first recipient's), each unsigned decimal, 0 for an empty or missing text.
std::string KVBSimpleMAPIUid(const MapiMessage& message);

// The identifiers a listing has handed out: a later message whose identifier equals an earlier one
// (same date, subject, sender and first recipient) gets, in the same format, a last number made of
// the To text and its own message identifier, stepped on until it is unique, so that clients that
// remember identifiers do not take it for the earlier one.
class KVBSimpleMAPIUidSet {
public:
    std::string Unique(const MapiMessage& message, const std::string& messageId);

private:
    std::unordered_set<std::string> given_;
};

// A "YYYY/MM/DD HH:MM" local time as an RFC 822 date, "Mon, 15 Jan 2024 09:05:00 +0100", with the
// local zone's offset at that instant; empty for a text that does not read as a date.
std::string KVBSimpleMAPIFormatDate(const char* dateReceived);

// Date (left out when the date received is missing or unreadable), From, To and Subject lines and
// the empty line that ends the header.
void KVBSimpleMAPIWriteHeader(const MapiMessage& message, std::string& buffer);

// The header followed by the note text, each of its lines ending CR LF and an empty line after a last
// line that is not empty.
std::string KVBSimpleMAPIMessageText(const MapiMessage& message);
