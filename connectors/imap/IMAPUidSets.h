// UID sets for commands over many messages: each set is runs of consecutive UIDs ("4:9", a single
// one as "7:7") joined by commas, and a set ends before it would pass kMaxUidSetChars, so that a
// deletion of any size travels in few commands of a length every server takes.
#pragma once

#include "platform/com/Types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace imap {

// RFC 2683 asks clients to keep a command line within 1000 octets; the command around a set takes
// less than 100 of them.
inline constexpr std::size_t kMaxUidSetChars = 900;

// The sets that hold every UID of uids, in ascending order, each UID once.
std::vector<std::string> UidSets(std::vector<DWORD> uids);

} // namespace imap
