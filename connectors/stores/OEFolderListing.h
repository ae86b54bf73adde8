// The message list of an Outlook Express folder file (".dbx"): one record per listed message record,
// in the order of the folder's message index, with the identifier clients keep across sessions.
//
// A message record without field 0x02 (time created/sent) is not listed; the messages around it keep
// consecutive numbers. A record's text chain is checked as it is listed.
//
// Cost: the records and text chains of a sound file never share bytes, so together they fit in the
// file. A listing whose records and chains claim more than that (records listed twice, chains that
// overlap) throws "Error reading file", so listing a file of any content reads each byte a bounded
// number of times.
#pragma once

#include "connectors/BrokerMessage.h"

#include <istream>
#include <string>
#include <string_view>

// "VLM105:" and the CRC-32 of the message id, the CRC-32 of the subject, the low half of the time the
// message was saved and the text's length, in unsigned decimal joined by ":".
std::string KVBOEUidOf(std::string_view messageId, std::string_view subject, DWORD timeSavedLow,
                       DWORD length);

// Appends the folder's messages to messages. A folder that is not a message folder, or whose count or
// index root is 0, lists nothing. Throws a DbxException for a damaged index, record or chain; what was
// listed before it stays.
void KVBListOEFolder(std::istream& folder, KVBBrokerMessageArray& messages);
