// UIDs as IMAP sequence sets (RFC 3501 "sequence-set"), for one command over many messages.
#pragma once

#include "platform/com/Types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace imap {

// The UIDs (in any order, repeats allowed) as sets such as "3,5:7,10", ascending, each UID once;
// a new set starts before one would grow past mostBytes. None for no UIDs.
std::vector<std::string> UidSets(std::vector<DWORD> uids, std::size_t mostBytes);

} // namespace imap
