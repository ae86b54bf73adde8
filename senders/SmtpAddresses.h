// The envelope addresses of a composed message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The address of a mailbox text: between its first "<" outside a quoted name and the next ">" (the rest
// of the text when no ">" follows), else the whole text; trimmed of white space at both ends.
std::string KVBEnvelopeAddress(std::string_view mailbox);

// Appends the address of every piece of list (split at "," and ";", but not inside a quoted name or
// angle brackets) to addresses; pieces whose address is empty are dropped, since "RCPT TO: <>" names no
// one.
void KVBAppendEnvelopeAddresses(std::string_view list, std::vector<std::string>& addresses);
