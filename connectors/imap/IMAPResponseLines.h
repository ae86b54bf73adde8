// How the IMAP broker filter and the IMAP client read what a command brought back: its data lines
// (every line filed under the tag but the completion line) and the text of an item.
#pragma once

#include "connectors/imap/IMAPConnector.h"

#include <string>
#include <string_view>
#include <vector>

// The data lines under tag, in the order the server sent them; with a keyword only the lines whose
// keyword equals it without case. Valid until the engine's next command.
std::vector<IMAPResponseItem*> IMAPDataLines(const IMAPConnector& engine, const std::string& tag,
                                             std::string_view keyword = {});
// A literal's bytes, else the value of an atom or a quoted string ("NIL" for NIL).
std::string IMAPItemText(const IMAPResponseItem& item);
// The folder's UIDVALIDITY from the untagged OK under the SELECT's tag ("[UIDVALIDITY n]"); 0 when the
// server sent none (0 is not a valid UIDVALIDITY).
DWORD IMAPUidValidity(const IMAPConnector& engine, const std::string& selectionTag);
// A message's id across an account's folders and the folders' re-creations:
// "VLM109:<folder name CRC>:<UIDVALIDITY>:<UID>". Without a UIDVALIDITY, the form without it,
// "VLM109:<folder name CRC>:<UID>", in which ids were stored before they carried it.
std::string IMAPMessageId(const std::string& folder, DWORD uidValidity, DWORD uid);
