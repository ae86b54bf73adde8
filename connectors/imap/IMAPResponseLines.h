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
