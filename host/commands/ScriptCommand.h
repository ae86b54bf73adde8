// velmora script RULES [--debug]: prints the script of every rule of a rule set saved as component
// text, as the host asks each rule for it: first for the filters (mask 0x1), then for the
// processing (mask 0x4); --debug adds the debugger calls (mask bit 0x1000000) to both.
//
// The rule set is loaded with the classes the registry names (velmora register writes them), with
// the host's runtime standing so that every library can reach its registrators. Each script comes
// after a line "// SCRIPTNAME, mask 0xMMMMMMMM" and ends with a line feed. Load failures that
// the loader reports as message boxes (a lost component) appear on stderr and do not stop the
// command; a file that cannot be read, a first block that is no rule set or a rule whose script
// cannot be made is a failure. "--" ends the options.
#pragma once

#include "host/commands/Command.h"

namespace vlm::host {

extern const Command ScriptCommand;

} // namespace vlm::host
