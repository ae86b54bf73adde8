// velmora run [--debug] RULES MESSAGE...: runs a rule set saved as component text over message files
// the way the host runs it over fetched mail: through the script executer on the host's script
// thread, the filtering scripts of all rules first, then the processing scripts of the rules that
// matched.
//
// A MESSAGE file is one message (.eml), or a mailbox when it starts with a "From " line
// (MessageFiles.h). For each message it prints a line "FILE#N: SUBJECT", one line per rule
// "  SCRIPTNAME "TITLE": matched", "... no match" or, for a rule whose Flags take it out of the run
// (0x2), "... switched off", and, when rules matched, "  processing: ok" or
// "  processing: failed" (a processing script set Result). --debug prints the debugger's lines of
// the run under the message as they are written. Files are read as a stream, and each message's
// work is done and let go before the next is read. A file that cannot be read (a directory too), or
// that holds no message ("PATH holds no message": empty, or line ends alone, MessageFiles.h), is an
// error line and the others still run; the exit status is then 1. What fails as the run's session
// ends (a workbook cached for the session that cannot be saved) prints "end of the session: N
// components failed (see the log)" and makes the exit status 1, as a message's failed component does.
// The rules see each message's Size in KB, rounded up, and no Account.
#pragma once

#include "host/commands/Command.h"

namespace vlm::host {

extern const Command RunCommand;

} // namespace vlm::host
